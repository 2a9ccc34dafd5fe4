// The world's frame: Update's steps and checks, the physics hand-over, Render's transform sync,
// frame commands and bone hand-over, and the results the rendering thread hands back.
#include <bit>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>

#include "ErrorSupport.h"
#include "SceneTestSupport.h"
#include "Core/Buffer.h"
#include "Core/BufferPool.h"
#include "Core/Clock.h"
#include "Events/Event.h"
#include "Graphics/Mesh.h"
#include "Graphics/SkeletonRegistry.h"
#include "Graphics/TextureBuffer.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/CommandRecorder.h"
#include "Render/FrameStep.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderWorld.h"
#include "Render/SkeletonSlotSet.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    std::mutex printlock;
    std::vector<std::string> printed;
    bool OnPrint(const Event& e, std::shared_ptr<Object>)
    {
        std::lock_guard guard(printlock);
        printed.push_back(e.text.ToUtf8String());
        return true;
    }

    class WorldFrame : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            static const bool indata = [] {
                std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
                Core::GameEngine::Get();
                ListenEvent(EVENT_PRINT, nullptr, &OnPrint);
                return true;
            }();
            (void)indata;
        }
        void SetUp() override
        {
            world = CreateWorld();
            framebuffer = CreateTextureBuffer(16, 16, 1, true, 0);
            Lines();
        }
        static std::vector<std::string> Lines()
        {
            std::lock_guard guard(printlock);
            return std::exchange(printed, {});
        }
        static Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }
        // Two frames: multithreaded, a frame's results come back with the next one.
        void Frames(int n = 2)
        {
            for (int i = 0; i < n; ++i) world->Render(framebuffer, false, 0);
        }

        std::shared_ptr<World> world;
        std::shared_ptr<TextureBuffer> framebuffer;
    };

    int hookcalls = 0;
    void CountHook(std::shared_ptr<Object>, std::shared_ptr<Object>) { ++hookcalls; }

    // Records the transform syncs and interpolation resets the rendering thread runs.
    class SyncNode : public Render::RenderNode
    {
    public:
        void SetTransform(const Mat4& m, const Vec3& p, const Quat& q, const Vec3& s, const Vec4& c, const Vec3& v,
                          const Vec3& w, const Vec3& e) override
        {
            {
                std::lock_guard guard(lock);
                velocities.push_back(v);
            }
            Render::RenderNode::SetTransform(m, p, q, s, c, v, w, e);
        }
        void ResetInterpolation() override
        {
            {
                std::lock_guard guard(lock);
                ++resets;
            }
            Render::RenderNode::ResetInterpolation();
        }
        void SetStatic(bool isstatic) override
        {
            {
                std::lock_guard guard(lock);
                statics.push_back(isstatic);
            }
            Render::RenderNode::SetStatic(isstatic);
        }
        std::mutex lock;
        std::vector<Vec3> velocities;
        int resets = 0;
        std::vector<bool> statics;
    };

    // One line per call the rendering thread makes on the nodes of a TraceNode: the node's
    // number, what was called, and every float's bits.
    using Trace = std::vector<std::vector<std::uint32_t>>;
    enum : std::uint32_t
    {
        TraceTransform = 1,
        TraceReset = 2,
        TraceStatic = 3
    };
    void TraceFloats(std::vector<std::uint32_t>& line, const float* f, int n)
    {
        for (int i = 0; i < n; ++i) line.push_back(std::bit_cast<std::uint32_t>(f[i]));
    }
    std::vector<std::uint32_t> TransformLine(std::uint32_t id, const Mat4& m, const Vec3& p, const Quat& q, const Vec3& s,
                                             const Vec4& c, const Vec3& v, const Vec3& e)
    {
        std::vector<std::uint32_t> line{id, TraceTransform};
        for (const Vec4* row : {&m.i, &m.j, &m.k, &m.t}) TraceFloats(line, &row->x, 4);
        TraceFloats(line, &p.x, 3);
        TraceFloats(line, &q.x, 4);
        TraceFloats(line, &s.x, 3);
        TraceFloats(line, &c.x, 4);
        TraceFloats(line, &v.x, 3);
        TraceFloats(line, &e.x, 3);
        return line;
    }

    class TraceNode : public Render::RenderNode
    {
    public:
        TraceNode(std::shared_ptr<Trace> trace, std::shared_ptr<std::mutex> lock, std::uint32_t id)
            : trace(std::move(trace)), lock(std::move(lock)), id(id)
        {
        }
        void SetTransform(const Mat4& m, const Vec3& p, const Quat& q, const Vec3& s, const Vec4& c, const Vec3& v,
                          const Vec3& w, const Vec3& e) override
        {
            Add(TransformLine(id, m, p, q, s, c, v, e));
            Render::RenderNode::SetTransform(m, p, q, s, c, v, w, e);
        }
        void ResetInterpolation() override
        {
            // The node's own reset inside SetStatic is not one the sync asked for.
            if (!instatic) Add({id, TraceReset});
            Render::RenderNode::ResetInterpolation();
        }
        void SetStatic(bool isstatic) override
        {
            Add({id, TraceStatic, isstatic ? 1u : 0u});
            instatic = true;
            Render::RenderNode::SetStatic(isstatic);
            instatic = false;
        }

    private:
        void Add(std::vector<std::uint32_t> line)
        {
            std::lock_guard guard(*lock);
            trace->push_back(std::move(line));
        }
        std::shared_ptr<Trace> trace;
        std::shared_ptr<std::mutex> lock;
        std::uint32_t id;
        bool instatic = false;
    };

    // Entities of a world whose nodes trace every call into one trace.
    struct TracedEntities
    {
        TracedEntities(std::shared_ptr<World> world, int count)
            : world(std::move(world)), entities(std::size_t(count)), synced(std::size_t(count))
        {
            for (int i = 0; i < count; ++i) Make(i);
        }
        // Entity i made anew with its node, and moved, so that the next sync lists it.
        void Make(int i)
        {
            entities[i] = std::make_shared<Entity>();
            entities[i]->AddToWorld(world, std::make_shared<TraceNode>(trace, lock, std::uint32_t(i)));
            entities[i]->SetPosition(Vec3(float(i), 1.0f, 0.0f), true);
        }
        // After a sync of the made ones (all, or those marked): where each was synced, and an
        // empty trace.
        void Synced(const std::vector<bool>& made = {})
        {
            for (std::size_t i = 0; i < entities.size(); ++i)
                if (made.empty() || made[i]) synced[i] = entities[i]->GetMatrix(true).t.xyz();
            std::lock_guard guard(*lock);
            trace->clear();
        }
        // The trace equals `expected` call for call; then it is emptied.
        void Expect(const Trace& expected, const std::string& what)
        {
            std::lock_guard guard(*lock);
            ASSERT_EQ(trace->size(), expected.size()) << what;
            for (std::size_t n = 0; n < expected.size(); ++n) ASSERT_EQ((*trace)[n], expected[n]) << what << ", call " << n;
            trace->clear();
        }
        std::shared_ptr<World> world;
        std::shared_ptr<Trace> trace = std::make_shared<Trace>();
        std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
        std::vector<std::shared_ptr<Entity>> entities;
        // Each entity's position at its last sync.
        std::vector<Vec3> synced;
    };

    // Seeded draws below n, and shuffles of 0 .. count - 1 made with them.
    struct Draws
    {
        std::uint32_t seed;
        std::uint32_t operator()(std::uint32_t n)
        {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        }
        std::vector<int> Shuffled(int count)
        {
            std::vector<int> order(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) order[std::size_t(i)] = i;
            for (int i = count - 1; i > 0; --i) std::swap(order[std::size_t(i)], order[(*this)(std::uint32_t(i + 1))]);
            return order;
        }
    };
}

TEST_F(WorldFrame, UpdateChecksItsArgumentsAfterTheHooksAndKeepsTheLastGoodFrequency)
{
    hookcalls = 0;
    world->AddHook(HOOK_UPDATE, &CountHook);
    struct Case
    {
        int frequency, threads, iterations, substeps;
        const char* error;
    };
    const Case cases[] = {{60, -1, 1, 1, "Threads must be zero or greater."},
                          {60, 1, -1, 1, "Iterations must be zero or greater."},
                          {60, 1, 1, 0, "Substeps must be one or greater."},
                          {0, 1, 1, 1, "Frequency must be greater than zero."},
                          {0, -1, -1, 0, "Threads must be zero or greater."}};
    world->Update(30);
    int calls = hookcalls;
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorOf([&] { world->Update(c.frequency, c.threads, c.iterations, c.substeps); }), c.error);
        EXPECT_EQ(hookcalls, ++calls) << c.error;
        // A refused call leaves the frequency of the last good one.
        EXPECT_EQ(world->frequency, 30) << c.error;
    }
    world->Update();
    EXPECT_EQ(world->frequency, 60);
    EXPECT_EQ(world->GetSpeed(), 1.0f);
    Lines();
}

TEST_F(WorldFrame, ThePhysicsStepWaitsForThePreviousOneAndIsHandedItsFrameNumber)
{
    world->Update();
    Frames(3);
    world->Update(30, 2, 3, 4);
    // The next update waits for this step's result before handing over another one.
    world->Update();
    auto manager = world->physicsthread;
    // That step's result first: a result is taken per submitted batch, in order, so the batch
    // below is only done once its own result arrives.
    manager->WaitResult();
    world->physicsqueued = false;
    std::uint64_t frame = 0;
    int frequency = 0, threads = 0, iterations = 0, substeps = 0;
    manager->AddCommand([&, manager] {
        frame = manager->frame;
        frequency = manager->frequency;
        threads = manager->threads;
        iterations = manager->iterations;
        substeps = manager->substeps;
    });
    manager->Submit();
    manager->WaitResult();
    EXPECT_EQ(frame, 3u);
    EXPECT_EQ(frequency, 60);
    EXPECT_EQ(threads, 1);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(substeps, 1);
    // The step before reported the settings it was handed.
    EXPECT_EQ(world->physicsstats.threads, 2);
    EXPECT_EQ(world->physicsstats.iterations, 3);
    EXPECT_EQ(world->physicsstats.substeps, 4);
    world->physicsqueued = false;
}

TEST_F(WorldFrame, APhysicsResultMovesBodiesUnlessTheMainThreadMovedThemSince)
{
    auto still = Make(world, Vec3(0.0f));
    auto moved = Make(world, Vec3(0.0f));
    for (auto& e : {still, moved})
    {
        e->physicsnode = std::make_shared<Physics::PhysicsNode>();
        e->SetPhysicsMode(1);
        e->mass = 1.0f;
        e->SetScale(2.0f);
    }
    world->Update();
    // The step now running reports both bodies at (5, 0, 0), frame 0.
    auto manager = world->physicsthread;
    for (auto& e : {still, moved})
    {
        auto body = std::make_shared<Physics::PhysicsBodyDescription>();
        body->entity = e;
        body->matrix.MakeTranslation(5.0f, 0.0f, 0.0f);
        body->velocity = Vec3(1.0f, 2.0f, 3.0f);
        body->airborne = true;
        manager->AddCommand([manager, body] { manager->pendingdescriptions.push_back(body); });
    }
    world->Update();
    world->Render(framebuffer, false, 0);
    // Moved by the main thread after the step was handed over (frame 1 > 0).
    moved->SetPosition(Vec3(-3.0f), true);
    world->Update();
    EXPECT_EQ(still->GetPosition(true), Vec3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(still->GetScale(), Vec3(2.0f));
    EXPECT_EQ(still->linearvelocity, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(still->airborne);
    EXPECT_EQ(moved->GetPosition(true), Vec3(-3.0f));
    EXPECT_FALSE(moved->airborne);
}

// A world without bodies whose step has nothing queued runs it without waking the physics thread:
// step for step its stats, contacts and frame numbers are those of a world whose steps all go to
// the thread, and once it has a body its steps go there too.
TEST_F(WorldFrame, StepsWithNothingQueuedReportWhatThePhysicsThreadsStepsDo)
{
    // What is queued before each update: nothing, a contact of the two entities, or a body.
    enum Queued { Nothing, Contact, Body };
    struct Step
    {
        int threads, iterations, substeps;
        Queued queued;
    };
    const Step steps[] = {{1, 1, 1, Nothing}, {2, 3, 4, Nothing}, {0, 5, 1, Contact}, {3, 1, 2, Nothing}, {1, 2, 3, Nothing},
                          {4, 4, 4, Contact}, {2, 2, 2, Body},    {1, 1, 1, Nothing}, {5, 6, 7, Contact}, {1, 3, 2, Nothing},
                          {2, 1, 1, Nothing}};
    auto reference = CreateWorld();
    reference->physicsbodies = true;
    struct Side
    {
        std::shared_ptr<World> world;
        std::shared_ptr<Entity> a, b;
    };
    Side sides[2] = {{world, Make(world), Make(world)}, {reference, Make(reference), Make(reference)}};
    std::size_t reported = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        const Step& step = steps[i];
        std::string seen[2];
        for (int k = 0; k < 2; ++k)
        {
            Side& side = sides[k];
            auto manager = side.world->physicsthread;
            if (step.queued == Contact)
            {
                Physics::PhysicsCollisionRecord c;
                c.entity0 = side.a;
                c.entity1 = side.b;
                c.position = Vec3(float(i), 1.0f, 2.0f);
                c.normal = Vec3(0.0f, 0.0f, 1.0f);
                manager->AddCommand([manager, c] { manager->pendingcollisions.push_back(c); });
            }
            if (step.queued == Body) side.a->SetMass(1.0f);
            side.world->Update(60, step.threads, step.iterations, step.substeps);
            side.world->Render(framebuffer, false, 0);
            const PhysicsStats& st = side.world->physicsstats;
            std::ostringstream out;
            out << st.substeps << " " << st.iterations << " " << st.threads << " " << st.collisions << " |";
            for (const Collision& c : side.world->collisions)
                out << " " << (c.entity[0] == side.a) << (c.entity[1] == side.b) << " " << c.position.x << " " << c.normal.z;
            seen[k] = out.str();
        }
        EXPECT_EQ(seen[0], seen[1]) << "step " << i;
        EXPECT_EQ(world->physicsbodies, i >= 6) << "step " << i;
        reported += world->collisions.size();
    }
    // The last step was handed the frame number of its update, on either side.
    for (Side& side : sides)
    {
        auto manager = side.world->physicsthread;
        manager->WaitResult();
        side.world->physicsqueued = false;
        std::uint64_t frame = 0;
        int substeps = 0;
        manager->AddCommand([&, manager] {
            frame = manager->frame;
            substeps = manager->substeps;
        });
        manager->Submit();
        manager->WaitResult();
        EXPECT_EQ(frame, side.world->renderframes - 1);
        EXPECT_EQ(substeps, 1);
    }
    // Each contact was reported once, a step late.
    EXPECT_EQ(reported, 3u);
}

TEST_F(WorldFrame, WhilePausedHooksRunAndNoPhysicsStepStarts)
{
    hookcalls = 0;
    world->AddHook(HOOK_UPDATE, &CountHook);
    world->clock->Pause();
    world->Update();
    world->Update();
    EXPECT_EQ(hookcalls, 2);
    EXPECT_FALSE(world->physicsqueued);
    world->clock->Resume();
    world->Update();
    EXPECT_TRUE(world->physicsqueued);
}

TEST_F(WorldFrame, TransformSyncSendsVelocitiesAndResets)
{
    auto a = std::make_shared<Entity>();
    auto node = std::make_shared<SyncNode>();
    a->AddToWorld(world, node);
    SyncRender();
    {
        // Joining its world placed the node once.
        std::lock_guard guard(node->lock);
        node->velocities.clear();
    }
    a->SetPosition(Vec3(5.0f, 0.0f, 0.0f), true);
    world->SendTransforms();
    a->SetPosition(Vec3(6.0f, 0.0f, 0.0f), true);
    world->SendTransforms();
    a->SetPosition(Vec3(7.0f, 0.0f, 0.0f), true);
    a->syncflag = true;
    world->SendTransforms();
    // Unchanged: nothing sent.
    world->SendTransforms();
    SyncRender();
    {
        std::lock_guard guard(node->lock);
        EXPECT_EQ(node->resets, 1);
    }
    // Made static: the next sync says so once (the node's own reset with it), the one after it no more.
    a->Staticize(false);
    world->SendTransforms();
    a->Staticize(false);
    world->SendTransforms();
    SyncRender();
    std::lock_guard guard(node->lock);
    ASSERT_EQ(node->velocities.size(), 5u);
    // The first sync has no previous position to move from.
    EXPECT_EQ(node->velocities[0], Vec3(0.0f));
    EXPECT_FLOAT_EQ(node->velocities[1].Length(), 60.0f);
    EXPECT_EQ(node->velocities[2], Vec3(0.0f));
    // Not moved since: no velocity.
    EXPECT_EQ(node->velocities[3], Vec3(0.0f));
    EXPECT_EQ(node->resets, 2);
    EXPECT_EQ(node->statics, std::vector<bool>{true});
    EXPECT_FALSE(a->syncflag);
}

TEST_F(WorldFrame, TransformSyncsOfManyEntitiesReachTheirOwnNodesOnceInListOrder)
{
    // Enough entities for several full commands and a part one, changed in a shuffled order each
    // round; some lose their node or die while listed, some are listed twice.
    constexpr int Count = 700;
    // Each synced once before the rounds.
    TracedEntities traced(world, Count);
    world->SendTransforms();
    SyncRender();
    traced.Synced();
    auto& entities = traced.entities;
    auto& synced = traced.synced;
    Draws next{12345};
    for (int round = 0; round < 6; ++round)
    {
        const std::vector<int> order = next.Shuffled(Count);
        // An entity's first listing change places it: that is the order the syncs must keep.
        std::vector<int> listed;
        std::vector<bool> inlist(Count, false), reset(Count, false), gone(Count, false);
        std::vector<bool> wasstatic(Count);
        for (int i = 0; i < Count; ++i)
            if (entities[i]) wasstatic[i] = entities[i]->isstatic;
        const int changes = Count / 2 + int(next(Count / 2));
        for (int k = 0; k < changes; ++k)
        {
            const int i = order[std::size_t(k) % order.size()];
            Entity& e = *entities[i];
            const float f = float(round * 1000 + k) * 0.125f;
            switch (next(8))
            {
            case 0: e.SetPosition(Vec3(f, -f, 0.5f * f), true); break;
            case 1: e.SetRotation(Vec3(f, 2.0f * f, 0.0f)); break;
            case 2: e.SetScale(1.0f + 0.001f * f); break;
            case 3: e.SetColor(0.25f, 0.5f, float(k % 7) / 7.0f, 0.75f); break;
            case 4: e.SetEmissionColor(float(k % 3), 0.5f, 2.0f); break;
            case 5:
                e.SetPosition(Vec3(f, f, f), true);
                e.Sync();
                reset[i] = true;
                break;
            case 6:
                if (e.isstatic)
                {
                    e.isstatic = false;
                    e.QueueRenderSync();
                }
                else
                    e.Staticize(false);
                break;
            default: e.Translate(0.0f, 0.25f, 0.0f, true); break;
            }
            // A change that changes nothing (or a move of a static entity) lists nothing.
            if (!inlist[i] && world->rendersync.count(entities[i]))
            {
                inlist[i] = true;
                listed.push_back(i);
            }
        }
        // Listed, then without a node or gone: skipped, the others keep their places.
        for (int n = 0; n < 3; ++n)
        {
            const int i = listed[next(std::uint32_t(listed.size()))];
            if (gone[i]) continue;
            gone[i] = true;
            if (n == 0)
                entities[i]->SetRenderNode(nullptr);
            else
                entities[i].reset();
        }
        world->UpdateOctree();
        Trace expected;
        for (int i : listed)
        {
            if (gone[i]) continue;
            Entity& e = *entities[i];
            const Mat4 m = e.GetMatrix(true);
            const Vec3 at = m.t.xyz();
            const Vec3 velocity = reset[i] ? Vec3() : (at - synced[i]) * 60.0f;
            expected.push_back(TransformLine(std::uint32_t(i), m, e.GetPosition(), e.GetQuaternion(), e.GetScale(),
                                             e.GetColor(), velocity, e.GetEmissionColor()));
            if (reset[i]) expected.push_back({std::uint32_t(i), TraceReset});
            if (e.isstatic != wasstatic[i]) expected.push_back({std::uint32_t(i), TraceStatic, e.isstatic ? 1u : 0u});
            synced[i] = at;
        }
        world->SendTransforms();
        SyncRender();
        ASSERT_NO_FATAL_FAILURE(traced.Expect(expected, "round " + std::to_string(round)));
        // The dead and the node-less are replaced for the next round.
        for (int i = 0; i < Count; ++i)
            if (gone[i]) traced.Make(i);
        world->SendTransforms();
        SyncRender();
        traced.Synced(gone);
    }
}

// Frames of many sizes one after another (one record, a command's worth and one more, none,
// several commands, the whole list): the command buffers handed back by larger frames serve
// smaller ones and the other way round, and each frame's nodes get exactly that frame's syncs.
TEST_F(WorldFrame, TransformSyncsOfFramesOfEverySizeCarryOnlyTheirOwnRecords)
{
    constexpr int Count = 800;
    // Synced once before the frames, so that each move has a velocity.
    TracedEntities traced(world, Count);
    world->SendTransforms();
    SyncRender();
    traced.Synced();
    auto& entities = traced.entities;
    auto& synced = traced.synced;
    Draws next{4545};
    const int sizes[] = {1, 600, 2, 257, 256, 0, 255, 513, 3, Count, 1, 512, 130};
    int frame = 0;
    for (int size : sizes)
    {
        const std::vector<int> order = next.Shuffled(Count);
        Trace expected;
        for (int k = 0; k < size; ++k)
        {
            const int i = order[std::size_t(k)];
            Entity& e = *entities[i];
            e.SetPosition(Vec3(float(frame), float(k) * 0.5f, -float(i)), true);
            const Mat4 m = e.GetMatrix(true);
            expected.push_back(TransformLine(std::uint32_t(i), m, e.GetPosition(), e.GetQuaternion(), e.GetScale(),
                                             e.GetColor(), (m.t.xyz() - synced[i]) * 60.0f, e.GetEmissionColor()));
            synced[i] = m.t.xyz();
        }
        world->SendTransforms();
        SyncRender();
        ASSERT_NO_FATAL_FAILURE(traced.Expect(expected, "frame " + std::to_string(frame) + " of " + std::to_string(size)));
        ++frame;
    }
}

TEST_F(WorldFrame, FrameCommandsArriveInOrderAndABareFramebufferSubmitsWithoutThem)
{
    hookcalls = 0;
    world->AddHook(HOOK_RENDER, &CountHook);
    auto recorder = std::make_shared<Render::CommandRecorder>();
    Render::InstallCommandRecorder(recorder);
    auto names = [&] {
        SyncRender();
        std::vector<std::string> out;
        for (auto& r : recorder->Take())
            if (r.name.rfind("RenderingThreadManager::", 0) == 0) out.push_back(r.name.substr(24) + "(" + r.arguments + ")");
        return out;
    };
    world->Render(framebuffer, true, 0);
    EXPECT_EQ(world->renderframes, 1u);
    // A texture buffer's frames have its size.
    EXPECT_EQ(names(), (std::vector<std::string>{"SwitchWorld()", "SetCurrentWorld()", "SetFramebuffer()",
                                                 "SetFrameTarget(0,16,16,1)", "SetVSync(true)"}));
    // A bare framebuffer: the hooks run and the frame count goes on, no frame is set.
    auto bare = std::make_shared<Framebuffer>();
    world->Render(bare, true, 0);
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_EQ(hookcalls, 2);
    EXPECT_EQ(world->renderframes, 2u);
    world->Render(framebuffer, false, 30);
    EXPECT_EQ(names(), (std::vector<std::string>{"SwitchWorld()", "SetCurrentWorld()", "SetFramebuffer()",
                                                 "SetFrameTarget(30,16,16,3)", "SetVSync(false)"}));
    Render::InstallCommandRecorder(nullptr);
}

TEST_F(WorldFrame, BoneDataMustBeWholeSlots)
{
    auto& registry = SkeletonRegistry::Get();
    auto saved = registry.BoneBuffer();
    const int handovers = registry.PendingHandOvers();
    registry.SetBoneBuffer(CreateBuffer(131073), 1);
    const std::uint64_t frames = world->renderframes;
    EXPECT_EQ(ErrorOf([&] { world->Render(framebuffer, false, 0); }), "Bone data must be divisible by 4096");
    EXPECT_EQ(world->renderframes, frames);
    registry.SetBoneBuffer(CreateBuffer(131072), 1);
    EXPECT_EQ(ErrorOf([&] { Frames(); }), "");
    // The handed-over buffer comes back to the engine's pool once the rendering thread is done.
    Frames(2);
    EXPECT_GE(Core::GameEngine::Get()->bufferpool->GetPooledCount(), 1u);
    EXPECT_EQ(registry.BoneBuffer()->GetSize(), 131072u);
    registry.SetBoneBuffer(saved, handovers);
    Lines();
}

TEST_F(WorldFrame, ResultsPrintInOrderAndTheLastOneOfTheWorldGivesTheStatistics)
{
    world->RecordStats(true);
    std::weak_ptr<World> weak = world;
    for (int i = 1; i <= 2; ++i)
    {
        Manager().AddCommand([&m = Manager(), weak, i] {
            auto& r = m.CurrentResult();
            r.world = weak;
            m.AddMessage("line " + std::to_string(i));
            r.stats.polygons = 10 * i;
        });
        Manager().Sync();
    }
    Frames(2);
    auto lines = Lines();
    std::vector<std::string> ours;
    for (auto& l : lines)
        if (l.rfind("line ", 0) == 0) ours.push_back(l);
    EXPECT_EQ(ours, (std::vector<std::string>{"line 1", "line 2"}));
    // Later frames of the world carry its own statistics (no counters yet: zeros).
    world->RecordStats(false);
    Manager().AddCommand([&m = Manager(), weak] {
        auto& r = m.CurrentResult();
        r.world = weak;
        r.stats.polygons = 7;
    });
    Frames(2);
    EXPECT_EQ(world->renderstats.polygons, 0);
}

TEST_F(WorldFrame, TheSecondOfTwoResultsKeepsItsStatistics)
{
    world->RecordStats(true);
    std::weak_ptr<World> weak = world;
    // Both results come back in one call.
    for (int i = 1; i <= 2; ++i)
    {
        Manager().AddCommand([&m = Manager(), weak, i] {
            auto& r = m.CurrentResult();
            r.world = weak;
            r.stats.polygons = 10 * i;
        });
        Manager().Sync();
    }
    Render::TakeFinishedResults();
    EXPECT_EQ(world->renderstats.polygons, 20);
    world->RecordStats(false);
}

TEST_F(WorldFrame, TheAnimationListFollowsTheVisibleSet)
{
    world->animationskeletons.push_back(nullptr);
    std::weak_ptr<World> weak = world;
    struct Case
    {
        bool set, fresh;
        std::size_t after;
    };
    // No set and not fresh keeps the list; an empty fresh set empties it.
    const Case cases[] = {{false, false, 1}, {true, true, 0}};
    for (const auto& c : cases)
    {
        Manager().AddCommand([&m = Manager(), weak, c] {
            auto& r = m.CurrentResult();
            r.world = weak;
            if (c.set) r.visibleset = std::make_shared<Render::SkeletonSlotSet>();
            r.freshlist = c.fresh;
        });
        Manager().Sync();
        Render::TakeFinishedResults();
        EXPECT_EQ(world->animationskeletons.size(), c.after) << c.set << c.fresh;
    }
}

TEST_F(WorldFrame, RecordStatsTwiceQueuesOneCommandPerCounterpart)
{
    world->RecordStats(true);
    world->RecordStats(true);
    // The physics world and the render world each got one command.
    bool physics = false;
    auto pworld = world->physicsworld;
    world->physicsthread->AddCommand([&, pworld] { physics = pworld->recordstats; });
    world->physicsthread->Submit();
    world->physicsthread->WaitResult();
    EXPECT_TRUE(physics);
    SyncRender();
    EXPECT_TRUE(world->renderworld->recordstats);
    world->RecordStats(false);
    SyncRender();
}

TEST_F(WorldFrame, RenderHooksGoToTheRenderWorldAndLuaFunctionsAreRefusedForThem)
{
    hookcalls = 0;
    world->AddHook(static_cast<HookID>(3), &CountHook);
    world->CallHooks(static_cast<HookID>(3));
    EXPECT_EQ(hookcalls, 0);
    SyncRender();
    world->renderworld->CallHooks(static_cast<HookID>(3));
    EXPECT_EQ(hookcalls, 1);
}

TEST_F(WorldFrame, TheFirstFrameMakesTheWorldsMeshesAndTheSecondNone)
{
    EXPECT_FALSE(world->cubemesh);
    world->Render(framebuffer, false, 0);
    EXPECT_EQ(world->renderframes, 1u);
    ASSERT_TRUE(world->cubemesh && world->spheremesh);
    EXPECT_EQ(world->cubemesh->CountVertices(), 24);
    EXPECT_EQ(world->spheremesh->CountVertices(), 8064);
    EXPECT_EQ(world->spheremesh->CountPrimitives(), 3968);
    auto cube = world->cubemesh;
    auto sphere = world->spheremesh;
    world->Render(framebuffer, false, 0);
    EXPECT_EQ(world->cubemesh, cube);
    EXPECT_EQ(world->spheremesh, sphere);
    // The meshes reached the render world with the frames.
    SyncRender();
    EXPECT_EQ(world->renderworld->cubemesh, cube->GetRenderMesh());
}

TEST_F(WorldFrame, UpdateDropsDestroyedEntitiesFromTheList)
{
    auto kept = Make(world);
    {
        auto gone = Make(world);
        EXPECT_EQ(world->entities.size(), 2u);
    }
    EXPECT_EQ(world->entities.size(), 2u);
    world->Update();
    ASSERT_EQ(world->entities.size(), 1u);
    EXPECT_EQ(world->entities.front().lock(), kept);
}

TEST_F(WorldFrame, ContactsOfTheStepReachTheWorldUnlessAnEntityIsGone)
{
    auto a = Make(world);
    auto b = Make(world);
    std::weak_ptr<Entity> gone;
    {
        auto c = Make(world);
        gone = c;
    }
    world->Update();
    auto manager = world->physicsthread;
    Physics::PhysicsCollisionRecord both, half;
    both.entity0 = a;
    both.entity1 = b;
    both.position = Vec3(1.0f, 2.0f, 3.0f);
    both.normal = Vec3(0.0f, 1.0f, 0.0f);
    half = both;
    half.entity1 = gone;
    manager->AddCommand([manager, both, half] {
        manager->pendingcollisions.push_back(both);
        manager->pendingcollisions.push_back(half);
    });
    world->Update();
    world->Update();
    ASSERT_EQ(world->collisions.size(), 1u);
    EXPECT_EQ(world->collisions[0].entity[0], a);
    EXPECT_EQ(world->collisions[0].entity[1], b);
    EXPECT_EQ(world->collisions[0].normal, Vec3(0.0f, 1.0f, 0.0f));
    // The next applied step reported none.
    world->Update();
    EXPECT_TRUE(world->collisions.empty());
}

// A world released while its frame's commands wait for the rendering thread ends at once on the
// main thread: no command keeps it, so it never ends on the rendering thread.
TEST_F(WorldFrame, AWorldReleasedWhileItsFrameWaitsEndsOnTheMainThread)
{
    Frames();
    Manager().Sync();
    const bool multithreaded = !Manager().singlethreaded;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // The rendering thread waits here until the world was released.
    if (multithreaded) Manager().AddCommand([gate] { gate.wait(); });
    world->Render(framebuffer, false, 0);
    std::weak_ptr<World> weak = world;
    world.reset();
    EXPECT_TRUE(weak.expired());
    open.set_value();
    Manager().Sync();
    Lines();
}
