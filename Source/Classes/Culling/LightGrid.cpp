// The light grid: which cluster cells of a camera each light reaches.
#include <algorithm>
#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/VisibilityList.h"
#include "Geometry/Face.h"
#include "Math/Plane.h"
#include "Render/LightDescriptor.h"

namespace Korvelund
{
    namespace Culling
    {
        std::map<iVec3, std::shared_ptr<Core::ConvexHull>>& LightGridCache()
        {
            static auto* cache = new std::map<iVec3, std::shared_ptr<Core::ConvexHull>>();
            return *cache;
        }
    }

    namespace
    {
        // The list counter value each cell volume was last built for.
        std::map<iVec3, std::int32_t>& Stamps()
        {
            static auto* stamps = new std::map<iVec3, std::int32_t>();
            return *stamps;
        }

        // Depth slices are spaced by depth ^ 0.55.
        constexpr float DepthPower = 0.55f;

        bool IsBox(const Core::ConvexHull& hull) { return hull.vertices.size() == 8 && hull.faces.size() == 6; }

        // The process cache's cells by index, beside its map, so that a cell is found without
        // two tree walks: the volume (shared with the map) and its stamp.
        struct FlatCell
        {
            std::shared_ptr<Core::ConvexHull> volume;
            std::int32_t stamp = 0;
            std::uint64_t generation = 0;
            std::array<Plane, 6> planes;

            // The hull's point test with a margin, on the copied planes.
            bool Inside(const Vec3& p, float margin) const
            {
                for (const Plane& q : planes)
                    if (q.x * p.x + q.y * p.y + q.z * p.z + q.d > margin) return false;
                return true;
            }
            // False when the box lies wholly outside one plane.
            bool MayMeet(const Aabb& box) const
            {
                for (const Plane& q : planes)
                {
                    const float x = q.x > 0.0f ? box.min.x : box.max.x, y = q.y > 0.0f ? box.min.y : box.max.y,
                                z = q.z > 0.0f ? box.min.z : box.max.z;
                    if (q.x * x + q.y * y + q.z * z + q.d > 0.0f) return false;
                }
                return true;
            }
        };
        // Everything a cell volume is made from.
        struct Projection
        {
            Mat4 view;
            float zoom = 0.0f;
            Vec2 range;
            iVec2 size;
            int mode = -1;
            bool viewportset = false;
            Vec4 viewport;
            bool operator==(const Projection& o) const
            {
                return view == o.view && zoom == o.zoom && range == o.range && size == o.size && mode == o.mode &&
                       viewportset == o.viewportset && viewport == o.viewport;
            }
        };
        struct FlatGrid
        {
            iVec3 size{0, 0, 0};
            std::vector<FlatCell> cells;
            // Volumes built for another projection are out of date whatever their stamp (and
            // volumes of the same projection are current whatever it is).
            Projection projection;
            std::uint64_t generation = 1;
        };
        FlatGrid& Flat()
        {
            static auto* flat = new FlatGrid();
            return *flat;
        }
        // Larger grids go through the maps alone.
        constexpr std::size_t MostFlatCells = std::size_t(1) << 20;
    }

    namespace Core
    {
        void LightDescriptor::AddToLightGrid(Culling::CullingCamera& camera, const Culling::CullingBuffer& buffer, LightCellMap& cellmap,
                                             std::map<iVec3, std::shared_ptr<ConvexHull>>& cache, const iVec3& grid) const
        {
            if (grid.x <= 0 || grid.y <= 0 || grid.z <= 0) return;
            if (lighttype < 0 || lighttype >= 6) return;
            if (buffer.size.x <= 0 || buffer.size.y <= 0) return;

            // The screen box of the eight corners.
            Vec3 lo(0.0f), hi(0.0f);
            for (unsigned k = 0; k < 8; ++k)
            {
                const Vec3 corner(k & 1 ? bounds.max.x : bounds.min.x, k & 2 ? bounds.max.y : bounds.min.y, k & 4 ? bounds.max.z : bounds.min.z);
                Vec3 p;
                if (!camera.Project(corner, buffer, p)) return;
                if (k == 0)
                    lo = hi = p;
                else
                {
                    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
                }
            }
            if (lo.z > 0.0f) lo.z = std::pow(lo.z, DepthPower);
            if (hi.z > 0.0f) hi.z = std::pow(hi.z, DepthPower);
            const float w = float(buffer.size.x), h = float(buffer.size.y);
            lo.x /= w;
            hi.x /= w;
            lo.y /= h;
            hi.y /= h;

            auto first = [](float v, int size) { return std::clamp(int(std::floor(v * float(size))), 0, size - 1); };
            auto last = [](float v, int size) { return std::clamp(int(std::ceil(v * float(size))), 0, size - 1); };
            int x0 = first(lo.x, grid.x), x1 = last(hi.x, grid.x);
            int y0 = first(lo.y, grid.y), y1 = last(hi.y, grid.y);
            const int z0 = first(lo.z, grid.z), z1 = last(hi.z, grid.z);
            if (!(lo.z > 0.0f))
            {
                // Reaches behind the camera: every column and row.
                x0 = 0;
                x1 = grid.x - 1;
                y0 = 0;
                y1 = grid.y - 1;
            }

            const std::int32_t stamp = Culling::CurrentListCounter();
            auto& stamps = Stamps();
            // The process cache keeps a flat index of its cells for the grid in use.
            FlatGrid* flat = nullptr;
            const std::size_t count = std::size_t(grid.x) * std::size_t(grid.y) * std::size_t(grid.z);
            if (&cache == &Culling::LightGridCache() && count <= MostFlatCells)
            {
                flat = &Flat();
                if (flat->size != grid)
                {
                    flat->size = grid;
                    flat->cells.assign(count, FlatCell());
                }
                const Projection now{camera.viewmatrix, camera.zoom, camera.range, buffer.size, camera.projectionmode, camera.viewportset,
                                     camera.viewport};
                if (!(now == flat->projection))
                {
                    flat->projection = now;
                    ++flat->generation;
                }
            }
            const float inverse = 1.0f / DepthPower;
            const Vec3 position(matrix.t.x, matrix.t.y, matrix.t.z);
            auto depth = [&](int z) { return std::pow(float(z) / float(grid.z), inverse); };
            const std::size_t type = std::size_t(lighttype);
            // The cells are visited in the cell map's key order, so that each entry is found a
            // step or two from the last one (which cell is tested first changes nothing).
            auto at = cellmap.begin();
            for (int z = z0; z <= z1; ++z)
            {
                const float d0 = depth(z), d1 = depth(z + 1);
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                    {
                        const iVec3 cell(x, y, z);
                        FlatCell* slot = flat ? &flat->cells[(std::size_t(x) * std::size_t(grid.y) + std::size_t(y)) * std::size_t(grid.z) + std::size_t(z)] : nullptr;
                        std::shared_ptr<ConvexHull>* held;
                        std::int32_t* cellstamp;
                        if (slot && slot->volume)
                        {
                            held = &slot->volume;
                            cellstamp = &slot->stamp;
                        }
                        else
                        {
                            auto& entry = cache[cell];
                            std::int32_t& mapped = stamps[cell];
                            if (!entry || !IsBox(*entry))
                            {
                                entry = Core::CreateBoxConvexHull(1.0f, 1.0f, 1.0f);
                                mapped = ~stamp;
                            }
                            if (slot)
                            {
                                slot->volume = entry;
                                slot->stamp = mapped;
                                held = &slot->volume;
                                cellstamp = &slot->stamp;
                            }
                            else
                            {
                                held = &entry;
                                cellstamp = &mapped;
                            }
                        }
                        ConvexHull* volume = held->get();
                        if (slot ? slot->generation != flat->generation : *cellstamp != stamp)
                        {
                            *cellstamp = stamp;
                            if (slot) slot->generation = flat->generation;
                            const float u0 = float(x) / float(grid.x), u1 = float(x + 1) / float(grid.x);
                            const float v0 = float(y) / float(grid.y), v1 = float(y + 1) / float(grid.y);
                            volume->vertices[0] = camera.Unproject(Vec3(u0, v0, d0), buffer);
                            volume->vertices[1] = camera.Unproject(Vec3(u1, v0, d0), buffer);
                            volume->vertices[2] = camera.Unproject(Vec3(u1, v0, d1), buffer);
                            volume->vertices[3] = camera.Unproject(Vec3(u0, v0, d1), buffer);
                            volume->vertices[4] = camera.Unproject(Vec3(u0, v1, d0), buffer);
                            volume->vertices[5] = camera.Unproject(Vec3(u1, v1, d0), buffer);
                            volume->vertices[6] = camera.Unproject(Vec3(u1, v1, d1), buffer);
                            volume->vertices[7] = camera.Unproject(Vec3(u0, v1, d1), buffer);
                            Culling::CullingCamera::RefreshHull(*volume);
                            if (slot)
                                for (std::size_t f = 0; f < 6; ++f) slot->planes[f] = volume->faces[f]->plane;
                        }

                        bool hit;
                        if (slot)
                        {
                            // The same plane tests on the slot's copy of the planes; a box wholly
                            // outside one plane misses, else the hull's own box test decides.
                            if (lighttype == 5)
                                hit = slot->Inside(bounds.center, range.y);
                            else
                                hit = slot->MayMeet(bounds) && volume->IntersectsAabb(bounds);
                        }
                        else if (lighttype == 5)
                            hit = volume->IntersectsSphere(bounds.center, range.y);
                        else
                            hit = volume->IntersectsAabb(bounds);
                        if (hit && lighttype != 5)
                        {
                            if (lighttype == 2) hit = slot ? slot->Inside(position, range.y) : volume->IntersectsSphere(position, range.y);
                            if (hit && this->volume) hit = volume->IntersectsHull(this->volume, 0.0f);
                        }
                        if (!hit) continue;

                        const iVec3 key(z, y, x);
                        for (int steps = 0; at != cellmap.end() && at->first < key && steps < 2; ++steps) ++at;
                        if (at != cellmap.end() && at->first < key) at = cellmap.lower_bound(key);
                        if (at == cellmap.end() || key < at->first) at = cellmap.emplace_hint(at, key, std::array<std::vector<std::int32_t>, 7>());
                        at->second[type].push_back(index);
                    }
            }
        }
    }
}
