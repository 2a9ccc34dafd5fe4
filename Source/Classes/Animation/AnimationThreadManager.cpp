/*
 * Runs one worker's share of an animation pass. SetPass describes a slice of the skeleton list,
 * and ExecuteCommands then runs RunPass, which updates each twin's animations and bones and
 * collects what happened in a result. The copy into the main-side skeletons is made either within
 * the pass, right after each twin, or in a later wake prepared by SetCopy. For the later copy the
 * result is kept in last, until the copy uses it or another pass drops it.
 */
#include "Animation/AnimationThreadManager.h"

#include <algorithm>

#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationScratch.h"
#include "Animation/AnimationThreadResult.h"
#include "Animation/BonePacking.h"
#include "Core/Time.h"
#include "Graphics/Bone.h"
#include "Graphics/Skeleton.h"

namespace Korvelund::Animation
{
    AnimationThreadManager::AnimationThreadManager()
    {
        // Results are collected with WaitResult.
        resultmode = 1;
    }

    AnimationThreadManager::~AnimationThreadManager() = default;

    // Only the addresses of list and slots are stored, so both must stay valid and unchanged until
    // the worker has finished the pass.
    void AnimationThreadManager::SetPass(std::uint64_t time, const std::vector<std::shared_ptr<AnimSkeleton>>* list, int first_,
                                         int count_, bool copy, std::uint8_t* slots_, std::uint64_t size)
    {
        passtime = time;
        skeletons = list;
        first = first_;
        count = count_;
        copyinpass = copy;
        slots = slots_;
        slotsize = size;
        passpending = true;
    }

    // Asks for the copy of the last pass, which must have been set with copy false; otherwise last
    // is empty and the wake copies nothing.
    void AnimationThreadManager::SetCopy(std::uint8_t* slots_, std::uint64_t size)
    {
        slots = slots_;
        slotsize = size;
        copypending = true;
    }

    void AnimationThreadManager::CopySkeleton(AnimationThreadResult& result, std::size_t entry)
    {
        Skeleton* skeleton = result.twins[entry]->MainSide();
        // Gone since the dispatch: skipped.
        if (!skeleton || !skeleton->animationtwin) return;
        ++result.copiedskeletons;
        bool wrote = false;
        bool moved = false;
        bool attached = false;
        result.copiedbones += AnimSkeleton::CopyToSkeleton(*skeleton, slots, slotsize, wrote, moved, attached);
        if (wrote)
        {
            result.wroteslots = true;
            // Room for every twin is taken at the first write, so later entries do not reallocate
            // and a result without writes allocates nothing.
            if (result.slots.capacity() == 0) result.slots.reserve(result.twins.size());
            // The second value is the number of bone slots: at 8 values per bone, 240 packed
            // values are 30.
            result.slots.emplace_back(skeleton->id, static_cast<std::int32_t>(skeleton->packedbones.size() / PackedBoneValues));
        }
        if (moved)
        {
            // Both lists grow together: entry i of attached belongs to entry i of changed.
            result.changed.push_back(result.twins[entry]);
            result.attached.push_back(attached ? 1 : 0);
        }
        if (attached && Bone::PlacesHere()) result.placedincopy = true;
    }

    std::shared_ptr<AnimationThreadResult> AnimationThreadManager::RunPass()
    {
        passpending = false;
        passstart = Millisecs();
        auto result = std::make_shared<AnimationThreadResult>();
        ThreadScratch(index).passtime = passtime;
        if (skeletons)
        {
            const auto& list = *skeletons;
            // A slice from before the list's start runs nothing.
            const std::int64_t end =
                first < 0 ? first : std::min<std::int64_t>(std::int64_t(first) + count, static_cast<std::int64_t>(list.size()));
            // The end is worked out in 64 bits, so first + count cannot overflow: first 90 and
            // count 20 in a list of 100 run 90 to 99. A negative count reserves nothing and puts
            // the end below first, so the loop does not run.
            result->twins.reserve(std::size_t(std::max(count, 0)));
            for (std::int64_t i = first; i < end; ++i)
            {
                // The next skeletons' records are fetched while this one runs, two stages ahead
                // (the twin first, then what it points to).
                if (i + 2 < end) __builtin_prefetch(list[i + 2].get());
                if (i + 1 < end && list[i + 1]) list[i + 1]->PrefetchRecords();
                // The main-side skeletons the copy writes: the same stages, one behind.
                if (copyinpass)
                {
                    // Each stage needs an address that the stage before has fetched: the bones
                    // member three ahead, the table and slot two ahead, the first bones one ahead.
                    // These are hints and do not change the result.
                    if (i + 3 < end && list[i + 3])
                        if (const Skeleton* s = list[i + 3]->MainSide()) __builtin_prefetch(&s->bones);
                    if (i + 2 < end && list[i + 2])
                        if (const Skeleton* s = list[i + 2]->MainSide())
                        {
                            AnimSkeleton::PrefetchMainTable(*s);
                            AnimSkeleton::PrefetchSlot(*s, slots, slotsize);
                        }
                    if (i + 1 < end && list[i + 1])
                        if (const Skeleton* s = list[i + 1]->MainSide()) AnimSkeleton::PrefetchMainBones(*s, 0, AnimSkeleton::MainBonesAhead);
                }
                const auto& twin = list[i];
                if (!twin || !twin->skeletonset) continue;
                // Added whether or not Update applies anything, so a later copy covers the same
                // twins as one made in the pass.
                result->twins.push_back(twin.get());
                // Nothing in a pass drops or replaces the set (commands run between passes), and no
                // reference is counted per skeleton: each count is a locked instruction.
                if (twin->skeletonset->Update(twin, passtime, index, result)) twin->UpdateBones(index);
                // Must follow UpdateBones, which composes the matrices and packed values the copy
                // takes over. The twin just added is the last entry.
                if (copyinpass) CopySkeleton(*result, result->twins.size() - 1);
            }
        }
        // When false, the copy is still to be made; ExecuteCommands sets it after a later copy.
        result->copied = copyinpass;
        result->stats.time = static_cast<int>(static_cast<std::uint32_t>(Millisecs()) - static_cast<std::uint32_t>(passstart));
        return result;
    }

    bool AnimationThreadManager::ExecuteCommands(bool wait)
    {
        if (!ThreadManager::ExecuteCommands(wait)) return false;
        if (copypending)
        {
            copypending = false;
            // Moved out, so the same result is not copied twice and this reference ends with the
            // block.
            if (auto result = std::move(last))
            {
                const std::size_t n = result->twins.size();
                for (std::size_t i = 0; i < n; ++i)
                {
                    // Fetched ahead as in the pass: the skeletons, their tables and slots, their bones and records.
                    if (i + 3 < n)
                        if (const Skeleton* s = result->twins[i + 3]->MainSide()) __builtin_prefetch(&s->bones);
                    if (i + 2 < n)
                        if (const Skeleton* s = result->twins[i + 2]->MainSide())
                        {
                            AnimSkeleton::PrefetchMainTable(*s);
                            AnimSkeleton::PrefetchSlot(*s, slots, slotsize);
                        }
                    if (i + 1 < n)
                        if (const Skeleton* s = result->twins[i + 1]->MainSide())
                        {
                            AnimSkeleton::PrefetchMainBones(*s, 0, AnimSkeleton::MainBonesAhead);
                            result->twins[i + 1]->PrefetchRecords();
                        }
                    CopySkeleton(*result, i);
                }
                result->copied = true;
            }
            // The answer carries no result: the copy wrote its counts and lists into the object
            // already handed over after the pass.
            AddResult(nullptr);
            return true;
        }
        // Woken without a pass (batches taken by an earlier wake): nothing to answer.
        if (!passpending) return true;
        passpending = false;
        // An uncopied result of an older pass is dropped, since its twins are plain pointers that
        // a later copy must not follow.
        last.reset();
        // An empty list is still answered, with null, so that a caller waiting for this worker
        // gets its result.
        if (skeletons && skeletons->empty())
        {
            AddResult(nullptr);
            return true;
        }
        auto result = RunPass();
        // Kept only when the copy is still due; the answer below shares the same object.
        if (!copyinpass) last = result;
        AddResult(result);
        return true;
    }
}
