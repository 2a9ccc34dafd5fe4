/*
 * Holds the state of one scene node and decides what a camera or light collects beneath it.
 * Setters store what the commands bring; those for the transform and boxes also keep the previous
 * frame's values and the octree cells' copies in step. A new recursive box waits in SetMovedBounds
 * until SetMatrix or the cell's contents take it. Collect tests the view range, then
 * CollectInRange adds the render node, filters the children and calls Collect on each one left, so
 * a walk goes down the tree through the virtual call.
 */
#include "Culling/CullingNode.h"

#include <cmath>

#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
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
        // The ID is cached here, and -1 stands for no handle.
        id = idhandle ? idhandle->GetID() : -1;
    }

    void CullingNode::SetRenderLayers(std::uint32_t layers) { renderlayers = layers; }

    bool CullingNode::IsHidden()
    {
        if (hidden) return true;
        // Each step holds a shared pointer to the ancestor it reads, so that one cannot go away
        // during the climb.
        for (auto p = parent.lock(); p; p = p->parent.lock())
            if (p->hidden) return true;
        return false;
    }

    void CullingNode::SetStatic(bool value) { isstatic = value; }

    void CullingNode::Remove()
    {
        // Nothing is unlinked here: parent, children and octree cell stay as they were, and
        // collection passes the node over because of this flag.
        hidden = true;
        idhandle.reset();
    }

    void CullingNode::SetUserValue(std::int64_t value) { uservalue = value; }

    void CullingNode::SetHidden(bool value) { hidden = value; }

    void CullingNode::SetShadows(bool value)
    {
        if (value == shadows) return;
        shadows = value;
        // The cell's static batches are grouped by shadow class, so the change has to make it
        // rebuild them. The early return above spares that work when nothing changed.
        if (auto cell = octreecell.lock()) cell->Invalidate();
    }

    void CullingNode::SetOcclusionCulling(bool value)
    {
        if (value == occlusionculling) return;
        occlusionculling = value;
        // CollectInRange looks at the stored state without asking whether occlusion culling is on,
        // so a leftover 1 would keep the node out of view.
        if (!value) occlusionstates.clear();
    }

    void CullingNode::SetRenderableCount(int count) { renderablecount = count; }

    // A transform captured in frame 41 makes this true during frame 42 and false from 43 on.
    bool CullingNode::WasMovedLastPass() { return CurrentFrame() == previousframe + 1; }

    void CullingNode::SyncPreviousTransform()
    {
        // The captured transform is still needed for this frame's motion. After it, copying the
        // current one over leaves no motion.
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
        // Only the recursive box is copied into the octree's walk records; the other two end here.
        if (index != 1) return;
        // A box set directly replaces one still held back, which would otherwise overwrite it
        // later.
        movedboundsheld = false;
        if (walkrecords.empty()) return;
        Vec3 lo, hi;
        CullingOctreeNode::SphereReach(box.center, box.radius, lo, hi);
        for (const auto& [cell, n] : walkrecords)
        {
            auto& record = cell->records[n];
            record.centre = box.center;
            record.radius = box.radius;
            // The cell's reach and its ancestors' must cover the new sphere, or the walk could
            // pass over the node. A centre at x = 10 with radius 2 needs 8 to 12. The reach is
            // only widened here; ApplyContents computes it anew.
            cell->GrowReach(lo, hi);
        }
    }

    // A moved node's recursive box comes ahead of the placement that puts it in its cell and of
    // the matrix it goes with: the walk would meet the new box in the old cell (outside the
    // bounds the cell was given for its records) and with the old matrix.
    void CullingNode::SetMovedBounds(const Aabb& box)
    {
        movedbounds = box;
        movedboundsheld = true;
    }

    void CullingNode::SetMatrix(const Mat4& value, bool keepprevious)
    {
        // The held box is taken in the same call as the matrix it belongs to, so no walk sees one
        // without the other.
        TakeMovedBounds();
        const std::int64_t frame = CurrentFrame();
        if (!keepprevious)
            previousframe = frame - 1;
        else if (previousframe != frame)
        {
            // Only the first matrix of a frame captures the old transform. A second one in the
            // same frame would otherwise save a position that was never the last frame's.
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
        // Null, or a link of another kind, gives null here and so detaches the node.
        auto up = std::dynamic_pointer_cast<CullingNode>(value);
        if (up.get() == this) return;
        // A descendant as parent would close a loop that IsHidden and collection never leave. The
        // request is dropped and the present parent kept.
        for (auto p = up; p; p = p->parent.lock())
            if (p.get() == this) return;
        // Leaving the old list first also means that setting the same parent again adds no second
        // entry.
        if (auto old = parent.lock())
            old->children.remove_if([this](const std::shared_ptr<CullingNode>& child) { return child.get() == this; });
        parent = up;
        // The parent owns its children while the child's link back is weak, so the two do not keep
        // each other alive.
        if (up)
            if (auto self = std::static_pointer_cast<CullingNode>(weak_from_this().lock())) up->children.push_back(std::move(self));
    }

    void CullingNode::SetSkeletonID(int value) { skeletonid = value; }

    bool CullingNode::IsBeyondViewRange(const CullingCamera& camera) const
    {
        if (!(viewrange > 0.0f)) return false;
        if (camera.projectionmode != 2) return false;
        const float zoom = camera.zoom > 0.0f ? camera.zoom : 1.0f;
        // Measured to the node's position, not its box. At zoom 2 a node 150 away counts as 75,
        // within a range of 100.
        return position.DistanceToPoint(camera.position) / zoom > viewrange;
    }

    void CullingNode::Collect(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test,
                              int level)
    {
        if (IsBeyondViewRange(camera)) return;
        CollectInRange(list, context, camera, test, level, camera.AsLight());
    }

    void CullingNode::CollectInRange(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test,
                                     int level, const CullingLight* light)
    {
        // Entered as null when the render node is gone.
        if (renderlayers & camera.renderlayers) list.visiblerendernodes.push_back(rendernode.lock());
        const Core::ConvexHull* hull = camera.frustum.get();
        for (const auto& child : children)
        {
            // A child on other layers is still visited when it has children, since those carry
            // layers of their own.
            if (!(child->renderlayers & camera.renderlayers) && child->children.empty()) continue;
            if (light)
            {
                // Skips the child's whole subtree, not just the child.
                if (!child->shadows) continue;
                if (light->lighttype == 1 && !child->reflection) continue;
            }
            if (child->hidden || child->renderablecount <= 0) continue;
            if (child->GetOcclusionState(camera) != 0) continue;
            // Once a child's recursive box lies wholly inside the frustum, everything below it
            // does too and goes untested. Only a box crossing the boundary passes the test on.
            bool childtest = false;
            if (test && hull)
            {
                const Aabb& box = child->bounds[1];
                if (!hull->ContainsAabb(box))
                {
                    if (!hull->IntersectsAabb(box)) continue;
                    childtest = true;
                }
            }
            // Set before the call, because Collect hands this distance to the batch instance.
            child->distance = camera.position.DistanceToPoint(child->bounds[0].center);
            child->Collect(list, context, camera, childtest, level);
        }

        if (!camera.physicsdebugmode || light || !collisionsurface) return;
        auto surface = std::dynamic_pointer_cast<CullingSurface>(collisionsurface);
        if (!surface) return;
        auto mesh = surface->rendermesh.lock();
        if (!mesh) return;
        auto& maps = context.passmaps ? *context.passmaps : list.passmaps;
        // Nodes with the same collision mesh share one batch, in map 0.
        auto& batch = maps[0][mesh];
        if (!batch)
        {
            batch = std::make_shared<SurfaceBatch>();
            batch->surface = surface;
            batch->mesh = mesh;
        }
        batch->AddInstance(list, id, distance);
    }

    void CullingNode::AddToOctreeCell(CullingOctreeNode& cell)
    {
        for (const auto& child : children)
            if (!child->hidden && child->renderablecount > 0) child->AddToOctreeCell(cell);
    }

    int CullingNode::GetOcclusionState(const CullingCamera& camera)
    {
        // The lookup enters a 0 for a camera not seen before. The address serves only as a key.
        return occlusionstates[static_cast<const void*>(&camera)];
    }

    bool CullingNode::IsCulled(const CullingCamera& camera) const
    {
        // find instead of the index operator, since a const query may not add an entry.
        auto it = occlusionstates.find(static_cast<const void*>(&camera));
        if (it != occlusionstates.end() && it->second == 1) return true;
        // Without a frustum only occlusion can cull the node.
        if (!camera.frustum) return false;
        return !camera.frustum->IntersectsSphere(bounds[1].center, bounds[1].radius);
    }

    void CullingNode::SetOcclusionState(const CullingCamera& camera, int state)
    {
        occlusionstates[static_cast<const void*>(&camera)] = state;
    }

    Mat4 CullingNode::GetVolumeMatrix() const
    {
        const Aabb& box = bounds[1];
        Mat4 m;
        // The box is axis-aligned in world space, so the node's rotation plays no part. With size
        // 4 and centre 10 on x, the unit box's edges at -0.5 and 0.5 land on 8 and 12.
        m.i.x = box.size.x;
        m.j.y = box.size.y;
        m.k.z = box.size.z;
        m.t = Vec4(box.center.x, box.center.y, box.center.z, 1.0f);
        return m;
    }
}
