// Attachment of entities to outside drivers: tracked devices, bones of a model's skeleton and
// navigation agents (which do not exist yet).
#include <algorithm>

#include "Entities/Entity.h"
#include "Entities/Model.h"
#include "Entities/VrDevice.h"
#include "Graphics/Skeleton.h"
#include "Render/RenderNode.h"

namespace Korvelund
{
    namespace
    {
        // An expired weak pointer locks to null and matches no entity, so a stale record is never
        // taken for `e`.
        bool SameEntity(const std::weak_ptr<Object>& a, const Entity* e)
        {
            auto p = a.lock();
            return p && p.get() == e;
        }

        // One record of a bone: the entity at offset × the bone's matrix in the model's frame
        // (its scale removed).
        bool PlaceOnBone(const BoneAttachment& record, const Mat4& bonematrix)
        {
            // Both ends are held weakly. Locking them keeps model and entity alive through the
            // placement, and false tells the caller that one end is gone or is not an Entity.
            auto model = std::dynamic_pointer_cast<Entity>(record.model.lock());
            auto entity = std::dynamic_pointer_cast<Entity>(record.entity.lock());
            if (!model || !entity) return false;
            const Mat4 frame = model->globalmatrix.Normalize() * bonematrix;
            entity->SetMatrix(frame * record.offset, true);
            return true;
        }
    }

    void VrDevice::SetMatrix(const Mat4& m)
    {
        // The new matrix is stored before any attached entity is placed, so code run by a
        // placement already sees the device at its new position.
        matrix = m;
        // A placed entity's scripts may attach or detach: walk a copy.
        const auto list = attached;
        for (const auto& a : list)
            if (auto e = a.entity.lock()) e->SetMatrix(matrix * a.offset, true);
        // Records of destroyed entities are dropped only here, after the walk; the loop above
        // merely skips them.
        std::erase_if(attached, [](const Attachment& a) { return a.entity.expired(); });
    }

    std::shared_ptr<VrDevice> Entity::GetAttachedDevice() const { return attachdevice.lock(); }

    bool Entity::Attach(const std::shared_ptr<VrDevice>& device)
    {
        // Attaching again to the same device changes nothing: the offset taken at the first
        // attachment stays in force.
        if (device && attachdevice.lock() == device) return true;
        Detach();
        if (!device) return false;
        attachdevice = device;
        // The entity's current global matrix becomes its offset in the device's space. Without
        // rotation or scale, an entity at (0, 0, 2) moves to (1, 0, 2) once the device is set to
        // (1, 0, 0).
        device->attached.push_back({std::static_pointer_cast<Entity>(SharedFromThis()), globalmatrix});
        const int index = device->GetDeviceIndex();
        const Mat4 m = globalmatrix;
        // Index and matrix are captured by value, so the queued call does not depend on the
        // entity's later state.
        QueueRender([index, m](Render::RenderNode& n) { n.Attach(index, m); });
        return true;
    }

    bool Entity::Attach(const std::shared_ptr<Model>& model, const std::shared_ptr<Bone>& bone)
    {
        // Detaching comes first, so a failed call still leaves the entity free of its earlier
        // attachment.
        Detach();
        auto skeleton = model ? model->GetSkeleton() : nullptr;
        if (!skeleton || !bone) return false;
        const auto it = std::find(skeleton->bones.begin(), skeleton->bones.end(), bone);
        if (it == skeleton->bones.end()) return false;
        boneattachment.model = model;
        boneattachment.entity = SharedFromThis();
        boneattachment.bone = bone;
        // Here the local transform, not the global one as for devices, is reused as the offset
        // from the bone.
        boneattachment.offset = Mat4(localposition, localquaternion, localscale);
        // The position in the skeleton's list is the index: the third bone gets 2.
        boneattachment.boneindex = std::int32_t(it - skeleton->bones.begin());
        // The bone receives its own copy of the record, which is why Detach has to clear both
        // sides.
        bone->attachments.push_back(boneattachment);
        // The placement function is handed over before UpdateAttachments is called, so it is
        // already set for this first placement.
        Bone::SetAttachmentPlacer(&PlaceOnBone);
        bone->UpdateAttachments();
        return true;
    }

    bool Entity::Attach(const std::shared_ptr<Model>& model, const WString& bonename)
    {
        Detach();
        auto skeleton = model ? model->GetSkeleton() : nullptr;
        if (!skeleton) return false;
        return Attach(model, skeleton->FindBone(bonename, false));
    }

    bool Entity::Attach(const std::shared_ptr<Model>& model, const String& bonename)
    {
        return Attach(model, WString(std::string(bonename)));
    }

    bool Entity::Attach(const std::shared_ptr<NavAgent>&)
    {
        Detach();
        return false;
    }

    void Entity::Detach()
    {
        if (auto device = attachdevice.lock())
        {
            // Every Attach detaches first, so a live device means there is no bone record to clear
            // and this branch can return early.
            auto& list = device->attached;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->entity.lock().get() == this)
                {
                    list.erase(it);
                    break;
                }
            const Mat4 m = globalmatrix;
            // Index -1 tells the render node that no device drives it; the matrix passed along is
            // the entity's last global one.
            QueueRender([m](Render::RenderNode& n) { n.Attach(-1, m); });
            attachdevice.reset();
            return;
        }
        // Reached with no device or one already destroyed; the reset drops the stale pointer.
        attachdevice.reset();
        attachagent.reset();
        if (auto bone = boneattachment.bone.lock())
        {
            auto& list = bone->attachments;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (SameEntity(it->entity, this))
                {
                    list.erase(it);
                    break;
                }
        }
        boneattachment = BoneAttachment();
    }
}
