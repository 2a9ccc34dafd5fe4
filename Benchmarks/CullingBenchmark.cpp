// One camera's walk of the culling octree (built as the world's octree places entities) over
// 1,000, 10,000 and 100,000 box models (collecting
// each visible model's surface into the camera list), swept culling off and on, against
// Bullet's btDbvt::collideKDOP with the same six frustum planes over the same boxes (once per
// swept frustum), whose callback gathers the visible models once each, as the walk does; both
// report how many models they see and how many of them the other does not ("differ": the walk
// tests each model's bounding sphere, Bullet its box); and the whole camera pass over the same models with four spot lights (their
// shadows invalidated every pass) and one directional light, against the 30 ms pass budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingWorld.h"
#include "Culling/CullingModel.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingSurface.h"
#include "Culling/VisibilityList.h"
#include "Geometry/ConvexHull.h"
#include "Geometry/Face.h"
#include "Render/LightDescriptor.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderMesh.h"

using namespace Korvelund;

namespace
{
    // Compares two visibility queries over the same random boxes and times the full camera pass.
    // Scene puts each model into both a Cell tree, which Make turns into the octree being walked,
    // and a Bullet tree, and copies the camera's frustum planes for Bullet. TheScene caches scenes
    // by model count and lighting, so benchmarks share them, including the camera's mutable
    // frustum; whoever walks the octree directly therefore calls Frustum first. Model ids encode
    // the index into keep, and Differ relies on this to match the results of both queries.
    // Building, counting and comparing happen outside the timed loops.
    constexpr int Meshes = 16;
    constexpr float Extent = 200.0f;

    using ModelPtr = std::shared_ptr<Culling::CullingModel>;

    // The world's tree: a 1,024-unit cube six levels deep, each model in the deepest cell that
    // holds its box, as the world's octree places entities.
    struct Cell
    {
        Aabb box;
        // Levels still allowed below this cell, counting down from 6 at the root. At 0 a cell is
        // 1024 / 64 = 16 units wide and splits no further.
        int depth = 0;
        std::array<std::unique_ptr<Cell>, 8> children;
        std::vector<std::shared_ptr<Culling::CullingNode>> held;
        // Nodes held here and in all cells below, whereas held has only this cell's own.
        int total = 0;

        static bool Holds(const Aabb& outer, const Aabb& inner)
        {
            // The comparisons are inclusive, so a box that touches a cell's face still counts as
            // inside.
            return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
                   inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
        }

        Aabb ChildBox(int x, int y, int z) const
        {
            // A flag of 1 takes the upper half of its axis: for the root, x = 1 spans 0 to 512 and
            // x = 0 spans -512 to 0.
            const Vec3 lo(x ? box.center.x : box.min.x, y ? box.center.y : box.min.y, z ? box.center.z : box.min.z);
            const Vec3 hi(x ? box.max.x : box.center.x, y ? box.max.y : box.center.y, z ? box.max.z : box.center.z);
            return Aabb(lo, hi);
        }

        // Counts the node in each cell on its way down and leaves it in the last one whose box
        // holds it. A unit box centred at x = 0.2 spans -0.3 to 0.7, fits neither half of the root
        // and stays there. A node outside the root's box also ends up in the root. The node's
        // bounds[1] must be set beforehand.
        void Insert(std::shared_ptr<Culling::CullingNode> node)
        {
            ++total;
            if (depth > 0)
                for (int x = 0; x < 2; ++x)
                    for (int y = 0; y < 2; ++y)
                        for (int z = 0; z < 2; ++z)
                        {
                            const Aabb b = ChildBox(x, y, z);
                            if (!Holds(b, node->bounds[1])) continue;
                            auto& child = children[std::size_t(x * 4 + y * 2 + z)];
                            if (!child)
                            {
                                child = std::make_unique<Cell>();
                                child->box = b;
                                child->depth = depth - 1;
                            }
                            child->Insert(std::move(node));
                            // Returning is required here: node has been moved from, and another
                            // turn of the loop would read its bounds through an empty pointer.
                            return;
                        }
            held.push_back(std::move(node));
        }

        std::shared_ptr<Culling::CullingOctreeNode> Make() const
        {
            auto cell = std::make_shared<Culling::CullingOctreeNode>();
            cell->SetBounds(box);
            // Undoes the index x * 4 + y * 2 + z used by Insert: k = 6 gives x = 1, y = 1, z = 0.
            for (int k = 0; k < 8; ++k)
                if (children[std::size_t(k)]) cell->SetChild(k / 4, (k / 2) % 2, k % 2, children[std::size_t(k)]->Make());
            std::vector<int> counts(8, 0);
            // The count covers the whole subtree while the list below holds only this cell's
            // nodes, so a cell with an empty list can still have a count above zero. Models and
            // lights share slot 4.
            counts[4] = total;
            std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists(5);
            for (const auto& node : held) lists[4].push_back(node);
            cell->SetContents(counts, lists, {});
            return cell;
        }
    };

    // A camera at the origin looking down +z, range 0.1 to 150, 1920 x 1080, through unit boxes
    // scattered in a 400-unit cube around it.
    struct Scene
    {
        explicit Scene(int count, bool lit = false)
        {
            for (int k = 0; k < Meshes; ++k)
            {
                meshes.push_back(std::make_shared<Render::RenderMesh>());
                surfaces.push_back(std::make_shared<Culling::CullingSurface>());
                surfaces.back()->SetRenderMesh(meshes.back());
            }
            // The fixed seed gives all benchmarks of one program run the same layout for a given
            // count.
            std::mt19937 random(7);
            std::uniform_real_distribution<float> at(-Extent, Extent);
            std::vector<ModelPtr> models;
            for (int n = 0; n < count; ++n)
            {
                auto m = std::make_shared<Culling::CullingModel>();
                const Vec3 p(at(random), at(random), at(random));
                Mat4 matrix;
                matrix.t = Vec4(p.x, p.y, p.z, 1.0f);
                m->SetMatrix(matrix, true);
                const Aabb box(p - Vec3(0.5f), p + Vec3(0.5f));
                m->SetBounds(box, 0);
                m->SetBounds(box, 1);
                // Bounds 0 and 1 are in world space and 2 is around the model's own origin. The
                // matrix only translates, so all three describe the same unit box.
                m->SetBounds(Aabb(Vec3(-0.5f), Vec3(0.5f)), 2);
                m->SetRenderableCount(1);
                m->SetShadows(true);
                // Index n becomes id 2 * (n + 1), so ids are even and start at 2. Differ turns
                // them back into indices and has to change along with this formula.
                m->id = 2 * (n + 1);
                // Model n shares mesh n % 16, so the visible models gather into at most 16 mesh
                // batches.
                m->AddSurface(surfaces[std::size_t(n % Meshes)], 0);
                models.push_back(m);
                volumes.push_back(btDbvtVolume::FromMM(btVector3(box.min.x, box.min.y, box.min.z), btVector3(box.max.x, box.max.y, box.max.z)));
                // The index travels in the leaf's data pointer, and Gatherer reads it back as
                // dataAsInt.
                tree.insert(volumes.back(), reinterpret_cast<void*>(std::intptr_t(n)));
            }
            keep = models;
            if (lit) AddLights();
            Cell cells;
            cells.box = Aabb(Vec3(-512.0f), Vec3(512.0f));
            cells.depth = 6;
            for (const auto& m : models) cells.Insert(m);
            for (const auto& l : lights) cells.Insert(l);
            // Make copies the counts and lists, so models and lights must all be inserted before
            // it.
            root = cells.Make();

            camera = std::make_shared<Culling::CullingCamera>();
            camera->SetRange(0.1f, 150.0f);
            buffer = std::make_shared<Culling::CullingBuffer>(1920, 1080);
            // Turned a little since the last pass, for the swept volumes.
            Mat4 before(Vec3(0.0f), Vec3(0.0f, -3.0f, 0.0f), Vec3(1.0f));
            camera->SetMatrix(before, true);
            camera->SetMatrix(Mat4(), true);
            // Written directly after both SetMatrix calls, so that the previous pose is the one
            // turned by 3 degrees whatever those calls left there.
            camera->previousmatrix = before;
            camera->previousrotation = before.GetQuaternion();
            // Bullet keeps the inside on the planes' positive side, the hulls on the negative one.
            Frustum(true);
            for (const auto& hull : {camera->frustum, camera->previousfrustum, camera->predictedfrustum})
            {
                auto& [n, d] = planes.emplace_back();
                for (const auto& f : hull->faces)
                {
                    // Normal and distance are negated together, which keeps the plane and swaps
                    // its sides. A far plane (0, 0, 1), -150 becomes (0, 0, -1), 150, and a point
                    // at z = 100 then gives +50, inside for Bullet.
                    n.push_back(btVector3(-f->plane.x, -f->plane.y, -f->plane.z));
                    d.push_back(-f->plane.d);
                }
            }
        }

        // Four spot lights in view with shadows, one directional light.
        void AddLights()
        {
            // Made before the loop, since each light is handed this world.
            world = std::make_shared<Culling::CullingWorld>();
            for (int k = 0; k < 5; ++k)
            {
                auto light = std::make_shared<Culling::CullingLight>();
                auto key = std::make_shared<Render::RenderLight>();
                renderlights.push_back(key);
                light->key = key;
                light->SetRenderCamera(key);
                // Starts at 2,000,000, far above the largest model id of 200,000, so lights and
                // models never share an id.
                light->id = 2 * (1000000 + k);
                light->SetWorld(world);
                Core::LightDescriptor d;
                d.lighttype = k < 4 ? 2 : 6;
                d.range = Vec2(0.1f, 30.0f);
                // The spot lights stand at x = -30, -10, 10 and 30. The fifth light's matrix is
                // replaced below, so this position does not reach it.
                const Vec3 at(-30.0f + 20.0f * float(k), 0.0f, 40.0f);
                Mat4 m(at, Vec3(90.0f, 0.0f, 0.0f), Vec3(1.0f));
                if (k == 4) m = Mat4(Vec3(0.0f), Vec3(45.0f, 30.0f, 0.0f), Vec3(1.0f));
                d.matrix = m;
                light->SetDescriptor(d);
                light->SetMatrix(m, true);
                // The half size equals the light's range of 30. All five boxes span y = -30 to 30,
                // across the root's middle plane, so Insert leaves every light in the root cell.
                const Aabb box(m.t.xyz() - Vec3(30.0f), m.t.xyz() + Vec3(30.0f));
                light->SetBounds(box, 0);
                light->SetBounds(box, 1);
                light->SetRenderableCount(1);
                lights.push_back(light);
            }
        }

        // Rebuilt for the setting (swept culling builds three volumes).
        std::shared_ptr<Core::ConvexHull> Frustum(bool swept)
        {
            camera->sweptculling = swept;
            camera->UpdateFrustum(*buffer);
            camera->sweptculling = swept;
            return camera->frustum;
        }

        std::vector<std::shared_ptr<Render::RenderMesh>> meshes;
        std::vector<std::shared_ptr<Culling::CullingSurface>> surfaces;
        std::vector<ModelPtr> keep;
        std::shared_ptr<Culling::CullingOctreeNode> root;
        std::shared_ptr<Culling::CullingCamera> camera;
        std::shared_ptr<Culling::CullingBuffer> buffer;
        std::vector<btDbvtVolume> volumes;
        btDbvt tree;
        // Main, previous and predicted frustum.
        std::vector<std::pair<std::vector<btVector3>, std::vector<btScalar>>> planes;
        std::shared_ptr<Culling::CullingWorld> world;
        std::vector<std::shared_ptr<Culling::CullingLight>> lights;
        std::vector<std::shared_ptr<Render::RenderLight>> renderlights;
    };

    Scene& TheScene(int count, bool lit = false)
    {
        static std::map<std::pair<int, bool>, std::unique_ptr<Scene>> scenes;
        // operator[] leaves an empty pointer for a new key, which the next line takes as the sign
        // to build. Lit scenes have keys of their own, so the world that CameraPass attaches never
        // touches the scenes of the other two benchmarks.
        auto& s = scenes[{count, lit}];
        if (!s) s = std::make_unique<Scene>(count, lit);
        return *s;
    }

    // The visible models, each once however many frusta see it.
    struct Gatherer : btDbvt::ICollide
    {
        explicit Gatherer(const std::vector<ModelPtr>& m) : models(m), seen(m.size(), 0) {}
        void Process(const btDbvtNode* leaf) override
        {
            const std::size_t n = std::size_t(leaf->dataAsInt);
            // Stamping with the pass number spares clearing the array between queries. In pass 7 a
            // model seen by two frusta is stored with 7 the first time and dropped the second.
            if (seen[n] == pass) return;
            seen[n] = pass;
            visible.push_back(models[n].get());
        }
        // A reference, so the scene's keep vector must outlive the gatherer.
        const std::vector<ModelPtr>& models;
        std::vector<std::uint32_t> seen;
        std::uint32_t pass = 0;
        std::vector<const Culling::CullingModel*> visible;
    };

    void BulletQuery(Scene& s, bool swept, Gatherer& g)
    {
        // Comes before the query because seen starts at 0: with pass still 0 every model would
        // look already gathered.
        ++g.pass;
        g.visible.clear();
        const std::size_t frusta = swept ? 3 : 1;
        for (std::size_t f = 0; f < frusta; ++f)
            btDbvt::collideKDOP(s.tree.m_root, s.planes[f].first.data(), s.planes[f].second.data(), int(s.planes[f].first.size()), g);
    }

    // Models the walk sees that Bullet does not, and the other way round.
    std::size_t Differ(Scene& s, bool swept)
    {
        s.Frustum(swept);
        Culling::CameraVisibilityList list;
        Culling::CollectContext context;
        // The walk writes its batches through this pointer, so list has to live as long as context
        // is in use.
        context.passmaps = &list.passmaps;
        context.buffer = s.buffer.get();
        list.Reset();
        s.root->Cull(list, context, *s.camera, true, true, -1);
        std::vector<char> walk(s.keep.size(), 0);
        for (const auto& [mesh, batch] : list.passmaps[0])
            for (const std::uint64_t entry : batch->instances) walk[std::size_t(entry >> 32) - 1] = 1;
        Gatherer g(s.keep);
        BulletQuery(s, swept, g);
        std::vector<char> bullet(s.keep.size(), 0);
        for (const auto* m : g.visible) bullet[std::size_t(m->id / 2 - 1)] = 1;
        std::size_t differ = 0;
        // Counts a model seen by exactly one side, whichever side that is; models seen by both or
        // by neither add nothing.
        for (std::size_t n = 0; n < walk.size(); ++n) differ += walk[n] != bullet[n] ? 1 : 0;
        return differ;
    }

    void OctreeWalk(benchmark::State& state)
    {
        auto& s = TheScene(int(state.range(0)));
        // The scene is shared and its frustum may have been left in the other setting, so it is
        // rebuilt before timing starts.
        s.Frustum(state.range(1) != 0);
        Culling::CameraVisibilityList list;
        Culling::CollectContext context;
        context.passmaps = &list.passmaps;
        context.buffer = s.buffer.get();
        for (auto _ : state)
        {
            // Clears the previous walk's results; without it instances would pile up, and the
            // visible count after the loop would not be that of a single walk.
            list.Reset();
            s.root->Cull(list, context, *s.camera, true, true, -1);
            benchmark::DoNotOptimize(list.visibleidhandles.data());
        }
        std::size_t visible = 0;
        for (const auto& [mesh, batch] : list.passmaps[0]) visible += batch->instances.size();
        state.counters["visible"] = double(visible);
        state.counters["differ"] = double(Differ(s, state.range(1) != 0));
        // Counts every model in the scene, visible or not, so the rate tells how fast the scene as
        // a whole is dealt with.
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    // Three counts by two settings make six runs, named in the manner of models:1000/swept:0.
    BENCHMARK(OctreeWalk)
        ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
        ->ArgNames({"models", "swept"})
        ->Unit(benchmark::kMillisecond);

    // The camera pass: frustum update, octree walk, lights, clusters, shadow views, batch finalising.
    void CameraPass(benchmark::State& state)
    {
        auto& s = TheScene(int(state.range(0)), true);
        auto rendercamera = std::make_shared<Render::RenderCamera>();
        s.camera->SetRenderCamera(rendercamera);
        s.camera->SetWorld(s.world);
        s.world->octree = s.root;
        const bool swept = state.range(1) != 0;
        std::size_t visible = 0, lists = 0;
        for (auto _ : state)
        {
            // A fresh list each round, so its construction and destruction are timed too, unlike
            // in OctreeWalk, which reuses one.
            Culling::VisibilityList list;
            list.buffer = s.buffer;
            // Repeated in every round, inside the timing, so that later passes cannot get by on
            // shadows settled in the first.
            for (const auto& light : s.lights) light->InvalidateShadows();
            s.camera->sweptculling = swept;
            auto cameralist = s.camera->Cull(s.world, s.buffer, list);
            // On a null result the count of the last successful round stays, or 0 if there was
            // none.
            if (cameralist)
            {
                visible = 0;
                for (const auto& [mesh, batch] : cameralist->passmaps[0]) visible += batch->instancecount;
            }
            lists = list.cameralists.size();
            benchmark::DoNotOptimize(cameralist.get());
        }
        state.counters["visible"] = double(visible);
        state.counters["lists"] = double(lists);
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    BENCHMARK(CameraPass)
        ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
        ->ArgNames({"models", "swept"})
        ->Unit(benchmark::kMillisecond);

    // Swept: one query per frustum (what the walk's three hull tests do).
    void BulletDbvtFrustum(benchmark::State& state)
    {
        auto& s = TheScene(int(state.range(0)));
        const bool swept = state.range(1) != 0;
        // One gatherer serves all rounds, so its arrays keep their memory. No Frustum call is
        // needed before the loop, as the planes were copied when the scene was built.
        Gatherer g(s.keep);
        for (auto _ : state)
        {
            BulletQuery(s, swept, g);
            benchmark::DoNotOptimize(g.visible.data());
        }
        state.counters["visible"] = double(g.visible.size());
        // Differ uses a gatherer of its own and rebuilds the camera's frustum, so it belongs after
        // the timed loop.
        state.counters["differ"] = double(Differ(s, swept));
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    BENCHMARK(BulletDbvtFrustum)
        ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
        ->ArgNames({"models", "swept"})
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
