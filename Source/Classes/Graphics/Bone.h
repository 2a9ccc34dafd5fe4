// One joint of a skeleton: a named node with an id, a local transform relative to its
// parent, the model-space matrix, the inverse bind matrix for skinning, its kids and its
// animation tracks. Main thread; playback requests are queued for the animation twin.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Math/Mat4.h"
#include "Math/Quat.h"
#include "Math/Vec3.h"

namespace Korvelund::Animation
{
    class AnimBone;
}

namespace Korvelund
{
    class Bone;
    class Sequence;
    class Skeleton;

    // An entity that follows a bone: the model whose skeleton holds the bone, the entity, the
    // entity's transform relative to the bone and the bone's index in the skeleton.
    struct BoneAttachment
    {
        std::weak_ptr<Object> model;
        std::weak_ptr<Object> entity;
        std::weak_ptr<Bone> bone;
        Mat4 offset;
        std::int32_t boneindex = -1;
    };

    class Bone : public Object
    {
    public:
        // Makes the twin (linked under the parent's twin); the creator enters the bone into
        // the parent's kids and the skeleton's table.
        Bone(std::shared_ptr<Bone> parent, std::shared_ptr<Skeleton> skeleton);
        ~Bone() override;

        // A deep copy of this bone and its subtree into skeleton, under parent.
        std::shared_ptr<Bone> Copy(std::shared_ptr<Skeleton> skeleton, std::shared_ptr<Bone> parent);

        // Also called by an animation worker that copies a pass's pose into the bone, while the
        // main thread waits for that pass: it may touch only what hangs on this bone.
        virtual void UpdateAttachments();
        virtual void UpdateChildren();
        virtual void AddSequence(std::shared_ptr<Sequence> sequence);
        virtual bool Update(std::shared_ptr<Object> extra);
        virtual void StopAnimation(int layer);
        virtual void StopAnimation();
        virtual void UpdateSkin();
        // The three below raise "This command can only be used in single-threaded mode" while
        // the engine runs multithreaded.
        virtual void ExtractSequence(int sequence, int first, int end);
        virtual void CropSequence(int sequence, int first, int end);
        virtual void RemoveSequence(int sequence);
        virtual void CopySequences(std::shared_ptr<Skeleton> source, std::shared_ptr<Bone> sourcebone);
        virtual std::shared_ptr<Bone> GetParent();
        virtual void UpdateLocalTransform();
        virtual void SetMatrix(const Mat4& m, bool global);
        virtual void SetPosition(float x, float y, float z, bool global);
        virtual void SetPosition(const Vec3& p, bool global) { SetPosition(p.x, p.y, p.z, global); }
        virtual void SetRotation(const Quat& q, bool global);
        virtual void SetRotation(float pitch, float yaw, float roll, bool global);
        virtual void SetRotation(const Vec3& euler, bool global) { SetRotation(euler.x, euler.y, euler.z, global); }
        virtual Vec3 GetPosition(bool global);
        virtual Vec3 GetRotation(bool global);
        virtual Quat GetQuaternion(bool global);
        virtual void SetScale(float s);
        virtual void Turn(float pitch, float yaw, float roll, bool global);
        virtual void Turn(const Vec3& euler, bool global) { Turn(euler.x, euler.y, euler.z, global); }
        virtual float GetScale();
        // Samples sequence i at frame on the main thread, blended in by blend.
        virtual void SetAnimationFrame(double& frame, float blend, int sequence, bool recursive);
        virtual void UpdateMatrix(bool recursive);
        virtual Mat4 GetMatrix(bool global);
        virtual void SetExtra(std::shared_ptr<Object> object) { extra = std::move(object); }
        virtual std::shared_ptr<Object> GetExtra() { return extra; }
        // False when no animation has that name.
        virtual bool Animate(const WString& name, float speed, int blend, int mode, int frame, int layer);
        virtual void Animate(int sequence, float speed, int blend, int mode, int frame, int layer);
        virtual void AlignToVector(const Vec3& v, int axis, float rate, float roll) { AlignToVector(v.x, v.y, v.z, axis, rate, roll); }
        virtual void AlignToVector(float x, float y, float z, int axis, float rate, float roll);
        Lua::Table debug(Lua::ThisState ts) const override;

        static void BindClass(lua_State* L);

        // First, after the object's own fields: the twin and the fields an animation pass copies
        // from it lie in the same three cache lines as the table of virtual functions the copy
        // calls through.
        std::shared_ptr<Animation::AnimBone> twin;
        Mat4 matrix;
        Vec3 position;
        Quat rotation;
        float scale = 1.0f;
        Vec3 restposition;
        Quat restrotation;
        float restscale = 1.0f;
        Mat4 bindmatrix;
        Vec3 euler;
        std::weak_ptr<Skeleton> skeleton;
        std::int32_t id = -1;
        std::weak_ptr<Bone> parent;
        std::vector<std::shared_ptr<Sequence>> sequences;
        Mat4 inversebindmatrix;
        std::vector<std::shared_ptr<Bone>> kids;
        std::shared_ptr<Object> extra;
        WString name;

        // Entity attachment: the records of the entities that follow the bone. The placer,
        // given by the entity layer with the first attachment, sets one entity from the bone's
        // matrix and answers false when its model or entity is gone. It runs on the thread that
        // gave it (the main thread); UpdateAttachments elsewhere leaves the records to the
        // main thread's next call.
        using AttachmentPlacer = bool (*)(const BoneAttachment& record, const Mat4& bonematrix);
        static void SetAttachmentPlacer(AttachmentPlacer placer);
        // Whether UpdateAttachments on this thread places the entities.
        static bool PlacesHere();
        std::vector<BoneAttachment> attachments;

    private:
        void RemoveSequenceHere(int sequence);
        void Refresh();
        void NotifyUsers();
    };
}
