// The render world's frame work: its clock and interpolation, the world block, the frame-rate
// window and the render hooks.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "Core/Time.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    // Sets the clock values and the interpolation factor that FillWorldInfo and CountFrame read
    // later in the same frame, then applies the factor to the moving nodes.
    void RenderWorld::UpdateTime()
    {
        const double now = PreciseMillisecs();
        currentstep = now;
        currentmillisecs = std::llround(now);
        double elapsed = now - previousstep;
        if (firststep)
        {
            // With no earlier step the difference would be the whole clock reading, so the first
            // step counts as no time passed.
            if (previousstep == 0.0) elapsed = 0.0;
            firststep = false;
        }
        // The number of 60 Hz frames since the last step.
        float factor = static_cast<float>(elapsed * 0.06);
        // A step of 10 ms gives 0.6 and one of 16.67 ms about 1.0; a stall of 100 ms gives 6.0,
        // cut to 1.05, and a clock that runs backwards gives 0. Clamping lets a NaN through, hence
        // the test after it.
        factor = std::clamp(factor, 0.0f, 1.05f);
        if (std::isnan(factor)) factor = 0.0f;
        if (auto* m = RenderingThreadManager::Instance(); m && m->singlethreaded) factor = 1.0f;
        interpolation = factor;
        RenderNode::InterpolateMoving(moving, factor);
        previousstep = now;
    }

    void RenderWorld::FillWorldInfo(WorldInfo& info)
    {
        const double elapsed = std::max(0.0, currentstep - creationtime);
        // Milliseconds since creation, narrowed through 64 bits because converting a double beyond
        // the 32-bit range directly is undefined. The stored count wraps after about 49.7 days.
        info.SetBits(0, static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed)));
        info.SetFloat(1, interpolation);
        info.SetFloat(4, ambientlight.x);
        info.SetFloat(5, ambientlight.y);
        info.SetFloat(6, ambientlight.z);
        info.SetBits(7, framecounter);
        info.SetFloat(15, iblintensity);
        info.SetBits(16, 0xFFFFFFFFu);
        info.SetFloat(17, extrainfo.x);
        info.SetFloat(18, extrainfo.y);
        info.SetFloat(19, extrainfo.z);
        info.SetFloat(20, extrainfo2.x);
        info.SetFloat(21, extrainfo2.y);
        info.SetFloat(22, detail);
        info.SetBits(23, static_cast<std::uint32_t>(detaillevel));
        // Raised after the write, so the block holds the number of blocks filled before this one.
        ++framecounter;
    }

    void RenderWorld::SetExtraInfo(const Vec3& extra, const Vec2& extra2)
    {
        extrainfo = extra;
        extrainfo2 = extra2;
    }

    void RenderWorld::CountFrame()
    {
        if (!recordstats) return;
        ++statswindowframes;
        // Time 0 is a time like any other (the clock may start at this frame).
        if (!statswindowopen)
        {
            statswindowopen = true;
            statswindowstart = currentmillisecs;
            // The opening frame only marks the start and is not counted: 60 further frames over
            // 1000 ms then give a rate of 60.
            statswindowframes = 0;
        }
        const std::int64_t elapsed = currentmillisecs - statswindowstart;
        if (elapsed >= 1000)
        {
            stats.framerate = static_cast<int>(std::lround(double(statswindowframes) * 999.99994 / double(elapsed)));
            statswindowstart = currentmillisecs;
            statswindowframes = 0;
        }
    }

    void RenderWorld::AddRenderHook(int id, RenderHook callback, std::shared_ptr<Object> extra, bool keep)
    {
        if (!callback) return;
        RenderHookRecord record;
        record.callback = callback;
        record.keep = keep;
        record.hasextra = extra != nullptr;
        record.extra = extra;
        renderhooks[id].push_back(std::move(record));
    }

    void RenderWorld::AddHook(HookID id, HookCallback callback, std::shared_ptr<Object> extra)
    {
        // Ids 0 to 62 have a bit each; all others, negative ones included, share bit 63. The test
        // has to come before the next line, which moves the callback away.
        if (callback) hookedids |= std::uint64_t(1) << (int(id) >= 0 && int(id) < 63 ? int(id) : 63);
        Object::AddHook(id, std::move(callback), std::move(extra));
    }

    // A quick test that can answer true for an id without hooks: after AddHook with id 70, id 90
    // also reports true, as both use bit 63.
    bool RenderWorld::MayCallRenderHooks(int id) const
    {
        if (hookedids & (std::uint64_t(1) << (id >= 0 && id < 63 ? id : 63))) return true;
        const auto found = renderhooks.find(id);
        return found != renderhooks.end() && !found->second.empty();
    }

    void RenderWorld::CallRenderHooks(int id, std::shared_ptr<Object> pass)
    {
        CallHooks(HookID(id), pass);
        auto found = renderhooks.find(id);
        if (found == renderhooks.end() || found->second.empty()) return;
        // Taken out while they run: a hook may add hooks (they join after the survivors).
        auto records = std::move(found->second);
        found->second.clear();
        std::size_t kept = 0;
        for (auto& record : records)
        {
            std::shared_ptr<Object> extra;
            // A hook whose extra object is gone leaves here without being counted in kept, so the
            // resize below drops it.
            if (record.hasextra && !(extra = record.extra.lock())) continue;
            try
            {
                record.callback(extra, pass);
            }
            catch (const std::exception& e)
            {
                const std::string what = e.what();
                if (auto* m = RenderingThreadManager::Instance())
                    m->AddMessage(what.rfind("Error: ", 0) == 0 ? what : "Error: " + what);
            }
            catch (...)
            {
                if (auto* m = RenderingThreadManager::Instance()) m->AddMessage("Error: A render hook failed.");
            }
            if (!record.keep) continue;
            // Survivors close the gaps in order: with A kept, B run once and C kept, C moves into
            // slot 1 and the resize leaves A and C. A callback that threw is still kept when its
            // record says so.
            if (&records[kept] != &record) records[kept] = std::move(record);
            ++kept;
        }
        records.resize(kept);
        // Looked up again, as a callback may have changed the map since the iterator was taken.
        auto& list = renderhooks[id];
        records.insert(records.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        list = std::move(records);
    }
}
