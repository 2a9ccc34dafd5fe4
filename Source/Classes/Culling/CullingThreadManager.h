// The culling thread: render-thread mirrors queue commands here; after every batch it culls
// the current world for the current buffer (both set by the rendering thread's hand-over) and
// queues the VisibilityList as its result, oldest taken first. Multithreaded, a pass lasts at
// least 30 ms; single-threaded, Submit runs the batch and the pass on the calling thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "Engine/ThreadManager.h"
#include "Render/VisibilityListLink.h"

namespace Korvelund::Core
{
    class Clock;
}

namespace Korvelund::Culling
{
    class CameraVisibilityList;
    class CullingBuffer;
    class CullingWorld;

    class CullingThreadManager : public Core::ThreadManager, public Render::CullingPassLink
    {
    public:
        static constexpr int PassMilliseconds = 30;

        CullingThreadManager();
        ~CullingThreadManager() override;
        // The last manager made, while it lives (any thread).
        static CullingThreadManager* Instance();
        // The batches, then one pass: the world culled for the buffer when both are set.
        bool ExecuteCommands(bool wait) override;
        // A new empty camera list (no pool; culling thread).
        std::shared_ptr<CameraVisibilityList> NewCameraVisibilityList();

        // The per-frame hand-over (run on the culling thread).
        void SetFrame(std::uint64_t frame) override;
        void SetFrame(std::uint64_t frame, std::shared_ptr<Render::CullingWorldLink> world,
                      std::shared_ptr<Object> buffer) override;
        void SetFrame(std::uint64_t frame, std::shared_ptr<CullingWorld> world, std::shared_ptr<CullingBuffer> buffer);

        std::shared_ptr<Core::Clock> frameclock;
        std::vector<std::shared_ptr<Object>> objects;
        std::uint64_t passcount = 0;
        // Written by the hand-over, read by the nodes' matrix commands (atomic: tests and tools read
        // it from other threads).
        std::atomic<std::uint64_t> framenumber{0};
        std::shared_ptr<CullingWorld> world;
        std::shared_ptr<CullingBuffer> buffer;
        std::list<std::shared_ptr<Object>> list;
        // Runs inside every pass, after its start time was taken (tests slow passes with it).
        std::function<void()> passhook;
        // The milliseconds the last pass slept for its pacing (culling thread).
        std::uint64_t lastsleep = 0;
    };
}
