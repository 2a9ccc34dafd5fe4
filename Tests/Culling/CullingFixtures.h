// Small scenes for the culling tests: cameras with box-hull frusta, nodes that count their
// collects, and octree cells filled through their link operations.
#pragma once
#include <list>
#include <memory>
#include <vector>

#include "Culling/CullingCamera.h"
#include "Culling/CullingNode.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/VisibilityList.h"
#include "Geometry/ConvexHull.h"

namespace CullingFixtures
{
    using namespace Korvelund;

    // A box hull of full extent size centred at the point.
    inline std::shared_ptr<Core::ConvexHull> BoxHull(const Vec3& centre, float size)
    {
        auto hull = Core::CreateBoxConvexHull(size, size, size);
        hull->Translate(centre.x, centre.y, centre.z);
        hull->UpdatePlanes();
        return hull;
    }

    // A camera at the origin whose frustum is a big box (everything near is inside).
    template <class T = Culling::CullingCamera> std::shared_ptr<T> MakeCamera(int mode = 2, float far = 1000.0f)
    {
        auto camera = std::make_shared<T>();
        camera->projectionmode = mode;
        camera->range = Vec2(0.1f, far);
        camera->sweptculling = false;
        camera->frustum = BoxHull(Vec3(0.0f), 8000.0f);
        return camera;
    }

    Mat4 inline At(const Vec3& p)
    {
        Mat4 m;
        m.t = Vec4(p.x, p.y, p.z, 1.0f);
        return m;
    }

    // Counts its collects.
    class Probe : public Culling::CullingNode
    {
    public:
        int collected = 0;
        void Collect(Culling::CameraVisibilityList& list, const Culling::CollectContext& context, Culling::CullingCamera& camera,
                     bool test, int level) override
        {
            ++collected;
            CullingNode::Collect(list, context, camera, test, level);
        }
    };

    // A renderable node with shadows on, its three boxes a cube of half size half at the point.
    template <class T = Probe> std::shared_ptr<T> MakeNode(const Vec3& at, int id = 2, float half = 0.5f)
    {
        auto node = std::make_shared<T>();
        node->SetMatrix(At(at), true);
        const Aabb box(at - Vec3(half), at + Vec3(half));
        node->SetBounds(box, 0);
        node->SetBounds(box, 1);
        node->SetBounds(Aabb(Vec3(-half), Vec3(half)), 2);
        node->SetRenderableCount(1);
        node->SetShadows(true);
        node->id = id;
        return node;
    }

    inline std::shared_ptr<Culling::CullingOctreeNode> MakeCell(const Vec3& centre, float half)
    {
        auto cell = std::make_shared<Culling::CullingOctreeNode>();
        cell->SetBounds(Aabb(centre - Vec3(half), centre + Vec3(half)));
        return cell;
    }

    // Sends the nodes as the cell's contents, each under its class; counts are given per class.
    inline void Fill(Culling::CullingOctreeNode& cell, const std::vector<std::pair<int, std::shared_ptr<Culling::CullingNode>>>& nodes,
                     std::vector<int> counts)
    {
        counts.resize(8, 0);
        std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists(5);
        for (const auto& [k, node] : nodes) lists[std::size_t(k)].push_back(node);
        cell.SetContents(counts, lists, {});
    }

    // One camera list with its context.
    struct Pass
    {
        Culling::CameraVisibilityList list;
        Culling::CollectContext context;
        Pass() { context.passmaps = &list.passmaps; }
        void Walk(Culling::CullingOctreeNode& root, Culling::CullingCamera& camera)
        {
            root.Cull(list, context, camera, true, true, -1);
        }
    };
}
