// The light grid: which cluster cells of a camera each light reaches.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

        // The cells the screen box of the bounds' eight corners covers (x and y across the buffer,
        // z by depth ^ DepthPower; every column and row when it reaches behind the camera);
        // false when a corner does not project.
        struct CellRange
        {
            int x0, x1, y0, y1, z0, z1;
        };
        bool CoveredCells(Culling::CullingCamera& camera, const Culling::CullingBuffer& buffer, const Aabb& bounds, const iVec3& grid,
                          CellRange& r)
        {
            Vec3 lo(0.0f), hi(0.0f);
            for (unsigned k = 0; k < 8; ++k)
            {
                const Vec3 corner(k & 1 ? bounds.max.x : bounds.min.x, k & 2 ? bounds.max.y : bounds.min.y, k & 4 ? bounds.max.z : bounds.min.z);
                Vec3 p;
                if (!camera.Project(corner, buffer, p)) return false;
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
            lo.x /= float(buffer.size.x);
            hi.x /= float(buffer.size.x);
            lo.y /= float(buffer.size.y);
            hi.y /= float(buffer.size.y);
            auto first = [](float v, int size) { return std::clamp(int(std::floor(v * float(size))), 0, size - 1); };
            auto last = [](float v, int size) { return std::clamp(int(std::ceil(v * float(size))), 0, size - 1); };
            r = {first(lo.x, grid.x), last(hi.x, grid.x), first(lo.y, grid.y), last(hi.y, grid.y), first(lo.z, grid.z), last(hi.z, grid.z)};
            if (!(lo.z > 0.0f)) r = {0, grid.x - 1, 0, grid.y - 1, r.z0, r.z1};
            return true;
        }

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

            CellRange cells;
            if (!CoveredCells(camera, buffer, bounds, grid, cells)) return;
            const int x0 = cells.x0, x1 = cells.x1, y0 = cells.y0, y1 = cells.y1, z0 = cells.z0, z1 = cells.z1;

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

    namespace
    {
        // One camera projection's light grid: the cell corners, the cell planes of the three
        // families (columns, rows, depth slices, each facing the higher index), the cells' boxes,
        // and the cells' volumes, built only where the planes cannot decide.
        struct GridFrame
        {
            iVec3 size{0, 0, 0};
            Projection projection;
            std::uint64_t generation = 0;
            // False when the planes are unusable (a degenerate projection): every cell is decided
            // on its volume.
            bool planar = false;
            std::vector<Vec3> corners;
            std::vector<Plane> columns, rows, slices;
            // Per slice: the smallest cell dimension and the longest cell diagonal; flat slices
            // (before the near plane) are always decided on their volumes.
            std::vector<float> thinnest, reach, scale;
            std::vector<char> flat;
            float magnitude = 0.0f;
            // Per cell, built when first read for the projection: its volume's bounds and the
            // mean of its corners.
            std::vector<Vec3> boxmin, boxmax, centres;
            std::vector<std::uint64_t> boxbuilt;
            std::vector<std::shared_ptr<Core::ConvexHull>> hulls;
            std::vector<std::uint64_t> built;

            std::size_t Corner(int x, int y, int z) const
            {
                return (std::size_t(x) * std::size_t(size.y + 1) + std::size_t(y)) * std::size_t(size.z + 1) + std::size_t(z);
            }
        };

        // Cell (x, y, z)'s bounds and middle, once per projection.
        void CellBox(GridFrame& f, int x, int y, int z, std::size_t cell)
        {
            if (f.boxbuilt[cell] == f.generation) return;
            f.boxbuilt[cell] = f.generation;
            // The cell volume's bounds: its eight corners' extremes.
            Vec3 lo = f.corners[f.Corner(x, y, z)], hi = lo, sum = lo;
            for (unsigned k = 1; k < 8; ++k)
            {
                const Vec3& p = f.corners[f.Corner(x + int(k & 1), y + int((k >> 1) & 1), z + int((k >> 2) & 1))];
                lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
                sum = sum + p;
            }
            f.boxmin[cell] = lo;
            f.boxmax[cell] = hi;
            f.centres[cell] = sum * 0.125f;
        }

        GridFrame& Frame()
        {
            static auto* frame = new GridFrame();
            return *frame;
        }

        bool Finite(const Plane& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.d); }

        // The plane through a, b, c, facing the side where `towards` lies when positive is set.
        bool FacingPlane(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& towards, bool positive, Plane& out)
        {
            out = Plane(a, b, c);
            if (!Finite(out)) return false;
            const float side = out.DistanceToPoint(towards);
            if (!(std::fabs(side) > 0.0f)) return false;
            if ((side > 0.0f) != positive) out.Invert();
            return true;
        }

        void BuildFrame(GridFrame& f, const Culling::CullingCamera& camera, const Culling::CullingBuffer& buffer, const iVec3& grid)
        {
            const int gx = grid.x, gy = grid.y, gz = grid.z;
            const float inverse = 1.0f / DepthPower;
            const std::size_t cells = std::size_t(gx) * std::size_t(gy) * std::size_t(gz);
            if (f.size != grid)
            {
                f.size = grid;
                f.hulls.assign(cells, nullptr);
                f.built.assign(cells, 0);
            }
            ++f.generation;
            std::vector<float> depth(std::size_t(gz) + 1);
            for (int z = 0; z <= gz; ++z) depth[std::size_t(z)] = std::pow(float(z) / float(gz), inverse);
            f.corners.resize(std::size_t(gx + 1) * std::size_t(gy + 1) * std::size_t(gz + 1));
            f.magnitude = 0.0f;
            for (int x = 0; x <= gx; ++x)
            {
                const float u = float(x) / float(gx);
                for (int y = 0; y <= gy; ++y)
                {
                    const float v = float(y) / float(gy);
                    for (int z = 0; z <= gz; ++z)
                    {
                        const Vec3 p = camera.Unproject(Vec3(u, v, depth[std::size_t(z)]), buffer);
                        f.corners[f.Corner(x, y, z)] = p;
                        f.magnitude = std::max(f.magnitude, std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))));
                    }
                }
            }
            f.boxmin.resize(cells);
            f.boxmax.resize(cells);
            f.centres.resize(cells);
            f.boxbuilt.assign(cells, 0);
            f.planar = camera.range.y > camera.range.x;
            f.columns.resize(std::size_t(gx) + 1);
            f.rows.resize(std::size_t(gy) + 1);
            f.slices.resize(std::size_t(gz) + 1);
            for (int x = 0; x <= gx && f.planar; ++x)
            {
                const bool inner = x < gx;
                const Vec3 probe = camera.Unproject(Vec3((float(x) + (inner ? 0.5f : -0.5f)) / float(gx), 0.5f, 0.5f), buffer);
                f.planar = FacingPlane(f.corners[f.Corner(x, 0, gz)], f.corners[f.Corner(x, gy, gz)], f.corners[f.Corner(x, 0, 0)], probe,
                                       inner, f.columns[std::size_t(x)]);
            }
            for (int y = 0; y <= gy && f.planar; ++y)
            {
                const bool inner = y < gy;
                const Vec3 probe = camera.Unproject(Vec3(0.5f, (float(y) + (inner ? 0.5f : -0.5f)) / float(gy), 0.5f), buffer);
                f.planar = FacingPlane(f.corners[f.Corner(0, y, gz)], f.corners[f.Corner(gx, y, gz)], f.corners[f.Corner(0, y, 0)], probe,
                                       inner, f.rows[std::size_t(y)]);
            }
            const Vec3 farpoint = camera.Unproject(Vec3(0.5f, 0.5f, 1.0f), buffer), nearpoint = camera.Unproject(Vec3(0.5f, 0.5f, 0.0f), buffer);
            for (int z = 0; z <= gz && f.planar; ++z)
            {
                f.planar = FacingPlane(f.corners[f.Corner(0, 0, z)], f.corners[f.Corner(gx, 0, z)], f.corners[f.Corner(0, gy, z)],
                                       z < gz ? farpoint : nearpoint, z < gz, f.slices[std::size_t(z)]);
                if (f.planar && !(f.slices[std::size_t(z)].DistanceToPoint(nearpoint) < f.slices[std::size_t(z)].DistanceToPoint(farpoint)))
                    f.planar = false;
            }
            f.thinnest.assign(std::size_t(gz), 0.0f);
            f.reach.assign(std::size_t(gz), 0.0f);
            f.scale.assign(std::size_t(gz), 0.0f);
            f.flat.assign(std::size_t(gz), 1);
            const float nearest = std::max(camera.range.x, 0.0f);
            for (int z = 0; z < gz; ++z)
            {
                const float d0 = std::max(depth[std::size_t(z)] * camera.range.y, nearest);
                const float d1 = std::max(depth[std::size_t(z) + 1] * camera.range.y, nearest);
                const Vec3 a = camera.Unproject(Vec3(0.5f, 0.5f, depth[std::size_t(z)]), buffer);
                const Vec3 b = camera.Unproject(Vec3(0.5f, 0.5f, depth[std::size_t(z) + 1]), buffer);
                const Vec3& c = f.corners[f.Corner(0, 0, z)];
                const float thickness = (b - a).Length();
                const float width = (f.corners[f.Corner(1, 0, z)] - c).Length(), height = (f.corners[f.Corner(0, 1, z)] - c).Length();
                f.thinnest[std::size_t(z)] = std::min(thickness, std::min(width, height));
                // The longest cell diagonal of the slice (its corner cells are the longest).
                float diagonal = 0.0f;
                for (int x : {0, gx / 2, gx - 1})
                    for (int y : {0, gy / 2, gy - 1})
                        diagonal = std::max({diagonal, (f.corners[f.Corner(x + 1, y + 1, z + 1)] - f.corners[f.Corner(x, y, z)]).Length(),
                                             (f.corners[f.Corner(x, y + 1, z + 1)] - f.corners[f.Corner(x + 1, y, z)]).Length(),
                                             (f.corners[f.Corner(x + 1, y, z + 1)] - f.corners[f.Corner(x, y + 1, z)]).Length(),
                                             (f.corners[f.Corner(x, y, z + 1)] - f.corners[f.Corner(x + 1, y + 1, z)]).Length()});
                f.reach[std::size_t(z)] = diagonal;
                // The largest coordinate of the slice's corners, which their rounding follows.
                float largest = 0.0f;
                for (int x = 0; x <= gx; ++x)
                    for (int y = 0; y <= gy; ++y)
                        for (int k = 0; k < 2; ++k)
                        {
                            const Vec3& p = f.corners[f.Corner(x, y, z + k)];
                            largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
                        }
                f.scale[std::size_t(z)] = largest;
                f.flat[std::size_t(z)] = !(d1 > d0) || !(f.thinnest[std::size_t(z)] > 1.0e-6f * f.magnitude) ? 1 : 0;
            }
        }

        // What the planes of one axis say about a slab between plane k and plane k + 1.
        enum Side : std::uint8_t
        {
            Out = 0,   // wholly apart: the cell test fails
            Maybe = 1, // the cell's volume decides
            In = 2     // the cell test passes as far as this axis goes
        };

        // Signed distances of a sphere (centre c, radius r) or a point set's span [lo, hi] to the
        // planes of one family, and the slab verdicts they give.
        struct Span
        {
            float lo, hi;
        };
        Span Across(const Plane& p, const Vec3* points, std::size_t count)
        {
            Span s{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
            for (std::size_t k = 0; k < count; ++k)
            {
                const float v = p.DistanceToPoint(points[k]);
                s.lo = std::min(s.lo, v);
                s.hi = std::max(s.hi, v);
            }
            return s;
        }
    }

    namespace Culling
    {
        void LightGrid::Pack(std::vector<std::int32_t>& clusters)
        {
            occupied = 0;
            const std::size_t cells = grid.x > 0 && grid.y > 0 && grid.z > 0 ? std::size_t(grid.x) * std::size_t(grid.y) * std::size_t(grid.z) : 0;
            if (hits.empty() || cells == 0 || clusters.size() < cells + 1) return;
            std::erase_if(hits, [cells](const Hit& h) { return h.order >= cells || h.cell >= cells || h.type < 0 || h.type > 5; });
            // A counting sort by cell order, after one by type unless the lights came type by type.
            bool bytype = true;
            for (std::size_t k = 1; k < hits.size() && bytype; ++k) bytype = hits[k].type >= hits[k - 1].type;
            bytypeorder.resize(hits.size());
            if (bytype)
                for (std::size_t k = 0; k < hits.size(); ++k) bytypeorder[k] = std::uint32_t(k);
            else
            {
                std::array<std::uint32_t, 8> next{};
                for (const Hit& h : hits) ++next[std::size_t(std::clamp(h.type, 0, 6)) + 1];
                for (std::size_t t = 0; t < 7; ++t) next[t + 1] += next[t];
                for (std::size_t k = 0; k < hits.size(); ++k) bytypeorder[next[std::size_t(std::clamp(hits[k].type, 0, 6))]++] = std::uint32_t(k);
            }
            starts.assign(cells + 1, 0);
            for (const Hit& h : hits) ++starts[std::size_t(h.order) + 1];
            for (std::size_t c = 0; c < cells; ++c) starts[c + 1] += starts[c];
            sorted.resize(hits.size());
            // Afterwards starts[c] is the end of cell c's run.
            for (const std::uint32_t k : bytypeorder) sorted[starts[hits[k].order]++] = k;
            std::size_t begin = 0;
            for (std::size_t c = 0; c < cells; ++c)
            {
                const std::size_t end = starts[c];
                if (end == begin) continue;
                ++occupied;
                clusters[std::size_t(hits[sorted[begin]].cell) + 1] = std::int32_t(clusters.size());
                clusters.push_back(std::int32_t(end - begin));
                for (std::size_t k = begin; k < end; ++k) clusters.push_back(hits[sorted[k]].index);
                begin = end;
            }
        }
    }

    namespace Core
    {
        void LightDescriptor::AddToLightGrid(Culling::CullingCamera& camera, const Culling::CullingBuffer& buffer,
                                             Culling::LightGrid& lightgrid, const iVec3& grid) const
        {
            if (grid.x <= 0 || grid.y <= 0 || grid.z <= 0) return;
            if (lighttype < 0 || lighttype >= 6) return;
            if (buffer.size.x <= 0 || buffer.size.y <= 0) return;
            const std::size_t count = std::size_t(grid.x) * std::size_t(grid.y) * std::size_t(grid.z);
            if (lightgrid.grid != grid)
            {
                lightgrid.Clear();
                lightgrid.grid = grid;
            }
            if (count > MostFlatCells)
            {
                // Too many cells to keep flat: the cell map's way, entered as hits.
                LightCellMap cells;
                AddToLightGrid(camera, buffer, cells, Culling::LightGridCache(), grid);
                for (const auto& [key, lists] : cells)
                {
                    const std::uint32_t cell = std::uint32_t((std::size_t(key.z) * std::size_t(grid.y) + std::size_t(key.y)) * std::size_t(grid.z) + std::size_t(key.x));
                    const std::uint32_t order = std::uint32_t((std::size_t(key.x) * std::size_t(grid.y) + std::size_t(key.y)) * std::size_t(grid.x) + std::size_t(key.z));
                    for (std::size_t t = 0; t < 6; ++t)
                        for (const std::int32_t i : lists[t]) lightgrid.hits.push_back({cell, order, std::int32_t(t), i});
                }
                return;
            }

            // The cell ranges as the cell map's path takes them.
            CellRange cells;
            if (!CoveredCells(camera, buffer, bounds, grid, cells)) return;
            const int x0 = cells.x0, x1 = cells.x1, y0 = cells.y0, y1 = cells.y1, z0 = cells.z0, z1 = cells.z1;

            GridFrame& f = Frame();
            const Projection now{camera.viewmatrix, camera.zoom, camera.range, buffer.size, camera.projectionmode, camera.viewportset,
                                 camera.viewport};
            if (f.size != grid || f.generation == 0 || !(now == f.projection))
            {
                f.projection = now;
                BuildFrame(f, camera, buffer, grid);
            }
            const int gy = grid.y, gz = grid.z, gx = grid.x;

            // The tests a cell must pass: the sphere (point lights: the bounds' centre and the far
            // range; spot lights: the position and the far range), the bounds (every type but
            // point lights) and the light's own volume.
            const bool point = lighttype == 5;
            const bool sphere = point || lighttype == 2;
            const bool boxtest = !point;
            const ConvexHull* hull = point ? nullptr : volume.get();
            const Vec3 centre = point ? bounds.center : Vec3(matrix.t.x, matrix.t.y, matrix.t.z);
            const float radius = range.y;
            std::array<Vec3, 8> boxcorners;
            for (unsigned k = 0; k < 8; ++k)
                boxcorners[k] = Vec3(k & 1 ? bounds.max.x : bounds.min.x, k & 2 ? bounds.max.y : bounds.min.y, k & 4 ? bounds.max.z : bounds.min.z);
            const Vec3* hullpoints = hull && !hull->vertices.empty() ? hull->vertices.data() : nullptr;
            const std::size_t hullcount = hullpoints ? hull->vertices.size() : 0;
            // A volume without points: the cell volumes decide.
            const bool hullless = !point && volume && !hullpoints;
            float extent = boxtest ? bounds.radius : 0.0f;
            if (sphere) extent = std::max(extent, radius);
            if (hullpoints)
                for (std::size_t k = 0; k < hullcount; ++k) extent = std::max(extent, (hullpoints[k] - bounds.center).Length());
            // The tolerances the volume tests allow near their faces.
            const float tolerance = boxtest || hull ? 0.002f * (1.0f + 2.0f * extent) : 0.0f;

            const int nx = x1 - x0 + 1, ny = y1 - y0 + 1;
            // Filled below for the tests the light takes, read only for those.
            std::array<std::uint8_t, 64> xs, ys;
            std::array<Span, 65> xbox, ybox, xhull, yhull;
            std::array<float, 65> xsphere, ysphere;
            const bool small = nx <= 64 && ny <= 64;
            const std::size_t type = std::size_t(lighttype);
            auto add = [&](int x, int y, int z) {
                const std::uint32_t cell = std::uint32_t((x * gy + y) * gz + z);
                const std::uint32_t order = std::uint32_t((z * gy + y) * gx + x);
                lightgrid.hits.push_back({cell, order, std::int32_t(type), index});
            };
            // The distances to the planes of the x and y ranges, once per light.
            if (f.planar && small)
            {
                for (int k = 0; k <= nx; ++k)
                {
                    const Plane& p = f.columns[std::size_t(x0 + k)];
                    if (sphere) xsphere[std::size_t(k)] = p.DistanceToPoint(centre);
                    if (boxtest) xbox[std::size_t(k)] = Across(p, boxcorners.data(), 8);
                    if (hullpoints) xhull[std::size_t(k)] = Across(p, hullpoints, hullcount);
                }
                for (int k = 0; k <= ny; ++k)
                {
                    const Plane& p = f.rows[std::size_t(y0 + k)];
                    if (sphere) ysphere[std::size_t(k)] = p.DistanceToPoint(centre);
                    if (boxtest) ybox[std::size_t(k)] = Across(p, boxcorners.data(), 8);
                    if (hullpoints) yhull[std::size_t(k)] = Across(p, hullpoints, hullcount);
                }
            }
            // One slab's verdict from the distances to its two planes, with margin m: Out when a
            // test fails for sure, else In when the sphere test (if any) passes for sure.
            auto slab = [&](float sphere0, float sphere1, const Span& box0, const Span& box1, const Span& hull0, const Span& hull1,
                            float m) -> std::uint8_t {
                std::uint8_t side = In;
                if (sphere)
                {
                    // Outside a face by more than the radius: apart.
                    if (-sphere0 > radius + m || sphere1 > radius + m) return Out;
                    if (!(-sphere0 < radius - m && sphere1 < radius - m)) side = Maybe;
                }
                if (boxtest && (box0.hi < -m - tolerance || box1.lo > m + tolerance)) return Out;
                if (hullpoints && (hull0.hi < -m - tolerance || hull1.lo > m + tolerance)) return Out;
                return side;
            };

            for (int z = z1; z >= z0; --z)
            {
                const bool decided = f.planar && small && !f.flat[std::size_t(z)] && !hullless;
                float m = 0.0f;
                std::uint8_t zs = Maybe;
                if (decided)
                {
                    // How far the cell volumes' own planes may lie from these: the slice corners'
                    // rounding, tilted over the thinnest side of the slice's cells, at the
                    // distance the light's points can have from a cell the planes do not rule out.
                    const float distance = 2.0f * extent + f.reach[std::size_t(z)] + tolerance;
                    // Plus these planes' own rounding, which follows the whole grid's corners.
                    m = 5.0e-6f * f.scale[std::size_t(z)] * (1.0f + 2.0f * distance / f.thinnest[std::size_t(z)]) + 4.0e-6f * f.magnitude;
                    const Plane &p0 = f.slices[std::size_t(z)], &p1 = f.slices[std::size_t(z) + 1];
                    zs = slab(sphere ? p0.DistanceToPoint(centre) : 0.0f, sphere ? p1.DistanceToPoint(centre) : 0.0f,
                              boxtest ? Across(p0, boxcorners.data(), 8) : Span{}, boxtest ? Across(p1, boxcorners.data(), 8) : Span{},
                              hullpoints ? Across(p0, hullpoints, hullcount) : Span{}, hullpoints ? Across(p1, hullpoints, hullcount) : Span{}, m);
                    if (zs == Out) continue;
                    for (int k = 0; k < nx; ++k)
                        xs[std::size_t(k)] = slab(xsphere[std::size_t(k)], xsphere[std::size_t(k) + 1], xbox[std::size_t(k)], xbox[std::size_t(k) + 1],
                                                  xhull[std::size_t(k)], xhull[std::size_t(k) + 1], m);
                    for (int k = 0; k < ny; ++k)
                        ys[std::size_t(k)] = slab(ysphere[std::size_t(k)], ysphere[std::size_t(k) + 1], ybox[std::size_t(k)], ybox[std::size_t(k) + 1],
                                                  yhull[std::size_t(k)], yhull[std::size_t(k) + 1], m);
                }
                for (int y = y0; y <= y1; ++y)
                {
                    const std::uint8_t yside = decided ? ys[std::size_t(y - y0)] : std::uint8_t(Maybe);
                    if (yside == Out) continue;
                    for (int x = x0; x <= x1; ++x)
                    {
                        const std::uint8_t xside = decided ? xs[std::size_t(x - x0)] : std::uint8_t(Maybe);
                        if (xside == Out) continue;
                        const std::size_t cell = (std::size_t(x) * std::size_t(gy) + std::size_t(y)) * std::size_t(gz) + std::size_t(z);
                        if (boxtest || hullpoints) CellBox(f, x, y, z, cell);
                        const Vec3 &cmin = f.boxmin[cell], &cmax = f.boxmax[cell];
                        // The volume tests' first step, on the same bounds.
                        if (boxtest && !((bounds.min.x <= cmax.x) & (bounds.max.x >= cmin.x) & (bounds.min.y <= cmax.y) & (bounds.max.y >= cmin.y) &
                                         (bounds.min.z <= cmax.z) & (bounds.max.z >= cmin.z)))
                            continue;
                        if (hullpoints && !hull->bounds.IntersectsAabb(Aabb(cmin, cmax), 0.0f)) continue;
                        const std::uint8_t side = std::min(zs, std::min(xside, yside));
                        bool hit = false, known = false;
                        if (decided && side == In)
                        {
                            // The sphere test passes (or there is none); the box and the volume
                            // meet the cell for sure when a corner of one lies well inside the other.
                            const float mm = m + tolerance;
                            auto inside = [&](const Vec3& q) {
                                return f.columns[std::size_t(x)].DistanceToPoint(q) > mm && f.columns[std::size_t(x) + 1].DistanceToPoint(q) < -mm &&
                                       f.rows[std::size_t(y)].DistanceToPoint(q) > mm && f.rows[std::size_t(y) + 1].DistanceToPoint(q) < -mm &&
                                       f.slices[std::size_t(z)].DistanceToPoint(q) > mm && f.slices[std::size_t(z) + 1].DistanceToPoint(q) < -mm;
                            };
                            auto corner = [&](unsigned k) -> const Vec3& {
                                return f.corners[f.Corner(x + int(k & 1), y + int((k >> 1) & 1), z + int((k >> 2) & 1))];
                            };
                            bool boxmeets = !boxtest, hullmeets = !hullpoints;
                            const Vec3& middle = f.centres[cell];
                            if (boxtest)
                            {
                                // The box's point nearest the cell's middle, then the box's
                                // centre, the cell's corners in the box, the box's corners in the cell.
                                const Vec3 nearest(std::clamp(middle.x, std::min(bounds.min.x + mm, bounds.center.x), std::max(bounds.max.x - mm, bounds.center.x)),
                                                   std::clamp(middle.y, std::min(bounds.min.y + mm, bounds.center.y), std::max(bounds.max.y - mm, bounds.center.y)),
                                                   std::clamp(middle.z, std::min(bounds.min.z + mm, bounds.center.z), std::max(bounds.max.z - mm, bounds.center.z)));
                                boxmeets = nearest.x > bounds.min.x + mm && nearest.x < bounds.max.x - mm && nearest.y > bounds.min.y + mm &&
                                           nearest.y < bounds.max.y - mm && nearest.z > bounds.min.z + mm && nearest.z < bounds.max.z - mm &&
                                           inside(nearest);
                                if (!boxmeets) boxmeets = inside(bounds.center);
                                for (unsigned k = 0; k < 8 && !boxmeets; ++k)
                                {
                                    const Vec3& q = corner(k);
                                    boxmeets = q.x > bounds.min.x + mm && q.x < bounds.max.x - mm && q.y > bounds.min.y + mm && q.y < bounds.max.y - mm &&
                                               q.z > bounds.min.z + mm && q.z < bounds.max.z - mm;
                                }
                                for (unsigned k = 0; k < 8 && !boxmeets; ++k) boxmeets = inside(boxcorners[k]);
                            }
                            if (hullpoints && boxmeets)
                            {
                                hullmeets = hull->IntersectsPoint(middle, -mm);
                                for (std::size_t k = 0; k < hullcount && !hullmeets; ++k) hullmeets = inside(hullpoints[k]);
                                for (unsigned k = 0; k < 8 && !hullmeets; ++k) hullmeets = hull->IntersectsPoint(corner(k), -mm);
                            }
                            known = hit = boxmeets && hullmeets;
                        }
                        if (!known)
                        {
                            // The cell's own volume decides, built once per projection.
                            auto& held = f.hulls[cell];
                            if (!held || !IsBox(*held))
                            {
                                held = Core::CreateBoxConvexHull(1.0f, 1.0f, 1.0f);
                                f.built[cell] = 0;
                            }
                            if (f.built[cell] != f.generation)
                            {
                                f.built[cell] = f.generation;
                                held->vertices[0] = f.corners[f.Corner(x, y, z)];
                                held->vertices[1] = f.corners[f.Corner(x + 1, y, z)];
                                held->vertices[2] = f.corners[f.Corner(x + 1, y, z + 1)];
                                held->vertices[3] = f.corners[f.Corner(x, y, z + 1)];
                                held->vertices[4] = f.corners[f.Corner(x, y + 1, z)];
                                held->vertices[5] = f.corners[f.Corner(x + 1, y + 1, z)];
                                held->vertices[6] = f.corners[f.Corner(x + 1, y + 1, z + 1)];
                                held->vertices[7] = f.corners[f.Corner(x, y + 1, z + 1)];
                                Culling::CullingCamera::RefreshHull(*held);
                            }
                            const ConvexHull& cellvolume = *held;
                            if (point)
                                hit = cellvolume.IntersectsSphere(bounds.center, radius);
                            else
                            {
                                hit = cellvolume.IntersectsAabb(bounds);
                                if (hit && lighttype == 2) hit = cellvolume.IntersectsSphere(centre, radius);
                                if (hit && volume) hit = cellvolume.IntersectsHull(volume, 0.0f);
                            }
                        }
                        if (hit) add(x, y, z);
                    }
                }
            }
        }
    }
}
