// The world's side of animation: the queued animation commands, the list of skeleton twins
// handed to the workers, the update frequency, the statistics and the clock that animation
// commands read. A pass is dispatched by SendAnimationData and collected by
// ReceiveAnimationData; with the multithreading setting off, Update does both, with it on,
// FrameRendered dispatches after the frame was handed over and the next Update collects.
// The workers also copy the poses into the main-side skeletons, only while the main thread
// waits for them: during a pass that Update collects at once, else in a round at collection.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Animation/AnimationStats.h"

namespace Korvelund
{
    class Skeleton;
}

namespace Korvelund::Animation
{
    class AnimSkeleton;
    class AnimationThreadResult;

    class AnimationWorld : public Object
    {
    public:
        AnimationWorld();
        // Collects a pass still outstanding: the workers hold the twin list by address.
        ~AnimationWorld() override;

        static std::shared_ptr<AnimationWorld> Create();

        // The world time in ms (set by the world's clock; tests set it).
        std::uint64_t GetTime() const { return time; }
        void SetTime(std::uint64_t ms) { time = ms; }

        // Appends a command that runs on the main thread at the next dispatch, while no
        // worker runs.
        void AddCommand(std::function<void()> command);
        std::size_t CountCommands() const { return commands.size(); }

        // The twins of the next passes; taken at the next dispatch.
        void SetSkeletons(std::vector<std::shared_ptr<AnimSkeleton>> list);
        // The list the next dispatch takes.
        const std::vector<std::shared_ptr<AnimSkeleton>>& GetSkeletons() const
        {
            return newskeletons ? pendingskeletons : skeletons;
        }

        void SendAnimationData();
        void ReceiveAnimationData();
        // One world update while the clock runs.
        void Update();
        // After a frame was handed to the rendering thread.
        void FrameRendered();

        bool IsDispatched() const { return dispatched; }
        // The number of workers the next pass would use: one after a pass that took no time (or
        // before the first), else from the smoothed time.
        int ChooseWorkerCount() const;
        // The slices of count twins over n workers: worker i from i × ⌊count / n⌋, the last one
        // taking the rest.
        static std::vector<std::pair<int, int>> Slices(int count, int n);
        // n for ms of animation time at frequency Hz (one per frame budget of 1000 / Hz − 2 ms,
        // at least 1 ms), capped at maxthreads − 1 and 64, and at least 1.
        static int WorkerCount(double ms, int frequency, int maxthreads);

        // Whether this world runs with the multithreading setting on (the engine's setting
        // unless a test sets it).
        bool multithreaded = true;
        int frequency = 60;
        AnimationStats stats;
        // The pass time of the last collected pass (sum over the workers), ms.
        int previouspasstime = 0;
        // Passes collected so far (also those another world's dispatch collected).
        std::uint64_t collectedpasses = 0;
        // Called at collection for each skeleton whose bones the pass moved, before the hooks;
        // attachments is false when none of its bones held attachments at the copy and no
        // attached entity was placed since (nothing on its bones to place).
        std::function<void(Skeleton&, bool attachments)> skeletonchanged;

    private:
        std::vector<std::function<void()>> commands;
        std::vector<std::shared_ptr<AnimSkeleton>> skeletons;
        std::vector<std::shared_ptr<AnimSkeleton>> pendingskeletons;
        bool newskeletons = false;
        bool dispatched = false;
        // Set by Update around its dispatch: that pass is collected before anything else runs.
        bool collectnow = false;
        int startedworkers = 0;
        std::uint64_t time = 0;
    };
}
