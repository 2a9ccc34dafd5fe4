/*
 * Builds boxes with CreateBoxMesh and checks their counts, bounds, winding, face order, texture
 * coordinates and displacement weights. One test runs a table of sizes and segment counts, with
 * requests that must return null among them. The other pins the vertex order, from which it
 * computes the vertex numbers it reads.
 */
#include <gtest/gtest.h>

#include "Graphics/BoxMesh.h"

using namespace Korvelund;

namespace
{
    // Every triangle turns (counter-clockwise, right-handed) towards the normal of its corners.
    void ExpectTrianglesFaceTheirNormals(Mesh& mesh)
    {
        // The cross product of the two edges leaving corner 0 points to the side from which the
        // corners run counter-clockwise. The test is strictly greater than 0, so a triangle
        // without area, whose product is zero, fails as well.
        for (int p = 0; p < mesh.CountPrimitives(); ++p)
        {
            const auto a = std::uint32_t(mesh.GetPrimitiveVertex(p, 0)), b = std::uint32_t(mesh.GetPrimitiveVertex(p, 1)),
                       c = std::uint32_t(mesh.GetPrimitiveVertex(p, 2));
            const Vec3 pa = mesh.GetVertexPosition(a);
            const Vec3 n = (mesh.GetVertexPosition(b) - pa).Cross(mesh.GetVertexPosition(c) - pa);
            EXPECT_GT(n.Dot(mesh.GetVertexNormal(a)), 0.0f) << "primitive " << p;
        }
    }
}

TEST(BoxMesh, CountsAndFailures)
{
    struct Case
    {
        float w, h, d;
        int x, y, z;
        MeshPrimitives type;
        // A vertex count of -1 marks a request that must return null; primitives is then not read.
        int vertices, primitives;
    };
    // For 2 x 3 x 4 segments the faces share no vertices: 2 * (4 * 5 + 3 * 5 + 3 * 4) = 94. The
    // cells are 2 * (12 + 8 + 6) = 52 quads, or 104 triangles. The last case asks for 2^40 cells
    // on each Z face, more than 32-bit vertex numbers can reach.
    const Case cases[] = {{1, 1, 1, 1, 1, 1, MESH_TRIANGLES, 24, 12},
                          {2, 3, 4, 2, 3, 4, MESH_TRIANGLES, 94, 104},
                          {2, 3, 4, 2, 3, 4, MESH_QUADS, 94, 52},
                          {1, 1, 1, 0, 1, 1, MESH_TRIANGLES, -1, 0},
                          {1, 1, 1, 1, 0, 1, MESH_TRIANGLES, -1, 0},
                          {1, 1, 1, 1, 1, 0, MESH_TRIANGLES, -1, 0},
                          {1, 1, 1, 1, 1, 1, MESH_LINES, -1, 0},
                          {1, 1, 1, 1 << 20, 1 << 20, 1, MESH_TRIANGLES, -1, 0}};
    for (const Case& c : cases)
    {
        auto mesh = CreateBoxMesh(c.w, c.h, c.d, c.x, c.y, c.z, c.type);
        if (c.vertices < 0)
        {
            EXPECT_EQ(mesh, nullptr) << c.x << " " << c.y << " " << c.z;
            continue;
        }
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->CountVertices(), c.vertices);
        EXPECT_EQ(mesh->CountPrimitives(), c.primitives);
        EXPECT_EQ(mesh->GetBounds().min, Vec3(-c.w / 2, -c.h / 2, -c.d / 2));
        EXPECT_EQ(mesh->GetBounds().max, Vec3(c.w / 2, c.h / 2, c.d / 2));
        if (c.type == MESH_TRIANGLES) ExpectTrianglesFaceTheirNormals(*mesh);
    }
}

TEST(BoxMesh, FaceOrderCoordinatesAndWeights)
{
    auto box = CreateBoxMesh(2, 2, 2, 1, 1, 1);
    ASSERT_TRUE(box);
    // Faces +X, -X, +Y, -Y, +Z, -Z, four vertices each; the first vertex of each face.
    const Vec3 normals[6] = {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)};
    const Vec3 firsts[6] = {Vec3(1, -1, -1), Vec3(-1, -1, 1), Vec3(-1, 1, -1), Vec3(1, -1, -1), Vec3(1, -1, 1), Vec3(-1, -1, -1)};
    for (int f = 0; f < 6; ++f)
    {
        EXPECT_EQ(box->GetVertexNormal(std::uint32_t(4 * f)), normals[f]) << f;
        EXPECT_EQ(box->GetVertexPosition(std::uint32_t(4 * f)), firsts[f]) << f;
        EXPECT_EQ(box->GetVertexTexCoords(std::uint32_t(4 * f), 0), Vec2(0, 1)) << f;
        EXPECT_EQ(box->GetVertexTexCoords(std::uint32_t(4 * f + 3), 0), Vec2(1, 0)) << f;
    }
    for (int v = 0; v < 24; ++v) EXPECT_EQ(box->GetVertexDisplacement(std::uint32_t(v)), 1.0f);

    // One x and y segment, four z segments: on ±Y the rows run v 1 .. 0 and the end rows hold
    // still; the other faces keep weight 1 on their end columns.
    auto tall = CreateBoxMesh(1, 1, 1, 1, 1, 4);
    ASSERT_TRUE(tall);
    const std::uint32_t plusy = 2 * 10;  // after the two X faces of (4 + 1) × 2 vertices
    // v is 1 - r / 4; quarters are exact in a float, so the rows can be compared with EXPECT_EQ.
    const float rows[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (int r = 0; r <= 4; ++r)
        for (int j = 0; j <= 1; ++j)
        {
            const std::uint32_t v = plusy + std::uint32_t(r * 2 + j);
            EXPECT_EQ(tall->GetVertexTexCoords(v, 0).y, rows[r]);
            EXPECT_EQ(tall->GetVertexDisplacement(v), r == 0 || r == 4 ? 0.0f : 1.0f) << r;
        }
    // Vertices 0 to 9 are the whole +X face, which has no rows held still.
    for (std::uint32_t v = 0; v < 10; ++v) EXPECT_EQ(tall->GetVertexDisplacement(v), 1.0f);
}
