// Entity kinds and helpers for the scene tests: a light-like kind, a renderable one, one with a
// box of its own that answers picks, and a render node that records the calls it runs.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstdlib>

#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Entities/Entity.h"
#include "Graphics/PickInfo.h"
#include "Physics/PhysicsThreadManager.h"
#include "Render/RenderNode.h"
#include "Render/RenderingThreadManager.h"
#include "World/OctreeNode.h"
#include "World/World.h"

namespace Korvelund::Testing
{
    // KORVELUND_TEST_SINGLETHREADED=1 starts the engine with its multithreading off.
    inline const bool sceneThreadMode = [] {
        if (const char* s = std::getenv("KORVELUND_TEST_SINGLETHREADED"); s && std::string(s) == "1")
            Core::GameEngine::Options().multithreaded = false;
        return true;
    }();

    // One light, filed in class 4.
    class TestLight : public Entity
    {
    public:
        TestLight()
        {
            lightcount = 1;
            viewrangeclass = 4;
            islight = true;
        }
    };

    // Draws something: counts itself as renderable.
    class TestRenderable : public Entity
    {
    public:
        TestRenderable() { selfrenderable = true; }
    };

    // Local bounds of its own; a pick hits the box at the point of the segment nearest its centre.
    class TestBox : public Entity
    {
    public:
        Aabb box{Vec3(-0.5f), Vec3(0.5f)};
        int picks = 0;

        void UpdateBounds(int kinds) override
        {
            if (kinds & BOUNDS_LOCAL) localbounds = box;
            Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
        }

        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest, const PickFilter& filter,
                  const std::shared_ptr<Object>& extra, bool recursive) override
        {
            ++picks;
            if (!bounds.IntersectsLine(p0, p1, radius))
                return Entity::Pick(p0, p1, result, radius, closest, filter, extra, recursive);
            auto self = std::static_pointer_cast<Entity>(SharedFromThis());
            if (filter && !filter(self, extra)) return false;
            Vec3 d = p1 - p0;
            float t = d.Dot(d) > 0.0f ? std::clamp((bounds.center - p0).Dot(d) / d.Dot(d), 0.0f, 1.0f) : 0.0f;
            result.position = p0 + d * t;
            result.entity = self;
            return true;
        }
    };

    // Records the names of the calls the rendering thread runs on it.
    class RecordingRenderNode : public Render::RenderNode
    {
    public:
        std::vector<std::string> Calls()
        {
            std::lock_guard lock(mutex);
            return calls;
        }
        void SetWorld(std::shared_ptr<Render::RenderWorld> w) override { Note("SetWorld"); Render::RenderNode::SetWorld(w); }
        void Remove() override { Note("Remove"); Render::RenderNode::Remove(); }
        void SetParent(std::shared_ptr<Render::RenderNode> p) override
        {
            Note(p ? "SetParent" : "SetParent(null)");
            Render::RenderNode::SetParent(p);
        }
        void SetHidden(bool h) override { Note(h ? "SetHidden(true)" : "SetHidden(false)"); Render::RenderNode::SetHidden(h); }
        void SetBounds(const Aabb& b, int kind) override { Note("SetBounds"); Render::RenderNode::SetBounds(b, kind); }

    private:
        void Note(const char* what)
        {
            std::lock_guard lock(mutex);
            calls.push_back(what);
        }
        std::mutex mutex;
        std::vector<std::string> calls;
    };

    // Makes an entity of kind T in the world (null for none) with a render node of kind N.
    template <class T = Entity, class N = Render::RenderNode>
    std::shared_ptr<T> Make(const std::shared_ptr<World>& world, const Vec3& position = Vec3(0.0f))
    {
        auto e = std::make_shared<T>();
        e->AddToWorld(world, std::make_shared<N>());
        if (e->selfrenderable) e->AddRenderableCount(1);
        e->SetPosition(position, true);
        e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        return e;
    }

    // The lines printed, caught by an EVENT_PRINT listener the tests install with ListenEvent.
    inline std::vector<std::string>& PrintedLines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    inline bool CollectPrinted(const Event& e, std::shared_ptr<Object>)
    {
        PrintedLines().push_back(e.text.ToUtf8String());
        return true;
    }
    // Collects printed lines into PrintedLines(); one listener for the whole test program, however
    // many tests ask for it.
    inline void CatchPrints()
    {
        static bool listening = false;
        if (!listening) ListenEvent(EVENT_PRINT, nullptr, &CollectPrinted);
        listening = true;
    }

    // Runs what the world's physics thread has queued.
    inline void DrainPhysics(const std::shared_ptr<World>& world)
    {
        world->physicsthread->Submit();
        world->physicsthread->WaitResult();
    }

    // Runs what the rendering thread has queued.
    inline void SyncRender()
    {
        if (auto* m = Render::RenderingThreadManager::Get()) m->Sync();
    }
}
