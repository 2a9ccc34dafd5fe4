#include "Culling/CullingNode.h"

#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Engine/IDSystem.h"
#include "Render/CullingSurfaceLink.h"

namespace Korvelund::Culling
{
    std::int64_t CullingNode::CurrentFrame() const
    {
        auto* manager = CullingThreadManager::Instance();
        return manager ? std::int64_t(manager->framenumber) : 0;
    }

    void CullingNode::SetViewRange(float range) { viewrange = range; }

    void CullingNode::SetCollisionSurface(std::shared_ptr<Render::CullingSurfaceLink> surface) { collisionsurface = std::move(surface); }

    void CullingNode::SetReflection(bool value) { reflection = value; }

    void CullingNode::SetIDHandle(std::shared_ptr<Core::IDHandle> handle)
    {
        idhandle = std::move(handle);
        id = idhandle ? idhandle->GetID() : -1;
    }

    void CullingNode::SetRenderLayers(std::uint32_t layers) { renderlayers = layers; }

    bool CullingNode::IsHidden()
    {
        if (hidden) return true;
        for (auto p = parent.lock(); p; p = p->parent.lock())
            if (p->hidden) return true;
        return false;
    }

    void CullingNode::SetStatic(bool value) { isstatic = value; }

    void CullingNode::Remove()
    {
        hidden = true;
        idhandle.reset();
    }

    void CullingNode::SetUserValue(std::int64_t value) { uservalue = value; }

    void CullingNode::SetHidden(bool value) { hidden = value; }

    void CullingNode::SetShadows(bool value)
    {
        if (value == shadows) return;
        shadows = value;
        if (auto cell = octreecell.lock()) cell->Invalidate();
    }

    void CullingNode::SetOcclusionCulling(bool value)
    {
        if (value == occlusionculling) return;
        occlusionculling = value;
        if (!value) occlusionstates.clear();
    }

    void CullingNode::SetRenderableCount(int count) { renderablecount = count; }

    bool CullingNode::WasMovedLastPass() { return CurrentFrame() == previousframe + 1; }

    void CullingNode::SyncPreviousTransform()
    {
        if (WasMovedLastPass()) return;
        previousmatrix = matrix;
        previousposition = position;
        previousscale = scale;
        previousrotation = rotation;
    }

    void CullingNode::SetBounds(const Aabb& box, int index)
    {
        if (index < 0 || index > 2) return;
        bounds[index] = box;
    }

    void CullingNode::SetMatrix(const Mat4& value, bool keepprevious)
    {
        const std::int64_t frame = CurrentFrame();
        if (!keepprevious)
            previousframe = frame - 1;
        else if (previousframe != frame)
        {
            previousmatrix = matrix;
            previousposition = position;
            previousscale = scale;
            previousrotation = rotation;
            previousframe = frame;
        }
        matrix = value;
        rotation = matrix.GetQuaternion();
        position = Vec3(matrix.t.x, matrix.t.y, matrix.t.z);
    }

    void CullingNode::SetWorld(std::shared_ptr<Render::CullingWorldLink> value)
    {
        world = std::dynamic_pointer_cast<CullingWorld>(value);
    }

    void CullingNode::SetParent(std::shared_ptr<Render::CullingNodeLink> value)
    {
        auto up = std::dynamic_pointer_cast<CullingNode>(value);
        if (up.get() == this) return;
        for (auto p = up; p; p = p->parent.lock())
            if (p.get() == this) return;
        if (auto old = parent.lock())
            old->children.remove_if([this](const std::shared_ptr<CullingNode>& child) { return child.get() == this; });
        parent = up;
        if (up)
            if (auto self = std::static_pointer_cast<CullingNode>(weak_from_this().lock())) up->children.push_back(std::move(self));
    }

    void CullingNode::SetSkeletonID(int value) { skeletonid = value; }
}
