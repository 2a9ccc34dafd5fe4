// What a render node tells its culling twin (Culling::CullingNode derives from it; the culling
// layer sits above this one). The render node queues these on the culling thread manager; they
// run on the culling thread, in queue order.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Object.h"
#include "Math/Aabb.h"
#include "Math/Mat4.h"

namespace Korvelund::Core
{
    class IDHandle;
}

namespace Korvelund::Render
{
    class CullingSurfaceLink;
    class CullingWorldLink;
    class RenderNode;

    class CullingNodeLink : public Object
    {
    public:
        virtual void SetViewRange(float range) = 0;
        // Null clears the collision debug surface.
        virtual void SetCollisionSurface(std::shared_ptr<CullingSurfaceLink> surface) = 0;
        virtual void SetReflection(bool reflection) = 0;
        // Stores the handle and caches its first ID (-1 for null).
        virtual void SetIDHandle(std::shared_ptr<Core::IDHandle> handle) = 0;
        virtual void SetRenderLayers(std::uint32_t layers) = 0;
        virtual void SetStatic(bool isstatic) = 0;
        // Hides the node and releases its ID handle.
        virtual void Remove() = 0;
        virtual void SetUserValue(std::int64_t value) = 0;
        virtual void SetHidden(bool hidden) = 0;
        virtual void SetShadows(bool shadows) = 0;
        virtual void SetOcclusionCulling(bool occlusion) = 0;
        virtual void SetRenderableCount(int count) = 0;
        // Index 0 global, 1 recursive, 2 local; other indices are ignored.
        virtual void SetBounds(const Aabb& box, int index) = 0;
        // The recursive box of a node that moved, sent with its global box: a twin may hold it
        // back until the node's next matrix or the contents of its octree cell come, which is
        // when it came before. This one takes it at once.
        virtual void SetMovedBounds(const Aabb& box) { SetBounds(box, 1); }
        // keepprevious false: the node counts as moved this frame and the previous transform is
        // left alone; true: the first call of a frame captures the previous transform.
        virtual void SetMatrix(const Mat4& matrix, bool keepprevious) = 0;
        virtual void SetWorld(std::shared_ptr<CullingWorldLink> world) = 0;
        // Null detaches.
        virtual void SetParent(std::shared_ptr<CullingNodeLink> parent) = 0;
        // -1 for none.
        virtual void SetSkeletonID(int id) = 0;

        // Direct writes by the render side before the twin has joined a culling world.
        std::weak_ptr<RenderNode> rendernode;
        std::int32_t id = 0;

        // How render nodes make their twins (set by the engine's start-up; none without the
        // culling layer, and render nodes then have no twin).
        static std::function<std::shared_ptr<CullingNodeLink>()>& Maker();
    };
}
