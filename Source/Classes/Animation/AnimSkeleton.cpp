#include "Animation/AnimSkeleton.h"

#include <algorithm>

#include "Animation/AnimBone.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationScratch.h"
#include "Animation/BonePacking.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Graphics/SkeletonRegistry.h"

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
        // The tree as one array, parents first: each matrix is composed from the parent entry
        // already done, with no recursion and no reference counting per bone.
        constexpr std::size_t MaxWalk = 65536;
        order.clear();
        if (root) order.emplace_back(root.get(), -1);
        for (std::size_t i = 0; i < order.size(); ++i)
        {
            AnimBone& bone = *order[i].first;
            const std::int32_t up = order[i].second;
            bone.matrix.MakeTransform(bone.position, bone.rotation, Vec3(bone.scale, bone.scale, bone.scale));
            if (up >= 0)
                bone.matrix = order[up].first->matrix * bone.matrix;
            else if (auto p = bone.parent.lock())
                bone.matrix = p->matrix * bone.matrix;
            for (const auto& child : bone.children)
                if (child && order.size() < MaxWalk) order.emplace_back(child.get(), static_cast<std::int32_t>(i));
        }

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

    std::shared_ptr<AnimBone> AnimSkeleton::MakeBone(std::shared_ptr<AnimBone> parent, const std::shared_ptr<AnimSkeleton>& skeleton)
    {
        if (!skeleton) return std::make_shared<AnimBone>(std::move(parent), nullptr);
        return std::allocate_shared<AnimBone>(AnimBonePoolAllocator<AnimBone>(skeleton->bonepool), std::move(parent), skeleton);
    }

    void AnimSkeleton::PrefetchLists() const
    {
        for (const auto& bone : bones)
            if (bone)
            {
                __builtin_prefetch(bone->sequences.data());
                __builtin_prefetch(bone->children.data());
            }
    }

    void AnimSkeleton::PrefetchMainTable(const Skeleton& skeleton)
    {
        const char* table = reinterpret_cast<const char*>(skeleton.bones.data());
        const std::size_t bytes = skeleton.bones.size() * sizeof(skeleton.bones[0]);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(table + at);
    }

    void AnimSkeleton::PrefetchMainBones(const Skeleton& skeleton)
    {
        for (const auto& bone : skeleton.bones)
            if (const Bone* b = bone.get())
            {
                // The object's start too: UpdateAttachments is a virtual call.
                __builtin_prefetch(b);
                __builtin_prefetch(&b->twin, 1);
                __builtin_prefetch(&b->matrix.t, 1);
                __builtin_prefetch(&b->scale, 1);
            }
    }

    void AnimSkeleton::PrefetchTable() const
    {
        __builtin_prefetch(skeletonset.get());
        const char* table = reinterpret_cast<const char*>(bones.data());
        const std::size_t bytes = bones.size() * sizeof(bones[0]);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(table + at);
    }

    void AnimSkeleton::PrefetchBones() const
    {
        for (const auto& bone : bones)
        {
            const char* at = reinterpret_cast<const char*>(bone.get());
            if (!at) continue;
            for (std::size_t line = 0; line < sizeof(AnimBone); line += 64) __builtin_prefetch(at + line);
        }
    }

    int AnimSkeleton::CopyToSkeleton(Skeleton& skeleton, std::uint8_t* slots, std::uint64_t size, bool& wroteslot)
    {
        wroteslot = false;
        const auto& table = skeleton.bones;
        const std::size_t count = table.size();
        int copied = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            Bone* bone = table[i].get();
            if (!bone || !bone->twin) continue;
            ++copied;
            const AnimBone& twin = *bone->twin;
            if (twin.matrix != bone->matrix)
            {
                bone->position = twin.position;
                bone->rotation = twin.rotation;
                bone->scale = twin.scale;
                bone->matrix = twin.matrix;
            }
            bone->UpdateAttachments();
        }
        skeleton.packedbones = skeleton.animationtwin->packedbones;
        if (skeleton.id >= 0 && !skeleton.packedbones.empty())
        {
            SkeletonRegistry::WriteSlot(slots, size, skeleton.id, skeleton.packedbones.data(),
                                        static_cast<int>(skeleton.packedbones.size() / PackedBoneValues));
            wroteslot = slots != nullptr;
        }
        return copied;
    }
}
