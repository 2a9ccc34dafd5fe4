// The rendering thread's mirror of an entity that draws meshes: a render node that also holds
// the entity's render meshes per level of detail and forwards their changes to its culling
// twin. Main thread: make it with std::make_shared, then queue its operations through the
// rendering thread manager like any render node.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Render/RenderNode.h"

namespace Korvelund::Render
{
    class CullingModelLink;
    class RenderMesh;

    class RenderModel : public RenderNode
    {
    public:
        // Replaces the node's twin by a model twin and marks the node renderable.
        RenderModel();
        ~RenderModel() override;

        // Allocates the record, then joins the world as a node does.
        void SetWorld(std::shared_ptr<RenderWorld> world) override;
        // The level choice is made during culling: nothing is kept here.
        virtual void SetLodDistance(const Vec3& distances);
        // Level 0 or more; the list grows to level + 1 levels when needed.
        virtual void AddMesh(std::shared_ptr<RenderMesh> mesh, std::int32_t level);
        // One empty level remains.
        virtual void Clear();
        // An existing level; it stays, emptied.
        virtual void ClearLod(std::int32_t level);

        std::uint64_t reserved = 0;
        std::vector<std::vector<std::shared_ptr<RenderMesh>>> lods;
        // The twin's model side (the same object as cullingNode); null without a culling layer.
        std::shared_ptr<CullingModelLink> cullingModel;
    };
}
