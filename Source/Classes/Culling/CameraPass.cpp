// The per-camera culling pass: frustum, octree walk, lights, light clusters and shadow views.
#include <algorithm>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderCamera.h"

namespace Korvelund::Culling
{
    namespace
    {
        // Cells of a grid; 0 when any size is not positive.
        std::size_t CellCount(const iVec3& g)
        {
            if (g.x <= 0 || g.y <= 0 || g.z <= 0) return 0;
            // Each size is widened before multiplying, so a large grid does not overflow int.
            return std::size_t(g.x) * std::size_t(g.y) * std::size_t(g.z);
        }
    }

    std::shared_ptr<CameraVisibilityList> CullingCamera::Cull(const std::shared_ptr<CullingWorld>& w,
                                                              const std::shared_ptr<CullingBuffer>& buffer, VisibilityList& list)
    {
        // A target never sized (or of no area) gets no pass.
        if (!buffer || buffer->size.x <= 0 || buffer->size.y <= 0) return nullptr;
        UpdateFrustum(*buffer);
        auto camera = rendercamera.lock();
        if (!camera) return nullptr;
        // A first pass for this camera inserts a null entry, filled below. The reference is read
        // again at the return, after nested shadow passes may have added entries to the same map,
        // so the container must keep references stable.
        auto& entry = list.cameralists[camera];
        if (!entry)
        {
            auto* manager = CullingThreadManager::Instance();
            entry = manager ? manager->NewCameraVisibilityList() : std::make_shared<CameraVisibilityList>();
        }
        CameraVisibilityList& cameralist = *entry;
        cameralist.Reset();
        cameralist.tessellation = tessellation;
        cameralist.rendermode = rendermode;
        CullingLight* light = AsLight();
        if (lighting && !light)
        {
            cameralist.clustergrid = clustergrid;
            // One leading slot plus one per cell: a 4x3x2 grid takes 25. UpdateLights rebuilds the
            // contents when renderlayers is not 0.
            cameralist.clusterbuffer.resize(CellCount(clustergrid) + 1, 0);
        }
        if (renderlayers != 0)
        {
            CollectContext context;
            context.passmaps = &cameralist.passmaps;
            context.light = light;
            context.buffer = buffer.get();
            context.rendercamera = camera;
            context.position = position;
            context.projectionmode = projectionmode;
            CullOctree(w, cameralist, context);
            // Runs after the octree walk because it reads the light lists of this camera list. A
            // light's own pass skips it, so a shadow view does not start further shadow views.
            if (!light) UpdateLights(list, cameralist, *buffer);
        }
        for (std::uint32_t pass = 0; pass < 3; ++pass)
            for (auto& [mesh, batch] : cameralist.passmaps[pass])
                if (batch)
                {
                    batch->passindex = pass;
                    batch->Finalize();
                }
        // std::list::sort is a stable merge sort: ties keep their insertion order.
        cameralist.sortedobjects.sort([](const SortedObject& a, const SortedObject& b) { return a.sortkey < b.sortkey; });
        // Numbers the objects by sorted position: keys 5, 2, 5 become 2 with order 0, then the two
        // 5s with 1 and 2 as inserted.
        std::int32_t order = 0;
        for (auto& o : cameralist.sortedobjects) o.order = order++;
        return entry;
    }

    void CullingCamera::CullOctree(const std::shared_ptr<CullingWorld>& w, CameraVisibilityList& cameralist, const CollectContext& context)
    {
        if (!w || !w->octree) return;
        w->octree->Cull(cameralist, context, *this, true, true, -1);
    }

    void CullingCamera::CollectDirectionalLights(CullingWorld& w, CameraVisibilityList& cameralist)
    {
        auto lights = [&](CullingLight& l) {
            return l.lighttype == 6 && !l.hidden && (l.renderlayers & renderlayers) != 0 && (rendermode & 2) != 0 &&
                   static_cast<CullingCamera*>(&l) != this;
        };
        // A per-camera light of this camera stands in for its directional light; those of other
        // cameras light nothing here.
        std::vector<const CullingLight*> replaced;
        // Needs its own loop before the selection: a companion may stand later in globallights
        // than the light it replaces.
        for (const auto& entry : w.globallights)
            if (auto l = entry.lock(); l && l->companion && lights(*l) && l->companioncamera.lock().get() == this)
                if (auto of = l->companionof.lock()) replaced.push_back(of.get());
        for (const auto& entry : w.globallights)
        {
            auto l = entry.lock();
            if (!l || !lights(*l)) continue;
            // A companion counts only for its own camera; an ordinary light counts unless a
            // companion found above replaces it.
            if (l->companion ? l->companioncamera.lock().get() != this
                             : std::find(replaced.begin(), replaced.end(), l.get()) != replaced.end())
                continue;
            cameralist.directionallightids.push_back(l->id);
        }
    }

    void CullingCamera::UpdateLights(VisibilityList& list, CameraVisibilityList& cameralist, CullingBuffer& buffer)
    {
        auto& clusters = cameralist.clusterbuffer;
        if (!lighting)
        {
            clusters.clear();
            return;
        }
        auto w = world.lock();
        viewmatrix = matrix;
        cameralist.inverseview = matrix.Inverse();
        cameralist.cellmap.clear();
        cameralist.directionallightids.clear();
        const bool projectable = projectionmode == 1 || projectionmode == 2;
        // Only the grid step is skipped then; lights are still counted and shadow views still
        // culled.
        if (!projectable) cameralist.messages.push_back("Error: Invalid projection mode.");
        const std::int64_t frame = CurrentFrame();
        for (std::size_t type = 0; type < cameralist.lightlists.size(); ++type)
            for (const auto& light : cameralist.lightlists[type])
            {
                if (!light) continue;
                // Directional lights go into the directional block below.
                if (type == 6) continue;
                // A light with a living owner is neither counted nor put in the grid, but its
                // shadow view is still handled below.
                if (!light->ownerlight.lock())
                {
                    ++list.stats.lights;
                    light->descriptor.matrix = light->matrix;
                    if (light->volumedirty) light->BuildVolume();
                    light->descriptor.volume = light->volume;
                    if (projectable)
                        light->descriptor.AddToLightGrid(*this, buffer, cameralist.cellmap, LightGridCache(), clustergrid);
                }
                // Invalidated in frame 10, a light is culled in frame 10 with the flag kept, again
                // in frame 11 where it is cleared, and skipped in frame 12 unless invalidated
                // anew.
                if (!light->shadowdirty || !light->shadows) continue;
                // A light invalidated in this very frame keeps its flag until the frame moves on.
                if (light->shadowdirtyframe != frame) light->shadowdirty = false;
                if (light->lighttype == 1) continue;
                auto key = light->key.lock();
                if (!key) continue;
                // The light acts as the camera of a nested pass into the same VisibilityList; the
                // fixed size gives it a buffer with area, which Cull requires.
                auto view = light->Cull(w, std::make_shared<CullingBuffer>(512, 512), list);
                if (view) view->staticview = light->isstatic;
                if (auto rc = std::dynamic_pointer_cast<Render::RenderCamera>(key); rc && view) list.cameralists[rc] = view;
                cameralist.shadowlights.push_back(key);
            }

        const std::size_t cells = CellCount(clustergrid);
        // Slot 0 is the header and cell n uses slot n + 1. Cells without an entry in cellmap keep
        // -1.
        clusters.assign(cells + 1, -1);
        if (w)
        {
            w->globallights.remove_if([](const std::weak_ptr<CullingLight>& l) { return l.expired(); });
            CollectDirectionalLights(*w, cameralist);
            list.stats.lights += std::int32_t(cameralist.directionallightids.size());
        }

        const int gx = clustergrid.x, gy = clustergrid.y, gz = clustergrid.z;
        for (const auto& [key, lists] : cameralist.cellmap)
        {
            // The key holds (depth, row, column).
            const int z = key.x, y = key.y, x = key.z;
            if (x < 0 || x >= gx || y < 0 || y >= gy || z < 0 || z >= gz) continue;
            // Depth runs fastest, then row, then column: in a 4x3x2 grid, x 1, y 2, z 1 gives (1 *
            // 3 + 2) * 2 + 1 = 11, so slot 12.
            const std::size_t cell = (std::size_t(x) * std::size_t(gy) + std::size_t(y)) * std::size_t(gz) + std::size_t(z);
            // The offset is taken before the count is appended, so it points at the count. With 24
            // cells the first block starts at 25; two lights fill 25 to 27.
            clusters[cell + 1] = std::int32_t(clusters.size());
            std::size_t total = 0;
            for (std::size_t t = 0; t < 6; ++t) total += lists[t].size();
            clusters.push_back(std::int32_t(total));
            // Ids follow in type order with no marks between types; only the total is stored.
            for (std::size_t t = 0; t < 6; ++t) clusters.insert(clusters.end(), lists[t].begin(), lists[t].end());
        }
        // The directional block comes last and is written even when empty, so slot 0 always leads
        // to a count. Continuing the example, slot 0 holds 28, the count is at 28 and one id at
        // 29; two zeros then pad the size from 30 to 32.
        clusters[0] = std::int32_t(clusters.size());
        clusters.push_back(std::int32_t(cameralist.directionallightids.size()));
        clusters.insert(clusters.end(), cameralist.directionallightids.begin(), cameralist.directionallightids.end());
        while (clusters.size() % 4 != 0) clusters.push_back(0);
    }
}
