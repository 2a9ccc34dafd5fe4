// The hull module's entry point: convex hulls of point clouds through Bullet LinearMath.
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "Geometry/Detail/HullComputer.h"
#include "Platform/EngineModule.h"

namespace Korvelund::Detail
{
    namespace
    {
        // The computer works on a fixed-point copy of the points, so its vertices are the input
        // points only to within a small part of the cloud's extent: each is put back on the input
        // point nearest to it, found through a grid of cells a little larger than that error.
        void SnapToInput(const float* coordinates, int count, std::vector<float>& vertices)
        {
            float lo[3] = {coordinates[0], coordinates[1], coordinates[2]}, hi[3] = {lo[0], lo[1], lo[2]};
            for (int i = 1; i < count; ++i)
                for (int a = 0; a < 3; ++a)
                {
                    lo[a] = std::min(lo[a], coordinates[3 * i + a]);
                    hi[a] = std::max(hi[a], coordinates[3 * i + a]);
                }
            const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
            // Coinciding points give no extent, and a cell size of 0 would divide by zero in
            // coord, so the vertices stay as the computer returned them. Written as a negation,
            // the test also stops on a NaN extent.
            if (!(extent > 0.0f)) return;
            const float cell = extent / 1024.0f;
            // Hash of a cell's three indices. Different cells may share a key; that only adds
            // distance checks, since each point found is measured by its real position. The
            // products need 64 bits: index 1024 times 83492791 is about 8.5e10.
            auto key = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); };
            // Floor rather than a plain cast: a vertex rounded to 0.3 cells below lo belongs to
            // cell -1, where a cast would give 0.
            auto coord = [&](float v, int a) { return std::int64_t(std::floor((v - lo[a]) / cell)); };
            std::unordered_multimap<std::int64_t, int> grid;
            grid.reserve(std::size_t(count));
            for (int i = 0; i < count; ++i)
                grid.emplace(key(coord(coordinates[3 * i], 0), coord(coordinates[3 * i + 1], 1), coord(coordinates[3 * i + 2], 2)), i);
            for (std::size_t v = 0; v + 2 < vertices.size(); v += 3)
            {
                const std::int64_t cx = coord(vertices[v], 0), cy = coord(vertices[v + 1], 1), cz = coord(vertices[v + 2], 2);
                int best = -1;
                // A match must be nearer than two cells (squared here). The 27 cells searched
                // reach at least one full cell from the vertex on every side, so no point closer
                // than that is missed. With an extent of 1024 a cell is 1 and the limit is 2.
                float bestd = cell * cell * 4.0f;
                for (std::int64_t dx = -1; dx <= 1; ++dx)
                    for (std::int64_t dy = -1; dy <= 1; ++dy)
                        for (std::int64_t dz = -1; dz <= 1; ++dz)
                        {
                            auto range = grid.equal_range(key(cx + dx, cy + dy, cz + dz));
                            for (auto it = range.first; it != range.second; ++it)
                            {
                                const float* p = coordinates + 3 * it->second;
                                const float ex = p[0] - vertices[v], ey = p[1] - vertices[v + 1], ez = p[2] - vertices[v + 2];
                                const float d = ex * ex + ey * ey + ez * ez;
                                if (d < bestd)
                                {
                                    bestd = d;
                                    best = it->second;
                                }
                            }
                        }
                // With no input point in reach the vertex keeps its computed position.
                if (best < 0) continue;
                vertices[v] = coordinates[3 * best];
                vertices[v + 1] = coordinates[3 * best + 1];
                vertices[v + 2] = coordinates[3 * best + 2];
            }
        }

        // Laid over three consecutive floats of a coordinate array, so it has to stay three floats
        // in this order without padding.
        struct Point3
        {
            float x, y, z;
        };

        // Only the points that can be vertices of the hull: those not well inside the hull of the
        // cloud's extreme points along a spread of directions. That inner hull's vertices are
        // input points, so whatever lies inside it lies inside the whole hull; the margin covers
        // the computer's rounding of the inner hull's faces.
        std::vector<float> Candidates(const float* coordinates, int count)
        {
            const auto* p = reinterpret_cast<const Point3*>(coordinates);
            constexpr int Directions = 96;
            std::vector<int> extreme;
            extreme.reserve(Directions);
            for (int k = 0; k < Directions; ++k)
            {
                // Spread over the sphere by the golden angle.
                const float y = 1.0f - (float(k) + 0.5f) * (2.0f / float(Directions));
                // y runs from about 0.99 at k = 0 to about -0.99 at k = 95, and r gives (dx, y,
                // dz) unit length. The max keeps rounding from putting a negative number under the
                // root.
                const float r = std::sqrt(std::max(0.0f, 1.0f - y * y)), a = float(k) * 2.39996323f;
                const float dx = std::cos(a) * r, dz = std::sin(a) * r;
                // The largest dot product marks the point farthest along the direction; on a tie
                // the lowest index stays.
                int best = 0;
                float bestd = p[0].x * dx + p[0].y * y + p[0].z * dz;
                for (int i = 1; i < count; ++i)
                {
                    const float d = p[i].x * dx + p[i].y * y + p[i].z * dz;
                    if (d > bestd)
                    {
                        bestd = d;
                        best = i;
                    }
                }
                extreme.push_back(best);
            }
            // One point can win several directions; unique removes only neighbouring repeats,
            // hence the sort.
            std::sort(extreme.begin(), extreme.end());
            extreme.erase(std::unique(extreme.begin(), extreme.end()), extreme.end());
            std::vector<float> all(coordinates, coordinates + 3 * std::size_t(count));
            // Without a solid inner hull no point can be shown to be interior, so this and the
            // later early returns hand back the whole cloud. Fewer than four points enclose no
            // volume.
            if (extreme.size() < 4) return all;
            std::vector<float> inner;
            for (int i : extreme)
            {
                inner.push_back(p[i].x);
                inner.push_back(p[i].y);
                inner.push_back(p[i].z);
            }
            btConvexHullComputer computer;
            if (computer.compute(inner.data(), int(3 * sizeof(float)), int(extreme.size()), 0.0f, 0.0f) < 0.0f ||
                computer.faces.size() < 4)
                return all;
            // The inner hull's corners put back on their exact points.
            std::vector<Point3> corners(std::size_t(computer.vertices.size()));
            // Corners keep the order of computer.vertices, because the edges below refer to them
            // by vertex number. At most 96 extreme points are compared per vertex, so a plain
            // search will do.
            for (int v = 0; v < computer.vertices.size(); ++v)
            {
                const btVector3& q = computer.vertices[v];
                float bestd = 1e30f;
                for (int i : extreme)
                {
                    const float ex = p[i].x - float(q.getX()), ey = p[i].y - float(q.getY()), ez = p[i].z - float(q.getZ());
                    const float d = ex * ex + ey * ey + ez * ez;
                    if (d < bestd)
                    {
                        bestd = d;
                        corners[std::size_t(v)] = p[i];
                    }
                }
            }
            // The mean of the corners lies inside the convex inner hull; the facing of the planes
            // and the ball test below both rest on that.
            Point3 centre{0.0f, 0.0f, 0.0f};
            for (const Point3& c : corners)
            {
                centre.x += c.x / float(corners.size());
                centre.y += c.y / float(corners.size());
                centre.z += c.z / float(corners.size());
            }
            float lo[3] = {p[0].x, p[0].y, p[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
            for (const Point3& c : corners)
            {
                lo[0] = std::min(lo[0], c.x), lo[1] = std::min(lo[1], c.y), lo[2] = std::min(lo[2], c.z);
                hi[0] = std::max(hi[0], c.x), hi[1] = std::max(hi[1], c.y), hi[2] = std::max(hi[2], c.z);
            }
            // A thousandth of the longest side: 0.2 for a box 200 units long.
            const float margin = 1e-3f * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
            // One plane per triangle of each face's fan, facing away from the centre.
            struct PlaneF
            {
                float x, y, z, d;
            };
            std::vector<PlaneF> planes;
            float inradius = 1e30f;
            for (int f = 0; f < computer.faces.size(); ++f)
            {
                const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
                const int a = first->getSourceVertex();
                const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
                // Edge e supplies the side opposite the fan's corner a. For a face 0, 1, 2, 3 the
                // walk starts at edge 1-2 and gives triangles (0, 1, 2) and (0, 2, 3), then stops
                // at edge 3-0. The guard ends a walk that never returns to a.
                for (int guard = 0; e->getTargetVertex() != a && guard <= computer.vertices.size(); ++guard)
                {
                    const Point3 &A = corners[std::size_t(a)], &B = corners[std::size_t(e->getSourceVertex())],
                                 &C = corners[std::size_t(e->getTargetVertex())];
                    const float ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z, vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
                    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
                    // Advanced before the zero-area check, so that its continue moves on to the
                    // next triangle instead of repeating this one.
                    e = e->getNextEdgeOfFace();
                    if (!(len > 0.0f)) continue;
                    nx /= len, ny /= len, nz /= len;
                    float d = -(nx * A.x + ny * A.y + nz * A.z);
                    // The centre must get a negative distance; from here on a positive value means
                    // outside the plane.
                    if (nx * centre.x + ny * centre.y + nz * centre.z + d > 0.0f) nx = -nx, ny = -ny, nz = -nz, d = -d;
                    planes.push_back({nx, ny, nz, d});
                    // Ends as the distance from the centre to the nearest plane, the radius of a
                    // ball that crosses none of them.
                    inradius = std::min(inradius, -(nx * centre.x + ny * centre.y + nz * centre.z + d));
                }
            }
            if (planes.size() < 4) return all;
            // Squared radius of the ball whose points are all more than the margin behind every
            // plane: inradius 50 and margin 0.2 give 49.8 squared, 2480.04. When no such ball
            // exists, -1 makes the quick test fail for every point, as a squared distance is never
            // negative.
            const float quick = inradius > margin ? (inradius - margin) * (inradius - margin) : -1.0f;
            std::vector<float> kept;
            kept.reserve(all.size() / 4);
            for (int i = 0; i < count; ++i)
            {
                const Point3& q = p[i];
                const float ex = q.x - centre.x, ey = q.y - centre.y, ez = q.z - centre.z;
                bool inside = ex * ex + ey * ey + ez * ez < quick;
                if (!inside)
                {
                    // Outside the ball, a point is dropped only if it is at least the margin
                    // behind every plane; the first plane that disagrees keeps it. The inner
                    // hull's own corners lie at about 0 from their planes, so they are kept.
                    inside = true;
                    for (const PlaneF& pl : planes)
                        if (pl.x * q.x + pl.y * q.y + pl.z * q.z + pl.d > -margin)
                        {
                            inside = false;
                            break;
                        }
                }
                if (inside) continue;
                kept.push_back(q.x);
                kept.push_back(q.y);
                kept.push_back(q.z);
            }
            return kept;
        }

        // Thins out a large cloud, runs the computer, copies its vertices, walks its faces, then
        // snaps the vertices. Both outputs are cleared first, so they are empty when it returns
        // false.
        bool Compute(const float* input, int inputcount, std::vector<float>& vertices, std::vector<std::vector<int>>& faces)
        {
            vertices.clear();
            faces.clear();
            // From 1024 points on, interior points are filtered out first, at the price of 96
            // passes over the cloud. The hull is the same, since dropped points cannot be its
            // vertices. The vector has to outlive coordinates, which points into it.
            const std::vector<float> candidates = inputcount >= 1024 ? Candidates(input, inputcount)
                                                                     : std::vector<float>(input, input + 3 * std::size_t(inputcount));
            const float* coordinates = candidates.data();
            const int count = int(candidates.size() / 3);
            btConvexHullComputer computer;
            if (computer.compute(coordinates, int(3 * sizeof(float)), count, 0.0f, 0.0f) < 0.0f) return false;
            vertices.reserve(std::size_t(computer.vertices.size()) * 3);
            for (int i = 0; i < computer.vertices.size(); ++i)
            {
                const btVector3& v = computer.vertices[i];
                vertices.push_back(float(v.getX()));
                vertices.push_back(float(v.getY()));
                vertices.push_back(float(v.getZ()));
            }
            faces.resize(std::size_t(computer.faces.size()));
            // Collects each edge's target until one leads back to start, so start is not repeated.
            // Edges 4-7, 7-9 and 9-4 give the corners 4, 7, 9. The numbers index vertices, whose
            // order must therefore stay that of computer.vertices.
            for (int f = 0; f < computer.faces.size(); ++f)
            {
                const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
                const int start = first->getSourceVertex();
                auto& corners = faces[std::size_t(f)];
                corners.push_back(start);
                const btConvexHullComputer::Edge* e = first;
                // Each step is one corner of a face; a face has no more corners than the hull has vertices.
                for (int guard = 0; e->getTargetVertex() != start && guard <= computer.vertices.size(); ++guard)
                {
                    corners.push_back(e->getTargetVertex());
                    e = e->getNextEdgeOfFace();
                }
            }
            // Moves positions only; the number and order of vertices stay, so the face lists
            // remain valid. The candidates are unchanged copies of input points, so snapping to
            // them is snapping to the input.
            SnapToInput(coordinates, count, vertices);
            return true;
        }

        const HullComputer table{&Compute};
    }
}

KORVELUND_ENGINE_MODULE(hull, Korvelund::Detail::table)
