// Pick queries against the triangles of one mesh: a segment, or a sphere swept along it,
// tested against a box tree over the triangles. The collider keeps its own copy of the
// positions and triangles; later edits of the mesh do not reach it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    class CollisionTree;
    class PickInfo;

    class MeshCollider : public Object
    {
    public:
        MeshCollider();
        ~MeshCollider() override;

        // Vertex records of stride bytes whose first three floats are the position. Triangles
        // (3 vertices per primitive) are taken in order; a quad (a, b, c, d) becomes (a, c, b)
        // and (c, a, d), so quad q gives triangles 2q and 2q + 1. False for no vertices, no
        // indices, another primitive size or an index past the vertices. A second build raises
        // an error.
        bool Build(const void* vertices, std::size_t count, std::size_t stride, const std::vector<std::uint32_t>& indices,
                   int verticesperprimitive);
        bool Build(const std::vector<Vec3>& positions, const std::vector<std::uint32_t>& indices, int verticesperprimitive);

        // Radius 0 tests the segment p0-p1, a positive radius sweeps a sphere along it. Only front
        // faces (corners counter-clockwise) are hit. closest: the nearest contact, else the first
        // found. On a hit writes position (the sphere's centre at contact), normal and faceindex
        // (the triangle number) and returns true; a miss leaves info as it was. Raises an error
        // on a collider that was never built.
        bool Pick(const Vec3& p0, const Vec3& p1, float radius, bool closest, PickInfo& info) const;

        const CollisionTree* GetTree() const { return tree.get(); }

    private:
        std::unique_ptr<CollisionTree> tree;
    };
}
