/*
 * Keeps a model's surfaces by level of detail and turns them into draws when a walk collects the
 * node. The surfaces are held twice: levels owns them, while surfaces holds plain pointers to the
 * same ones, so both change together and NoteCollectMemory follows. Collect picks a level with
 * GetLod, adds each surface to a batch shared by its mesh, gives depth-sorted materials to
 * AddSortedObject and leaves the children to CullingNode. AddToOctreeCell enters the model into a
 * cell's static batches instead, from level 0 alone.
 */
#include "Culling/CullingModel.h"

#include <algorithm>
#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingSurface.h"
#include "Culling/VisibilityList.h"

namespace Korvelund::Culling
{
    CullingModel::CullingModel() { NoteCollectMemory(); }

    // Has to run after each change to surfaces, since a resize or push_back can move the storage
    // these addresses point at. The octree walk only prefetches them.
    void CullingModel::NoteCollectMemory()
    {
        collectmemory[0] = &surfaces;
        // The walk skips a null entry. Index 0 exists because surfaces never drops below one
        // level.
        collectmemory[1] = surfaces[0].empty() ? nullptr : surfaces[0].data();
    }

    void CullingModel::AddSurface(std::shared_ptr<Render::CullingSurfaceLink> surface, int level)
    {
        if (level < 0) return;
        if (std::size_t(level) >= levels.size())
        {
            // Both lists grow to the level asked for: adding at level 2 to a new model takes them
            // from one level to three, with level 1 left empty.
            levels.resize(std::size_t(level) + 1);
            surfaces.resize(std::size_t(level) + 1);
        }
        // Read before the move below empties the pointer. A surface of another kind leaves a null
        // here, which keeps the two lists matching index for index.
        surfaces[std::size_t(level)].push_back(dynamic_cast<CullingSurface*>(surface.get()));
        levels[std::size_t(level)].push_back(std::move(surface));
        NoteCollectMemory();
    }

    void CullingModel::Clear()
    {
        levels.clear();
        // One empty level stays, because NoteCollectMemory and AddToOctreeCell read level 0
        // without checking.
        levels.resize(1);
        surfaces.clear();
        surfaces.resize(1);
        NoteCollectMemory();
    }

    void CullingModel::ClearLod(int level)
    {
        if (level < 0 || std::size_t(level) >= levels.size()) return;
        // Only the contents go. The level keeps its slot, so higher levels keep their numbers.
        levels[std::size_t(level)].clear();
        surfaces[std::size_t(level)].clear();
        NoteCollectMemory();
    }

    void CullingModel::SetLodDistance(const Vec3& distances) { loddistances = distances; }

    int CullingModel::GetLod(const CullingCamera& camera) const
    {
        const int n = int(levels.size());
        if (n < 2) return 0;
        if (camera.projectionmode == 1)
        {
            // A zoom of 20 gives trunc(2.5) = 2, which a model with two levels caps at 1.
            const double level = std::trunc(50.0 / double(camera.zoom));
            // Written as a negation so that NaN ends at level 0 too.
            if (!(level > 0.0)) return 0;
            // Compared as doubles before the cast, because a zoom of 0 gives infinity, which no
            // int can hold.
            return level >= double(n - 1) ? n - 1 : int(level);
        }
        const float zoom = camera.zoom > 0.0f ? camera.zoom : 1.0f;
        const float d = camera.position.DistanceToPoint(bounds[0].center) / zoom;
        // There are three LOD distances, so level can index at most loddistances[2] before the
        // loop stops at 3.
        const int top = std::min(n - 1, 3);
        // With distances 16, 32 and 64 and at least three levels, a camera 40 away at zoom 1 gets
        // level 2; zoom 2 halves that to 20 and gives level 1. A distance equal to a limit stays
        // on the finer level.
        int level = 0;
        while (level < top && d > loddistances[level]) ++level;
        return level;
    }

    void CullingModel::Collect(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test,
                               int level)
    {
        if (IsBeyondViewRange(camera)) return;
        const CullingLight* light = camera.AsLight();
        if (renderlayers & camera.renderlayers)
        {
            if (idhandle) list.visibleidhandles.push_back(idhandle);
            if (skeletonid != -1) list.visibleskeletons.insert(std::uint16_t(skeletonid));
            // One level (surfaces has a list per level, as levels does): level 0 without asking.
            std::size_t lod = surfaces.size() < 2 ? 0 : std::size_t(GetLod(camera));
            if (lod >= surfaces.size()) lod = 0;
            if (light)
            {
                // Ends the whole call, so the children of a model without shadows are not reached
                // for a light either.
                if (!shadows) return;
                if (isstatic && light->staticshadowsrendered)
                {
                    // The model's own static shadow is already rendered, but its children may be
                    // moving ones and still need collecting.
                    if (!children.empty()) CollectInRange(list, context, camera, test, level, light);
                    return;
                }
            }
            auto& maps = context.passmaps ? *context.passmaps : list.passmaps;
            // For a light, static models go to map 1 and the others to map 0; for any other camera
            // everything goes to map 0.
            const std::size_t pass = light && isstatic ? 1 : 0;
            // The surfaces remember their batches for the list's own maps only.
            const bool remember = &maps == &list.passmaps;
            for (CullingSurface* surface : surfaces[lod])
            {
                if (!surface) continue;
                if (!(surface->renderlayers & camera.renderlayers)) continue;
                if (const CullingMaterial* material = surface->GetCullingMaterial())
                {
                    if (light && !material->shadow) continue;
                    if (material->sorted)
                    {
                        if (light) continue;
                        if (auto mesh = surface->rendermesh.lock()) AddSortedObject(list, camera, *surface, std::move(mesh));
                        continue;
                    }
                }
                CullingSurface::BatchCache& cache = surface->batchcache[pass];
                // The remembered batch is a plain pointer, so it is followed only when both the
                // list and the epoch are those it was stored under. Otherwise the map is searched
                // again.
                SurfaceBatch* batch = remember && cache.list == &list && cache.epoch == list.epoch.value ? cache.batch : nullptr;
                // Its mesh is the surface's (and so alive) while they share the control block.
                if (batch && (batch->mesh.owner_before(surface->rendermesh) || surface->rendermesh.owner_before(batch->mesh) ||
                              !batch->mesh))
                    batch = nullptr;
                if (!batch)
                {
                    auto mesh = surface->rendermesh.lock();
                    if (!mesh) continue;
                    // Batches are keyed by mesh: surfaces sharing one add their instances to the
                    // same batch, which keeps the surface that first made it.
                    auto& entry = list.Entry(maps[pass], mesh);
                    if (!entry)
                    {
                        entry = list.NewBatch();
                        entry->surface = std::static_pointer_cast<CullingSurface>(surface->weak_from_this().lock());
                        entry->mesh = std::move(mesh);
                    }
                    batch = entry.get();
                    if (remember) cache = {&list, list.epoch.value, batch};
                }
                // A negative result means no instance was added, so no skeleton index may be added
                // for it.
                if (batch->AddInstance(list, id, distance) >= 0 && skeletonid != -1) batch->AddIndex(skeletonid);
            }
        }
        if (!CollectsNodeAlone())
            CollectInRange(list, context, camera, test, level, light);
        else if (renderlayers & camera.renderlayers)
            list.visiblerendernodes.emplace_back();
    }

    void CullingModel::AddSortedObject(CameraVisibilityList& list, const CullingCamera& camera, CullingSurface& surface,
                                       std::shared_ptr<Render::RenderMesh> mesh)
    {
        // Never shared through the pass maps, so that each object can be ordered by its own depth.
        auto batch = std::make_shared<SurfaceBatch>();
        batch->mesh = std::move(mesh);
        float depth, key;
        if (camera.projectionmode == 2)
        {
            // The depth is measured to the recursive box's centre, the sort key to the node's
            // position.
            depth = camera.position.DistanceToPoint(bounds[1].center);
            key = camera.position.DistanceToPoint(position);
        }
        else
        {
            // View-space depths.
            const Mat4 view = camera.matrix.Inverse();
            depth = (view * bounds[1].center).z;
            key = (view * position).z - camera.range.x;
        }
        if (batch->AddInstance(list, id, depth) < 0) return;
        batch->keyfloat = key;
        // Keeps the low 32 bits of the user value: 4294967301 becomes 5, and -1 stays -1.
        batch->keyint = std::int32_t(std::uint32_t(std::uint64_t(uservalue) & 0xFFFFFFFFu));
        batch->instancecount = 1;
        SortedObject sorted;
        // lock() on the weak pointer gives null for an object no shared_ptr owns, where
        // shared_from_this would throw.
        sorted.node = weak_from_this().lock();
        sorted.object = surface.weak_from_this().lock();
        sorted.batch = std::move(batch);
        list.sortedobjects.push_back(std::move(sorted));
    }

    void CullingModel::AddToOctreeCell(CullingOctreeNode& cell)
    {
        // Class 0 casts no shadow, 1 is a static caster and 2 a moving one.
        const std::size_t shadowclass = !shadows ? 0 : isstatic ? 1 : 2;
        auto& map = cell.staticbatches[shadowclass];
        for (const auto& link : levels[0])
        {
            auto surface = std::dynamic_pointer_cast<CullingSurface>(link);
            if (!surface) continue;
            SurfaceBatch& batch = map[surface];
            batch.instanceindices.push_back(std::uint32_t(id));
            if (skeletonid != -1) batch.skeletonids.push_back(std::uint16_t(skeletonid));
        }
        if (!children.empty()) CullingNode::AddToOctreeCell(cell);
    }

    float CullingModel::GetProjectedRadius(CullingCamera& camera, const CullingBuffer& buffer)
    {
        const Mat4 view = camera.matrix.Inverse();
        const Vec3 centre = view * (matrix * bounds[2].center);
        // The radius is added along y in view space, so it points up the screen however the camera
        // is rolled. Both points go back to world space for Project.
        const Vec3 top = centre + Vec3(0.0f, matrix.GetScale().Length() * bounds[2].radius, 0.0f);
        Vec3 a, b;
        if (!camera.Project(camera.matrix * centre, buffer, a) || !camera.Project(camera.matrix * top, buffer, b))
            return 0.0f;
        return std::fabs(b.y - a.y);
    }
}
