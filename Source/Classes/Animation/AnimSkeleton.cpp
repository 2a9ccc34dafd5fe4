/*
 * Keeps the bones of a skeleton in one flat array of records, parents first, and runs sampling,
 * matrix composition and packing over it. Commands alter the bone table, the tree or the animation
 * sets and mark the layout as changed; UpdateLayout then rebuilds the records before a pass reads
 * them. A pass blends sequences into the poses through ApplyRange and Sample, after which
 * UpdateBones composes the matrices and packs them. CopyToSkeleton finally carries poses and
 * packed values to the main-side skeleton. The prefetch functions only warm the cache for these
 * steps.
 */
#include "Animation/AnimSkeleton.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Animation/AnimBone.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationMode.h"
#include "Animation/AnimationScratch.h"
#include "Animation/BonePacking.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Graphics/SkeletonRegistry.h"
#include "Math/MathFunctions.h"

namespace Korvelund::Animation
{
    AnimSkeleton::AnimSkeleton(const std::shared_ptr<Skeleton>& skeleton_) : skeleton(skeleton_), mainside(skeleton_.get()) {}

    AnimSkeleton::~AnimSkeleton()
    {
        // Each bone still placed gets its pose back and forgets this twin. A bone can outlive the
        // skeleton twin, and its destructor and Pose() would otherwise follow a dangling holder.
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (AnimBone* bone = placed[i])
            {
                bone->own = records[i].pose;
                bone->holder = nullptr;
                bone->record = -1;
            }
    }

    void AnimSkeleton::SetSequenceName(int sequence, WString name)
    {
        // Each bone has its own list, so the sequence is renamed bone by bone; bones with a
        // shorter list or an empty entry are passed over.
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
        // Kept beside the weak reference because an expired object and one that was not given both
        // lock to null.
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
        // The set stays even when its last layer is erased, whereas a bone drops its own set when
        // that becomes empty.
        if (skeletonset) skeletonset->layers.erase(layer);
    }

    void AnimSkeleton::Animate(std::uint64_t time, int sequence, float speed, int blendtime, int mode, int startposition,
                               std::shared_ptr<AnimBone> bone, int layer)
    {
        auto self = std::static_pointer_cast<AnimSkeleton>(SharedFromThis());
        // The root counts as the whole skeleton: an animation aimed at it goes to the skeleton set
        // below, just as with a null bone. Any other bone gets a set of its own, created on first
        // use.
        if (bone && bone != root)
        {
            if (!bone->ownset)
            {
                bone->ownset = std::make_shared<AnimationManager>();
                bone->ownset->boneset = true;
                bone->ownset->owner = bone;
                setowners.push_back(bone);
                // Without the flag the pass would take the fast path for this record and not look
                // at the new set.
                bone->MarkCold();
            }
            if (sequence == -1)
            {
                // With the own set gone, the test in ApplyRange no longer skips the bone, so the
                // skeleton's layers drive it and its subtree again. The Cold flag may stay set
                // until the next rebuild, which costs a look at the twin but changes no result.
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

    void AnimSkeleton::SetBone(int index, std::shared_ptr<AnimBone> bone)
    {
        if (index < 0) return;
        // The table grows to fit and does not shrink. Setting index 5 in an empty table leaves
        // slots 0 to 4 null, and UpdateBones packs an identity record for each of those.
        if (static_cast<int>(bones.size()) <= index) bones.resize(std::size_t(index) + 1);
        bones[std::size_t(index)] = std::move(bone);
        layoutchanged = true;
    }

    void AnimSkeleton::UpdateLayout()
    {
        // The root is compared by pointer as well, so that replacing it triggers a rebuild even if
        // nobody set layoutchanged.
        if (!layoutchanged && layoutroot == root.get()) return;
        std::vector<AnimBoneRecord> next;
        std::vector<AnimBone*> nextplaced;
        std::vector<const Sequence*> nexttable;
        next.reserve(records.size());
        nextplaced.reserve(records.size());
        nexttable.reserve(sequencetable.size());
        std::vector<std::pair<AnimBone*, std::int32_t>> stack;

        // The pose moves with the bone: from these records, another skeleton twin's (which
        // then rebuilds its own) or the twin itself.
        auto current = [this](AnimBone* b) -> AnimBonePose {
            // Reads the old records, which stay in place until the swap at the end; the record
            // index in the bone still refers to them during the walk.
            if (b->holder == this) return records[std::size_t(b->record)].pose;
            if (AnimSkeleton* other = b->holder)
            {
                // Clearing the slot keeps the other twin from touching this bone in its next
                // rebuild or its destructor. Its records are not resized here, so the pose can
                // still be copied out below.
                other->placed[std::size_t(b->record)] = nullptr;
                other->layoutchanged = true;
                b->holder = nullptr;
                return other->records[std::size_t(b->record)].pose;
            }
            return b->own;
        };
        // Depth first with the kids in order, so that each subtree follows its bone; a bone
        // listed twice keeps its first record.
        auto place = [&](AnimBone* top, std::uint8_t flags) {
            stack.clear();
            stack.emplace_back(top, -1);
            while (!stack.empty())
            {
                const auto [b, up] = stack.back();
                stack.pop_back();
                // A bone can be on the stack more than once, when it is listed twice or sits under
                // two parents. The flag is tested again on popping, so it gets one record, and a
                // loop in the tree ends here as well.
                if (b->placing) continue;
                b->placing = true;
                const auto index = static_cast<std::int32_t>(next.size());
                // The reference stays valid through this iteration because next does not grow
                // again before the following bone is taken.
                AnimBoneRecord& r = next.emplace_back();
                r.parent = up;
                r.end = index + 1;
                r.flags = flags;
                if (b->ownset || !b->layerendtimes.empty()) r.flags |= AnimBoneRecord::Cold;
                const std::size_t count = b->sequences.size();
                constexpr std::size_t most = std::numeric_limits<std::uint16_t>::max();
                if (count > most) r.flags |= AnimBoneRecord::Many;
                r.firstsequence = static_cast<std::uint32_t>(nexttable.size());
                // The count is capped at what 16 bits hold: of 70000 sequences, 65535 go into the
                // table, and ApplyRange reads the others from the twin by way of the Many flag.
                r.sequencecount = static_cast<std::uint16_t>(std::min(count, most));
                for (std::size_t k = 0; k < r.sequencecount; ++k) nexttable.push_back(b->sequences[k].get());
                r.pose = current(b);
                nextplaced.push_back(b);
                // Pushed in reverse, so the first child is popped first and its whole subtree is
                // placed before the second child.
                for (auto it = b->children.rbegin(); it != b->children.rend(); ++it)
                    if (*it && !(*it)->placing) stack.emplace_back(it->get(), index);
            }
        };
        if (root) place(root.get(), 0);
        // Taken before the loose bones are appended, so records 0 up to this count are exactly the
        // root's tree.
        const auto reachedcount = static_cast<std::int32_t>(next.size());
        // Bones in the table that the root does not reach: packed, not composed.
        for (const auto& bone : bones)
            if (bone && !bone->placing) place(bone.get(), AnimBoneRecord::Loose);
        // Going backwards, each record has its final end before it is passed to the parent. For a
        // root 0 with children 1 and 3, where 2 is a child of 1, record 3 gives the root end 4,
        // record 2 gives record 1 end 3, and the root keeps 4.
        for (std::size_t i = next.size(); i-- > 0;)
            if (next[i].parent >= 0)
            {
                auto& up = next[std::size_t(next[i].parent)];
                up.end = std::max(up.end, next[i].end);
            }

        // The bones no longer reached keep their poses themselves.
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (AnimBone* b = placed[i]; b && !b->placing && b->holder == this)
            {
                // placing is still set on the bones of the new layout, which is how the dropped
                // ones are told apart. This must therefore run before the next loop clears the
                // flag, and before the swap, since it reads the old records.
                b->own = records[i].pose;
                b->holder = nullptr;
                b->record = -1;
            }
        for (std::size_t i = 0; i < nextplaced.size(); ++i)
        {
            AnimBone* b = nextplaced[i];
            b->holder = this;
            b->record = static_cast<std::int32_t>(i);
            b->placing = false;
        }
        records.swap(next);
        placed.swap(nextplaced);
        sequencetable.swap(nexttable);
        slotrecords.resize(bones.size());
        // Maps a table index to its record. Every non-null bone in the table was placed above,
        // from the root or as a loose one, so its record index is valid by now.
        for (std::size_t i = 0; i < bones.size(); ++i) slotrecords[i] = bones[i] ? bones[i]->record : -1;
        reached = reachedcount;
        layoutroot = root.get();
        layoutchanged = false;
    }

    void AnimSkeleton::Sample(AnimBonePose& pose, const Sequence* sequence, double t, float w, int mode, AnimationScratch& scratch)
    {
        // Written as a negated comparison so that a NaN weight is turned away along with zero and
        // negative ones.
        if (!sequence || !(w > 0.0f)) return;
        const auto& keys = sequence->keyframes;
        const int n = static_cast<int>(keys.size());
        if (n <= 0) return;
        int lo = 0, hi = 0;
        float f = 1.0f;
        // Bones of one skeleton often share key count, length and time, so the key pair found for
        // the previous bone is reused. Everything the calculation below depends on is compared; a
        // single key skips the calculation and uses key 0 for both ends.
        if (n == scratch.samplekeys && t == scratch.sampletime && sequence->length == scratch.samplelength &&
            mode == scratch.samplemode)
        {
            lo = scratch.samplelo;
            hi = scratch.samplehi;
            f = scratch.samplef;
        }
        else if (n > 1)
        {
            // The position in keys, with t in milliseconds. For 5 keys, a length of 2 and t = 750
            // it is 0.001 / 2 * 750 * 4 = 1.5, which blends keys 1 and 2 half and half.
            double v = 0.001 / double(sequence->length) * t * double(n - 1);
            // Repeating modes wrap over n - 1 intervals, not n keys: with 5 keys, position 6
            // becomes 2.
            if (mode != ANIMATION_ONCE) v = Mod(v, double(n - 1));
            // A length of zero makes the division infinite or NaN; the sample then starts from the
            // first key.
            if (!std::isfinite(v)) v = 0.0;
            const double fl = std::floor(v);
            f = float(v - fl);
            // Clamped before the conversion: a position far past the end stays an int.
            lo = static_cast<int>(std::clamp(fl, -1.0, double(n)));
            hi = static_cast<int>(std::clamp(std::ceil(v), -1.0, double(n)));
            if (hi > n - 1) hi = 0;
            if (mode == ANIMATION_ONCE)
            {
                // A one-shot animation holds its last key instead of wrapping. With 5 keys and
                // position 6, lo and hi both become 4, so the fraction no longer matters.
                lo = std::min(lo, n - 1);
                hi = std::min(lo + 1, n - 1);
            }
            // A negative time can give -1, which must not reach the key array.
            lo = std::max(lo, 0);
            hi = std::max(hi, 0);
            scratch.samplekeys = n;
            scratch.sampletime = t;
            scratch.samplelength = sequence->length;
            scratch.samplemode = mode;
            scratch.samplelo = lo;
            scratch.samplehi = hi;
            scratch.samplef = f;
        }
        const KeyFrame& a = keys[std::size_t(lo)];
        const KeyFrame& b = keys[std::size_t(hi)];
        scratch.a = a.rotation;
        scratch.b = b.rotation;
        const int flags = sequence->flags;
        if (w >= 1.0f)
        {
            // At full weight the pose is overwritten, so nothing of earlier layers remains in
            // these channels. A channel the sequence does not flag keeps its value.
            if (flags & Sequence::ChannelPosition) pose.position = a.position * (1.0f - f) + b.position * f;
            if (flags & Sequence::ChannelRotation) scratch.a.Slerp(scratch.b, f, pose.rotation);
            if (flags & Sequence::ChannelScale) pose.scale = (1.0f - f) * a.scale + f * b.scale;
        }
        else
        {
            // Below full weight the sample is mixed with what the pose already holds: weight 0.25
            // with a pose at 8 and a sample at 4 gives 8 * 0.75 + 4 * 0.25 = 7. The order in which
            // layers are applied therefore matters.
            if (flags & Sequence::ChannelPosition)
                pose.position = pose.position * (1.0f - w) + (a.position * (1.0f - f) + b.position * f) * w;
            if (flags & Sequence::ChannelRotation)
            {
                Quat sample;
                scratch.a.Slerp(scratch.b, f, sample);
                // Copied first, because pose.rotation is also where the result is written.
                const Quat now = pose.rotation;
                now.Slerp(sample, w, pose.rotation);
            }
            if (flags & Sequence::ChannelScale) pose.scale = ((1.0f - f) * a.scale + f * b.scale) * w + (1.0f - w) * pose.scale;
        }
    }

    void AnimSkeleton::ApplyRange(std::int32_t first, std::int32_t end, double t, float w, int s, int thread, int layer, int mode,
                                  bool checkfirst)
    {
        // The record and table pointers are taken once, so the layout must be current on entry and
        // must not be rebuilt during the loop. Both AnimBone::Apply and ApplyFromRoot call
        // UpdateLayout beforehand.
        AnimationScratch& scratch = ThreadScratch(thread);
        AnimBoneRecord* const rs = records.data();
        const Sequence* const* const table = sequencetable.data();
        for (std::int32_t i = first; i < end;)
        {
            AnimBoneRecord& r = rs[i];
            // The common case touches the records and the sequence table alone, without loading
            // the twin.
            if (!(r.flags & (AnimBoneRecord::Cold | AnimBoneRecord::Many)))
            {
                if (s >= 0 && s < r.sequencecount) Sample(r.pose, table[r.firstsequence + std::uint32_t(s)], t, w, mode, scratch);
                ++i;
                continue;
            }
            // A bone with its own set or layer end times, read from its twin.
            const AnimBone* b = placed[std::size_t(i)];
            float own = w;
            if (b && (r.flags & AnimBoneRecord::Cold))
            {
                // On this layer the bone and its subtree are driven by the bone's own set.
                if ((checkfirst || i != first) && b->ownset && b->ownset->layers.count(layer))
                {
                    // Skips the whole subtree in one step, since its records are contiguous.
                    // checkfirst false exempts just the first bone of the range, which lets a
                    // bone's own set drive that bone.
                    i = r.end;
                    continue;
                }
                // Fade back in for 250 ms after a bone-level layer of this bone ended. Only a
                // recorded end fades: a bone whose layer never ended is not faded in the first
                // 250 ms of the world's clock.
                if (auto it = b->layerendtimes.find(layer); it != b->layerendtimes.end())
                {
                    const std::uint64_t e = it->second, now = scratch.passtime;
                    if (e <= now && now - e < 250) own *= std::min(std::max(float(now - e) * 0.004f, 0.0f), 1.0f);
                }
            }
            const Sequence* sequence = nullptr;
            if (s >= 0 && s < r.sequencecount)
                sequence = table[r.firstsequence + std::uint32_t(s)];
            else if (b && (r.flags & AnimBoneRecord::Many) && s >= 0 && std::size_t(s) < b->sequences.size())
                sequence = b->sequences[std::size_t(s)].get();
            // A missing sequence is passed as null, which Sample ignores; the fade must still
            // reach the children below.
            Sample(r.pose, sequence, t, own, mode, scratch);
            // The subtree (as far as the range goes) takes the faded weight.
            if (const std::int32_t last = std::min(r.end, end); own != w && last > i + 1)
            {
                // The recursion makes fades multiply down the tree: a bone at 0.4 with a child
                // fading at 0.5 samples that child at 0.2 of the weight. The loop then continues
                // after the subtree, so no bone is blended twice.
                ApplyRange(i + 1, last, t, own, s, thread, layer, mode, true);
                i = last;
            }
            else
                ++i;
        }
    }

    void AnimSkeleton::ApplyFromRoot(double t, float w, int s, int thread, int layer, int mode)
    {
        UpdateLayout();
        // Loose bones lie past reached and are left out; without a root, reached is 0 and nothing
        // is sampled.
        if (reached > 0) ApplyRange(0, reached, t, w, s, thread, layer, mode, true);
    }

    void AnimSkeleton::UpdateBones(int thread)
    {
        UpdateLayout();
        // Parents first: each matrix is composed from the parent's record already done.
        AnimBoneRecord* const rs = records.data();
        if (reached > 0)
        {
            // Record 0 is the root whenever anything is reached. Its parent, if it has one, is
            // outside this range, so that matrix is taken as it stands.
            AnimBonePose& top = rs[0].pose;
            top.matrix.MakeTransform(top.position, top.rotation, Vec3(top.scale, top.scale, top.scale));
            if (auto p = root->parent.lock()) top.matrix = p->Pose().matrix * top.matrix;
        }
        for (std::int32_t i = 1; i < reached; ++i)
        {
            AnimBonePose& pose = rs[i].pose;
            pose.matrix.MakeTransform(pose.position, pose.rotation, Vec3(pose.scale, pose.scale, pose.scale));
            // Within the reached range only record 0 lacks a parent, so the index is valid here,
            // and it is smaller than i, so the parent's matrix is already done.
            pose.matrix = rs[rs[i].parent].pose.matrix * pose.matrix;
        }

        // Packing follows the bone table, not the record order, so each bone's values land at its
        // table index. Bones from MaxBones on are not packed.
        const std::size_t n = std::min<std::size_t>(bones.size(), MaxBones);
        packedbones.resize(n * PackedBoneValues);
        AnimationScratch& scratch = ThreadScratch(thread);
        std::uint16_t* out = packedbones.data();
        for (std::size_t i = 0; i < n; ++i, out += PackedBoneValues)
        {
            const std::int32_t at = slotrecords[i];
            if (at < 0)
            {
                // An empty slot still gets a record, which keeps the later bones at their own
                // offsets.
                PackIdentityRecord(out);
                continue;
            }
            const AnimBonePose& pose = rs[at].pose;
            // The inverse bind matrix acts first, taking a vertex from the bind pose into the
            // bone's space, and then the pose matrix places it in the model.
            scratch.matrix = pose.matrix * pose.inversebindmatrix;
            PackBoneRecord(scratch.matrix, MeanAxisScale(scratch.matrix), out);
        }
    }

    std::shared_ptr<AnimBone> AnimSkeleton::MakeBone(std::shared_ptr<AnimBone> parent, const std::shared_ptr<AnimSkeleton>& skeleton)
    {
        if (!skeleton) return std::make_shared<AnimBone>(std::move(parent), nullptr);
        // allocate_shared puts the twin and its reference counts in one piece of the pool. The
        // control block also keeps a copy of the allocator, and with it a reference to the pool,
        // so the memory outlasts the skeleton twin if a bone does.
        return std::allocate_shared<AnimBone>(AnimBonePoolAllocator<AnimBone>(skeleton->bonepool), std::move(parent), skeleton);
    }

    void AnimSkeleton::PrefetchRecords() const
    {
        __builtin_prefetch(skeletonset.get());
        __builtin_prefetch(sequencetable.data());
        __builtin_prefetch(slotrecords.data());
        const char* at = reinterpret_cast<const char*>(records.data());
        // At most 512 bytes, or eight lines, are requested, as a start on the records; the second
        // argument below asks for them with a write in mind. A prefetch of a null pointer does not
        // fault, so the pointers above need no test.
        const std::size_t bytes = std::min<std::size_t>(records.size() * sizeof(AnimBoneRecord), 512);
        for (std::size_t line = 0; line < bytes; line += 64) __builtin_prefetch(at + line, 1);
    }

    void AnimSkeleton::PrefetchMainTable(const Skeleton& skeleton)
    {
        const char* table = reinterpret_cast<const char*>(skeleton.bones.data());
        const std::size_t bytes = skeleton.bones.size() * sizeof(skeleton.bones[0]);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(table + at);
    }

    void AnimSkeleton::PrefetchMainBones(const Skeleton& skeleton, std::size_t first, std::size_t count)
    {
        // Clamped to the table, so callers may ask for bones past the end; CopyToSkeleton does so
        // for its last few.
        const std::size_t end = std::min(skeleton.bones.size(), first + count);
        for (std::size_t i = first; i < end; ++i)
            if (const Bone* b = skeleton.bones[i].get())
            {
                // From the object's start (UpdateAttachments is a virtual call) to the scale.
                const char* at = reinterpret_cast<const char*>(b);
                const char* last = reinterpret_cast<const char*>(&b->scale);
                for (; at < last; at += 64) __builtin_prefetch(at, 1);
                __builtin_prefetch(last, 1);
            }
    }

    void AnimSkeleton::PrefetchSlot(const Skeleton& skeleton, const std::uint8_t* slots, std::uint64_t size)
    {
        if (!slots || skeleton.id < 0) return;
        const std::uint64_t at = std::uint64_t(skeleton.id) * Skeleton::SlotBytes;
        const std::uint64_t bytes = std::min<std::uint64_t>(skeleton.packedbones.size() * sizeof(std::uint16_t), Skeleton::SlotBytes);
        // The same bounds are needed even for a hint, since the address is computed from them: a
        // slot that does not fit whole in the buffer is left alone.
        if (bytes == 0 || at + Skeleton::SlotBytes > size) return;
        for (std::uint64_t line = 0; line < bytes; line += 64) __builtin_prefetch(slots + at + line, 1);
        // The steps can miss the last line when the slot does not start on a line boundary. With a
        // start 32 bytes into a line and 100 bytes, they touch offsets 32 and 96, while the last
        // byte lies at 131, in a third line.
        __builtin_prefetch(slots + at + bytes - 1, 1);
    }

    int AnimSkeleton::CopyToSkeleton(Skeleton& skeleton, std::uint8_t* slots, std::uint64_t size, bool& wroteslot, bool& moved,
                                     bool& attached)
    {
        // The results are cleared first, so the caller need not set them. skeleton.animationtwin
        // must not be null, as it is dereferenced without a test.
        wroteslot = false;
        moved = false;
        attached = false;
        const auto& table = skeleton.bones;
        const std::size_t count = table.size();
        const AnimSkeleton& twin = *skeleton.animationtwin;
        // With the layout current, a bone whose twin sits at its id in the twin's table finds its
        // record there, without reading the twin.
        const bool current = !twin.layoutchanged && twin.layoutroot == twin.root.get();
        // With a stale layout this is 0, and every pose is found through Pose(), which still works
        // because the old records remain until the rebuild.
        const std::size_t known = current ? twin.bones.size() : 0;
        int copied = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            // A few bones ahead: a whole skeleton's bones at once would fill the queue of loads.
            PrefetchMainBones(skeleton, i + MainBonesAhead, 1);
            Bone* bone = table[i].get();
            if (!bone) continue;
            if (!bone->attachments.empty()) attached = true;
            if (!bone->twin) continue;
            // Counts the bones that have a twin, whether or not their pose changed.
            ++copied;
            const AnimBone* t = bone->twin.get();
            const AnimBonePose& pose = i < known && twin.bones[i].get() == t && twin.slotrecords[i] >= 0
                                           ? twin.records[std::size_t(twin.slotrecords[i])].pose
                                           : t->Pose();
            // The matrix decides for the whole pose: when it is equal, position, rotation and
            // scale are not written either, and the bone does not count as moved.
            if (pose.matrix != bone->matrix)
            {
                bone->position = pose.position;
                bone->rotation = pose.rotation;
                bone->scale = pose.scale;
                bone->matrix = pose.matrix;
                moved = true;
            }
            // Runs for an unmoved bone too, outside the comparison above.
            bone->UpdateAttachments();
        }
        // The skeleton gets its own copy of the packed values, even when it has no slot yet (a
        // negative id) and nothing is written to the buffer.
        skeleton.packedbones = twin.packedbones;
        if (skeleton.id >= 0 && !skeleton.packedbones.empty())
        {
            // Unchanged records leave the slot as it is: nothing to hand over for it.
            wroteslot = SkeletonRegistry::WriteSlot(slots, size, skeleton.id, skeleton.packedbones.data(),
                                                    static_cast<int>(skeleton.packedbones.size() / PackedBoneValues));
        }
        return copied;
    }
}
