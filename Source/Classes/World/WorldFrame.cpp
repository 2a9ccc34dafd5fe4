// The world's frame: World::Update (one update step), World::Render (one frame handed to the
// rendering thread, built around the frame step of Render/FrameStep.h) and the results the
// rendering thread hands back.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "Animation/AnimSkeleton.h"
#include "Audio/AudioDevice.h"
#include "Core/Clock.h"
#include "Core/SpareList.h"
#include "Core/WritePrefetch.h"
#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Skeleton.h"
#include "Graphics/SkeletonRegistry.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/CommandRecorder.h"
#include "Render/FrameStep.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderNode.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderWorld.h"
#include "Render/RendererDefaults.h"
#include "Render/RenderingThreadManager.h"
#include "Render/SkeletonSlotSet.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Window/Window.h"
#include "World/RendererResources.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        void QueueRender(Core::Command command)
        {
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
        }

        // Frame commands show in the command recorder (a test aid) as they run.
        void Note(const void* counterpart, const char* name, std::string arguments = {})
        {
            if (auto recorder = Render::GetCommandRecorder()) recorder->Add({counterpart, name, std::move(arguments)});
        }

        // The world's part of a rendering-thread result: statistics, rotations, the animation list.
        void ApplyWorldResult(Render::RenderThreadResult& r)
        {
            auto object = r.world.lock();
            auto world = std::dynamic_pointer_cast<World>(object);
            if (!world) return;
            if (world->recordstats)
                world->renderstats = r.stats;
            else
                world->renderstats.Reset();
            for (std::size_t i = 0; i < r.rotatedentities.size() && i < r.rotations.size(); ++i)
                if (auto e = r.rotatedentities[i].lock()) e->SetRotation(r.rotations[i], false);
            auto set = std::dynamic_pointer_cast<Render::SkeletonSlotSet>(r.visibleset);
            if ((set && !set->slots.empty()) || r.freshlist)
            {
                world->animationskeletons.clear();
                if (set)
                {
                    auto& registry = SkeletonRegistry::Get();
                    for (std::uint16_t slot : set->slots)
                        if (auto skeleton = registry.Find(slot))
                            if (skeleton->animationtwin) world->animationskeletons.push_back(skeleton->animationtwin);
                }
            }
        }

        // Installed with the module: results taken before a world's first frame apply too.
        [[maybe_unused]] const bool resulthandler = [] {
            Render::SetWorldResultHandler(&ApplyWorldResult);
            return true;
        }();

        void ApplyBody(World& world, const Physics::PhysicsBodyDescription& body, std::uint64_t frame)
        {
            auto e = std::dynamic_pointer_cast<Entity>(body.entity.lock());
            if (!e || e->physicsstamp > frame || e->GetPhysicsMode() == 0 || e->GetMass() == 0.0f) return;
            (void)world;
            // The link is detached so that the matrix does not go back to the physics thread.
            auto link = std::move(e->physicsnode);
            e->physicsnode.reset();
            const Vec3 scale = e->localscale;
            Mat4 m = body.matrix;
            m.i = Vec4(m.i.x * scale.x, m.i.y * scale.x, m.i.z * scale.x, m.i.w);
            m.j = Vec4(m.j.x * scale.y, m.j.y * scale.y, m.j.z * scale.y, m.j.w);
            m.k = Vec4(m.k.x * scale.z, m.k.y * scale.z, m.k.z * scale.z, m.k.w);
            e->SetMatrix(m, true);
            e->localscale = scale;
            e->physicsnode = std::move(link);
            e->linearvelocity = body.velocity;
            e->angularvelocity = body.omega;
            e->airborne = body.airborne;
            e->crouched = body.crouched;
        }

        void UpdateEntities(World& world)
        {
            std::vector<std::shared_ptr<Entity>> snapshot;
            for (auto it = world.updateset.begin(); it != world.updateset.end();)
            {
                if (auto e = it->lock())
                {
                    snapshot.push_back(std::move(e));
                    ++it;
                }
                else
                    it = world.updateset.erase(it);
            }
            for (auto& e : snapshot)
            {
                Lua::Value field = e->GetField(std::string("Update"));
                if (!field.Valid() || !field.Is<Lua::Function>())
                {
                    // Nothing to run each step: components come with the entity's behaviour.
                    world.updateset.erase(e);
                    continue;
                }
                if (!e->enabled) continue;
                auto function = field.As<Lua::Function>();
                Lua::CallResult r = function(std::static_pointer_cast<Object>(e));
                if (!r.ok)
                {
                    ReportLuaError(r.error);
                    CountUncaughtScriptError();
                    e->RemoveField("Update");
                    world.updateset.erase(e);
                }
            }
        }
    }

    void World::Update(int newfrequency, int threads, int iterations, int substeps)
    {
        CallHooks(HOOK_UPDATE, nullptr);
        // Particle steps and mesh-layer maps: no emitters or mesh layers exist yet.
        // The entity list loses its expired entries (walked only after an entity was destroyed).
        if (expiredentities > 0)
        {
            expiredentities = 0;
            std::erase_if(entities, [](const std::weak_ptr<Entity>& w) { return w.expired(); });
        }
        FlushTerrainUpdates();
        FlushPrintQueue();
        if (threads < 0) RuntimeError("Threads must be zero or greater.");
        if (iterations < 0) RuntimeError("Iterations must be zero or greater.");
        if (substeps < 1) RuntimeError("Substeps must be one or greater.");
        if (newfrequency < 1) RuntimeError("Frequency must be greater than zero.");
        // Stored only once checked: a refused frequency never becomes the world's step.
        frequency = newfrequency;
        if (clock && clock->GetPaused()) return;
        UpdateNavigation(frequency);
        UpdateTicks();
        UpdateAudio(nullptr);
        InitializePhysics();
        collisions.clear();
        if (physicsinitialized)
        {
            std::shared_ptr<Object> result;
            if (physicsqueued) result = physicsthread->WaitResult();
            physicsqueued = true;
            if (auto r = std::dynamic_pointer_cast<Physics::PhysicsThreadResult>(result))
            {
                physicsstats = r->stats;
                for (auto& c : r->collisions)
                {
                    auto a = std::dynamic_pointer_cast<Entity>(c.entity0.lock());
                    auto b = std::dynamic_pointer_cast<Entity>(c.entity1.lock());
                    if (!a || !b) continue;
                    Collision record;
                    record.entity = {a, b};
                    record.position = c.position;
                    record.normal = c.normal;
                    collisions.push_back(record);
                    // Both sides hear of it with the same normal.
                    a->DispatchCollision(b, c.position, c.normal, c.speed);
                    b->DispatchCollision(a, c.position, c.normal, c.speed);
                }
                for (auto& d : r->descriptions)
                    if (auto body = std::dynamic_pointer_cast<Physics::PhysicsBodyDescription>(d))
                        ApplyBody(*this, *body, r->frame);
            }
        }
        stepset.clear();
        // Single-threaded the pass runs here; multithreaded Render started it after the frame.
        auto* engine = Core::GameEngine::Get();
        if (engine && !engine->multithreaded) SendAnimationData();
        ReceiveAnimationData();
        UpdateEntities(*this);
        auto manager = physicsthread;
        const std::uint64_t frame = renderframes;
        const int f = frequency;
        // With no bodies and nothing queued the step is its settings alone: it runs here, the same
        // commands and result, rather than waking the physics thread for it.
        const bool settingsonly = !physicsbodies && physicsthread->QueuedCommands() == 0;
        physicsthread->AddCommand([manager, frame, f, substeps, threads, iterations] {
            manager->frame = frame;
            manager->frequency = f;
            manager->substeps = substeps;
            manager->threads = threads;
            manager->iterations = iterations;
        });
        if (!settingsonly || !physicsthread->RunHereWhenIdle()) physicsthread->Submit();
    }

    // No navigation meshes exist yet.
    void World::UpdateNavigation(int) {}

    void World::UpdateTicks()
    {
        // Entity::Tick does nothing in every entity kind: the set only loses expired entries.
        for (auto it = tickset.begin(); it != tickset.end();) it = it->expired() ? tickset.erase(it) : std::next(it);
    }

    void World::AddRenderUpdate(std::shared_ptr<Object> object)
    {
        if (object) renderupdates.push_back(std::move(object));
    }

    void World::FlushTerrainUpdates()
    {
        auto pending = std::move(pendingterrains);
        pendingterrains.clear();
        for (auto& w : pending)
            if (auto t = w.lock()) t->SubmitChanges();
    }

    void World::SendTransforms()
    {
        // One command carries every sync of the frame, in set order.
        // The node by address: an entity's node outlives the commands queued before its removal.
        struct Sync
        {
            Render::RenderNode* node = nullptr;
            Mat4 matrix;
            Vec3 position;
            Quat rotation;
            Vec3 scale;
            Vec4 color;
            Vec3 velocity;
            Vec3 emission;
            bool reset = false;
            bool staticchanged = false;
            bool isstatic = false;
        };
        // In commands of up to 256 syncs, whose buffers the rendering thread hands back once run
        // (a buffer freed there would make every frame's first allocation here a slow one). A
        // buffer keeps its records made: each command runs its first count, and the walk writes
        // the fields of the next one in place.
        constexpr std::size_t Chunk = 256;
        // The rendering thread read a handed-back buffer last, so its lines sit in that core's
        // cache: the walk asks for the lines of the record this many ahead ready for writing, so
        // that the stores do not wait for them one at a time.
        constexpr std::size_t Ahead = 8;
        const bool exclusive = Core::HasWritePrefetch();
        // A few are enough for a frame's commands.
        static auto& spares = *new Core::SpareList<std::vector<Sync>>(64);
        static_assert(sizeof(Sync) <= 3 * 64);
        static_assert(std::is_trivially_copyable_v<Sync> && std::is_trivially_destructible_v<Sync>);
        // The command's records are [syncs.data(), at); stop is the end of the room for them.
        std::vector<Sync> syncs;
        Sync* at = nullptr;
        Sync* stop = nullptr;
        auto flush = [&] {
            const std::size_t count = std::size_t(at - syncs.data());
            if (count == 0) return;
            QueueRender([syncs = std::move(syncs), count]() mutable {
                for (std::size_t i = 0; i < count; ++i)
                {
                    const Sync& s = syncs[i];
                    // A failing node is reported and skipped, the others still sync.
                    try
                    {
                        s.node->SetTransform(s.matrix, s.position, s.rotation, s.scale, s.color, s.velocity, Vec3(), s.emission);
                        if (s.reset) s.node->ResetInterpolation();
                        if (s.staticchanged) s.node->SetStatic(s.isstatic);
                    }
                    catch (const std::exception& e)
                    {
                        if (auto* m = Render::RenderingThreadManager::Instance()) m->AddMessage(std::string("Error: ") + e.what());
                    }
                }
                spares.Give(std::move(syncs));
            });
            syncs = {};
            at = stop = nullptr;
        };
        // Room for the next record: a full command goes out and a buffer is taken, made large
        // enough for the entities still listed (a command's records, at most).
        auto room = [&] {
            std::size_t made = std::size_t(at - syncs.data());
            if (made == Chunk)
            {
                flush();
                made = 0;
            }
            if (made == 0) spares.TakeInto(syncs);
            const std::size_t wanted = std::min(Chunk, made + rendersync.size() + 1);
            if (syncs.size() < wanted) syncs.resize(wanted);
            at = syncs.data() + made;
            stop = syncs.data() + syncs.size();
            if (made == 0)
            {
                // The first records' lines; the walk asks for the later ones as it goes.
                const char* first = reinterpret_cast<const char*>(at);
                const std::size_t bytes = std::min(syncs.size(), Ahead) * sizeof(Sync);
                for (std::size_t b = 0; b < bytes; b += 64) Core::PrefetchForWrite(first + b, exclusive);
            }
        };
        // One pass, each entity leaving the list as it is packed (packing runs no other code,
        // so the list does not change meanwhile).
        rendersync.Drain([&](Entity& entity) {
            Entity* e = &entity;
            if (!e->rendernode) return;
            if (at == stop) [[unlikely]]
                room();
            if (stop - at > std::ptrdiff_t(Ahead))
            {
                // Three lines 64 bytes apart: the whole record when it starts in a line's first
                // 32 bytes, all but its tail otherwise (a hint either way).
                const char* ahead = reinterpret_cast<const char*>(at + Ahead);
                Core::PrefetchForWrite(ahead, exclusive);
                Core::PrefetchForWrite(ahead + 64, exclusive);
                Core::PrefetchForWrite(ahead + 128, exclusive);
            }
            const Mat4& m = e->globalmatrix;
            const Vec3 position(m.t.x, m.t.y, m.t.z);
            // Per second at 60 frames per second; none for an entity placed without movement.
            Vec3 velocity;
            if (!e->syncflag && !e->firstsync) velocity = (position - e->syncposition) * 60.0f;
            const bool staticchanged = e->isstatic != e->syncedstatic;
            Sync& s = *at++;
            s.node = e->rendernode.get();
            s.matrix = m;
            s.position = e->localposition;
            s.rotation = e->localquaternion;
            s.scale = e->localscale;
            s.color = e->colorvalue;
            s.velocity = velocity;
            s.emission = e->emissioncolor;
            s.reset = e->syncflag;
            s.staticchanged = staticchanged;
            s.isstatic = staticchanged && e->isstatic;
            e->syncposition = position;
            e->syncflag = false;
            e->syncedstatic = e->isstatic;
            e->firstsync = false;
        });
        flush();
    }

    void World::Render(std::shared_ptr<Framebuffer> framebuffer, bool vsync, int framerate)
    {
        auto self = std::static_pointer_cast<World>(SharedFromThis());
        CallHooks(HOOK_RENDER, nullptr);
        UpdateInterfaces(framebuffer);
        auto* engine = Core::GameEngine::Get();
        auto* m = Render::RenderingThreadManager::Get();
        // From the first frame on this world steps the frames; the event pump leaves them to it.
        Render::SetRenderingWorld(self);
        // Bones: the changed skeletons are written and handed over by the bone drain (with the
        // texture and mesh drains, below); a buffer that is not whole slots stops the frame here.
        SkeletonRegistry::Get().CheckBoneBuffer();
        // No headset layer: the effective vsync is the one asked for.
        Render::CreateDefaultMaterials();
        UpdateDirectionalLights(framebuffer);
        InitEnvironment();
        auto renderbuffer = framebuffer ? framebuffer->GetRenderBuffer() : nullptr;
        FlushTerrainUpdates();
        // The world's first frame makes its built-in meshes.
        if (renderframes == 0) CreateRenderResources();
        ++renderframes;
        ClearReleaseSet();
        UpdateOctree();
        if (!renderbuffer)
        {
            if (m) m->Submit();
            Render::TakeFinishedResults();
            return;
        }
        UpdatePendingBounds();
        auto updates = renderupdates;
        for (auto& o : updates)
            if (auto* u = dynamic_cast<RenderUpdater*>(o.get())) u->RenderUpdate();
        // Texture pixels, meshes and bones, in the frame step's order: they all feed this batch.
        Render::RunFrameDrains();
        SendTransforms();
        SubmitCameras(framebuffer->GetSize());
        auto window = framebuffer->GetWindow();
        LoadRendererStartupResources();
        // Headless frames: the texture buffer's own size.
        const iVec2 size = window ? window->ClientSize() : framebuffer->GetSize();
        auto rworld = renderworld;
        std::weak_ptr<World> weakself = self;
        if (m)
        {
            // Frame commands: world switch, current window and world, target, settings, vsync, as
            // the steps of one command in that order (each noted as it runs).
            // A world that becomes current again starts its clock afresh (its interpolation
            // factor does not count the frames of the other world).
            // The command holds the render object until the batch is done, and the world only
            // weakly: a world released meanwhile ends on the main thread, never in a
            // rendering-thread command. The frame's references move into it (none is used after).
            const std::uint64_t frame = renderframes;
            m->AddCommand([m, window = std::move(window), rworld = std::move(rworld), renderbuffer = std::move(renderbuffer),
                           weakself = std::move(weakself), framerate, size, frame, vsync] {
                Note(m, "RenderingThreadManager::SwitchWorld");
                if (m->GetCurrentWorld() != rworld) rworld->firststep = true;
                Note(m, "RenderingThreadManager::SetCurrentWorld");
                m->SetCurrentWorld(rworld);
                m->CurrentResult().world = weakself;
                Note(m, "RenderingThreadManager::SetFramebuffer");
                m->SetFramebuffer(renderbuffer);
                if (Render::GetCommandRecorder())
                    Note(m, "RenderingThreadManager::SetFrameTarget",
                         std::to_string(framerate) + "," + std::to_string(size.x) + "," + std::to_string(size.y) + "," +
                             std::to_string(frame));
                m->SetFrameTarget(framerate, size, frame);
                Note(m, "RenderingThreadManager::SetVSync", vsync ? "true" : "false");
                m->SetVSync(vsync);
            });
        }
        if (clock) clock->Update(frequency);
        UpdateTweens();
        // Submits, then applies the results of the frames before this one: multithreaded, the
        // frame step waits for the previous frame when it is still being drawn (so captures and
        // the pooled bone buffers stay in step), where the rendering thread would otherwise
        // never block the main thread.
        Render::StepFrame(false);
        // The animation threads work while the next frame is prepared.
        if (engine && engine->multithreaded) SendAnimationData();
    }

    void World::CollectRenderResults() { Render::TakeFinishedResults(); }

    void World::RecordStats(bool record)
    {
        if (record == recordstats) return;
        recordstats = record;
        if (auto pworld = physicsworld) physicsthread->AddCommand([pworld, record] { pworld->RecordStats(record); });
        auto rworld = renderworld;
        QueueRender([rworld, record] { rworld->RecordStats(record); });
    }

    void World::AddHook(HookID id, HookCallback callback, std::shared_ptr<Object> extra)
    {
        if (id == 3 || id == 4)
        {
            if (!callback) return;
            auto rworld = renderworld;
            QueueRender([rworld, id, callback, extra] { rworld->AddHook(id, callback, extra); });
            return;
        }
        Object::AddHook(id, callback, std::move(extra));
    }

    void World::AddHook(HookID id, Lua::Function function)
    {
        if (id == 3 || id == 4)
        {
            Print("Error: Hook " + std::to_string(int(id)) + " runs on the rendering thread and takes no Lua function.");
            return;
        }
        Object::AddHook(id, std::move(function));
    }

    void World::AddHook(HookID id, Lua::Function function, Lua::Value extra)
    {
        if (id == 3 || id == 4)
        {
            Print("Error: Hook " + std::to_string(int(id)) + " runs on the rendering thread and takes no Lua function.");
            return;
        }
        Object::AddHook(id, std::move(function), std::move(extra));
    }

    Lua::Table World::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("gravity", gravity);
        if (recordstats)
        {
            t.Set("renderstats", std::make_shared<Render::RenderStats>(renderstats));
            t.Set("physicsstats", std::make_shared<PhysicsStats>(physicsstats));
            t.Set("animationstats", std::make_shared<AnimationStats>(animationstats));
        }
        return t;
    }
}
