// The animation side of a skeleton: its bone twins, the whole-skeleton animation set, the
// frame hooks and the packed bone records the workers rebuild for the renderer.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Animation/AnimBonePool.h"
#include "Animation/FrameHook.h"
#include "Core/Object.h"
#include "Core/WString.h"

namespace Korvelund::Animation
{
    class AnimBone;
    class AnimationManager;

    class AnimSkeleton : public Object
    {
    public:
        explicit AnimSkeleton(const std::shared_ptr<Skeleton>& skeleton);

        // A bone twin under parent; with a skeleton twin, in that skeleton's memory, next to the
        // twins made before it.
        static std::shared_ptr<AnimBone> MakeBone(std::shared_ptr<AnimBone> parent, const std::shared_ptr<AnimSkeleton>& skeleton);

        // Commands (run between passes). A negative sequence does nothing; bones whose list
        // is too short are skipped.
        virtual void SetSequenceName(int sequence, WString name);
        virtual void SetSequenceSpeed(int sequence, float speed);
        virtual void AddFrameHook(std::weak_ptr<Skeleton> skeleton, int sequence, int frame, FrameHookCallback callback,
                                  std::weak_ptr<Object> extra, bool hasextra);
        // Removes every layer of the skeleton set.
        virtual void StopAnimation();
        virtual void StopAnimation(int layer);
        // Starts (or with sequence −1 clears) an animation of the whole skeleton, or of the
        // subtree of bone when it is set and is not the root.
        virtual void Animate(std::uint64_t time, int sequence, float speed, int blendtime, int mode, int startposition,
                             std::shared_ptr<AnimBone> bone, int layer);

        // Worker operation: composes the bone matrices and packs 8 half floats per bone slot.
        virtual void UpdateBones(int thread);
        // Worker operation while the main thread waits for the pass: every bone of skeleton
        // whose twin's matrix differs from its own takes the twin's position, rotation, scale
        // and matrix, then updates its attachments; the skeleton's packed records (those of its
        // current twin) go into it and, when it has an id, into its slot of the bone buffer
        // (size bytes at slots, reserved by the main thread). Returns the bones with a twin;
        // wroteslot tells whether the slot was written.
        static int CopyToSkeleton(Skeleton& skeleton, std::uint8_t* slots, std::uint64_t size, bool& wroteslot);
        // Start loading what the next pass of this skeleton reads, so that a worker overlaps the
        // loads with the skeletons before it: the table of bones and the animation set (the
        // skeleton twin loaded), the bone twins (the table loaded), then their lists of
        // sequences and children (the twins loaded).
        void PrefetchTable() const;
        void PrefetchBones() const;
        void PrefetchLists() const;
        // The same for the copy into a main-side skeleton: its table of bones, then the fields
        // of its bones the copy reads and writes.
        static void PrefetchMainTable(const Skeleton& skeleton);
        static void PrefetchMainBones(const Skeleton& skeleton);

        // Records whose bone has an id of 256 or more are not packed: a slot holds 256 bones.
        static constexpr int MaxBones = 256;

        std::weak_ptr<Skeleton> skeleton;
        std::shared_ptr<AnimBone> root;
        std::shared_ptr<AnimationManager> skeletonset;
        std::vector<std::shared_ptr<AnimBone>> bones;
        std::vector<FrameHook> hooks;
        std::vector<std::uint16_t> packedbones;
        // The bones given a set of their own by Animate (some may have dropped it since): a
        // skeleton without any skips the walk for bone sets.
        std::vector<std::weak_ptr<AnimBone>> setowners;
        std::shared_ptr<AnimBonePool> bonepool = std::make_shared<AnimBonePool>();

    private:
        // The bones reachable from the root, parents first, with the index of the parent
        // entry (−1 for the root): rebuilt by each UpdateBones in place, so a pass allocates
        // nothing once it has run.
        std::vector<std::pair<AnimBone*, std::int32_t>> order;
    };
}
