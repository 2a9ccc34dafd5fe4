// The light grid: which cluster cells of a camera each light reaches.
#include <algorithm>
#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/VisibilityList.h"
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
            const float inverse = 1.0f / DepthPower;
            const Vec3 position(matrix.t.x, matrix.t.y, matrix.t.z);
            auto depth = [&](int z) { return std::pow(float(z) / float(grid.z), inverse); };
            std::array<Vec3, 8> corners;
            for (int z = z1; z >= z0; --z)
            {
                const float d0 = depth(z), d1 = depth(z + 1);
                for (int x = x0; x <= x1; ++x)
                    for (int y = y0; y <= y1; ++y)
                    {
                        const iVec3 cell(x, y, z);
                        auto& volume = cache[cell];
                        std::int32_t& cellstamp = stamps[cell];
                        if (!volume || !IsBox(*volume) || cellstamp != stamp)
                        {
                            cellstamp = stamp;
                            const float u0 = float(x) / float(grid.x), u1 = float(x + 1) / float(grid.x);
                            const float v0 = float(y) / float(grid.y), v1 = float(y + 1) / float(grid.y);
                            corners = {camera.Unproject(Vec3(u0, v0, d0), buffer), camera.Unproject(Vec3(u1, v0, d0), buffer),
                                       camera.Unproject(Vec3(u1, v0, d1), buffer), camera.Unproject(Vec3(u0, v0, d1), buffer),
                                       camera.Unproject(Vec3(u0, v1, d0), buffer), camera.Unproject(Vec3(u1, v1, d0), buffer),
                                       camera.Unproject(Vec3(u1, v1, d1), buffer), camera.Unproject(Vec3(u0, v1, d1), buffer)};
                            Culling::CullingCamera::WriteBoxHull(volume, corners);
                        }
                        bool hit;
                        if (lighttype == 5)
                            hit = volume->IntersectsSphere(bounds.center, range.y);
                        else
                        {
                            hit = volume->IntersectsAabb(bounds);
                            if (hit && lighttype == 2) hit = volume->IntersectsSphere(position, range.y);
                            if (hit && this->volume) hit = volume->IntersectsHull(this->volume, 0.0f);
                        }
                        if (hit) cellmap[iVec3(z, y, x)][std::size_t(lighttype)].push_back(index);
                    }
            }
        }
    }
}
