// The box tree of a mesh collider: positions, triangles and a binary tree of axis-aligned
// boxes whose leaves hold at most 16 triangle numbers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/CollisionRecords.h"

namespace Korvelund
{
    struct CollisionNode
    {
        CollisionBox box;
        std::unique_ptr<CollisionNode> left, right;
        // Triangle numbers; non-empty exactly in leaves.
        std::vector<std::uint32_t> triangles;
    };

    class CollisionTree
    {
    public:
        static constexpr std::size_t LeafSize = 16;

        CollisionTree() = default;
        // Builds the whole tree; every vertex number must be below positions.size().
        CollisionTree(std::vector<Vec3> positions, std::vector<std::array<std::uint32_t, 3>> triangles);

        std::unique_ptr<CollisionNode> BuildNode(std::vector<std::uint32_t> list, int depth);
        std::unique_ptr<CollisionNode> MakeLeaf(std::vector<std::uint32_t> list);
        CollisionBox GetBounds(const std::vector<std::uint32_t>& list) const;
        // Searches the node for contacts of the ray (a sphere of the radius swept along it).
        bool SweepNode(const CollisionBox& query, const CollisionRay& ray, float radius,
                       const CollisionTransform& transform, CollisionHit& hit, const CollisionNode& node,
                       bool closest) const;

        std::vector<Vec3> positions;
        std::vector<std::array<std::uint32_t, 3>> triangles;
        // Per triangle, made with the tree: its box and its planes.
        std::vector<CollisionBox> boxes;
        std::vector<CollisionPlanes> planes;
        // Only while the tree is built.
        std::vector<Vec3> centroids;
        std::unique_ptr<CollisionNode> root;
        // The leaves in the order they were made (owned through root).
        std::vector<CollisionNode*> leaves;
    };
}
