/*
 * Keeps mesh geometry at ranges of shared buffers and passes mesh state on to a culling twin.
 * Modify finds ranges through Place, queues the data for the upload pass and lists the mesh as
 * waiting; FinishUploadPass, run after that pass, frees the outgrown ranges and marks the waiting
 * meshes. Both lists are shared by all meshes under one lock. A setter's own field changes at
 * once, while the twin changes later, when its queued step runs.
 */
#include "Render/RenderMesh.h"

#include <limits>
#include <mutex>

#include "Render/CullingMaterialLink.h"
#include "Render/CullingSurfaceLink.h"
#include "Render/RangeAllocator.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        // The allocator is kept beside the range because each allocator numbers its own elements:
        // element 0 of the vertices and element 0 of the indices are different places.
        struct Retired
        {
            RangeAllocator* allocator;
            int first;
        };

        // Ranges outgrown by their meshes, freed once the upload that replaces them has run.
        std::vector<Retired>& RetiredRanges()
        {
            // Allocated once and never deleted, so code that runs during static destruction still
            // finds a live list.
            static auto* ranges = new std::vector<Retired>();
            return *ranges;
        }

        std::mutex& RetiredLock()
        {
            static auto* lock = new std::mutex();
            return *lock;
        }

        // Meshes whose data the next upload pass writes.
        std::vector<std::weak_ptr<RenderMesh>>& Awaiting()
        {
            static auto* meshes = new std::vector<std::weak_ptr<RenderMesh>>();
            return *meshes;
        }

        void Retire(RangeAllocator& allocator, int first)
        {
            if (first < 0) return;
            std::lock_guard guard(RetiredLock());
            RetiredRanges().push_back({&allocator, first});
        }

        // A range of at least count elements at base, keeping the current one while it fits. A
        // range that grows takes half as much again, so meshes that grow a little at a time
        // seldom move. False when no range can be had.
        bool Place(RangeAllocator& allocator, int& base, std::int32_t& capacity, std::size_t count)
        {
            // The allocator counts in int, so a larger count is refused before the cast could
            // wrap.
            if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
            const int needed = static_cast<int>(count);
            if (base >= 0 && needed <= capacity) return true;
            int size = needed;
            // Only a move grows by half; a first range is exact. With a capacity of 100, a need of
            // 110 takes 150 and a need of 400 takes 400. The 2LL makes the sum a long long, so it
            // cannot overflow before the cap.
            if (base >= 0)
                size = static_cast<int>(std::min<long long>(std::numeric_limits<int>::max(),
                                                            std::max<long long>(needed, capacity + capacity / 2LL)));
            int first = allocator.Allocate(size);
            if (first < 0 && size != needed) first = allocator.Allocate(size = needed);
            if (first < 0) return false;
            // The old range is retired, not freed, so no other mesh can be given it before the
            // upload pass has run. When the allocation fails, base and capacity still describe the
            // old range.
            Retire(allocator, base);
            base = first;
            capacity = size;
            return true;
        }

        // Each step captures its twin and values by copy, so it does not need the mesh to be alive
        // when it runs. Without a manager or culling manager the step is dropped.
        void Queue(std::function<void()> step)
        {
            if (auto* m = RenderingThreadManager::Instance(); m && m->cullingmanager)
            {
                // After the node updates gathered before it.
                m->FlushCullingUpdates();
                m->cullingmanager->AddCommand(std::move(step));
            }
        }

        std::shared_ptr<CullingMaterialLink> TwinOf(const std::shared_ptr<RenderMaterial>& material)
        {
            return material ? material->cullingmaterial : nullptr;
        }
    }

    RenderMesh::RenderMesh()
    {
        if (auto& maker = CullingSurfaceLink::Maker()) cullingsurface = maker();
    }

    RenderMesh::~RenderMesh()
    {
        RangeAllocator::Vertices().Free(vertexbase);
        RangeAllocator::Indices().Free(indexbase);
        RangeAllocator::Indices().Free(secondindexbase);
        RangeAllocator::Values().Free(extrabase);
        vertexbase = indexbase = secondindexbase = extrabase = -1;
        vertexcount = indexcount = secondindexcount = 0;
    }

    // Scans down from slot 3, so an empty slot below a filled one is counted too: slots 0 and 2
    // filled give 3.
    int RenderMesh::CountMaterials()
    {
        for (int slot = 3; slot > 0; --slot)
            if (materials[slot]) return slot + 1;
        return 1;
    }

    // Materials are asked at each call, so a change to a material's setting shows without the mesh
    // being told.
    bool RenderMesh::GetTessellation()
    {
        if (tessellated) return true;
        for (const auto& material : materials)
            if (material && material->settings.tessellation) return true;
        return false;
    }

    void RenderMesh::SetRenderLayers(std::uint32_t layers)
    {
        renderlayers = layers;
        if (cullingsurface) Queue([twin = cullingsurface, layers] { twin->SetRenderLayers(layers); });
    }

    void RenderMesh::SetFlags(std::int32_t value)
    {
        if (cullingsurface) Queue([twin = cullingsurface, value] { twin->SetFlags(value); });
    }

    void RenderMesh::SetSkinned(bool value)
    {
        skinned = value;
        if (cullingsurface) Queue([twin = cullingsurface, value] { twin->SetSkinned(value); });
    }

    void RenderMesh::SetPatchKind(std::int32_t kind)
    {
        patchkind = kind;
    }

    int RenderMesh::GetVertexCount()
    {
        return vertexcount;
    }

    int RenderMesh::GetIndexCount()
    {
        return indexcount;
    }

    // Needs a shared_ptr to own the mesh already, which is not yet so in the constructor. The twin
    // gets a weak reference: the mesh owns the twin, and a strong one back would keep both alive.
    void RenderMesh::Initialize()
    {
        auto* m = RenderingThreadManager::Instance();
        if (m) materials[0] = m->defaultmaterial;
        if (!cullingsurface) return;
        std::weak_ptr<RenderMesh> self = std::static_pointer_cast<RenderMesh>(SharedFromThis());
        Queue([twin = cullingsurface, self] { twin->SetRenderMesh(self); });
        Queue([twin = cullingsurface, material = TwinOf(materials[0])] { twin->SetMaterial(material, 0); });
    }

    void RenderMesh::Release()
    {
    }

    void RenderMesh::SetMaterial(std::shared_ptr<RenderMaterial> material, int slot)
    {
        if (slot < 0 || slot > 3) return;
        auto twin = TwinOf(material);
        // An empty slot takes the default material, so null at an empty slot installs it.
        if (!material)
            if (auto* m = RenderingThreadManager::Instance()) material = m->defaultmaterial;
        // Compared after the default has been put in, so null at a slot that already holds the
        // default material changes nothing.
        if (materials[slot] == material) return;
        materials[slot] = std::move(material);
        if (cullingsurface) Queue([surface = cullingsurface, twin, slot] { surface->SetMaterial(twin, slot); });
    }

    void RenderMesh::SetTessellation(bool value)
    {
        tessellated = value;
        if (cullingsurface) Queue([twin = cullingsurface, value] { twin->SetMeshOption(value); });
        // Bit 0 of flags follows the tessellation switch and the other bits stay: 6 becomes 7 when
        // it is on and 6 again when it is off.
        flags = value ? (flags | 1) : (flags & ~1);
        SetFlags(flags);
    }

    void RenderMesh::Modify(std::vector<GPUVertex> vertices, std::vector<std::uint32_t> indices,
                            std::vector<std::uint32_t> secondindices, Vec3 bmin, Vec3 bmax,
                            const std::vector<std::uint32_t>& extra)
    {
        ++modifications;
        constexpr std::size_t most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        vertexcount = static_cast<std::int32_t>(std::min(vertices.size(), most));
        indexcount = static_cast<std::int32_t>(std::min(indices.size(), most));
        // The counts above are already set here, while ranges, bounds and uploaded data stay as
        // they were.
        if (vertices.empty() || indices.empty()) return;
        auto* m = RenderingThreadManager::Instance();
        const bool placed = Place(RangeAllocator::Vertices(), vertexbase, vertexcapacity, vertices.size()) &&
                            Place(RangeAllocator::Indices(), indexbase, indexcapacity, indices.size()) &&
                            (secondindices.empty() ||
                             Place(RangeAllocator::Indices(), secondindexbase, secondindexcapacity, secondindices.size())) &&
                            (extra.empty() || Place(RangeAllocator::Values(), extrabase, extracapacity, extra.size()));
        if (!placed)
        {
            if (m) m->AddMessage("Error: no room for the mesh's data in the shared buffers");
            return;
        }
        secondindexcount = static_cast<std::int32_t>(secondindices.size());
        boundsmin = bmin;
        boundsmax = bmax;
        if (m)
        {
            // The vectors are moved into the upload, so their sizes had to be read above; extra is
            // a const reference and is copied.
            MeshUpload upload;
            upload.mesh = std::static_pointer_cast<RenderMesh>(SharedFromThis());
            upload.vertices = std::move(vertices);
            upload.indices = std::move(indices);
            upload.secondindices = std::move(secondindices);
            upload.values = extra;
            m->meshuploads.push_back(std::move(upload));
            std::lock_guard guard(RetiredLock());
            Awaiting().push_back(std::static_pointer_cast<RenderMesh>(SharedFromThis()));
        }
        if (cullingsurface) Queue([twin = cullingsurface] { twin->SetModified(); });
    }

    void RenderMesh::FinishUploadPass()
    {
        std::vector<Retired> ranges;
        std::vector<std::weak_ptr<RenderMesh>> meshes;
        {
            // Both lists are taken out under the lock and worked through after it is let go, so it
            // is not held across Free. A mesh modified twice before the pass is listed twice, and
            // marking it again changes nothing.
            std::lock_guard guard(RetiredLock());
            ranges.swap(RetiredRanges());
            meshes.swap(Awaiting());
        }
        for (const auto& r : ranges) r.allocator->Free(r.first);
        // The entries are weak, so a mesh destroyed before the pass is passed over.
        for (const auto& weak : meshes)
            if (auto mesh = weak.lock()) mesh->uploaded = true;
    }

    std::size_t RenderMesh::CountRetiredRanges()
    {
        std::lock_guard guard(RetiredLock());
        return RetiredRanges().size();
    }
}
