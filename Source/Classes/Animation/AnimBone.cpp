/*
 * Holds the command side of a bone twin and the bone-by-bone path of sampling. Commands change the
 * sequences, children or layer end times, and then either mark the holding skeleton twin's layout
 * for a rebuild or set a flag in the bone's record. Sampling goes through the holder's flat
 * records when there is a holder, and otherwise walks the tree, blending into the pose kept here.
 * Pose() hides which of the two places is current, so matrices are composed the same way in both
 * cases.
 */
#include "Animation/AnimBone.h"

#include <algorithm>

#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationScratch.h"
#include "Graphics/Sequence.h"

namespace Korvelund::Animation
{
    AnimBone::AnimBone(std::shared_ptr<AnimBone> parent_, std::shared_ptr<AnimSkeleton> skeleton) : parent(parent_) {}

    AnimBone::~AnimBone()
    {
        // The holder keeps a raw pointer to this bone in placed. It has to be cleared here, or the
        // next layout rebuild would read a destroyed twin.
        if (!holder) return;
        holder->placed[std::size_t(record)] = nullptr;
        holder->layoutchanged = true;
    }

    void AnimBone::Changed()
    {
        if (holder) holder->layoutchanged = true;
    }

    void AnimBone::StopAnimation() { ownset.reset(); }

    void AnimBone::StopAnimation(int layer)
    {
        if (!ownset) return;
        ownset->layers.erase(layer);
        if (ownset->layers.empty()) ownset.reset();
    }

    void AnimBone::AddSequence(std::shared_ptr<Sequence> sequence)
    {
        sequences.push_back(std::move(sequence));
        Changed();
    }

    void AnimBone::RemoveSequence(int index)
    {
        // An index outside this bone's list changes nothing here but still goes down to the
        // children, whose lists can be longer.
        if (index >= 0 && index < static_cast<int>(sequences.size()))
        {
            sequences.erase(sequences.begin() + index);
            Changed();
        }
        for (auto& child : children)
            if (child) child->RemoveSequence(index);
    }

    void AnimBone::SetSequences(std::vector<std::shared_ptr<Sequence>> list)
    {
        sequences = std::move(list);
        Changed();
    }

    void AnimBone::AddChild(std::shared_ptr<AnimBone> child)
    {
        children.push_back(std::move(child));
        Changed();
    }

    void AnimBone::ClearChildren()
    {
        children.clear();
        Changed();
    }

    void AnimBone::SetLayerEnd(std::int32_t layer, std::uint64_t time)
    {
        layerendtimes[layer] = time;
        MarkCold();
    }

    void AnimBone::MarkCold()
    {
        // A layout still to be built reads it from the twin.
        if (!holder || holder->layoutchanged) return;
        // Setting the flag in place spares a rebuild, since neither an own set nor an end time
        // changes the order of the records.
        holder->records[std::size_t(record)].flags |= AnimBoneRecord::Cold;
    }

    AnimBonePose& AnimBone::Pose() { return holder ? holder->records[std::size_t(record)].pose : own; }

    const AnimBonePose& AnimBone::Pose() const { return holder ? holder->records[std::size_t(record)].pose : own; }

    void AnimBone::ApplySequence(double t, float w, int s, bool recurse, int thread, int layer, int mode)
    {
        Apply(t, w, s, recurse, thread, layer, mode, true);
    }

    void AnimBone::Apply(double t, float w, int s, bool recurse, int thread, int layer, int mode, bool checkself)
    {
        // The rebuild can drop this bone from the holder when nothing reaches it any more, so
        // holder is tested again afterwards. The record index is likewise read only after the
        // rebuild, which may have moved it.
        if (holder) holder->UpdateLayout();
        if (holder)
        {
            const std::int32_t end = recurse ? holder->records[std::size_t(record)].end : record + 1;
            holder->ApplyRange(record, end, t, w, s, thread, layer, mode, checkself);
            return;
        }
        // Not in a skeleton twin's records: this twin and its kids one by one.
        if (checkself && ownset && ownset->layers.count(layer)) return;
        AnimationScratch& scratch = ThreadScratch(thread);
        // Only a recorded end fades: a bone whose layer never ended is not faded in the first
        // 250 ms of the world's clock.
        if (auto it = layerendtimes.find(layer); it != layerendtimes.end())
        {
            // The weight rises linearly: 100 ms after the end the factor is 100 * 0.004 = 0.4, and
            // from 250 ms on the weight is left alone. The test e <= now comes first because the
            // unsigned difference would wrap for an end time ahead of the pass.
            const std::uint64_t e = it->second, now = scratch.passtime;
            if (e <= now && now - e < 250) w *= std::min(std::max(float(now - e) * 0.004f, 0.0f), 1.0f);
        }
        if (s >= 0 && s < static_cast<int>(sequences.size())) AnimSkeleton::Sample(own, sequences[s].get(), t, w, mode, scratch);
        if (recurse)
            for (auto& child : children)
                if (child) child->Apply(t, w, s, true, thread, layer, mode, true);
    }

    void AnimBone::UpdateMatrix()
    {
        AnimBonePose& pose = Pose();
        pose.matrix.MakeTransform(pose.position, pose.rotation, Vec3(pose.scale, pose.scale, pose.scale));
        // The parent's matrix must already be composed, which holds for the children because the
        // recursion starts after this step. A bone whose parent has expired is treated as a top.
        if (auto p = parent.lock()) pose.matrix = p->Pose().matrix * pose.matrix;
        for (auto& child : children)
            if (child) child->UpdateMatrix();
    }
}
