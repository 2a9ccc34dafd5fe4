// Small meshes the mesh tests build.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Graphics/Mesh.h"

namespace Korvelund::Testing
{
    // A vertex with a zero normal and displacement 1; only set 0 of the texture coordinates is
    // given.
    inline Vertex At(float x, float y, float z, float u = 0.0f, float v = 0.0f)
    {
        return Vertex(Vec3(x, y, z), Vec3(), Vec2(u, v), 1.0f);
    }

    // A mesh of the type over the positions, with the indices.
    inline std::shared_ptr<Mesh> MeshOf(MeshPrimitives type, const std::vector<Vertex>& vertices,
                                        const std::vector<std::uint32_t>& indices = {})
    {
        auto mesh = CreateMesh(type, vertices, indices);
        // This check does not stop the test, so a null mesh is still returned to the caller.
        EXPECT_NE(mesh, nullptr);
        return mesh;
    }

    inline std::vector<std::uint32_t> Indices(const std::shared_ptr<Mesh>& mesh) { return mesh->indices; }

    // googletest allows one stdout capture at a time, so calls must not be nested.
    inline std::string Captured(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    // The tolerance holds for each component, not for the distance.
    inline void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
}
