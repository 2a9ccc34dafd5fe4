/*
 * Turns an index list of triangles or quads into a CollisionTree once, then answers segment and
 * swept-sphere queries against it. Both Build forms end in the one taking a stride, which assigns
 * the tree as its last step, so a build that answers false leaves the collider unbuilt and another
 * attempt is allowed. Pick depends on that tree and writes its result only after a hit.
 */
#include "Graphics/MeshCollider.h"

#include <array>
#include <cstring>
#include <string>

#include "Files/Console.h"
#include "Files/Paths.h"
#include "Graphics/CollisionTree.h"
#include "Graphics/PickInfo.h"

namespace Korvelund
{
    namespace
    {
        [[noreturn]] void Fail(int line, const char* cause)
        {
            RuntimeError(StripDir(std::string("Source/Classes/MeshCollider")) + ": line " + std::to_string(line) + ": " + cause);
        }
    }

    MeshCollider::MeshCollider() = default;
    MeshCollider::~MeshCollider() = default;

    bool MeshCollider::Build(const std::vector<Vec3>& positions, const std::vector<std::uint32_t>& indices,
                             int verticesperprimitive)
    {
        return Build(positions.data(), positions.size(), sizeof(Vec3), indices, verticesperprimitive);
    }

    bool MeshCollider::Build(const void* vertices, std::size_t count, std::size_t stride,
                             const std::vector<std::uint32_t>& indices, int verticesperprimitive)
    {
        if (tree) Fail(148, "the collider is built already");
        if (indices.empty() || count == 0 || !vertices || stride < sizeof(float) * 3) return false;
        if (verticesperprimitive != 3 && verticesperprimitive != 4) return false;
        // Integer division drops a tail that fills no primitive: 8 indices of triangles give 2
        // groups and 6 used, and the last two are neither checked nor stored.
        const std::size_t groups = indices.size() / static_cast<std::size_t>(verticesperprimitive);
        const std::size_t used = groups * static_cast<std::size_t>(verticesperprimitive);
        for (std::size_t n = 0; n < used; ++n)
            if (indices[n] >= count) return false;
        std::vector<std::array<std::uint32_t, 3>> triangles;
        triangles.reserve(verticesperprimitive == 4 ? groups * 2 : groups);
        for (std::size_t g = 0; g < groups; ++g)
        {
            const std::uint32_t* p = indices.data() + g * static_cast<std::size_t>(verticesperprimitive);
            if (verticesperprimitive == 3)
                triangles.push_back({p[0], p[1], p[2]});
            else
            {
                triangles.push_back({p[0], p[2], p[1]});
                triangles.push_back({p[2], p[0], p[3]});
            }
        }
        // Vertices that no index names are copied too, so the triangles keep their original
        // numbers.
        std::vector<Vec3> positions(count);
        const auto* bytes = static_cast<const unsigned char*>(vertices);
        for (std::size_t n = 0; n < count; ++n)
        {
            float xyz[3];
            // The record type is unknown here, so the bytes are copied out instead of being read
            // through a float pointer, which would need the right alignment.
            std::memcpy(xyz, bytes + n * stride, sizeof(xyz));
            positions[n] = Vec3(xyz[0], xyz[1], xyz[2]);
        }
        tree = std::make_unique<CollisionTree>(std::move(positions), std::move(triangles));
        return true;
    }

    bool MeshCollider::Pick(const Vec3& p0, const Vec3& p1, float radius, bool closest, PickInfo& info) const
    {
        if (!tree) Fail(122, "the collider was never built");
        CollisionHit hit;
        const CollisionTransform transform;
        // The direction keeps the segment's full length, so hit.t is a fraction of it: 0.25 on a
        // segment from x = 0 to x = 8 puts the contact at x = 2.
        const CollisionRay ray{p0, p1 - p0};
        if (!tree->root) return false;
        CollisionBox query;
        for (int axis = 0; axis < 3; ++axis)
        {
            // The sphere reaches radius beyond both ends: x from 0 to 10 with radius 1 queries -1
            // to 11.
            query.min[axis] = std::min(p0[axis], p1[axis]) - radius;
            query.max[axis] = std::max(p0[axis], p1[axis]) + radius;
        }
        query = transform.Inverse().TransformBox(query);
        if (!tree->SweepNode(query, ray, radius, transform, hit, *tree->root, closest)) return false;
        const Vec3 d = p1 - p0;
        info.position = Vec3(p0.x + d.x * hit.t, p0.y + d.y * hit.t, p0.z + d.z * hit.t);
        info.normal = hit.normal;
        info.faceindex = hit.triangle;
        return true;
    }
}
