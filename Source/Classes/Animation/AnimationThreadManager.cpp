#include "Animation/AnimationThreadManager.h"

#include <algorithm>

#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationScratch.h"
#include "Animation/AnimationThreadResult.h"
#include "Core/Time.h"

namespace Korvelund::Animation
{
    AnimationThreadManager::AnimationThreadManager()
    {
        // Results are collected with WaitResult.
        resultmode = 1;
    }

    AnimationThreadManager::~AnimationThreadManager() = default;

    void AnimationThreadManager::SetPass(std::uint64_t time, const std::vector<std::shared_ptr<AnimSkeleton>>* list, int first_,
                                         int count_)
    {
        passtime = time;
        skeletons = list;
        first = first_;
        count = count_;
        passpending = true;
    }

    bool AnimationThreadManager::ExecuteCommands(bool wait)
    {
        if (!ThreadManager::ExecuteCommands(wait)) return false;
        // Woken without a pass (batches taken by an earlier wake): nothing to answer.
        if (!passpending) return true;
        passpending = false;
        if (skeletons && skeletons->empty())
        {
            AddResult(nullptr);
            return true;
        }
        passstart = Millisecs();
        auto result = std::make_shared<AnimationThreadResult>();
        ThreadScratch(index).passtime = passtime;
        if (skeletons)
        {
            const auto& list = *skeletons;
            result->skeletons.reserve(std::size_t(std::max(count, 0)));
            for (std::int64_t i = first; i < std::int64_t(first) + count; ++i)
            {
                if (i < 0 || i >= static_cast<std::int64_t>(list.size())) break;
                const auto& twin = list[i];
                if (!twin || !twin->skeletonset) continue;
                result->skeletons.push_back(twin->skeleton);
                // Held for the call: a command cannot drop it mid-pass, but the set may replace itself.
                auto set = twin->skeletonset;
                if (set->Update(twin, passtime, index, result)) twin->UpdateBones(index);
            }
        }
        result->stats.time = static_cast<int>(static_cast<std::uint32_t>(Millisecs()) - static_cast<std::uint32_t>(passstart));
        AddResult(result);
        return true;
    }
}
