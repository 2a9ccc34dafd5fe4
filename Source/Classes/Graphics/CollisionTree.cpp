/*
 * Builds a binary box tree over a triangle mesh and searches it for contacts of a swept sphere.
 * The constructor computes centroids, splits the triangle numbers recursively, then stores a box
 * and planes per triangle under the same numbers. SweepNode descends only into nodes that both the
 * query box and the ray reach, and hands the surviving triangles to CollisionHit::SweepTriangle.
 * The shared CollisionHit carries its shrinking t from node to node, so an early near contact
 * prunes later nodes.
 */
#include "Graphics/CollisionTree.h"

#include <algorithm>
#include <cmath>

namespace Korvelund
{
    namespace
    {
        // Whether the ray's line up to parameter limit (backwards without end: contacts may sit
        // just behind the start) meets the box widened by the radius. It lets in a little more
        // than it must, never less.
        bool Reaches(const CollisionRay& ray, float radius, float limit, const CollisionBox& box)
        {
            constexpr float margin = 1e-4f;
            float in = -__builtin_inff(), out = limit + margin;
            for (int axis = 0; axis < 3; ++axis)
            {
                // The ray is clipped against the three slabs of the widened box. Start 0,
                // displacement 10, box 2 to 4 and radius 1 give the slab 1 to 5 and the parameters
                // 0.1 to 0.5; with a limit of 0.05 the box is skipped.
                const float lo = box.min[axis] - radius, hi = box.max[axis] + radius;
                const float s = ray.start[axis], d = ray.displacement[axis];
                // Parallel to the slab there is nothing to divide by, so the start itself must lie
                // within it, give or take the margin.
                if (d == 0.0f)
                {
                    if (s < lo - margin * (hi - lo) - margin || s > hi + margin * (hi - lo) + margin) return false;
                    continue;
                }
                const float inv = 1.0f / d;
                const float t1 = (lo - s) * inv, t2 = (hi - s) * inv;
                in = std::max(in, std::min(t1, t2));
                out = std::min(out, std::max(t1, t2));
            }
            return !(in > out + margin * (std::fabs(in) + 1.0f));
        }
    }

    CollisionTree::CollisionTree(std::vector<Vec3> p, std::vector<std::array<std::uint32_t, 3>> t)
        : positions(std::move(p)), triangles(std::move(t))
    {
        centroids.reserve(triangles.size());
        for (const auto& tri : triangles)
        {
            const Vec3 &a = positions[tri[0]], &b = positions[tri[1]], &c = positions[tri[2]];
            centroids.emplace_back((a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f,
                                   (a.z + b.z + c.z) * 0.33333334f);
        }
        std::vector<std::uint32_t> all(triangles.size());
        for (std::size_t n = 0; n < all.size(); ++n) all[n] = static_cast<std::uint32_t>(n);
        // Must follow the centroid loop, because BuildNode sorts by centroids. Without triangles
        // the root is a leaf with an empty box, which no query overlaps.
        root = BuildNode(std::move(all), 0);
        boxes.reserve(triangles.size());
        planes.reserve(triangles.size());
        for (const auto& tri : triangles)
        {
            const Vec3 &a = positions[tri[0]], &b = positions[tri[1]], &c = positions[tri[2]];
            CollisionBox own;
            own.Widen(a);
            own.Widen(b);
            own.Widen(c);
            boxes.push_back(own);
            planes.push_back(CollisionPlanes::Of(a, b, c));
        }
        leaves.shrink_to_fit();
        // Swapping with a temporary gives the memory back, which clear() would not.
        std::vector<Vec3>().swap(centroids);
    }

    CollisionBox CollisionTree::GetBounds(const std::vector<std::uint32_t>& list) const
    {
        CollisionBox box;
        for (auto number : list)
            for (auto vertex : triangles[number]) box.Widen(positions[vertex]);
        return box;
    }

    std::unique_ptr<CollisionNode> CollisionTree::MakeLeaf(std::vector<std::uint32_t> list)
    {
        auto leaf = std::make_unique<CollisionNode>();
        leaf->box = GetBounds(list);
        list.shrink_to_fit();
        leaf->triangles = std::move(list);
        // The plain pointer stays valid while the tree owns the node, since nodes live on the heap
        // and only their unique_ptr moves.
        leaves.push_back(leaf.get());
        return leaf;
    }

    std::unique_ptr<CollisionNode> CollisionTree::BuildNode(std::vector<std::uint32_t> list, int depth)
    {
        if (list.size() <= LeafSize) return MakeLeaf(std::move(list));
        auto node = std::make_unique<CollisionNode>();
        node->box = GetBounds(list);
        const float dx = node->box.max[0] - node->box.min[0];
        const float dy = node->box.max[1] - node->box.min[1];
        const float dz = node->box.max[2] - node->box.min[2];
        const float m = std::max(dx, std::max(dy, dz));
        // The longest side is split; on a tie y goes before z and z before x.
        const int axis = dy == m ? 1 : dz == m ? 2 : 0;
        // NaN coordinates sort after every number and equal to each other, so the order stays strict.
        std::stable_sort(list.begin(), list.end(),
                         [&](std::uint32_t a, std::uint32_t b)
                         {
                             const float ka = centroids[a][axis], kb = centroids[b][axis];
                             if (std::isnan(kb)) return !std::isnan(ka);
                             return ka < kb;
                         });
        // Splitting by count rather than position keeps both halves non-empty even when all
        // centroids coincide, so the recursion ends. 40 triangles become 20 and 20, then four
        // leaves of 10.
        const std::size_t half = list.size() / 2;
        std::vector<std::uint32_t> second(list.begin() + static_cast<std::ptrdiff_t>(half), list.end());
        list.resize(half);
        node->left = BuildNode(std::move(list), depth + 1);
        node->right = BuildNode(std::move(second), depth + 1);
        return node;
    }

    // The query box must enclose the whole sweep including the radius, in the tree's coordinates,
    // or contacts outside it are missed. With closest false the search stops at the first accepted
    // contact, which need not be the nearest.
    bool CollisionTree::SweepNode(const CollisionBox& query, const CollisionRay& ray, float radius,
                                  const CollisionTransform& transform, CollisionHit& hit, const CollisionNode& node,
                                  bool closest) const
    {
        if (!query.Overlaps(node.box) || !Reaches(ray, radius, hit.t, node.box)) return false;
        if (node.triangles.empty())
        {
            bool found = false;
            if (node.left)
            {
                found = SweepNode(query, ray, radius, transform, hit, *node.left, closest);
                if (found && !closest) return true;
            }
            // The right child is searched even after a hit on the left, now against the smaller
            // hit.t.
            if (node.right) found = SweepNode(query, ray, radius, transform, hit, *node.right, closest) || found;
            return found;
        }
        bool found = false;
        for (auto number : node.triangles)
        {
            const auto& tri = triangles[number];
            if (!boxes[number].Overlaps(query)) continue;
            const Vec3 &a = positions[tri[0]], &b = positions[tri[1]], &c = positions[tri[2]];
            if (!hit.SweepTriangle(ray, radius, a, b, c, planes[number])) continue;
            // Set only after the triangle was accepted, so the number matches the stored t and
            // normal.
            hit.triangle = static_cast<std::int32_t>(number);
            if (!closest) return true;
            found = true;
        }
        return found;
    }
}
