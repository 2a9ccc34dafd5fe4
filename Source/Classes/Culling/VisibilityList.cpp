/*
 * Turns the surface batches gathered during culling into the draw data of one pass. Instances
 * collect in a batch as packed 64-bit entries, and finalising the batch sorts them into instance
 * indices. VisibilityList::Finalize clears the shared streams and builds each camera list in turn;
 * a build groups its batches by pipeline key, then appends one stream block per batch and one draw
 * command for each that has indices. Offsets are positions in those shared streams, so they hold
 * only until the next finalising or reset. Resetting a camera list keeps its batches and map nodes
 * as spares, so the next pass can fill its maps with fewer allocations.
 */
#include "Culling/VisibilityList.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingWorld.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Culling
{
    namespace
    {
        // Unsigned, so stepping past the largest value is well defined. Relaxed order is enough
        // for the three counters: only the number itself matters, and no other data is published
        // through it.
        std::atomic<std::uint32_t> listcounter{1};
        std::atomic<std::uint64_t> buildcounter{0};
        std::atomic<std::uint64_t> epochcounter{0};
        // The camera clear mode's colour bit.
        constexpr int ClearColor = 1;

        // A compare-and-swap loop rather than a plain add, because 0 has to be skipped: 0xFFFFFFFF
        // steps to 0, which becomes 1. A failed exchange reloads value, so next is worked out
        // again from the newer count and no advance is lost.
        void AdvanceListCounter()
        {
            std::uint32_t value = listcounter.load(std::memory_order_relaxed), next;
            do
            {
                next = value + 1;
                if (next == 0) next = 1;
            } while (!listcounter.compare_exchange_weak(value, next, std::memory_order_relaxed));
        }

        // Rounds the length up and fills with zeros: 5 values with multiple 4 give (5 + 3) / 4 * 4
        // = 8. A length that is already a multiple, 0 included, stays as it is.
        template <class T> void PadTo(std::vector<T>& values, std::size_t multiple)
        {
            values.resize((values.size() + multiple - 1) / multiple * multiple, T(0));
        }
    }

    // The bits are reinterpreted, so past 0x7FFFFFFF the result is negative. Compare stamps for
    // equality, not by size.
    std::int32_t CurrentListCounter() { return std::bit_cast<std::int32_t>(listcounter.load(std::memory_order_relaxed)); }

    // fetch_add returns the value before the addition; the + 1 makes the first epoch 1 and keeps 0
    // free.
    std::uint64_t NewListEpoch() { return epochcounter.fetch_add(1, std::memory_order_relaxed) + 1; }

    std::uint64_t CountBuilds() { return buildcounter.load(std::memory_order_relaxed); }

    namespace
    {
        // AddInstance's rare cases: a refused id, or a full vector to grow first.
        [[gnu::noinline]] std::int32_t AddInstanceSlowly(std::vector<std::uint64_t>& instances, CameraVisibilityList& list,
                                                         std::int32_t id, float depth)
        {
            // The remainder of a negative odd number is -1, so the test is against 0 and not 1. An
            // id of -3 therefore gets this message, and the negative test below sees even ids
            // only.
            if (id % 2 != 0)
            {
                list.messages.emplace_back("Error: Expecting even instance ID");
                return -1;
            }
            if (id < 0)
            {
                list.messages.emplace_back("Error: Negative instance ID");
                return -1;
            }
            // Growing by 1.3 keeps less unused room than doubling would: 0 entries reserve 16, and
            // 100 reserve 130. Finalize and Empty keep the storage, so a reused batch seldom comes
            // here.
            if (instances.size() == instances.capacity())
            {
                // At least 16 entries from the start: few batches need more.
                const auto grown = std::max<std::size_t>(static_cast<std::size_t>(double(instances.size()) * 1.3), 16);
                if (grown > instances.capacity()) instances.reserve(grown);
            }
            // The id sits in the high half so that a plain integer sort orders by id first. Id 6
            // with depth 1.0 gives 0x000000033F800000: index 3 above, the float's bits below. It
            // must match the fast path's entry bit for bit.
            const std::uint64_t entry = (std::uint64_t(std::uint32_t(id / 2)) << 32) | std::bit_cast<std::uint32_t>(depth);
            instances.push_back(entry);
            return std::int32_t(instances.size()) - 1;
        }
    }

    // The mask tests the lowest bit (odd) and the top bit (negative) in one step, which leaves the
    // usual case a single append. The returned position is that in the unsorted entries and means
    // nothing after Finalize.
    std::int32_t SurfaceBatch::AddInstance(CameraVisibilityList& list, std::int32_t id, float depth)
    {
        // Even, not negative, and room for it.
        if ((std::uint32_t(id) & 0x80000001u) != 0 || instances.size() == instances.capacity()) [[unlikely]]
            return AddInstanceSlowly(instances, list, id, depth);
        const std::uint64_t entry = (std::uint64_t(std::uint32_t(id) >> 1) << 32) | std::bit_cast<std::uint32_t>(depth);
        instances.push_back(entry);
        return std::int32_t(instances.size()) - 1;
    }

    std::int32_t SurfaceBatch::AddIndex(std::int32_t v)
    {
        // Only the low 16 bits are kept: 65537 is stored as 1.
        skeletonids.push_back(static_cast<std::uint16_t>(v));
        return std::int32_t(skeletonids.size()) - 1;
    }

    // With no values given, the result is the position of the last ID already there, or -1 if
    // there is none.
    std::int32_t SurfaceBatch::AddIndices(std::vector<std::int32_t> values)
    {
        for (std::int32_t v : values) skeletonids.push_back(static_cast<std::uint16_t>(v));
        return std::int32_t(skeletonids.size()) - 1;
    }

    // Mesh, surface, key fields and entries not yet finalised stay, so a later Finalize still
    // turns those entries into indices. Empty is the full wipe.
    void SurfaceBatch::Clear()
    {
        instancecount = 0;
        instanceindices.clear();
        skeletonids.clear();
    }

    // Letting go of mesh and surface matters for spares: a batch waiting for reuse must not keep
    // them alive. A field left out here would carry its old value into the next mesh's batch.
    void SurfaceBatch::Empty()
    {
        leaddepth = 0;
        instances.clear();
        streamoffset = -1;
        mesh.reset();
        surface.reset();
        instanceindices.clear();
        skeletonids.clear();
        instancecount = 0;
        passindex = 0;
        value = 0;
        keyfloat = 0;
        flag = false;
        keyint = 0;
    }

    // With no new entries the former indices and lead depth stay and the same count comes back,
    // which lets Build finalise a sorted object once per pass. New entries replace the former
    // indices instead of adding to them.
    std::uint32_t SurfaceBatch::Finalize()
    {
        if (!instances.empty())
        {
            // Depth decides only between entries of equal id, and it is compared as raw bits:
            // ascending for values from 0 up, with negative depths after them. Entries (id 4,
            // depth 2.0) and (id 2, depth 9.0) give indices 1, 2 and lead depth 9.0, so the lead
            // depth belongs to the lowest id and need not be the smallest.
            std::sort(instances.begin(), instances.end());
            instanceindices.resize(instances.size());
            for (std::size_t i = 0; i < instances.size(); ++i) instanceindices[i] = std::uint32_t(instances[i] >> 32);
            leaddepth = std::bit_cast<float>(std::uint32_t(instances.front() & 0xFFFFFFFFu));
            instances.clear();
        }
        instancecount = std::uint32_t(instanceindices.size());
        return instancecount;
    }

    void ShaderBatch::Clear()
    {
        surfacebatches.clear();
        meshes.clear();
        tessellated = false;
    }

    void CameraVisibilityList::Reset()
    {
        shadowlights.clear();
        for (auto& l : extralists) l.clear();
        hasrefraction = false;
        visibleskeletons.clear();
        sortedobjects.clear();
        // Must come before the pass maps: the shader batches in here share ownership of the
        // surface batches, and while they exist the use count below would be above 1 and those
        // batches could not be reused.
        for (auto& m : pipelinemaps) m.clear();
        for (auto& m : passmaps)
        {
            // A count of 1 means the map is the only owner. A batch somebody else still holds is
            // left untouched and merely released, since emptying it would change it under that
            // holder.
            for (auto& entry : m)
                if (entry.second && entry.second.use_count() == 1)
                {
                    entry.second->Empty();
                    spares.batches.push_back(std::move(entry.second));
                }
            // Last to first, as clear() lets go of them; the emptied nodes are kept for Entry.
            while (!m.empty())
            {
                // extract unlinks the node without freeing it. Its key may be changed only while
                // it is outside a map, so mesh and batch are released here, and a spare node keeps
                // neither alive.
                PassMap::node_type node = m.extract(std::prev(m.end()));
                node.mapped().reset();
                node.key().reset();
                spares.nodes.push_back(std::move(node));
            }
        }
        // Has to change whenever the pass maps are emptied: a batch remembered under the former
        // epoch may by now be a spare or serve another mesh.
        epoch.value = NewListEpoch();
        for (auto& l : lightlists) l.clear();
        lightgrid.Clear();
        directionallightids.clear();
        visibleidhandles.clear();
        visiblerendernodes.clear();
        clearedobjects.clear();
        clearedvalues.clear();
        referencedobjects.clear();
        drawnmeshes.clear();
        messages.clear();
        extraindices.fill(-1);
        extracount = -1;
        std::fill(clusterbuffer.begin(), clusterbuffer.end(), 0);
        AdvanceListCounter();
    }

    // One search serves both the lookup and the insertion hint. The batch of a new entry is null,
    // and the caller has to fill it, for example from NewBatch. The reference stays valid while
    // others are added, because map nodes do not move, and ends with the next Reset.
    std::shared_ptr<SurfaceBatch>& CameraVisibilityList::Entry(PassMap& map, const std::shared_ptr<Render::RenderMesh>& mesh)
    {
        const auto at = map.lower_bound(mesh);
        // lower_bound gives the first key not less than mesh, so if mesh is not less than that key
        // either, the two are equal.
        if (at != map.end() && !map.key_comp()(mesh, at->first)) return at->second;
        if (spares.nodes.empty()) return map.emplace_hint(at, mesh, nullptr)->second;
        PassMap::node_type node = std::move(spares.nodes.back());
        spares.nodes.pop_back();
        node.key() = mesh;
        return map.insert(at, std::move(node))->second;
    }

    // Spares were emptied before they were stored, so both paths hand out a batch in its initial
    // state. Mesh and surface are for the caller to set.
    std::shared_ptr<SurfaceBatch> CameraVisibilityList::NewBatch()
    {
        if (spares.batches.empty()) return std::make_shared<SurfaceBatch>();
        std::shared_ptr<SurfaceBatch> batch = std::move(spares.batches.back());
        spares.batches.pop_back();
        return batch;
    }

    // Besides filling the pipeline map this writes to shared objects: a default put into the
    // surface's first material slot or the material's family stays there for later passes. Batches
    // with equal keys end up in one shader batch.
    void CameraVisibilityList::AddBatch(int m, const std::shared_ptr<Render::RenderMesh>& mesh,
                                        const std::shared_ptr<SurfaceBatch>& batch, CullingCamera* camera, bool sorted, float t)
    {
        if (m < 0 || m >= int(pipelinemaps.size()) || !mesh || !batch || !batch->surface) return;
        CullingSurface& surface = *batch->surface;
        auto* manager = Render::RenderingThreadManager::Instance();
        const std::shared_ptr<Render::RenderMaterial> fallback = manager ? manager->defaultmaterial : nullptr;
        if (!surface.materials[0] && fallback) surface.materials[0] = fallback->cullingmaterial;
        Render::CullingMaterialLink* material = surface.materials[0].get();
        if (!material) return;
        auto& settings = material->settings;
        // Written as "not above 0" so that a NaN alpha is skipped too. A material link that is not
        // a CullingMaterial has no colour to test, and its batch is kept.
        if (settings.alphamask || settings.blend)
            if (const auto* culling = dynamic_cast<const CullingMaterial*>(material); culling && !(culling->color.w > 0.0f))
                return;
        bool tessellate = false;
        // One material slot that asks for tessellation is enough, but only with a factor above 0;
        // otherwise the batch gets an untessellated key even if its material wants tessellation.
        if (t > 0.0f)
            for (const auto& slot : surface.materials)
                if (slot && slot->settings.tessellation) tessellate = true;
        if (!settings.shaderfamily.lock())
        {
            if (!fallback || !fallback->shaderfamily) return;
            settings.shaderfamily = fallback->shaderfamily;
        }
        if (camera && camera->refraction && settings.blend) hasrefraction = true;

        // A copy, so that the batch, mesh and camera fields set below do not leak into the
        // material's own settings, which other batches read.
        Render::RenderPipelineSettings key = settings;
        key.order = batch->keyint;
        key.sortdescending = sorted;
        key.tessellation = tessellate;
        // -1 leaves the choice to the material; 0 turns culling off and other values turn it on.
        if (camera && camera->backfaceculling != -1) key.cullbackfaces = camera->backfaceculling != 0;
        if (mesh->skinned) key.rowflagb = true;
        if (mesh->rowflag) key.rowflagc = true;
        key.sortdistance = batch->keyfloat;
        // Quads not drawn as patches use their triangulated index list, so 4 becomes 3.
        // Tessellated quads stay 4, and other sizes pass through unchanged. Build makes the same
        // choice of index list from this key.
        key.verticesperprimitive = mesh->primitivesize == 4 && !tessellate ? 3 : mesh->primitivesize;
        // A family that has not stated its choice counts as true. Without a first material or
        // family the value copied from the surface's material stands.
        if (const auto& first = mesh->materials[0]; first && first->shaderfamily)
            key.flagb = first->shaderfamily->bindlesstextures.value_or(true);
        key.permutation = mesh->CountMaterials();

        ShaderBatch& shaderbatch = pipelinemaps[std::size_t(m)][key];
        shaderbatch.surfacebatches.push_back(batch);
        // A mesh made before the renderer's defaults existed draws with the default material.
        shaderbatch.material = mesh->materials[0] ? mesh->materials[0] : fallback;
        shaderbatch.tessellated = tessellate;
        shaderbatch.tessellation = tessellate ? Vec2(t, t) : Vec2(0.0f, 0.0f);
        if (tessellate) tessellation = Vec2(t, t);
    }

    void CameraVisibilityList::Build(const std::shared_ptr<Render::RenderCamera>& camera, VisibilityList& list)
    {
        // Counted even when the build stops early for want of a camera or world, so the serial
        // changes with each build, whether or not it yields draws.
        serial = ++buildcounter;
        // A list finalised again starts its draw data over.
        for (auto& map : pipelinemaps) map.clear();
        drawnmeshes.clear();
        referencedobjects.clear();
        if (!camera) return;
        const auto world = camera->world.lock();
        if (!world) return;
        // NaN marks a camera without a factor of its own, which then takes the world's. A camera
        // factor of 0 is a real value and turns tessellation off.
        const float t = std::isnan(camera->tessellation) ? world->tessellation : camera->tessellation;
        // Each list adds a multiple of 4 entries to the cluster stream, so every list's part also
        // starts at a multiple of 4.
        PadTo(clusterbuffer, 4);
        PadTo(extravalues, 4);
        auto* light = dynamic_cast<Render::RenderLight*>(camera.get());
        if (light)
            ++list.stats.shadows;
        else
            ++list.stats.views;
        auto* cullingcamera = dynamic_cast<CullingCamera*>(camera->cullingCamera.get());

        // The sky: one instance (the camera) of the world's sky mesh, first in its order.
        if (!light && camera->skybox && cullingcamera && (cullingcamera->clearmode & ClearColor) && world->skyquad)
        {
            const auto* cullingworld = dynamic_cast<const CullingWorld*>(world->cullingworld.get());
            auto surface = std::dynamic_pointer_cast<CullingSurface>(world->skyquad->cullingsurface);
            if (cullingworld && cullingworld->skymaterial && surface)
            {
                // A list built a second time finds the sky batch from the first. Finalising
                // replaces its indices, so it still holds one instance.
                auto& batch = passmaps[0][world->skyquad];
                if (!batch)
                {
                    batch = std::make_shared<SurfaceBatch>();
                    batch->mesh = world->skyquad;
                    batch->surface = surface;
                    batch->keyint = -1;
                }
                batch->AddInstance(*this, 0, 0.0f);
                batch->Finalize();
            }
        }

        // A light's view has two passes, and pass 1 can hold its static casters; a plain camera
        // draws pass 0 alone. The third pass map is not read here.
        const int passes = light ? 2 : 1;
        for (int j = 0; j < passes; ++j)
        {
            for (auto& [mesh, batch] : passmaps[std::size_t(j)])
            {
                if (!mesh || !batch) continue;
                // A mesh of patch kind 4 needs a factor above 0 and one of kind 3 is left out with
                // such a factor, so of these two kinds only one is drawn in a view. Other kinds
                // are drawn either way.
                if ((mesh->patchkind == 4 && !(t > 0.0f)) || (mesh->patchkind == 3 && t > 0.0f)) continue;
                AddBatch(j, mesh, batch, cullingcamera, false, t);
            }
            for (auto& sorted : sortedobjects)
            {
                if (!sorted.batch || !sorted.batch->mesh) continue;
                auto& batch = *sorted.batch;
                // Taken afresh from the mesh. If it has no CullingSurface the pointer is null, and
                // AddBatch passes the object over.
                batch.surface = std::dynamic_pointer_cast<CullingSurface>(batch.mesh->cullingsurface);
                batch.Finalize();
                AddBatch(j, batch.mesh, sorted.batch, cullingcamera, true, t);
            }
        }
        extracount = std::int32_t(list.extravalues2.size());

        // Point lights and probes draw six faces.
        const std::uint64_t faces = light && (light->lighttype == 5 || light->lighttype == 1) ? 6 : 1;
        auto& stream = list.drawstream;
        auto& stats = list.stats;
        // Reported once per list.
        bool toowide = false;
        // Starts only when all batches are entered, so the commands of one key lie side by side: a
        // shader batch is fully described by its first command and a count.
        for (int k = 0; k < passes; ++k)
            for (auto& [key, shaderbatch] : pipelinemaps[std::size_t(k)])
            {
                ++stats.pipelines;
                stats.meshbatches += int(shaderbatch.surfacebatches.size());
                shaderbatch.firstcommand = std::uint32_t(list.drawcommands.size());
                // Begins as the number of batches and drops by one for each that adds no command.
                // With five batches, one passed over and one without indices, 3 remain, which
                // matches the commands appended from firstcommand on.
                shaderbatch.commandcount = std::uint32_t(shaderbatch.surfacebatches.size());
                shaderbatch.meshes.clear();
                streamoffset = std::int32_t(stream.size());
                for (const auto& batchpointer : shaderbatch.surfacebatches)
                {
                    SurfaceBatch& batch = *batchpointer;
                    batch.streamoffset = std::int32_t(stream.size());
                    Render::RenderMesh* mesh = batch.mesh.get();
                    if (!batch.surface || !batch.surface->modified || !mesh)
                    {
                        --shaderbatch.commandcount;
                        --stats.meshbatches;
                        continue;
                    }
                    shaderbatch.meshes.push_back(batch.mesh);
                    drawnmeshes.push_back(batch.mesh);

                    // The draw command's index list: quads not drawn as patches use the
                    // triangulated second list.
                    const bool second = mesh->primitivesize == 4 && !key.tessellation;
                    const int listbase = second ? mesh->secondindexbase : mesh->indexbase;
                    // A mesh without an index list has a negative base and gets count 0, which
                    // ends in a block but no draw command.
                    const std::uint32_t indexcount =
                        listbase < 0 ? 0u : std::uint32_t(std::max(0, second ? mesh->secondindexcount : mesh->indexcount));
                    const std::uint64_t instances = batch.instanceindices.size();
                    const std::uint32_t primitives =
                        mesh->primitivesize > 0 ? std::uint32_t(std::max(0, mesh->GetIndexCount())) / std::uint32_t(mesh->primitivesize) : 0u;
                    stats.instances += int(instances);
                    // Computed in 64 bits: 10 instances of 12 primitives in a view with six faces
                    // count as 720.
                    const std::uint64_t polygons = instances * primitives * faces;
                    (light ? stats.shadowpolygons : stats.polygons) += int(polygons);
                    stats.vertices += int(instances * std::uint64_t(std::max(0, mesh->GetVertexCount())));

                    // The block: header, instance indices, padding.
                    std::array<std::uint32_t, 4> records{};
                    std::uint32_t materialcount = 0;
                    // A mesh made before the renderer's defaults existed has the default material.
                    auto* manager = Render::RenderingThreadManager::Instance();
                    for (std::size_t level = 0; level < 4; ++level)
                    {
                        const auto& material =
                            level == 0 && !mesh->materials[0] && manager ? manager->defaultmaterial : mesh->materials[level];
                        if (!material) continue;
                        // The highest filled level plus one, not the number of materials: with
                        // levels 0 and 2 filled it is 3, and record 1 stays 0.
                        materialcount = std::uint32_t(level) + 1;
                        records[level] = std::uint32_t(std::max(0, material->GetRenderMaterialId()));
                        // Shares ownership, so the material outlives the draw data that refers to
                        // its record. The next build or reset lets it go.
                        referencedobjects.push_back(material);
                    }
                    const std::uint32_t materialindex = batch.surface->materials[0] ? records[0] : 0u;
                    // The block stores a wide record's low 16 bits, while the draw command carries
                    // the material index whole.
                    if (!toowide && std::any_of(records.begin(), records.end(), [](std::uint32_t r) { return r > 0xFFFFu; }))
                    {
                        list.messages.emplace_back("Error: Material record index does not fit the draw stream's 16 bits");
                        toowide = true;
                    }
                    std::uint32_t surfaceflags = std::uint32_t(batch.surface->flags) & 0xFFFFu;
                    if (batch.surface->option) surfaceflags |= 1u;
                    if (mesh->materials[0] && mesh->materials[0]->vertexeffect != 0) surfaceflags |= 2u;

                    // Each instance index takes two words: 3 instances need 16 + 6 = 22, padded to
                    // 24, and 4 need exactly 24. Padding every block keeps the start of the next
                    // one at a multiple of 8.
                    const std::size_t words = BlockHeaderWords + 2 * instances;
                    const std::size_t padded = (words + BlockAlignment - 1) / BlockAlignment * BlockAlignment;
                    const std::size_t at = stream.size();
                    // At least doubling keeps the number of copies low as blocks are appended one
                    // by one.
                    if (stream.capacity() < at + padded) stream.reserve(std::max(at + padded, stream.capacity() * 2));
                    stream.resize(at + padded, 0);
                    // Taken after the resize, which may move the storage; the pointer is good only
                    // until the stream grows again. Header words not written below stay 0 from the
                    // resize.
                    std::uint16_t* block = stream.data() + at;
                    block[0] = std::uint16_t(materialindex);
                    block[2] = std::uint16_t(surfaceflags);
                    block[4] = std::uint16_t(materialcount);
                    block[5] = std::uint16_t(materialcount >> 16);
                    for (std::size_t level = 0; level < 4; ++level) block[8 + level] = std::uint16_t(records[level]);
                    for (std::size_t i = 0; i < instances; ++i)
                    {
                        const std::uint32_t index = batch.instanceindices[i];
                        // Low word first: index 70000 is stored as 4464, then 1, since 65536 +
                        // 4464 = 70000.
                        block[BlockHeaderWords + 2 * i] = std::uint16_t(index);
                        block[BlockHeaderWords + 2 * i + 1] = std::uint16_t(index >> 16);
                    }

                    if (indexcount == 0)
                    {
                        // Nothing to draw; the block keeps its place (and alignment) in the stream.
                        --shaderbatch.commandcount;
                        // Unlike a batch passed over above, this one still counts in the
                        // statistics and in the mesh lists.
                        continue;
                    }
                    DrawCommand command;
                    auto& v = command.values;
                    v[0] = indexcount;
                    v[1] = std::uint32_t(instances);
                    v[2] = std::uint32_t(listbase);
                    v[3] = std::uint32_t(std::max(0, mesh->vertexbase));
                    // Leads the draw to its block: after a first block of 24 words the second
                    // batch has 24 here.
                    v[4] = std::uint32_t(batch.streamoffset);
                    v[5] = materialindex;
                    v[6] = mesh->extrabase < 0 ? 0u : std::uint32_t(mesh->extrabase);
                    v[7] = primitives;
                    v[9] = surfaceflags;
                    list.drawcommands.push_back(command);
                }
            }
        // Plain cameras and lights of type 1 bring cluster data. For other lights nothing is
        // appended and lightgridoffset keeps its former value. The offset counts entries, not
        // bytes.
        if (!light || light->lighttype == 1)
        {
            lightgridoffset = std::int32_t(list.clusterstream.size());
            list.clusterstream.insert(list.clusterstream.end(), clusterbuffer.begin(), clusterbuffer.end());
        }
    }

    // Each camera list is reset before it is dropped, so one that is still held elsewhere is left
    // empty and the list counter advances once per list.
    void VisibilityList::Reset()
    {
        stats.Reset();
        drawstream.clear();
        clusterstream.clear();
        extravalues.clear();
        extravalues2.clear();
        drawcommands.clear();
        for (auto& [camera, list] : cameralists)
            if (list) list->Reset();
        cameralists.clear();
    }

    // May run again on the same list, since the draw data starts over. The statistics do not: they
    // add up over the builds until Reset.
    void VisibilityList::Finalize()
    {
        drawstream.clear();
        clusterstream.clear();
        extravalues2.clear();
        drawcommands.clear();
        // A new set rather than a cleared one, so whoever still holds the former set sees no
        // change in it.
        visibleskeletons = std::make_shared<Render::SkeletonSlotSet>();
        for (auto& [camera, list] : cameralists)
        {
            if (!list) continue;
            list->flag = flag;
            list->Build(camera, *this);
            // Taken even from a list whose build stopped early.
            visibleskeletons->slots.insert(list->visibleskeletons.begin(), list->visibleskeletons.end());
        }
        PadTo(drawstream, 4);
    }

    std::shared_ptr<Object> VisibilityList::GetBuffer() const { return buffer; }

    void VisibilityList::ForEachCamera(
        const std::function<void(const std::shared_ptr<Render::RenderCamera>&, const Mat4&)>& visit) const
    {
        // Entries without a camera or list are passed over, so there can be fewer visits than
        // CountCameras reports. The visitor must not add or remove camera lists during the walk.
        for (auto& [camera, list] : cameralists)
            if (camera && list) visit(camera, list->inverseview);
    }

    void VisibilityList::GatherMessages()
    {
        for (auto& [camera, list] : cameralists)
            if (list)
            {
                messages.insert(messages.end(), list->messages.begin(), list->messages.end());
                // Emptied once copied, so a second call does not repeat the lines.
                list->messages.clear();
            }
    }
}
