#include "Graphics/CollisionTree.h"

#include <algorithm>
#include <cmath>

namespace Korvelund
{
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
        root = BuildNode(std::move(all), 0);
        leaves.shrink_to_fit();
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
        const int axis = dy == m ? 1 : dz == m ? 2 : 0;
        // NaN coordinates sort after every number and equal to each other, so the order stays strict.
        std::stable_sort(list.begin(), list.end(),
                         [&](std::uint32_t a, std::uint32_t b)
                         {
                             const float ka = centroids[a][axis], kb = centroids[b][axis];
                             if (std::isnan(kb)) return !std::isnan(ka);
                             return ka < kb;
                         });
        const std::size_t half = list.size() / 2;
        std::vector<std::uint32_t> second(list.begin() + static_cast<std::ptrdiff_t>(half), list.end());
        list.resize(half);
        node->left = BuildNode(std::move(list), depth + 1);
        node->right = BuildNode(std::move(second), depth + 1);
        return node;
    }

    bool CollisionTree::SweepNode(const CollisionBox& query, const CollisionRay& ray, float radius,
                                  const CollisionTransform& transform, CollisionHit& hit, const CollisionNode& node,
                                  bool closest) const
    {
        if (!query.Overlaps(node.box)) return false;
        if (node.triangles.empty())
        {
            bool found = false;
            if (node.left)
            {
                found = SweepNode(query, ray, radius, transform, hit, *node.left, closest);
                if (found && !closest) return true;
            }
            if (node.right) found = SweepNode(query, ray, radius, transform, hit, *node.right, closest) || found;
            return found;
        }
        bool found = false;
        for (auto number : node.triangles)
        {
            const auto& tri = triangles[number];
            const Vec3 &a = positions[tri[0]], &b = positions[tri[1]], &c = positions[tri[2]];
            CollisionBox own;
            own.Widen(a);
            own.Widen(b);
            own.Widen(c);
            if (!own.Overlaps(query) || !hit.SweepTriangle(ray, radius, a, b, c)) continue;
            hit.triangle = static_cast<std::int32_t>(number);
            if (!closest) return true;
            found = true;
        }
        return found;
    }
}
