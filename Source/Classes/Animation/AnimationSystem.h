// The animation module's state: the 64 animation workers (made at engine start-up, each
// thread started by its first pass) and the worker-count setting.
#pragma once
#include <array>
#include <memory>

#include "Animation/AnimationThreadResult.h"

namespace Korvelund::Animation
{
    class AnimationThreadManager;
    class AnimationWorld;

    class AnimationSystem
    {
    public:
        AnimationSystem();

        // The module's state (made on first use).
        static AnimationSystem& Get();

        // Worker i, made on first need when the start-up has not made it.
        AnimationThreadManager& Worker(int i);
        // Makes the workers that do not exist yet (the engine's start-up calls it).
        void MakeWorkers();

        // 0 chooses the count from the previous pass's time (capped at the machine's threads
        // less one); 1 to 64 forces that count. Read from "animationThreads" of the engine
        // settings at start-up.
        int forcedworkers = 0;
        // The world whose pass is dispatched and not yet collected (one at a time: the
        // workers serve every world).
        std::weak_ptr<AnimationWorld> outstanding;

    private:
        std::array<std::shared_ptr<AnimationThreadManager>, MaxAnimationThreads> workers;
    };
}
