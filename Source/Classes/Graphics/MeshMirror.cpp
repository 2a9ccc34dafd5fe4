// The mesh's side of its rendering-thread counterpart: the upload set, the submission with the
// packed vertices, and the mirrored values.
#include <algorithm>
#include <numeric>

#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/MeshState.h"
#include "Graphics/VertexHash.h"
#include "Graphics/VertexPacking.h"
#include "Render/FrameStep.h"
#include "Render/RenderMesh.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund
{
    namespace Core
    {
        MeshState& MeshState::Get() { return *ModuleState<MeshState>(); }
    }

    namespace
    {
        // Queues a counterpart command when the engine's rendering thread exists; never starts it.
        void QueueCommand(Core::Command command)
        {
            // With no manager the command is dropped and nothing waits for it, so the mesh must
            // keep its own copy of every value it sends. Commands capture the counterpart by
            // shared pointer, which keeps it alive until they have run.
            if (auto* manager = Render::RenderingThreadManager::Instance()) manager->AddCommand(std::move(command));
        }
    }

    Mesh::Mesh() : rendermesh(std::make_shared<Render::RenderMesh>())
    {
    }

    Mesh::~Mesh()
    {
        // The last reference, and the counterpart's ranges, go on the rendering thread.
        if (rendermesh) QueueCommand([counterpart = rendermesh] { counterpart->Release(); });
    }

    void Mesh::InitializeCounterpart()
    {
        // The type's numeric value doubles as the number of corners per primitive. It is stored
        // before Initialize is queued, so it is in place when that command runs.
        rendermesh->primitivesize = static_cast<std::int32_t>(typevalue);
        QueueCommand([counterpart = rendermesh] { counterpart->Initialize(); });
    }

    // Collapses any number of changes between two drains into one submission: the first call
    // enters the mesh in the shared set, later ones return at the flag. The first upload of all
    // also registers the drain.
    void Mesh::QueueUpload()
    {
        auto& state = Core::MeshState::Get();
        if (uploadqueued) return;
        std::call_once(state.drain, [] { Render::AddFrameDrain(Render::FrameDrain::Meshes, SubmitPendingMeshes); });
        // The set holds weak references, so a queued mesh may be destroyed before the drain, which
        // then skips it.
        state.pendingupload.insert(As<Mesh>());
        uploadqueued = true;
    }

    void SubmitPendingMeshes()
    {
        auto& state = Core::MeshState::Get();
        // The pass walks a copy, so an insert during a submission cannot disturb the loop. The
        // flags stay set until every submission is done, which makes QueueUpload return early for
        // a mesh of this pass.
        const auto pending = state.pendingupload;
        for (const auto& weak : pending)
            if (auto mesh = weak.lock()) mesh->SubmitToRenderer();
        // Emptied after the pass: the bounds update inside each submission queues the mesh
        // again, and that would upload every mesh in every frame.
        for (const auto& weak : state.pendingupload)
            if (auto mesh = weak.lock()) mesh->uploadqueued = false;
        state.pendingupload.clear();
    }

    // Brings bounds, edge flags and tangents up to date on the mesh, then builds separate arrays
    // and moves them into one Modify command. Bounds and tangents come first because the command
    // and the packed records take their values from them.
    void Mesh::SubmitToRenderer()
    {
        submitted = true;
        UpdateBounds();
        const std::size_t per = static_cast<std::size_t>(typevalue);
        if (!edgeflags.empty()) edgeflags.resize(std::size_t(CountPrimitives()), 15);
        // A corner naming a vertex that does not exist: reported once for this upload, and its
        // primitive left out of what the renderer gets.
        std::vector<std::uint32_t> indices = indexlist;
        // Filtering below works on these copies, so the mesh keeps its own lists, bad corners
        // included.
        std::vector<std::uint32_t> flags(edgeflags.begin(), edgeflags.end());
        const std::size_t vertexcount = vertexlist.size();
        const auto bad = std::find_if(indexlist.begin(), indexlist.end(), [&](std::uint32_t v) { return v >= vertexcount; });
        if (bad != indexlist.end())
        {
            // The corner is counted from 1, the vertex from 0. With 4 vertices, triangles and
            // indices 0 1 2 2 1 7, this reports corner 6 and vertex 7, and only 0 1 2 is passed
            // on.
            Print("Error: Mesh corner " + std::to_string(bad - indexlist.begin() + 1) + " names vertex " + std::to_string(*bad) +
                  ", which does not exist (" + std::to_string(vertexcount) + " vertices); its primitive is not drawn");
            indices.clear();
            flags.clear();
            for (std::size_t p = 0; p * per < indexlist.size(); ++p)
            {
                const auto first = indexlist.begin() + std::ptrdiff_t(p * per);
                const auto last = indexlist.begin() + std::ptrdiff_t(std::min(indexlist.size(), (p + 1) * per));
                if (std::any_of(first, last, [&](std::uint32_t v) { return v >= vertexcount; })) continue;
                indices.insert(indices.end(), first, last);
                // Flags are picked by the original primitive number, so they stay in step with the
                // primitives that are kept.
                if (p < edgeflags.size()) flags.push_back(edgeflags[p]);
            }
            // Tangents from the primitives that are drawn.
            std::swap(indexlist, indices);
            // UpdateTangents takes no arguments, so the filtered list stands in for the member
            // during the call and is swapped back after it.
            UpdateTangents();
            std::swap(indexlist, indices);
        }
        else
            UpdateTangents();
        std::vector<Render::GPUVertex> records(vertexlist.size());
        PackVertices(vertexlist.data(), vertexlist.size(), skinned, records.data());
        if (!Render::RenderingThreadManager::Instance()) return;
        // Tests the mesh's own list, not the filtered copy: when every primitive was dropped,
        // indices is empty too, and filling it here would draw vertices in an order the mesh never
        // asked for.
        if (indexlist.empty())
        {
            // Without an index list the vertices form the primitives in order.
            indices.resize(vertexlist.size() / per * per);
            std::iota(indices.begin(), indices.end(), 0u);
        }
        std::vector<std::uint32_t> triangles;
        if (typevalue == MESH_QUADS)
        {
            triangles.reserve(indices.size() / 4 * 6);
            for (std::size_t q = 0; q + 4 <= indices.size(); q += 4)
            {
                const std::uint32_t* c = indices.data() + q;
                // Both triangles share the diagonal from corner 0 to corner 2 and turn the same
                // way, opposite to the quad's corner order. Quad 0 1 2 3 gives 0 2 1 and 0 3 2, so
                // 8 indices become 12.
                triangles.insert(triangles.end(), {c[0], c[2], c[1], c[0], c[3], c[2]});
            }
        }
        QueueCommand([counterpart = rendermesh, records = std::move(records), indices = std::move(indices),
                      triangles = std::move(triangles), lo = boundsvalue.min, hi = boundsvalue.max,
                      flags = std::move(flags)]() mutable
                     { counterpart->Modify(std::move(records), std::move(indices), std::move(triangles), lo, hi, flags); });
    }

    void Mesh::SetRenderLayers(std::uint32_t mask)
    {
        if (mask == renderlayers) return;
        renderlayers = mask;
        QueueCommand([counterpart = rendermesh, mask] { counterpart->SetRenderLayers(mask); });
    }

    void Mesh::SetSkinned(bool enable)
    {
        if (enable == skinned) return;
        skinned = enable;
        // The record layout changes.
        QueueUpload();
        // This command is queued at once, while the repacked records follow when the pending
        // meshes are next drained.
        QueueCommand([counterpart = rendermesh, enable] { counterpart->SetSkinned(enable); });
    }

    void Mesh::SetTessellation(bool enable)
    {
        if (enable == tessellation) return;
        tessellation = enable;
        QueueCommand([counterpart = rendermesh, enable] { counterpart->SetTessellation(enable); });
        // Bit 0 mirrors the tessellation setting and the other bits are kept: 6 becomes 7 when
        // enabled and 6 again when disabled.
        flagword = enable ? (flagword | 1u) : (flagword & ~1u);
    }

    void Mesh::SetMaterial(std::shared_ptr<Material> material, int slot)
    {
        if (slot < 0 || slot > 3) RuntimeError("Index out of range");
        if (materialslots[std::size_t(slot)] == material) return;
        // Fetched before the material is moved into its slot, since the parameter is empty
        // afterwards. A null material sends a null counterpart, which is how a slot is cleared.
        std::shared_ptr<Render::RenderMaterial> counterpart = material ? material->GetRenderMaterial() : nullptr;
        materialslots[std::size_t(slot)] = std::move(material);
        QueueCommand([rm = rendermesh, counterpart, slot] { rm->SetMaterial(counterpart, slot); });
    }
}
