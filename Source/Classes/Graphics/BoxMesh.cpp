/*
 * Builds the mesh from a table of six faces, each giving its normal, its two segment counts and a
 * function from grid fractions to a point on the unit cube. One pair of loops walks a face's grid,
 * scales the unit cube by the box's sides, adds a vertex per grid point and joins it to the three
 * neighbours already added. Faces share no vertices, so each keeps its own normals and texture
 * coordinates at the edges.
 */
#include "Graphics/BoxMesh.h"

#include <cstdint>
#include <limits>

namespace Korvelund
{
    namespace
    {
        struct Face
        {
            Vec3 normal;
            int nu, nv;
            // The corner on the unit cube for the fractions fu = j/nu and fv = r/nv.
            Vec3 (*corner)(float fu, float fv);
            // ±Y faces also keep their first and last column still under displacement.
            bool columnborders;
        };
    }

    std::shared_ptr<Mesh> CreateBoxMesh(float width, float height, float depth, int xsegments, int ysegments,
                                        int zsegments, MeshPrimitives type)
    {
        if (xsegments < 1 || ysegments < 1 || zsegments < 1) return nullptr;
        if (type != MESH_TRIANGLES && type != MESH_QUADS) return nullptr;
        const std::uint64_t x = std::uint64_t(xsegments), y = std::uint64_t(ysegments), z = std::uint64_t(zsegments);
        // A face has one vertex more than segments along each axis, so a 1 × 1 × 1 box has 2 * (4
        // + 4 + 4) = 24. The sums use 64 bits because 70000 by 70000 segments already pass 32.
        if (2 * ((z + 1) * (y + 1) + (x + 1) * (z + 1) + (x + 1) * (y + 1)) > std::numeric_limits<std::uint32_t>::max())
            return nullptr;
        const Face faces[6] = {
            {Vec3(1, 0, 0), zsegments, ysegments, [](float u, float v) { return Vec3(0.5f, v - 0.5f, u - 0.5f); }, false},
            {Vec3(-1, 0, 0), zsegments, ysegments, [](float u, float v) { return Vec3(-0.5f, v - 0.5f, 0.5f - u); }, false},
            {Vec3(0, 1, 0), xsegments, zsegments, [](float u, float v) { return Vec3(u - 0.5f, 0.5f, v - 0.5f); }, true},
            {Vec3(0, -1, 0), xsegments, zsegments, [](float u, float v) { return Vec3(0.5f - u, -0.5f, v - 0.5f); }, true},
            {Vec3(0, 0, 1), xsegments, ysegments, [](float u, float v) { return Vec3(0.5f - u, v - 0.5f, 0.5f); }, false},
            {Vec3(0, 0, -1), xsegments, ysegments, [](float u, float v) { return Vec3(u - 0.5f, v - 0.5f, -0.5f); }, false},
        };
        auto mesh = CreateMesh(type);
        if (!mesh) return nullptr;
        for (const Face& face : faces)
        {
            const float du = 1.0f / float(face.nu), dv = 1.0f / float(face.nv);
            const std::uint32_t w = std::uint32_t(face.nu);
            for (int r = 0; r <= face.nv; ++r)
                for (int j = 0; j <= face.nu; ++j)
                {
                    const float fu = float(j) * du, fv = float(r) * dv;
                    const Vec3 p = face.corner(fu, fv);
                    // With a single row of segments every vertex lies on a border row; the count
                    // test keeps the rows from holding the whole face still.
                    bool still = face.nv > 1 && (r == 0 || r == face.nv);
                    if (face.columnborders && face.nu > 1 && (j == 0 || j == face.nu)) still = true;
                    const std::uint32_t c = mesh->AddVertex(Vec3(p.x * width, p.y * height, p.z * depth), face.normal,
                                                            Vec2(fu, 1.0f - fv), still ? 0.0f : 1.0f);
                    // A cell is closed by its last vertex, once the other three exist. Rows are w
                    // + 1 long, so c - w - 1 is the same column one row back: with one segment
                    // each way, vertex 3 joins 2, 0 and 1.
                    if (j == 0 || r == 0) continue;
                    if (type == MESH_QUADS)
                        mesh->AddPrimitive(c, c - 1, c - w - 2, c - w - 1);
                    else
                    {
                        mesh->AddPrimitive(c - 1, c, c - w - 2);
                        mesh->AddPrimitive(c - w - 2, c, c - w - 1);
                    }
                }
        }
        mesh->UpdateTangents();
        mesh->UpdateBounds();
        return mesh;
    }
}
