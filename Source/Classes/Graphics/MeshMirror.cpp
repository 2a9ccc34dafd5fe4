// The mesh's side of its rendering-thread counterpart: the upload set, the submission and the
// mirrored values.
#include <algorithm>

#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Graphics/Mesh.h"
#include "Graphics/MeshState.h"
#include "Graphics/VertexHash.h"
#include "Render/FrameStep.h"

namespace Korvelund
{
    namespace Core
    {
        MeshState& MeshState::Get() { return *ModuleState<MeshState>(); }
    }

    Mesh::Mesh() = default;

    Mesh::~Mesh() = default;

    void Mesh::InitializeCounterpart() {}

    void Mesh::QueueUpload()
    {
        auto& state = Core::MeshState::Get();
        std::call_once(state.drain, [] { Render::AddFrameDrain(Render::FrameDrain::Meshes, SubmitPendingMeshes); });
        state.pendingupload.insert(As<Mesh>());
    }

    void SubmitPendingMeshes()
    {
        auto& state = Core::MeshState::Get();
        auto pending = std::move(state.pendingupload);
        state.pendingupload.clear();
        for (const auto& weak : pending)
            if (auto mesh = weak.lock()) mesh->SubmitToRenderer();
    }

    void Mesh::SubmitToRenderer()
    {
        submitted = true;
        UpdateBounds();
        UpdateTangents();
        if (!edgeflags.empty()) edgeflags.resize(std::size_t(CountPrimitives()), 15);
        for (Vertex& v : vertexlist)
            for (float* w = &v.boneweights.x; w != &v.boneweights.x + 4; ++w) *w = std::max(*w, 0.0f);
    }

    void Mesh::SetRenderLayers(std::uint32_t mask) { renderlayers = mask; }

    void Mesh::SetSkinned(bool enable)
    {
        if (enable == skinned) return;
        skinned = enable;
        QueueUpload();
    }

    void Mesh::SetTessellation(bool enable)
    {
        if (enable == tessellation) return;
        tessellation = enable;
        flagword = enable ? (flagword | 1u) : (flagword & ~1u);
    }

    void Mesh::SetMaterial(std::shared_ptr<Material> material, int slot)
    {
        if (slot < 0 || slot > 3) RuntimeError("Index out of range");
        materialslots[std::size_t(slot)] = std::move(material);
    }
}
