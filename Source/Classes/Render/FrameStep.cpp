#include "Render/FrameStep.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Core/BufferPool.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Files/Console.h"
#include "Render/RenderBuffer.h"
#include "Render/RendererDefaults.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        struct FrameSteps
        {
            // (order, id) → drain.
            std::map<std::pair<int, int>, std::function<void()>> drains;
            int nextid = 1;
            // Taken and not yet applied, oldest first.
            std::vector<std::shared_ptr<RenderThreadResult>> held;
            // Kept between steps for their room: the queue's results (GetResults swaps the
            // vectors), the drains being run.
            std::vector<std::shared_ptr<Object>> taken;
            std::vector<std::function<void()>> running;
            std::uint64_t takenserial = 0;
            int pendingcaptures = 0;
            bool stepping = false;
            std::weak_ptr<Object> world;
            WorldResultHandler worldhandler = nullptr;
        };

        FrameSteps& Steps()
        {
            static auto* steps = new FrameSteps();
            return *steps;
        }

        // Empties a vector kept for its room when the step ends, as a local one would be.
        template <class T> struct ClearOnExit
        {
            std::vector<T>& v;
            ~ClearOnExit() { v.clear(); }
        };

        // Not re-entered: every caller runs it inside a step (stepping set).
        void RunDrains()
        {
            auto& s = Steps();
            // Copies: a drain may add or remove drains.
            auto& drains = s.running;
            ClearOnExit<std::function<void()>> clear{drains};
            drains.clear();
            for (auto& [key, drain] : s.drains) drains.push_back(drain);
            for (auto& drain : drains) drain();
        }

        void Apply(RenderThreadResult& r)
        {
            auto& s = Steps();
            s.takenserial = std::max(s.takenserial, r.serial);
            s.pendingcaptures = r.pendingcaptures;
            for (auto& m : r.messages) Print(m);
            for (auto& e : r.events) EmitEvent(e);
            for (auto& capture : r.captures)
            {
                if (!capture.source) continue;
                if (auto owner = capture.source->owner.lock()) owner->ReceiveCapture(capture);
            }
            r.releasedwindows.clear();
            r.releaselist.clear();
            auto* engine = Core::GameEngine::Running();
            for (auto& buffer : r.buffers)
                if (engine && engine->bufferpool) engine->bufferpool->Release(std::move(buffer));
            r.buffers.clear();
            if (s.worldhandler) s.worldhandler(r);
        }

        // Takes the queued results; those with a serial up to limit are applied, in order.
        // Not re-entered: every caller runs it inside a step (stepping set).
        void TakeResults(RenderingThreadManager& m, std::uint64_t limit)
        {
            auto& s = Steps();
            auto& results = s.taken;
            ClearOnExit<std::shared_ptr<Object>> clear{results};
            m.GetResults(results);
            for (auto& o : results)
                if (auto r = std::dynamic_pointer_cast<RenderThreadResult>(o)) s.held.push_back(std::move(r));
            // Each leaves the list before it is applied.
            struct Consumed
            {
                std::vector<std::shared_ptr<RenderThreadResult>>& held;
                std::size_t count = 0;
                ~Consumed() { held.erase(held.begin(), held.begin() + std::ptrdiff_t(count)); }
            } consumed{s.held};
            while (consumed.count < s.held.size() && s.held[consumed.count]->serial <= limit)
            {
                auto r = std::move(s.held[consumed.count]);
                ++consumed.count;
                Apply(*r);
            }
        }

        struct Guard
        {
            bool& flag;
            ~Guard() { flag = false; }
        };
    }

    int AddFrameDrain(FrameDrain order, std::function<void()> drain)
    {
        auto& s = Steps();
        const int id = s.nextid++;
        s.drains.emplace(std::make_pair(static_cast<int>(order), id), std::move(drain));
        return id;
    }

    void RemoveFrameDrain(int id)
    {
        auto& s = Steps();
        for (auto it = s.drains.begin(); it != s.drains.end(); ++it)
            if (it->first.second == id)
            {
                s.drains.erase(it);
                return;
            }
    }

    void StepFrame() { StepFrame(true); }

    void StepFrame(bool drains)
    {
        auto& s = Steps();
        if (s.stepping) return;
        auto* m = RenderingThreadManager::Get();
        if (!m) return;
        s.stepping = true;
        Guard guard{s.stepping};
        // The renderer's default materials, once (before the drains: their commands join this batch).
        CreateDefaultMaterials();
        if (drains) RunDrains();
        m->Submit();
        const std::uint64_t serial = m->SubmittedSerial();
        if (m->singlethreaded)
        {
            TakeResults(*m, serial);
            return;
        }
        // The frame before this one is complete before the step returns.
        if (serial > 1 && s.takenserial < serial - 1) m->WaitForSerial(serial - 1);
        TakeResults(*m, serial - 1);
    }

    void RunFrameDrains()
    {
        auto& s = Steps();
        if (s.stepping) return;
        s.stepping = true;
        Guard guard{s.stepping};
        RunDrains();
    }

    void SetRenderingWorld(const std::shared_ptr<Object>& world) { Steps().world = world; }

    bool WorldRenders() { return !Steps().world.expired(); }

    void TakeFinishedResults()
    {
        auto& s = Steps();
        auto* m = RenderingThreadManager::Instance();
        if (!m || s.stepping) return;
        s.stepping = true;
        Guard guard{s.stepping};
        TakeResults(*m, m->SubmittedSerial());
    }

    void SetWorldResultHandler(WorldResultHandler handler) { Steps().worldhandler = handler; }

    bool FrameStepPending()
    {
        auto& s = Steps();
        auto* m = RenderingThreadManager::Instance();
        if (!m) return false;
        return m->HasCommands() || s.pendingcaptures > 0 || s.takenserial < m->SubmittedSerial();
    }

    // The pump's round until a world drives frames: a frame when commands wait (after the
    // drains) or captures are pending, else only what finished frames handed back. While a
    // world renders, its World::Render is the only frame step.
    void PumpFrameStep()
    {
        auto& s = Steps();
        auto* m = RenderingThreadManager::Instance();
        if (!m || s.stepping || WorldRenders()) return;
        if (!s.drains.empty())
        {
            s.stepping = true;
            {
                Guard guard{s.stepping};
                RunDrains();
            }
        }
        if (m->HasCommands() || s.pendingcaptures > 0)
        {
            StepFrame();
            return;
        }
        if (s.takenserial < m->SubmittedSerial())
        {
            s.stepping = true;
            Guard guard{s.stepping};
            TakeResults(*m, m->SubmittedSerial());
        }
    }

    void InstallFramePumpHook()
    {
        Korvelund::Detail::SetPumpHook(&PumpFrameStep);
    }
}
