/*
 * Plays the layers of an animation set. Animate appends entries to a layer; each Update moves
 * every entry's position, collects the frame hooks it crossed, blends its sample into the bones by
 * weight and then erases entries that a newer one has covered. The whole-skeleton set first runs
 * the bone sets found from the root, through UpdateBoneAnimations, which calls Update on each of
 * them, and then its own layers. Entries are applied oldest first, so a newer one blends over the
 * older.
 */
#include "Animation/AnimationManager.h"

#include <algorithm>

#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationMode.h"
#include "Animation/AnimationScratch.h"
#include "Animation/AnimationThreadResult.h"
#include "Graphics/Sequence.h"
#include "Math/MathFunctions.h"

namespace Korvelund::Animation
{
    namespace
    {
        // One loop step: a 60 Hz frame.
        constexpr float LoopStep = 16.666668f;

        // Whether a hook at ms lies between the previous and the new position. Loop positions
        // are compared wrapped into one cycle, so a hook fires on every cycle; across a wrap
        // it fires when it lies in [previous, cycle) or in [0, new).
        bool HookPassed(double ms, double previous, double now, double cycle, bool loop)
        {
            // The range is half-open: going from 100 to 116, a hook at 100 fires now and one at
            // 116 in the next pass, so none fires twice. A position that stands still or goes back
            // gives an empty range.
            if (!loop || !(cycle > 0.0)) return ms >= previous && ms < std::max(previous, now);
            if (now < previous) return false;
            // A step of a whole cycle or more crosses every position, yet a hook still fires once
            // for it.
            if (now - previous >= cycle) return ms >= 0.0 && ms < cycle;
            // With a cycle of 1000, going from 990 to 1006 gives p = 990 and n = 6: hooks at 995
            // and at 0 fire, one at 500 does not.
            const double p = Mod(previous, cycle), n = Mod(now, cycle);
            if (n >= p) return ms >= p && ms < n;
            return (ms >= p && ms < cycle) || (ms >= 0.0 && ms < n);
        }
    }

    void AnimationManager::Animate(const std::shared_ptr<AnimSkeleton>& skeleton, std::uint64_t time, int sequence,
                                   float speed, int blendtime, int mode, int startposition, int layer)
    {
        auto& entries = layers[layer];
        // Keeps the running loop's position and blend, so repeating the same request each frame
        // does not restart it. Only the newest entry is compared: loops A, B, then A again add a
        // third entry.
        if (mode == ANIMATION_LOOP && !entries.empty() && entries.back().mode == ANIMATION_LOOP &&
            entries.back().sequence == sequence)
        {
            entries.back().speed = speed;
            return;
        }
        AnimationEntry e;
        e.start = static_cast<std::int32_t>(static_cast<std::uint32_t>(time));
        // Added as unsigned, so a sum past 32 bits wraps instead of being signed overflow.
        e.blendend = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.start) + static_cast<std::uint32_t>(blendtime));
        e.sequence = sequence;
        // Without a root or such a sequence, keycount and length stay 0: Update then tests no
        // hooks for the entry, and a sequence played once ends as soon as its position reaches 0.
        if (skeleton && skeleton->root && sequence >= 0 && sequence < static_cast<int>(skeleton->root->Sequences().size()) &&
            skeleton->root->Sequences()[sequence])
        {
            const Sequence& s = *skeleton->root->Sequences()[sequence];
            e.keycount = static_cast<std::int32_t>(s.keyframes.size());
            e.length = s.length;
        }
        e.speed = speed;
        e.mode = mode;
        e.startposition = startposition;
        e.position = static_cast<float>(startposition);
        entries.push_back(e);
    }

    bool AnimationManager::Update(const std::shared_ptr<AnimSkeleton>& skeleton, std::uint64_t time, int thread,
                                  const std::shared_ptr<AnimationThreadResult>& result)
    {
        if (!skeleton) return false;
        ThreadScratch(thread).passtime = time;
        bool flag = false;
        // The test of boneset stops the recursion: the walk calls Update on each bone set, which
        // would otherwise start the same walk again without end.
        if (!boneset && !skeleton->setowners.empty())
        {
            flag = UpdateBoneAnimations(*this, skeleton, skeleton->root, time, thread, result);
            // Drops bones that are gone or whose set has just run out, so that the walk is skipped
            // once no owner is left.
            std::erase_if(skeleton->setowners, [](const std::weak_ptr<AnimBone>& w) {
                auto b = w.lock();
                return !b || !b->ownset;
            });
        }
        const auto slot = std::clamp(thread, 0, MaxAnimationThreads - 1);
        for (auto& [layer, entries] : layers)
        {
            if (entries.empty() || !skeleton->root) continue;
            // An entry in any layer is enough for true, even at weight 0.
            flag = true;
            int cut = -1;
            std::shared_ptr<AnimBone> ownerbone = boneset ? owner.lock() : nullptr;
            for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            {
                AnimationEntry& e = entries[i];
                // The unsigned difference stays right when the 32-bit clock wraps: start
                // 0xFFFFFFF0 and time 0x10 give 32 ms.
                const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(e.start));
                const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.blendend) - static_cast<std::uint32_t>(e.start));
                // A zero blend is complete once the pass reaches the start, with no division.
                float h = span == 0 ? (elapsed >= 0 ? 1.0f : 0.0f) : std::min(float(elapsed) / float(span), 1.0f);
                // Taken before the position moves, as the hook test needs both ends of the step.
                const float previous = e.position;
                double t = 0.0;
                if (e.mode == ANIMATION_LOOP)
                {
                    // A loop advances by a fixed step per update, not by the clock: at speed 1, 60
                    // updates play 1000 ms. The position is not wrapped here.
                    e.position += e.speed * LoopStep;
                    t = e.position;
                }
                else if (e.mode == ANIMATION_ONCE)
                {
                    // Follows the clock instead, so updates that come late lose no time: 500 ms at
                    // speed 2 is position 1000.
                    const float once = float(elapsed) * e.speed;
                    e.position = once;
                    t = once;
                    if (t >= double(e.length) * 1000.0)
                    {
                        // The sample is held at the end while position runs on, so hooks before
                        // the end are still crossed. The entry gets full weight for this last
                        // time, even in mid-blend, and i + 1 lets the pruning below erase it too.
                        t = double(e.length) * 1000.0;
                        cut = std::max(cut, i + 1);
                        if (!e.done)
                        {
                            h = 1.0f;
                            e.done = true;
                        }
                    }
                }
                else
                {
                    // Holds one fixed position while blending in, then is erased. Being done from
                    // the first update, it can also be pruned earlier by a newer entry.
                    t = e.startposition;
                    if (h >= 1.0f) cut = std::max(cut, i + 1);
                    e.done = true;
                }

                if (result && e.mode != ANIMATION_STOP && e.keycount > 0)
                {
                    const double cycle = double(e.length) * 1000.0;
                    for (const FrameHook& hook : skeleton->hooks)
                    {
                        if (hook.sequence != e.sequence) continue;
                        // Frame 15 of 30 keys in a 2 s sequence lies at 1000 ms.
                        const double ms = double(hook.frame) / double(e.keycount) * double(e.length) * 1000.0;
                        if (HookPassed(ms, previous, e.position, cycle, e.mode == ANIMATION_LOOP))
                            result->hooks[slot].push_back(hook);
                    }
                }

                // Before the start, elapsed is negative and so is h; the clamp makes that weight
                // 0.
                const float w = std::clamp(h, 0.0f, 1.0f);
                if (boneset)
                {
                    // The owner is not hidden by its own set.
                    if (ownerbone) ownerbone->Apply(t, w, e.sequence, true, thread, layer, e.mode, false);
                }
                else
                    skeleton->ApplyFromRoot(t, w, e.sequence, thread, layer, e.mode);
                // Unlike the ends above, this leaves entry i itself in place and marks only the
                // older ones.
                if (w >= 1.0f) cut = std::max(cut, i);
            }
            // Once an entry is fully blended in, the older loops and finished entries go.
            int k = 0;
            while (k < cut && k < static_cast<int>(entries.size()))
            {
                if (entries[k].mode == ANIMATION_LOOP || entries[k].done)
                {
                    entries.erase(entries.begin() + k);
                    // The later entries have moved down by one, so cut follows them and k stays.
                    // An unfinished entry that plays once is stepped over and kept.
                    --cut;
                }
                else
                    ++k;
            }
        }
        return flag;
    }

    void AnimationManager::Clear() { layers.clear(); }

    bool AnimationManager::UpdateBoneAnimations(AnimationManager& manager, const std::shared_ptr<AnimSkeleton>& skeleton,
                                                const std::shared_ptr<AnimBone>& bone, std::uint64_t time, int thread,
                                                const std::shared_ptr<AnimationThreadResult>& result)
    {
        if (!bone) return false;
        if (bone->ownset)
        {
            // This reference keeps the set alive while its layers are read and ownset is reset
            // below.
            auto set = bone->ownset;
            const bool r = set->Update(skeleton, time, thread, result);
            for (auto it = set->layers.begin(); it != set->layers.end();)
            {
                if (it->second.empty())
                {
                    // The bone is told before the erase, while the iterator still gives the
                    // layer's number.
                    bone->SetLayerEnd(it->first, time);
                    it = set->layers.erase(it);
                }
                else
                    ++it;
            }
            if (set->layers.empty() && bone->ownset == set) bone->ownset.reset();
            return r;
        }
        bool any = false;
        // Each child is visited even after one has returned true, since the call itself advances
        // the animations.
        for (auto& child : bone->Children())
            if (UpdateBoneAnimations(manager, skeleton, child, time, thread, result)) any = true;
        return any;
    }
}
