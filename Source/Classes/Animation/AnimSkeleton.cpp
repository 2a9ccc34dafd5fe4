#include "Animation/AnimSkeleton.h"

#include "Animation/AnimBone.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationScratch.h"
#include "Animation/BonePacking.h"
#include "Graphics/Sequence.h"

namespace Korvelund::Animation
{
    AnimSkeleton::AnimSkeleton(const std::shared_ptr<Skeleton>& skeleton_) : skeleton(skeleton_) {}

    void AnimSkeleton::SetSequenceName(int sequence, WString name)
    {
        if (sequence < 0) return;
        for (auto& bone : bones)
            if (bone && sequence < static_cast<int>(bone->sequences.size()) && bone->sequences[sequence])
                bone->sequences[sequence]->name = name;
    }

    void AnimSkeleton::SetSequenceSpeed(int sequence, float speed)
    {
        if (sequence < 0) return;
        for (auto& bone : bones)
            if (bone && sequence < static_cast<int>(bone->sequences.size()) && bone->sequences[sequence])
                bone->sequences[sequence]->speed = speed;
    }

    void AnimSkeleton::AddFrameHook(std::weak_ptr<Skeleton> skeleton_, int sequence, int frame, FrameHookCallback callback,
                                    std::weak_ptr<Object> extra, bool hasextra)
    {
        FrameHook hook;
        hook.callback = callback;
        hook.frame = frame;
        hook.sequence = sequence;
        hook.extra = std::move(extra);
        hook.hasextra = hasextra;
        hook.skeleton = std::move(skeleton_);
        hooks.push_back(std::move(hook));
    }

    void AnimSkeleton::StopAnimation()
    {
        if (skeletonset) skeletonset->Clear();
    }

    void AnimSkeleton::StopAnimation(int layer)
    {
        if (skeletonset) skeletonset->layers.erase(layer);
    }

    void AnimSkeleton::Animate(std::uint64_t time, int sequence, float speed, int blendtime, int mode, int startposition,
                               std::shared_ptr<AnimBone> bone, int layer)
    {
        auto self = std::static_pointer_cast<AnimSkeleton>(SharedFromThis());
        if (bone && bone != root)
        {
            if (!bone->ownset)
            {
                bone->ownset = std::make_shared<AnimationManager>();
                bone->ownset->boneset = true;
                bone->ownset->owner = bone;
                setowners.push_back(bone);
            }
            if (sequence == -1)
            {
                bone->ownset->Clear();
                bone->ownset.reset();
            }
            else
                bone->ownset->Animate(self, time, sequence, speed, blendtime, mode, startposition, layer);
            return;
        }
        if (!skeletonset) skeletonset = std::make_shared<AnimationManager>();
        if (sequence == -1)
            skeletonset->Clear();
        else
            skeletonset->Animate(self, time, sequence, speed, blendtime, mode, startposition, layer);
    }

    void AnimSkeleton::UpdateBones(int thread)
    {
        if (root) root->UpdateMatrix();
        const std::size_t n = std::min<std::size_t>(bones.size(), MaxBones);
        packedbones.resize(n * PackedBoneValues);
        AnimationScratch& scratch = ThreadScratch(thread);
        std::uint16_t* out = packedbones.data();
        for (std::size_t i = 0; i < n; ++i, out += PackedBoneValues)
        {
            const AnimBone* bone = bones[i].get();
            if (!bone)
            {
                PackIdentityRecord(out);
                continue;
            }
            scratch.matrix = bone->matrix * bone->inversebindmatrix;
            PackBoneRecord(scratch.matrix, MeanAxisScale(scratch.matrix), out);
        }
    }
}
