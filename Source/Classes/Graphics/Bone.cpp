/*
 * Keeps a tree of bones in which each bone has a local position, rotation and uniform scale, and a
 * matrix in the model's space. A setter changes one of the two forms and derives the other, after
 * which the bones below are recomputed and skin records are written to the skeleton's shared
 * packedbones array. Each bone also has a twin on the animation side that playback works on.
 * Changes to a twin go through the skeleton's command queue where a running pass could be reading
 * it. Sequences are shared between a bone and its twin, so edits to their keys are limited to
 * single-threaded mode.
 */
#include "Graphics/Bone.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <thread>

#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationWorld.h"
#include "Animation/BonePacking.h"
#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Graphics/SkeletonRegistry.h"
#include "Math/MathFunctions.h"
#include "Math/TransformFunctions.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Sequences are edited in place only while no animation worker can read them.
        void RequireSingleThreaded()
        {
            // Without an engine the check passes. Methods that edit sequences call this before
            // they touch any list, and again in each bone they recurse into.
            auto* engine = Core::GameEngine::Get();
            if (engine && engine->multithreaded) RuntimeError("This command can only be used in single-threaded mode");
        }

        // Length of the x, y, z part of an axis row.
        float RowLength(const Vec4& row) { return row.xyz().Length(); }

        // Copies of keys first to end − 1 (clamped to the keys there are).
        std::vector<KeyFrame> KeyRange(const std::vector<KeyFrame>& keys, int first, int end)
        {
            // The range is half open and clamped at both ends. Of 10 keys, 5 to 20 gives keys 5 to
            // 9, and -3 to 2 gives keys 0 and 1; an empty or reversed range such as 7 to 7 gives
            // no keys.
            const int n = static_cast<int>(keys.size());
            first = std::clamp(first, 0, n);
            end = std::clamp(end, 0, n);
            if (first >= end) return {};
            return std::vector<KeyFrame>(keys.begin() + first, keys.begin() + end);
        }

        // 60 keys per second.
        constexpr float KeyTime = 0.016666668f;

        // Axis row x times s.x, y times s.y, z times s.z (all four components).
        void ScaleAxisRows(Mat4& m, const Vec3& s)
        {
            // The translation row m.t is left alone, so a caller can restore a matrix's scale
            // without moving it.
            m.i = m.i * s.x;
            m.j = m.j * s.y;
            m.k = m.k * s.z;
        }
    }

    // The links to parent and skeleton are weak: a bone keeps neither of them alive, and each use
    // has to lock and test them. The constructor joins the twins only; adding the bone to its
    // parent's kids and giving it an id is the caller's part, as Copy shows.
    Bone::Bone(std::shared_ptr<Bone> parent_, std::shared_ptr<Skeleton> skeleton_) : skeleton(skeleton_), parent(parent_)
    {
        twin = Animation::AnimSkeleton::MakeBone(parent_ ? parent_->twin : nullptr, skeleton_ ? skeleton_->animationtwin : nullptr);
        if (parent_ && parent_->twin)
        {
            twin->parent = parent_->twin;
            // The parent's twin may be in a running pass: its child list changes between passes.
            auto link = [p = parent_->twin, t = twin] { p->AddChild(t); };
            // The lambda holds both twins by shared pointer, so they stay alive until the edit
            // runs. Without a skeleton there is nothing to queue on and the link is made at once.
            if (skeleton_)
                skeleton_->EditTwins(std::move(link));
            else
                link();
        }
        // Starts as the inverse of the bone's own matrix, so that matrix * inversebindmatrix in
        // UpdateSkin is the identity until the bone moves or a bind pose is set.
        inversebindmatrix = matrix.Inverse();
    }

    Bone::~Bone() { id = -1; }

    // Copies this bone and everything below it, parents first, because each child's constructor
    // needs the new parent's twin. Pass a null newparent for the top bone. The caller gets the
    // only link to the copied top bone when it has no id or there is no new skeleton.
    std::shared_ptr<Bone> Bone::Copy(std::shared_ptr<Skeleton> newskeleton, std::shared_ptr<Bone> newparent)
    {
        auto b = std::make_shared<Bone>(newparent, newskeleton);
        if (id >= 0 && newskeleton)
        {
            // The id is the index in bones. With 3 entries and id 5 the list grows to 6, and slots
            // 3 and 4 stay null until bones with those ids arrive, so users of the list have to
            // expect null.
            if (static_cast<int>(newskeleton->bones.size()) <= id) newskeleton->bones.resize(id + 1);
            newskeleton->bones[id] = b;
        }
        b->name = name;
        b->id = id;
        b->position = position;
        b->rotation = rotation;
        b->scale = scale;
        b->euler = euler;
        b->matrix = matrix;
        b->inversebindmatrix = inversebindmatrix;
        b->restposition = restposition;
        b->restrotation = restrotation;
        b->restscale = restscale;
        b->bindmatrix = bindmatrix;
        // This copies the pointers, not the keys: both bones refer to the same Sequence objects,
        // and an edit made in place, as in CropSequence, shows in both.
        b->sequences = sequences;
        // The twin has a pose of its own, which the constructor did not fill from this bone;
        // without these lines animation would start from a different pose than the one copied.
        Animation::AnimBonePose& t = b->twin->Pose();
        t.position = position;
        t.rotation = rotation;
        t.scale = scale;
        t.matrix = matrix;
        t.inversebindmatrix = inversebindmatrix;
        b->twin->id = id;
        if (twin) b->twin->SetSequences(twin->Sequences());
        // The twin is registered under its id last, when its pose, id and sequences are in place.
        if (id >= 0 && newskeleton && newskeleton->animationtwin) newskeleton->animationtwin->SetBone(id, b->twin);
        for (auto& kid : kids)
            if (kid) b->kids.push_back(kid->Copy(newskeleton, b));
        return b;
    }

    namespace
    {
        // One placer serves all bones. Both values are atomic because bones may be updated on
        // other threads than the one that sets them; the default thread id matches no running
        // thread.
        std::atomic<Bone::AttachmentPlacer> placer{nullptr};
        std::atomic<std::thread::id> placerthread{};
    }

    void Bone::SetAttachmentPlacer(AttachmentPlacer p)
    {
        // The thread is stored before the placer. A reader that loads the new placer first, as
        // UpdateAttachments does, is then sure to see the thread that belongs to it.
        placerthread.store(std::this_thread::get_id());
        placer.store(p);
    }

    // True only on the thread that last called SetAttachmentPlacer, and only while the placer is
    // not null; setting a null placer turns placing off.
    bool Bone::PlacesHere() { return placer.load() && std::this_thread::get_id() == placerthread.load(); }

    void Bone::UpdateAttachments()
    {
        if (attachments.empty()) return;
        // Loaded once into a local, so that the pointer tested is the pointer called even if the
        // placer is replaced meanwhile.
        const AttachmentPlacer place = placer.load();
        if (!place || std::this_thread::get_id() != placerthread.load()) return;
        // A placed entity's scripts may attach or detach: walk a copy, then drop the dead.
        const auto records = attachments;
        // The placer returns false for a record that is to be dropped. Records attached during the
        // walk are not in the copy and wait for the next update.
        for (const auto& r : records)
            if (!place(r, matrix))
                std::erase_if(attachments, [&r](const BoneAttachment& a) {
                    // Two weak pointers of which neither is ordered before the other share one
                    // owner. This still tells records apart once their objects are gone, when
                    // lock() would give null for all of them.
                    return !a.entity.owner_before(r.entity) && !r.entity.owner_before(a.entity) &&
                           !a.model.owner_before(r.model) && !r.model.owner_before(a.model);
                });
    }

    void Bone::NotifyUsers()
    {
        // The models of the skeleton's users are told once models exist; drop the dead ones.
        if (auto s = skeleton.lock())
            std::erase_if(s->users, [](const std::weak_ptr<Object>& w) { return w.expired(); });
    }

    // This bone's matrix must be final before the call, because each kid's matrix is built on it.
    // UpdateMatrix writes no skin records, so the walk goes down the tree to write one for each
    // descendant. The bone's own record is left to the caller; Refresh adds it.
    void Bone::UpdateChildren()
    {
        for (auto& kid : kids)
        {
            if (!kid) continue;
            kid->UpdateMatrix(true);
            kid->UpdateSkin();
            kid->UpdateChildren();
        }
    }

    void Bone::Refresh()
    {
        UpdateChildren();
        UpdateSkin();
    }

    // The sequence is appended, so its index is the old count: after three sequences (0 to 2) it
    // becomes 3. Animation numbers are these indexes, and both sides append in the same order to
    // keep them equal.
    void Bone::AddSequence(std::shared_ptr<Sequence> sequence)
    {
        if (!sequence) return;
        sequences.push_back(sequence);
        auto s = skeleton.lock();
        if (!s) return;
        // A loader's skeleton has no world and no worker touches its twins.
        if (!s->QueueAnimationCommand([t = twin, sequence] { t->AddSequence(sequence); })) twin->AddSequence(sequence);
    }

    bool Bone::Update(std::shared_ptr<Object>) { return false; }

    void Bone::StopAnimation(int layer)
    {
        // The command holds the twin, not the bone, so the bone may be destroyed before it runs.
        if (auto s = skeleton.lock()) s->QueueAnimationCommand([t = twin, layer] { t->StopAnimation(layer); });
    }

    void Bone::StopAnimation()
    {
        if (auto s = skeleton.lock()) s->QueueAnimationCommand([t = twin] { t->StopAnimation(); });
    }

    // Attachments are placed first and for every bone, even one without an id, which has no skin
    // record. The bone's matrix must be up to date when this is called.
    void Bone::UpdateSkin()
    {
        UpdateAttachments();
        if (id < 0) return;
        auto s = skeleton.lock();
        // A slot holds 256 records: a bone beyond them writes none.
        if (!s || id >= Skeleton::MaxBones) return;
        // The array is one run of fixed-size records indexed by id. If it holds 3 records and bone
        // 5 is written, it grows to 6; records 3, 4 and 5 are first filled with the identity, so
        // that bones not written yet leave their vertices unmoved instead of collapsing them with
        // zeros.
        const std::size_t needed = std::size_t(id) * Animation::PackedBoneValues + Animation::PackedBoneValues;
        if (s->packedbones.size() < needed)
        {
            std::size_t at = s->packedbones.size() / Animation::PackedBoneValues * Animation::PackedBoneValues;
            s->packedbones.resize(needed);
            for (; at + Animation::PackedBoneValues <= needed; at += Animation::PackedBoneValues)
                Animation::PackIdentityRecord(&s->packedbones[at]);
        }
        // The right-hand matrix applies first: a vertex goes from its bind position into the
        // bone's space, then out to where the bone is now. In the bind pose the two cancel out.
        const Mat4 skin = matrix * inversebindmatrix;
        Animation::PackBoneRecord(skin, Animation::MeanAxisScale(skin), &s->packedbones[std::size_t(id) * Animation::PackedBoneValues]);
        SkeletonRegistry::Get().MarkChanged(s);
    }

    // Appends the cut as a new sequence and leaves the source as it was. The same index is used
    // for the whole subtree, and a bone that lacks it gets nothing, though its kids are still
    // visited.
    void Bone::ExtractSequence(int sequence, int first, int end)
    {
        RequireSingleThreaded();
        if (sequence >= 0 && sequence < static_cast<int>(sequences.size()) && sequences[sequence])
        {
            const Sequence& source = *sequences[sequence];
            auto made = std::make_shared<Sequence>();
            made->speed = source.speed;
            made->keyframes = KeyRange(source.keyframes, first, end);
            // The length follows from the key count: keys 10 to 39 make 30 keys and 0.5 seconds.
            made->length = float(made->keyframes.size()) * KeyTime;
            sequences.push_back(made);
            if (twin) twin->AddSequence(made);
        }
        for (auto& kid : kids)
            if (kid) kid->ExtractSequence(sequence, first, end);
    }

    // Edits the Sequence object itself, so everything that shares it sees the change, the twin
    // included; that is why the twin needs no call here. Cropping to 30, 90 leaves 60 keys and a
    // length of 1 second.
    void Bone::CropSequence(int sequence, int first, int end)
    {
        RequireSingleThreaded();
        if (sequence >= 0 && sequence < static_cast<int>(sequences.size()) && sequences[sequence])
        {
            Sequence& s = *sequences[sequence];
            const std::vector<KeyFrame> old = s.keyframes;
            s.keyframes = KeyRange(old, first, end);
            s.length = float(s.keyframes.size()) * KeyTime;
        }
        for (auto& kid : kids)
            if (kid) kid->CropSequence(sequence, first, end);
    }

    // Changes only this side's lists, down the subtree. Later sequences move down by one: after
    // removing 1, the old 2 is 1, so indexes kept elsewhere become stale.
    void Bone::RemoveSequenceHere(int sequence)
    {
        if (sequence >= 0 && sequence < static_cast<int>(sequences.size())) sequences.erase(sequences.begin() + sequence);
        for (auto& kid : kids)
            if (kid) kid->RemoveSequenceHere(sequence);
    }

    void Bone::RemoveSequence(int sequence)
    {
        // The recursion is in a helper of its own so that a single command for the top twin
        // follows, not one from each bone below.
        RemoveSequenceHere(sequence);
        // The twins drop the same index, so animation numbers agree on both sides.
        auto s = skeleton.lock();
        if (!s || !twin) return;
        if (!s->QueueAnimationCommand([t = twin, sequence] { t->RemoveSequence(sequence); })) twin->RemoveSequence(sequence);
    }

    void Bone::CopySequences(std::shared_ptr<Skeleton> source, std::shared_ptr<Bone> sourcebone)
    {
        RequireSingleThreaded();
        if (!sourcebone) return;
        // A copy, because sourcebone may be this very bone, and appending to a list while walking
        // it would invalidate the iterators.
        const auto added = sourcebone->sequences;
        for (auto& s : added)
        {
            sequences.push_back(s);
            if (twin) twin->AddSequence(s);
        }
        const auto sourcekids = sourcebone->kids;
        // A kid is paired with the first source kid of the same non-empty name, otherwise with the
        // one at the same index. Kid 2 without a match takes source kid 2, and is skipped when the
        // source has only two kids.
        for (std::size_t i = 0; i < kids.size(); ++i)
        {
            const auto& kid = kids[i];
            if (!kid) continue;
            std::shared_ptr<Bone> partner;
            if (!kid->name.empty())
                for (auto& candidate : sourcekids)
                    if (candidate && candidate->name == kid->name)
                    {
                        partner = candidate;
                        break;
                    }
            if (!partner && i < sourcekids.size()) partner = sourcekids[i];
            if (!partner) continue;
            kid->CopySequences(source, partner);
        }
    }

    std::shared_ptr<Bone> Bone::GetParent() { return parent.lock(); }

    // The reverse of UpdateMatrix: derives the local values from matrix. With an unrotated parent
    // at (0, 2, 0) and this matrix at (0, 3, 0), the local position becomes (0, 1, 0). The
    // parent's matrix must be current.
    void Bone::UpdateLocalTransform()
    {
        position = matrix.t.xyz();
        rotation = matrix.GetQuaternion();
        if (auto p = parent.lock())
        {
            position = TransformPoint(position, Mat4(), p->matrix);
            rotation = TransformRotation(rotation, Mat4(), p->matrix);
            scale = 1.0f;
        }
        euler = rotation.ToEuler();
        NotifyUsers();
    }

    // A global matrix is stored as given and the local values are derived from it; a local one is
    // split into its parts and the matrix is rebuilt from them.
    void Bone::SetMatrix(const Mat4& m, bool global)
    {
        if (global)
        {
            matrix = m;
            UpdateLocalTransform();
        }
        else
        {
            position = m.t.xyz();
            rotation = m.GetQuaternion();
            euler = rotation.ToEuler();
            // A bone has a single scale, so the mean of the three axis lengths is taken: lengths
            // 1, 2 and 3 give 2, and the difference between the axes is lost.
            scale = (RowLength(m.j) + RowLength(m.i) + RowLength(m.k)) * 0.33333334f;
            UpdateMatrix(true);
        }
        UpdateChildren();
    }

    void Bone::SetPosition(float x, float y, float z, bool global)
    {
        if (global)
        {
            matrix.t.x = x;
            matrix.t.y = y;
            matrix.t.z = z;
            UpdateLocalTransform();
        }
        else
        {
            position = Vec3(x, y, z);
            UpdateMatrix(true);
        }
        Refresh();
    }

    void Bone::SetRotation(const Quat& q, bool global)
    {
        if (global)
        {
            // The scale is read before the rotation is replaced, so that it can be put back on the
            // new axes.
            const Vec3 s = matrix.GetScale();
            matrix.SetRotation(q);
            ScaleAxisRows(matrix, s);
            UpdateLocalTransform();
        }
        else
        {
            rotation = q;
            euler = rotation.ToEuler();
            UpdateMatrix(true);
        }
        Refresh();
    }

    void Bone::SetRotation(float pitch, float yaw, float roll, bool global)
    {
        if (global)
        {
            const Vec3 s = matrix.GetScale();
            matrix.MakeRotation(pitch, yaw, roll);
            ScaleAxisRows(matrix, s);
            UpdateLocalTransform();
        }
        else
        {
            // The angles are kept as given instead of being converted back from the quaternion,
            // which can describe one rotation by other angles. GetRotation therefore returns what
            // was set.
            euler = Vec3(pitch, yaw, roll);
            rotation = Quat(euler);
            UpdateMatrix(true);
        }
        Refresh();
    }

    Vec3 Bone::GetPosition(bool global) { return global ? matrix.t.xyz() : position; }

    Vec3 Bone::GetRotation(bool global) { return global ? matrix.GetRotation() : euler; }

    Quat Bone::GetQuaternion(bool global) { return global ? matrix.GetQuaternion() : rotation; }

    void Bone::SetScale(float s)
    {
        scale = s;
        UpdateMatrix(true);
        Refresh();
    }

    void Bone::Turn(float pitch, float yaw, float roll, bool global)
    {
        if (pitch == 0.0f && yaw == 0.0f && roll == 0.0f) return;
        const Quat turn(Vec3(pitch, yaw, roll));
        if (global)
        {
            Mat4 r;
            r.MakeRotation(turn);
            // The turn is about the model's axes: the bone's axes first, then the turn.
            const Mat4 m = r * matrix.Normalize();
            rotation = m.GetQuaternion();
        }
        else
            rotation = (turn * matrix.GetQuaternion()).Normalize();
        // Both branches leave the rotation in the model's space, so it still has to be brought
        // into the parent's. A bone without a parent needs no step, as the two spaces are the
        // same.
        if (auto p = parent.lock()) rotation = TransformRotation(rotation, Mat4(), p->matrix);
        euler = rotation.ToEuler();
        UpdateMatrix(true);
        Refresh();
    }

    float Bone::GetScale() { return scale; }

    // Poses this bone directly, without the twin or the world. A bone with no keys for the
    // sequence, or a blend of 0 or less, keeps its pose, but the recursion still goes on below it.
    void Bone::SetAnimationFrame(double& frame, float blend, int sequence, bool recursive)
    {
        if (sequence >= 0 && sequence < static_cast<int>(sequences.size()) && sequences[sequence] &&
            !sequences[sequence]->keyframes.empty() && blend > 0.0f)
        {
            const Sequence& s = *sequences[sequence];
            const int n = static_cast<int>(s.keyframes.size());
            // With 30 keys, frame 31.25 wraps to 1.25: a is 1, b is 2 and w is 0.25, so the result
            // is three quarters of key 1 and one quarter of key 2. Infinite and NaN frames count
            // as 0.
            float f = std::isfinite(frame) ? float(Mod(frame, double(n))) : 0.0f;
            // The conversion to float can round a value just under n up to n itself, which would
            // index past the last key; such a value starts over at 0.
            if (!(f >= 0.0f && f < float(n))) f = 0.0f;
            const int a = std::min(static_cast<int>(std::floor(f)), n - 1);
            const int b = static_cast<int>(std::ceil(f));
            const float w = f - float(a);
            const KeyFrame& ka = s.keyframes[a];
            // The last key runs into the first: frame 29.5 of 30 keys mixes keys 29 and 0 half and
            // half.
            const KeyFrame& kb = b <= n - 1 ? s.keyframes[b] : s.keyframes[0];
            const Vec3 p = ka.position * (1.0f - w) + kb.position * w;
            Quat q;
            ka.rotation.Slerp(kb.rotation, w, q);
            if (blend >= 1.0f)
            {
                if (s.flags & Sequence::ChannelPosition) position = p;
                if (s.flags & Sequence::ChannelRotation) rotation = q;
            }
            else
            {
                // A partial blend starts from the current pose: 0.25 keeps three quarters of it.
                // Repeated calls therefore keep moving the bone towards the key.
                if (s.flags & Sequence::ChannelPosition) position = position * (1.0f - blend) + p * blend;
                if (s.flags & Sequence::ChannelRotation)
                {
                    // The copy is needed because rotation is also where Slerp writes its result.
                    const Quat current = rotation;
                    current.Slerp(q, blend, rotation);
                }
            }
            UpdateMatrix(true);
        }
        if (recursive)
            for (auto& kid : kids)
                if (kid) kid->SetAnimationFrame(frame, blend, sequence, true);
        UpdateSkin();
    }

    // Builds the matrix from the local values, with the parent's matrix applied after them. The
    // parent must be up to date; with recursive false the kids keep their old matrices.
    void Bone::UpdateMatrix(bool recursive)
    {
        matrix.MakeTransform(position, rotation, Vec3(scale, scale, scale));
        if (auto p = parent.lock()) matrix = p->matrix * matrix;
        if (recursive)
            for (auto& kid : kids)
                if (kid) kid->UpdateMatrix(true);
        NotifyUsers();
    }

    Mat4 Bone::GetMatrix(bool global) { return global ? matrix : Mat4(position, rotation, Vec3(scale, scale, scale)); }

    // The result tells only whether the name was found. The overload by index can still return
    // without starting anything, for example when the skeleton has no world.
    bool Bone::Animate(const WString& animation, float speed, int blend, int mode, int frame, int layer)
    {
        auto s = skeleton.lock();
        if (!s) return false;
        const int i = s->FindAnimation(animation);
        if (i == -1) return false;
        Animate(i, speed, blend, mode, frame, layer);
        return true;
    }

    void Bone::Animate(int sequence, float speed, int blend, int mode, int frame, int layer)
    {
        auto s = skeleton.lock();
        if (!s || !s->root || !s->animationtwin) return;
        auto world = s->GetWorld();
        if (!world) return;
        // The root's sequence decides whether the index is valid, and gives the speed and length
        // for the whole skeleton, even when the animation is started on another bone.
        const auto& list = s->root->sequences;
        if (sequence < 0 || sequence >= static_cast<int>(list.size()) || !list[sequence]) return;
        const Sequence& rs = *list[sequence];
        const int n = static_cast<int>(rs.keyframes.size());
        // A sequence without keys starts at 0.
        int start = 0;
        if (n > 0)
        {
            // Turns the start frame into milliseconds: frame 30 of 60 keys lasting 1 second gives
            // 500.
            const float ms = float(frame) / float(n) * rs.length * 1000.0f;
            // 2147483520 is the largest float below 2^31. The highest int would round up to 2^31
            // as a float, and converting that back would overflow.
            start = std::isfinite(ms) ? static_cast<int>(std::clamp(ms, float(INT_MIN), 2147483520.0f)) : 0;
        }
        const float effective = rs.speed * speed;
        std::shared_ptr<Animation::AnimBone> bonetwin = this == s->root.get() ? nullptr : twin;
        // The time is read now, not when the command runs, so a delay in the queue does not shift
        // the start. The shared pointers keep the twins alive until then.
        world->AddCommand([t = s->animationtwin, time = world->GetTime(), sequence, effective, blend, mode, start, bonetwin,
                           layer] { t->Animate(time, sequence, effective, blend, mode, start, bonetwin, layer); });
    }

    void Bone::AlignToVector(float x, float y, float z, int axis, float rate, float roll)
    {
        if (x == 0.0f && y == 0.0f && z == 0.0f) return;
        const Vec3 v(x, y, z);
        // Components so small that their squares vanish can give a length of 0, and NaN fails the
        // test as well; neither can be normalised.
        if (!(v.Length() > 0.0f)) return;
        const Vec3 d = v.Normalize();
        Mat4 m = matrix;
        const Quat q0 = m.GetQuaternion();
        const Vec4 t = m.t;
        const Vec3 s(RowLength(m.i), RowLength(m.j), RowLength(m.k));
        // A helper direction that is never parallel to d, or the cross products below would be
        // zero. A mostly vertical d uses x, any other uses y.
        const Vec3 h = std::fabs(d.Dot(Vec3(0.0f, 1.0f, 0.0f))) >= 0.5f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
        Vec3 rx = m.i.xyz(), ry = m.j.xyz(), rz = m.k.xyz();
        // The chosen axis takes the direction and the other two are built at right angles to it.
        // For axis 2 and d = (0, 0, 1) the helper is y, rx becomes (1, 0, 0) and ry (0, 1, 0), so
        // a bone already aligned stays unturned.
        if (axis == 2)
        {
            rz = d;
            rx = (-(rz.Normalize().Cross(h))).Normalize();
            ry = rz.Cross(rx).Normalize();
        }
        else if (axis == 1)
        {
            ry = d;
            Vec3 c = -(ry.Normalize().Cross(h));
            if (c.z < 0.0f) c = -c;
            rz = c.Normalize();
            rx = ry.Normalize().Cross(rz).Normalize();
        }
        else if (axis == 0)
        {
            rx = d;
            Vec3 c = -(rx.Normalize().Cross(h));
            // Of the two possible directions the one with z not negative is taken. For axis 0 and
            // d = (1, 0, 0) the cross product gives (0, 0, -1), which is flipped to (0, 0, 1).
            if (c.z < 0.0f) c = -c;
            rz = c.Normalize();
            ry = (-(rx.Normalize().Cross(rz))).Normalize();
        }
        m.i = Vec4(rx, 0.0f);
        m.j = Vec4(ry, 0.0f);
        m.k = Vec4(rz, 0.0f);
        if (roll != 0.0f && axis >= 0 && axis <= 2)
        {
            Mat4 r;
            if (axis == 0)
                r.MakeRotationX(roll);
            else if (axis == 1)
                r.MakeRotationY(roll);
            else
                r.MakeRotationZ(roll);
            // The roll about the aligned axis first, then the alignment.
            m = m * r;
        }
        // A rate below 1 goes only part of the way from the old rotation: 0.5 turns the bone half
        // way, so calling this each frame closes in on the target gradually.
        if (rate != 1.0f)
        {
            const Quat q1 = m.GetQuaternion();
            m.MakeRotation(q0.Slerp(q1, rate));
        }
        // The steps above leave a pure rotation, so the position and axis lengths saved at the
        // start are put back before the matrix is stored.
        m.t = t;
        ScaleAxisRows(m, s);
        SetMatrix(m, true);
    }

    // Adds the bone's values to the table of the base class. The lists of kids and animations
    // count from 1, so sequence 0 shows as entry 1.
    Lua::Table Bone::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        table.Set("matrix", matrix);
        table.Set("position", position);
        table.Set("rotation", euler);
        table.Set("quaternion", rotation);
        table.Set("scale", scale);
        Lua::Table kidtable(ts);
        for (std::size_t i = 0; i < kids.size(); ++i) kidtable.Set(static_cast<int>(i + 1), kids[i]);
        table.Set("kids", kidtable);
        table.Set("id", id);
        Lua::Table animations(ts);
        for (std::size_t i = 0; i < sequences.size(); ++i) animations.Set(static_cast<int>(i + 1), sequences[i]);
        table.Set("animations", animations);
        return table;
    }
}
