// The culling thread's mirror of a render model: a culling node with levels of detail, each a
// list of surfaces. The render model changes it only through culling commands.
#pragma once
#include <memory>
#include <vector>

#include "Culling/CullingNode.h"
#include "Math/Vec3.h"
#include "Render/CullingModelLink.h"

namespace Korvelund::Render
{
    class RenderMesh;
}

namespace Korvelund::Culling
{
    class CullingBuffer;
    class CullingSurface;

    class CullingModel : public CullingNode, public Render::CullingModelLink
    {
    public:
        CullingModel();
        void AddSurface(std::shared_ptr<Render::CullingSurfaceLink> surface, int level) override;
        void Clear() override;
        // A level that does not exist is left alone.
        void ClearLod(int level) override;
        void SetLodDistance(const Vec3& distances) override;

        // The level of detail for the camera: 0 with one level; orthographic min(trunc(50 / zoom),
        // levels - 1); otherwise by the distance / zoom against the LOD distances, at most 3.
        int GetLod(const CullingCamera& camera) const;
        // The visible ID handle and skeleton, then the surfaces of the chosen level into the pass
        // maps (depth-sorted materials as sorted objects), then the node's part.
        void Collect(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test,
                     int level) override;
        // The node ID (and skeleton ID) under each level-0 surface in the cell's static batches
        // of the model's shadow class.
        void AddToOctreeCell(CullingOctreeNode& cell) override;
        // The local box's radius projected for the camera, in pixels (0 when it cannot project).
        float GetProjectedRadius(CullingCamera& camera, const CullingBuffer& buffer);

        Vec3 loddistances{16.0f, 32.0f, 64.0f};
        std::vector<std::vector<std::shared_ptr<Render::CullingSurfaceLink>>> levels{1};
        // The same surfaces as culling surfaces (null for any other kind), level by level.
        std::vector<std::vector<CullingSurface*>> surfaces{1};

    private:
        // The level lists and the first level's surfaces, for the octree walk to prefetch.
        void NoteCollectMemory();
        // A depth-sorted draw of the surface: a batch of its own with one instance.
        void AddSortedObject(CameraVisibilityList& list, const CullingCamera& camera, CullingSurface& surface,
                             std::shared_ptr<Render::RenderMesh> mesh);
    };
}
