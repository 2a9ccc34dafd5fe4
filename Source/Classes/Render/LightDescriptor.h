// The value record of one light's parameters: the light entity keeps one and sends a copy of
// the whole record with every change; its render light and culling light keep their own.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Math/Aabb.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec3.h"

namespace Korvelund
{
    namespace Render
    {
        class RenderLight;
    }
    namespace Culling
    {
        class CullingBuffer;
        class CullingCamera;
        class LightGrid;
    }
    namespace Core
    {
        class ConvexHull;

        // Light indices per light cluster cell and light type 0..6; the key holds
        // (depth, row, column), so the map runs depth-major.
        using LightCellMap = std::map<iVec3, std::array<std::vector<std::int32_t>, 7>>;

        class LightDescriptor
        {
        public:
            virtual ~LightDescriptor() = default;

            // Enters the light's index into every cell of the camera's light grid (grid cells
            // along x, y and depth) that its volume reaches. The cache keeps each cell's
            // world-space volume under (column, row, depth), rebuilt once per camera list reset.
            // Directional lights and grids with a zero size add nothing. Culling thread only.
            virtual void AddToLightGrid(Culling::CullingCamera& camera, const Culling::CullingBuffer& buffer, LightCellMap& cellmap,
                                        std::map<iVec3, std::shared_ptr<ConvexHull>>& cache, const iVec3& grid) const;
            // The same cells into a flat light grid; cells the planes of the grid decide are
            // not built as volumes, and volumes are kept per camera projection.
            virtual void AddToLightGrid(Culling::CullingCamera& camera, const Culling::CullingBuffer& buffer, Culling::LightGrid& lightgrid,
                                        const iVec3& grid) const;

            // World-space box of the light's volume.
            Aabb bounds;
            // Near and far range; the far range is a point light's radius.
            Vec2 range{0.1f, 5.0f};
            // World matrix; row t holds the position.
            Mat4 matrix;
            // Per-kind parameters (a probe's fade distances).
            std::array<float, 6> fadedistances{};
            Vec4 cascadedistance{4.0f, 8.0f, 16.0f, 32.0f};
            Vec2 shadowparams{400.0f, 3.0f};
            // 0 decal, 1 probe, 2 spot, 4 box, 5 point, 6 directional.
            std::int32_t lighttype = 0;
            // The culling light's node ID; -1 none.
            std::int32_t index = -1;
            // Outer and inner cone angles (degrees) of a spot light; width and height of a box light.
            Vec2 coneangles{45.0f, 35.0f};
            // 1 linear, 0 inverse square.
            std::int32_t falloff = 1;
            // Owned by the render light, which keeps its own value when a new record arrives.
            std::int32_t renderindex = -1;
            std::int32_t cascadeindex = 0;
            // The render light that owns this copy.
            std::weak_ptr<Render::RenderLight> owner;
            std::shared_ptr<void> renderdata;
            std::array<std::int32_t, 2> tiling{4, 3};
            // The light's volume, refining the grid test of spot and box lights.
            std::shared_ptr<ConvexHull> volume;
            bool iscascade = false;
        };
    }
}
