// The culling thread's mirror of one scene node: its transform and the previous frame's,
// three boxes, visibility flags, render layers, view range, parent and children, ID and the
// octree cell that holds it. The render node makes it (CullingNodeLink::Maker) and changes it
// only through commands on the culling thread manager; everything runs on the culling thread.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Math/Quat.h"
#include "Math/Vec3.h"
#include "Render/CullingNodeLink.h"

namespace Korvelund::Culling
{
    class CameraVisibilityList;
    class CullingCamera;
    class CullingLight;
    class CullingOctreeNode;
    class CullingWorld;
    struct CollectContext;

    class CullingNode : public Render::CullingNodeLink
    {
    public:
        void SetViewRange(float range) override;
        void SetCollisionSurface(std::shared_ptr<Render::CullingSurfaceLink> surface) override;
        void SetReflection(bool reflection) override;
        void SetIDHandle(std::shared_ptr<Core::IDHandle> handle) override;
        void SetRenderLayers(std::uint32_t layers) override;
        // Hidden itself or through an ancestor.
        virtual bool IsHidden();
        void SetStatic(bool isstatic) override;
        void Remove() override;
        void SetUserValue(std::int64_t value) override;
        void SetHidden(bool hidden) override;
        void SetShadows(bool shadows) override;
        // Switching it off clears the occlusion states.
        void SetOcclusionCulling(bool occlusion) override;
        void SetRenderableCount(int count) override;
        // The previous transform was captured in the frame just before the culling manager's.
        virtual bool WasMovedLastPass();
        // Previous transform := current, unless moved in the last pass.
        virtual void SyncPreviousTransform();
        void SetBounds(const Aabb& box, int index) override;
        // Held until the next matrix or the cell's contents (TakeMovedBounds); a recursive box
        // set meanwhile replaces it.
        void SetMovedBounds(const Aabb& box) override;
        // The held recursive box, when there is one, becomes the node's.
        void TakeMovedBounds()
        {
            if (movedboundsheld) SetBounds(movedbounds, 1);
        }
        void SetMatrix(const Mat4& matrix, bool keepprevious) override;
        void SetWorld(std::shared_ptr<Render::CullingWorldLink> world) override;
        void SetParent(std::shared_ptr<Render::CullingNodeLink> parent) override;
        void SetSkeletonID(int id) override;

        // Farther from the camera than the view range, the distance divided by the camera's zoom;
        // never for a view range of 0 (or less, or NaN) or a camera that is not perspective.
        virtual bool IsBeyondViewRange(const CullingCamera& camera) const;
        // Adds what the camera sees of this node to its list: the render node (layers matching),
        // the children that pass the camera's tests, and the physics debug surface. Kinds add
        // themselves first and then call this.
        virtual void Collect(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test,
                             int level);
        // Enters the node's surfaces into the cell's static batches; the base node only passes it
        // on to its visible children.
        virtual void AddToOctreeCell(CullingOctreeNode& cell);
        // Occluded for the camera, or the recursive box's sphere outside its frustum.
        virtual bool IsCulled(const CullingCamera& camera) const;
        // 1 occluded, 0 not.
        virtual void SetOcclusionState(const CullingCamera& camera, int state);
        // The occlusion state for the camera, entered as 0 when it has none.
        int GetOcclusionState(const CullingCamera& camera);
        // A unit box at this matrix covers the recursive box.
        virtual Mat4 GetVolumeMatrix() const;

        // What the octree walk reads of every node it looks at comes first, together.
        int renderablecount = 0;
        bool hidden = false;
        bool shadows = false;
        bool reflection = true;
        bool occlusionculling = false;
        std::uint32_t renderlayers = 1;
        float viewrange = 0.0f;
        float distance = 0.0f;
        bool isstatic = false;
        std::int32_t skeletonid = -1;
        Aabb bounds[3];
        std::list<std::shared_ptr<CullingNode>> children;
        Vec3 position;
        // The octree cells' walk records of this node (cell, index), updated by SetBounds.
        std::vector<std::pair<CullingOctreeNode*, std::uint32_t>> walkrecords;
        // A recursive box held back by SetMovedBounds.
        Aabb movedbounds;
        bool movedboundsheld = false;
        // Memory a kind's Collect reads first (null where none), for the walk to prefetch.
        std::array<const void*, 2> collectmemory{nullptr, nullptr};

        std::shared_ptr<Core::IDHandle> idhandle;
        std::int64_t uservalue = 0;
        std::weak_ptr<CullingWorld> world;
        Quat rotation;
        Mat4 matrix;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        Vec3 previousposition;
        Vec3 previousscale{1.0f, 1.0f, 1.0f};
        Mat4 previousmatrix;
        Quat previousrotation;
        std::int64_t previousframe = 0;
        std::map<const void*, int> occlusionstates;
        std::weak_ptr<CullingOctreeNode> octreecell;
        int volumeshape = 0;
        std::shared_ptr<Render::CullingSurfaceLink> collisionsurface;
        std::weak_ptr<CullingNode> parent;

    protected:
        // Collect's part after its view-range test; light: the camera as a light (or null).
        void CollectInRange(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test,
                            int level, const CullingLight* light);
        // CollectInRange has nothing to enter but an empty render node (where the layers match).
        bool CollectsNodeAlone() const { return rendernode.expired() && children.empty() && !collisionsurface; }
        // The culling thread manager's frame number (0 without one).
        virtual std::int64_t CurrentFrame() const;
    };
}
