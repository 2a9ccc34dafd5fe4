#include "Animation/AnimBone.h"

#include <algorithm>
#include <cmath>

#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationMode.h"
#include "Animation/AnimationScratch.h"
#include "Graphics/Sequence.h"
#include "Math/MathFunctions.h"

namespace Korvelund::Animation
{
    AnimBone::AnimBone(std::shared_ptr<AnimBone> parent_, std::shared_ptr<AnimSkeleton> skeleton) : parent(parent_) {}

    void AnimBone::StopAnimation() { ownset.reset(); }

    void AnimBone::StopAnimation(int layer)
    {
        if (!ownset) return;
        ownset->layers.erase(layer);
        if (ownset->layers.empty()) ownset.reset();
    }

    void AnimBone::AddSequence(std::shared_ptr<Sequence> sequence) { sequences.push_back(std::move(sequence)); }

    void AnimBone::RemoveSequence(int index)
    {
        if (index >= 0 && index < static_cast<int>(sequences.size())) sequences.erase(sequences.begin() + index);
        for (auto& child : children)
            if (child) child->RemoveSequence(index);
    }

    void AnimBone::ApplySequence(double t, float w, int s, bool recurse, int thread, int layer, int mode)
    {
        // On this layer the bone and its subtree are driven by the bone's own set.
        if (ownset && ownset->layers.count(layer)) return;
        // The kids are separate objects: their loads overlap with this bone's sampling.
        if (recurse)
            for (const auto& child : children) __builtin_prefetch(child.get());

        // Fade back in for 250 ms after a bone-level layer of this bone ended.
        AnimationScratch& scratch = ThreadScratch(thread);
        // Only a recorded end fades: a bone whose layer never ended is not faded in the
        // first 250 ms of the world's clock.
        if (auto it = layerendtimes.find(layer); it != layerendtimes.end())
        {
            const std::uint64_t e = it->second, now = scratch.passtime;
            if (e <= now && now - e < 250) w *= std::min(std::max(float(now - e) * 0.004f, 0.0f), 1.0f);
        }

        if (s >= 0 && s < static_cast<int>(sequences.size()) && sequences[s] && w > 0.0f)
        {
            const Sequence& sequence = *sequences[s];
            const auto& keys = sequence.keyframes;
            const int n = static_cast<int>(keys.size());
            if (n > 0)
            {
                int lo = 0, hi = 0;
                float f = 1.0f;
                if (n == scratch.samplekeys && t == scratch.sampletime && sequence.length == scratch.samplelength &&
                    mode == scratch.samplemode)
                {
                    lo = scratch.samplelo;
                    hi = scratch.samplehi;
                    f = scratch.samplef;
                }
                else if (n > 1)
                {
                    double v = 0.001 / double(sequence.length) * t * double(n - 1);
                    if (mode != ANIMATION_ONCE) v = Mod(v, double(n - 1));
                    if (!std::isfinite(v)) v = 0.0;
                    const double fl = std::floor(v);
                    f = float(v - fl);
                    // Clamped before the conversion: a position far past the end stays an int.
                    lo = static_cast<int>(std::clamp(fl, -1.0, double(n)));
                    hi = static_cast<int>(std::clamp(std::ceil(v), -1.0, double(n)));
                    if (hi > n - 1) hi = 0;
                    if (mode == ANIMATION_ONCE)
                    {
                        lo = std::min(lo, n - 1);
                        hi = std::min(lo + 1, n - 1);
                    }
                    lo = std::max(lo, 0);
                    hi = std::max(hi, 0);
                    scratch.samplekeys = n;
                    scratch.sampletime = t;
                    scratch.samplelength = sequence.length;
                    scratch.samplemode = mode;
                    scratch.samplelo = lo;
                    scratch.samplehi = hi;
                    scratch.samplef = f;
                }
                const KeyFrame& a = keys[lo];
                const KeyFrame& b = keys[hi];
                scratch.a = a.rotation;
                scratch.b = b.rotation;
                const int flags = sequence.flags;
                if (w >= 1.0f)
                {
                    if (flags & 1) position = a.position * (1.0f - f) + b.position * f;
                    if (flags & 2) scratch.a.Slerp(scratch.b, f, rotation);
                    if (flags & 4) scale = (1.0f - f) * a.scale + f * b.scale;
                }
                else
                {
                    if (flags & 1) position = position * (1.0f - w) + (a.position * (1.0f - f) + b.position * f) * w;
                    if (flags & 2)
                    {
                        Quat sample;
                        scratch.a.Slerp(scratch.b, f, sample);
                        const Quat current = rotation;
                        current.Slerp(sample, w, rotation);
                    }
                    if (flags & 4) scale = ((1.0f - f) * a.scale + f * b.scale) * w + (1.0f - w) * scale;
                }
            }
        }

        if (recurse)
            for (auto& child : children)
                if (child) child->ApplySequence(t, w, s, true, thread, layer, mode);
    }

    void AnimBone::UpdateMatrix()
    {
        for (const auto& child : children) __builtin_prefetch(child.get());
        matrix.MakeTransform(position, rotation, Vec3(scale, scale, scale));
        if (auto p = parent.lock()) matrix = p->matrix * matrix;
        for (auto& child : children)
            if (child) child->UpdateMatrix();
    }
}
