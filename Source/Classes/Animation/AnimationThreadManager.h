// One animation worker: each pass advances, samples and packs a contiguous slice of a
// world's skeleton twins and posts one AnimationThreadResult (collected with WaitResult).
// The pose goes into the main-side skeletons on the worker too, while the main thread waits:
// in the pass itself when the world collects it at once, else in a copy round the world
// asks for when it collects.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/ThreadManager.h"

namespace Korvelund::Animation
{
    class AnimSkeleton;
    class AnimationThreadResult;

    class AnimationThreadManager : public Core::ThreadManager
    {
    public:
        AnimationThreadManager();
        ~AnimationThreadManager() override;

        // One pass: runs the pending commands (which set the pass), then the slice.
        bool ExecuteCommands(bool wait) override;

        // Set by the pass command the world queues. With copy set, the main thread waits for the
        // whole pass, and each skeleton's pose is copied into it as soon as it is done (records
        // into the size bytes of the bone buffer at slots).
        void SetPass(std::uint64_t time, const std::vector<std::shared_ptr<AnimSkeleton>>* list, int first, int count,
                     bool copy = false, std::uint8_t* slots = nullptr, std::uint64_t size = 0);
        // The pass set last, on the calling thread (the worker runs it after the pass command).
        std::shared_ptr<AnimationThreadResult> RunPass();
        // Set by the copy command: copies the pose of the last pass's skeletons into them and
        // posts a null result.
        void SetCopy(std::uint8_t* slots, std::uint64_t size);

        std::uint64_t passtime = 0;
        std::uint64_t passstart = 0;
        // Position in the engine's array (0 to 63); selects the scratch memory and hook vector.
        std::int32_t index = 0;
        std::int32_t first = 0;
        std::int32_t count = 0;
        // Not owned; null until the first pass.
        const std::vector<std::shared_ptr<AnimSkeleton>>* skeletons = nullptr;

    private:
        void CopySkeleton(AnimationThreadResult& result, std::size_t entry);

        bool passpending = false;
        bool copypending = false;
        bool copyinpass = false;
        std::uint8_t* slots = nullptr;
        std::uint64_t slotsize = 0;
        // The last pass's result, until its copy round.
        std::shared_ptr<AnimationThreadResult> last;
    };
}
