// The animation side of a skeleton: its bone twins, the whole-skeleton animation set, the
// frame hooks and the packed bone records the workers rebuild for the renderer. A pass reads
// the bones from one flat array of records, built from the twins when their tree, table or
// sequences changed: parents first, each subtree contiguous, the keys read in place from the
// shared sequences.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Animation/AnimBonePool.h"
#include "Animation/AnimBoneRecord.h"
#include "Animation/FrameHook.h"
#include "Core/Object.h"
#include "Core/WString.h"

namespace Korvelund
{
    class Sequence;
}

namespace Korvelund::Animation
{
    class AnimBone;
    class AnimationManager;
    struct AnimationScratch;

    class AnimSkeleton : public Object
    {
    public:
        explicit AnimSkeleton(const std::shared_ptr<Skeleton>& skeleton);
        // The bones it holds keep their poses.
        ~AnimSkeleton() override;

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
        // wroteslot tells whether the slot's bytes changed, moved whether any bone took new values,
        // attached whether a bone of the table holds attachments.
        static int CopyToSkeleton(Skeleton& skeleton, std::uint8_t* slots, std::uint64_t size, bool& wroteslot, bool& moved,
                                  bool& attached);
        // Start loading what the next pass of this skeleton reads (its records, sequence table
        // and animation set), so that a worker overlaps the loads with the skeletons before it.
        void PrefetchRecords() const;
        // The same for the copy into a main-side skeleton: its table of bones, then the fields
        // the copy reads and writes of count bones from first (the copy fetches the rest as it
        // goes, MainBonesAhead bones ahead).
        static void PrefetchMainTable(const Skeleton& skeleton);
        static void PrefetchMainBones(const Skeleton& skeleton, std::size_t first, std::size_t count);
        static constexpr std::size_t MainBonesAhead = 6;
        // For the collection's calls: the twin's link to its skeleton, then the skeleton's
        // control block (make_shared puts it just before the object; a hint only).
        void PrefetchTwinLink() const { __builtin_prefetch(&skeleton); }
        void PrefetchMainControl() const { __builtin_prefetch(reinterpret_cast<const char*>(mainside) - 16); }
        // The bytes of the skeleton's slot that the copy compares and writes (each slot is a
        // page of its own: a miss on every skeleton unless fetched ahead).
        static void PrefetchSlot(const Skeleton& skeleton, const std::uint8_t* slots, std::uint64_t size);

        // Worker operation: samples sequence s at t ms into the whole tree from the root, blended
        // in by weight w (bones whose own set plays that layer, and their subtrees, skipped).
        void ApplyFromRoot(double t, float w, int s, int thread, int layer, int mode);
        // Samples sequence at t ms into pose, blended in by weight w (nothing for a null
        // sequence, one without keys or w ≤ 0).
        static void Sample(AnimBonePose& pose, const Sequence* sequence, double t, float w, int mode, AnimationScratch& scratch);

        // The table of bones by id. Entering one changes the layout.
        const std::vector<std::shared_ptr<AnimBone>>& Bones() const { return bones; }
        void SetBone(int index, std::shared_ptr<AnimBone> bone);
        // Rebuilds the records if the tree, the table, the root or a sequence list changed.
        void UpdateLayout();
        // The records, as the last UpdateLayout built them.
        const std::vector<AnimBoneRecord>& Records() const { return records; }

        // Records whose bone has an id of 256 or more are not packed: a slot holds 256 bones.
        static constexpr int MaxBones = 256;

        // The main-side skeleton (set at construction).
        std::weak_ptr<Skeleton> skeleton;
        // The same, with no reference counted, for the workers while the main thread waits for
        // them (it cannot drop the skeleton then); null once it is gone.
        Skeleton* MainSide() const { return skeleton.expired() ? nullptr : mainside; }
        // Read at the next pass: a new root changes the layout then.
        std::shared_ptr<AnimBone> root;
        std::shared_ptr<AnimationManager> skeletonset;
        std::vector<FrameHook> hooks;
        std::vector<std::uint16_t> packedbones;
        // The bones given a set of their own by Animate (some may have dropped it since): a
        // skeleton without any skips the walk for bone sets.
        std::vector<std::weak_ptr<AnimBone>> setowners;
        std::shared_ptr<AnimBonePool> bonepool = std::make_shared<AnimBonePool>();

    private:
        friend class AnimBone;

        // Records first to end − 1 (a record's subtree follows it), as ApplyFromRoot; with
        // checkfirst false the first bone's own set does not hide it.
        void ApplyRange(std::int32_t first, std::int32_t end, double t, float w, int s, int thread, int layer, int mode,
                        bool checkfirst);

        Skeleton* mainside = nullptr;
        std::vector<std::shared_ptr<AnimBone>> bones;
        // Record i's pose, where it sits, and the twin it belongs to (null once it is gone).
        std::vector<AnimBoneRecord> records;
        std::vector<AnimBone*> placed;
        // Each record's sequences, from its firstsequence (not owned: the twins hold them).
        std::vector<const Sequence*> sequencetable;
        // The record of each entry of bones (−1 for an empty one).
        std::vector<std::int32_t> slotrecords;
        // The records reached from the root: the first ones.
        std::int32_t reached = 0;
        // The root the records were built from.
        const AnimBone* layoutroot = nullptr;
        bool layoutchanged = true;
    };
}
