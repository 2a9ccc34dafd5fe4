// The rendering thread's counterpart of a Mesh. It owns no GL buffers: its vertices, indices
// and per-primitive values live at ranges of the shared vertex, index and value buffers
// (RangeAllocator), written by the frame's upload pass from the records Modify queues. It holds
// up to four materials (slot 0 the default material until one is set), the bounds and counts,
// and a culling twin that it forwards materials and flags to on the culling thread.
//
// Main thread: make it with std::make_shared and queue its operations as bound calls through
// RenderingThreadManager::AddCommand, Initialize first. Everything runs on the rendering thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Vec3.h"
#include "Render/GPUVertex.h"
#include "Render/MeshUpload.h"

namespace Korvelund::Render
{
    class CullingSurfaceLink;
    class RenderMaterial;

    class RenderMesh : public Object, public MeshPlacement
    {
    public:
        RenderMesh();
        RenderMesh(const RenderMesh&) = delete;
        RenderMesh& operator=(const RenderMesh&) = delete;
        // Gives its ranges back.
        ~RenderMesh() override;

        // 4 if slot 3 is set, else 3 if slot 2 is, else 2 if slot 1 is, else 1.
        virtual int CountMaterials();
        // The mesh's own flag, or the tessellation setting of any of its materials.
        virtual bool GetTessellation();
        virtual void SetRenderLayers(std::uint32_t layers);
        virtual void SetFlags(std::int32_t flags);
        virtual void SetSkinned(bool skinned);
        virtual void SetPatchKind(std::int32_t kind);
        virtual int GetVertexCount();
        // Slot 0 takes the default material; the culling twin learns its mesh and material.
        virtual void Initialize();
        // Nothing: the ranges go back when the mesh is destroyed.
        virtual void Release();
        // Slot 0..3 (others are ignored); null installs the default material.
        virtual void SetMaterial(std::shared_ptr<RenderMaterial> material, int slot);
        virtual int GetIndexCount();
        virtual void SetTessellation(bool tessellated);
        // New geometry for the next upload pass. The ranges are taken on first use and kept while
        // the data fits; larger data takes larger ranges, and the old ones are freed after the
        // upload pass that replaces them (FreeRetiredRanges). Empty vertices or indices change
        // only the counts.
        virtual void Modify(std::vector<GPUVertex> vertices, std::vector<std::uint32_t> indices,
                            std::vector<std::uint32_t> secondindices, Vec3 boundsmin, Vec3 boundsmax,
                            const std::vector<std::uint32_t>& extra);

        // Rendering thread, after an upload pass: frees the ranges meshes outgrew before it and
        // marks the meshes modified before it as uploaded.
        static void FinishUploadPass();
        // How many ranges wait for that (tests).
        static std::size_t CountRetiredRanges();

        std::int32_t flags = 0;
        std::uint32_t renderlayers = 0xFFFFFFFF;
        Vec3 boundsmin, boundsmax;
        bool skinned = false;
        bool rowflag = false;
        std::int32_t primitivesize = 3;
        std::array<std::shared_ptr<RenderMaterial>, 4> materials;
        std::shared_ptr<CullingSurfaceLink> cullingsurface;
        std::int32_t drawid = -1;
        std::int32_t vertexcount = 0;
        std::int32_t indexcount = 0;
        std::int32_t secondindexcount = 0;
        std::int32_t patchkind = 0;
        bool tessellated = false;
        // True once an upload pass has written the data of a Modify.
        bool uploaded = false;
        // Modify calls so far (diagnostics).
        std::uint64_t modifications = 0;
        // Elements held at each range.
        std::int32_t vertexcapacity = 0, indexcapacity = 0, secondindexcapacity = 0, extracapacity = 0;
    };
}
