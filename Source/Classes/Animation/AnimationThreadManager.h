// One animation worker: each pass advances, samples and packs a contiguous slice of a
// world's skeleton twins and posts one AnimationThreadResult (collected with WaitResult).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/ThreadManager.h"

namespace Korvelund::Animation
{
    class AnimSkeleton;

    class AnimationThreadManager : public Core::ThreadManager
    {
    public:
        AnimationThreadManager();
        ~AnimationThreadManager() override;

        // One pass: runs the pending commands (which set the pass), then the slice.
        bool ExecuteCommands(bool wait) override;

        // Set by the pass command the world queues.
        void SetPass(std::uint64_t time, const std::vector<std::shared_ptr<AnimSkeleton>>* list, int first, int count);

        std::uint64_t passtime = 0;
        std::uint64_t passstart = 0;
        // Position in the engine's array (0 to 63); selects the scratch memory and hook vector.
        std::int32_t index = 0;
        std::int32_t first = 0;
        std::int32_t count = 0;
        // Not owned; null until the first pass.
        const std::vector<std::shared_ptr<AnimSkeleton>>* skeletons = nullptr;

    private:
        bool passpending = false;
    };
}
