// Entity hierarchies and the world octree against outside peers: moving the root of a
// hierarchy against the same matrix cascade written with glm, and octree insert, move and box
// queries against Bullet's btDbvtBroadphase on the same boxes.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Entities/Entity.h"
#include "Render/RenderNode.h"
#include "Render/RenderingThreadManager.h"
#include "World/OctreeNode.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    // With 8 children each, the levels hold 1, 8, 64, 512 and 4096 nodes. 1000 nodes therefore
    // reach the fifth level and 10000 the sixth. Nodes 1 to 8 have parent 0, node 9 has (9 - 1) /
    // 8 = 1, and a parent's index is always below its child's.
    constexpr int Fanout = 8;

    // Parent index of node i in a tree where every node has Fanout children.
    int ParentOf(int i) { return i == 0 ? -1 : (i - 1) / Fanout; }

    // Waits for the rendering thread when there is a manager and does nothing when Instance gives
    // null.
    void DrainRender()
    {
        if (auto* m = Render::RenderingThreadManager::Instance()) m->Sync();
    }

    // Entities without a world, so the time is that of the transform cascade alone. Parents are
    // built before their children because SetParent needs the parent's entity to exist.
    void Hierarchy(benchmark::State& state)
    {
        const int n = int(state.range(0));
        std::vector<std::shared_ptr<Entity>> nodes(n);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
        for (int i = 0; i < n; ++i)
        {
            nodes[i] = std::make_shared<Entity>();
            nodes[i]->SetPosition(spread(random), spread(random), spread(random));
            nodes[i]->SetRotation(spread(random) * 10, spread(random) * 10, 0);
            if (i > 0) nodes[i]->SetParent(nodes[ParentOf(i)], false);
        }
        float x = 0.0f;
        for (auto _ : state)
        {
            // The root gets a new position on each pass, so no pass sets the value that is already
            // there.
            x += 0.001f;
            nodes[0]->SetPosition(x, 0.0f, 0.0f);
            benchmark::DoNotOptimize(nodes[n - 1]->globalmatrix);
        }
        // The library multiplies n by the iterations, divides by the time and inverts the result,
        // giving time per node. A pass of 20 microseconds over 1000 nodes comes to 20 ns.
        state.counters["ns/node"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
    }

    // The same cascade in a world, each entity with a render node: the move, then the frame's
    // transform hand-off; counts the rendering-thread commands queued per node.
    void HierarchyInWorld(benchmark::State& state)
    {
        const int n = int(state.range(0));
        auto world = CreateWorld();
        std::vector<std::shared_ptr<Entity>> nodes(n);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
        for (int i = 0; i < n; ++i)
        {
            nodes[i] = std::make_shared<Entity>();
            nodes[i]->AddToWorld(world, std::make_shared<Render::RenderNode>());
            nodes[i]->SetPosition(spread(random), spread(random), spread(random));
            nodes[i]->SetRotation(spread(random) * 10, spread(random) * 10, 0);
            if (i > 0) nodes[i]->SetParent(nodes[ParentOf(i)], false);
        }
        auto* m = Render::RenderingThreadManager::Get();
        // Settles what the set-up left to do, so the first timed pass carries only its own move.
        world->UpdateOctree();
        world->SendTransforms();
        m->Sync();
        float x = 0.0f;
        std::uint64_t commands = 0;
        for (auto _ : state)
        {
            x += 0.001f;
            // The difference between two stamps counts the commands queued by the move and the
            // hand-off. It is taken before the octree update, whose commands would otherwise be
            // counted too.
            const std::uint64_t before = m->CommandStamp();
            nodes[0]->SetPosition(x, 0.0f, 0.0f);
            world->SendTransforms();
            commands += m->CommandStamp() - before;
            state.PauseTiming();
            // Done outside the timing so that octree work and the rendering thread's backlog do
            // not pile up from pass to pass.
            world->UpdateOctree();
            m->Sync();
            state.ResumeTiming();
        }
        state.counters["ns/node"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
        // Averaged over passes and nodes: 1.0 means one command per node for each move of the
        // root.
        state.counters["commands/node"] = double(commands) / double(state.iterations()) / double(n);
    }

    // The peer keeps plain arrays and rebuilds every local matrix on each pass, although only the
    // root's position has changed.
    void HierarchyGlm(benchmark::State& state)
    {
        const int n = int(state.range(0));
        // The same local values as the entities keep: position, rotation and scale.
        std::vector<glm::vec3> position(n), scale(n, glm::vec3(1.0f));
        std::vector<glm::quat> turn(n);
        std::vector<glm::mat4> global(n);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
        for (int i = 0; i < n; ++i)
        {
            position[i] = glm::vec3(spread(random), spread(random), spread(random));
            turn[i] = glm::quat(glm::radians(glm::vec3(spread(random) * 10, spread(random) * 10, 0.0f)));
        }
        // Translation times rotation times scale, so a point is scaled first, then turned, then
        // moved.
        auto local = [&](int i) {
            return glm::scale(glm::translate(glm::mat4(1.0f), position[i]) * glm::mat4_cast(turn[i]), scale[i]);
        };
        float x = 0.0f;
        for (auto _ : state)
        {
            x += 0.001f;
            position[0] = glm::vec3(x, 0.0f, 0.0f);
            // The root has no parent, so its global matrix is its local one. It has to be ready
            // before the loop, which reads it for nodes 1 to 8.
            global[0] = local(0);
            // Children come after their parents, so one pass in index order is the cascade.
            for (int i = 1; i < n; ++i) global[i] = global[ParentOf(i)] * local(i);
            benchmark::DoNotOptimize(global[n - 1]);
        }
        state.counters["ns/node"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
    }

    // Boxes of side 1 lie in a cube of side 1000, and a query box has side 20. A box touches a
    // query when its centre lies within 10.5 on each axis, so a query finds about 100000 * 21^3 /
    // 1000^3, or 0.9 boxes.
    constexpr int Boxes = 100000;
    constexpr int Queries = 1000;

    // The input shared by the octree and Bullet. Index i in centres and moved is the same box,
    // with moved at most about 3 units away on each axis. The fixed seed repeats the layout from
    // run to run.
    struct Scene
    {
        std::vector<Vec3> centres, moved;
        std::vector<Aabb> queries;

        Scene()
        {
            std::mt19937 random(7);
            std::uniform_real_distribution<float> place(-500.0f, 500.0f);
            std::uniform_real_distribution<float> nudge(-3.0f, 3.0f);
            for (int i = 0; i < Boxes; ++i)
            {
                centres.emplace_back(place(random), place(random), place(random));
                moved.push_back(centres.back() + Vec3(nudge(random), nudge(random), nudge(random)));
            }
            for (int i = 0; i < Queries; ++i)
            {
                Vec3 c(place(random), place(random), place(random));
                queries.emplace_back(c - Vec3(10.0f), c + Vec3(10.0f));
            }
        }
    };

    // Built on the first call and constant afterwards, so both sides work on the same boxes.
    const Scene& TheScene()
    {
        static Scene scene;
        return scene;
    }

    // Pivots with a 1-unit box, placed in a world.
    class BoxEntity : public Entity
    {
    public:
        // Sets the local box itself and takes that bit out before calling the base, which is then
        // not asked to work out local bounds over it. The remaining kinds pass through unchanged.
        void UpdateBounds(int kinds) override
        {
            if (kinds & BOUNDS_LOCAL) localbounds = Aabb(Vec3(-0.5f), Vec3(0.5f));
            Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
        }
    };

    struct OctreeScene
    {
        // Declared before the entities, so on destruction the entity list is released before this
        // reference to the world.
        std::shared_ptr<World> world = CreateWorld();
        std::vector<std::shared_ptr<BoxEntity>> entities;

        OctreeScene()
        {
            for (auto& c : TheScene().centres)
            {
                auto e = std::make_shared<BoxEntity>();
                e->AddToWorld(world, nullptr);
                e->SetPosition(c, true);
                // Comes after the position is set, so the global box is worked out at the entity's
                // final place.
                e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
                entities.push_back(std::move(e));
            }
        }
    };

    void OctreeInserts(benchmark::State& state)
    {
        OctreeScene scene;
        // Drops the octree work that the set-up left pending, so the insertions come from the
        // timed calls below.
        scene.world->pendingoctree.clear();
        for (auto _ : state)
        {
            for (auto& e : scene.entities) e->UpdateOctree(true);
            state.PauseTiming();
            // Takes every entity out again, untimed, so the next pass inserts them afresh instead
            // of updating entries already there.
            for (auto& e : scene.entities) e->RemoveFromOctree();
            scene.world->UpdateOctree();
            DrainRender();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    void OctreeMoves(benchmark::State& state)
    {
        OctreeScene scene;
        // Places all entities before the first timed pass, which then measures moves and not
        // insertions.
        scene.world->UpdateOctree();
        DrainRender();
        const auto& s = TheScene();
        bool back = false;
        for (auto _ : state)
        {
            // Passes alternate between the two layouts, the first going from centres to moved and
            // the second back. Every box thus moves on each pass and the scene never drifts.
            const auto& to = back ? s.centres : s.moved;
            for (int i = 0; i < Boxes; ++i) scene.entities[i]->SetPosition(to[i], true);
            // Belongs to the timed part: setting positions alone would leave out the world's own
            // octree update.
            scene.world->UpdateOctree();
            back = !back;
            state.PauseTiming();
            DrainRender();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    void OctreeQueries(benchmark::State& state)
    {
        OctreeScene scene;
        scene.world->UpdateOctree();
        DrainRender();
        std::vector<std::shared_ptr<Entity>> found;
        std::size_t hits = 0;
        for (auto _ : state)
        {
            for (auto& q : TheScene().queries)
            {
                // Clearing keeps the vector's capacity, so later queries seldom need to allocate.
                found.clear();
                scene.world->octree->GetEntities(q, found);
                hits += found.size();
            }
        }
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations() * Queries);
    }

    btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

    struct BulletScene
    {
        btDbvtBroadphase broadphase;
        std::vector<btBroadphaseProxy*> proxies;
        // The braces give a count here, since a size does not convert to a btCollisionObject. The
        // vector is never resized, so the addresses handed to the proxies stay valid.
        std::vector<btCollisionObject> objects{std::size_t(Boxes)};

        // Creates one proxy per box, in the order of centres, so proxies[i] can later be moved by
        // index. Group 1 with mask -1 lets every box meet every other. Bullet's broadphase also
        // keeps a cache of overlapping pairs, and that work is part of its insert and move times.
        void Insert()
        {
            const auto& s = TheScene();
            proxies.resize(Boxes);
            for (int i = 0; i < Boxes; ++i)
                proxies[i] = broadphase.createProxy(Bt(s.centres[i] - Vec3(0.5f)), Bt(s.centres[i] + Vec3(0.5f)), 0,
                                                    &objects[i], 1, -1, nullptr);
        }
        // Hands each proxy back to the broadphase that made it, then drops the pointers, which are
        // no longer valid.
        void Clear()
        {
            for (auto* p : proxies) broadphase.destroyProxy(p, nullptr);
            proxies.clear();
        }
    };

    // Bullet reports hits through a callback, so this adds them up where the octree fills a
    // vector. The library's own counter is written benchmark::Counter in this file to keep the two
    // apart.
    struct Counter : btBroadphaseAabbCallback
    {
        std::size_t hits = 0;
        bool process(const btBroadphaseProxy*) override
        {
            ++hits;
            return true;
        }
    };

    void BulletInserts(benchmark::State& state)
    {
        BulletScene scene;
        for (auto _ : state)
        {
            scene.Insert();
            state.PauseTiming();
            scene.Clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    void BulletMoves(benchmark::State& state)
    {
        BulletScene scene;
        scene.Insert();
        const auto& s = TheScene();
        bool back = false;
        for (auto _ : state)
        {
            const auto& to = back ? s.centres : s.moved;
            // setAabb updates the tree at once, so there is no later step to match the world's
            // UpdateOctree.
            for (int i = 0; i < Boxes; ++i)
                scene.broadphase.setAabb(scene.proxies[i], Bt(to[i] - Vec3(0.5f)), Bt(to[i] + Vec3(0.5f)), nullptr);
            back = !back;
        }
        state.SetItemsProcessed(state.iterations() * Boxes);
        scene.Clear();
    }

    void BulletQueries(benchmark::State& state)
    {
        BulletScene scene;
        scene.Insert();
        Counter counter;
        for (auto _ : state)
            for (auto& q : TheScene().queries) scene.broadphase.aabbTest(Bt(q.min), Bt(q.max), counter);
        // Keeps the count in use so that the compiler cannot drop the queries.
        benchmark::DoNotOptimize(counter.hits);
        state.SetItemsProcessed(state.iterations() * Queries);
        scene.Clear();
    }
}

BENCHMARK(Hierarchy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(HierarchyGlm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(HierarchyInWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
// A fixed count of five stops the library from rerunning the function with growing counts, each of
// which would build the 100000 entities again. The query benchmarks have short passes and leave
// the count to the library.
BENCHMARK(OctreeInserts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletInserts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OctreeMoves)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletMoves)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OctreeQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletQueries)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
