// Shadow maps and probe cube maps without bindless textures. Depth maps live in texture-array
// pools, one GL_TEXTURE_2D_ARRAY (depth, compare mode on) per map size; a request takes a run of
// consecutive layers (six for a point light). Probe cube maps are copied into cube-array pools,
// one per (size, format, levels). A pool grows by re-allocation with glCopyImageSubData of the
// layers it had, keeping its RenderTexture object (buffers drawing into it get new framebuffers),
// and never beyond GL_MAX_ARRAY_TEXTURE_LAYERS or the limit tests set. The shaders find depth
// pool p at texture unit FirstShadowUnit + p and probe pool p at FirstProbeUnit + p.
// Rendering thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Render/Device.h"
#include "Render/RenderLightShadows.h"

namespace Korvelund::Render
{
    class RenderTexture;
    class RenderingThreadManager;

    class ShadowPools
    {
    public:
        static constexpr int FirstShadowUnit = Device::ShadowPoolUnit;
        static constexpr int ShadowUnits = 6;
        static constexpr int FirstProbeUnit = Device::ProbePoolUnit;
        static constexpr int ProbeUnits = 2;
        // Layers a new pool starts with (at least the first request's).
        static constexpr int FirstLayers = 8;

        // maxlayers: the driver's GL_MAX_ARRAY_TEXTURE_LAYERS.
        ShadowPools(RenderingThreadManager& manager, int maxlayers);

        // A run of count layers of the pool for size (made or grown); pool -1 when the pool is at
        // its limit, count is past it, or there are no units left for another pool size.
        ShadowLayers Acquire(int size, int count);
        void Release(const ShadowLayers& layers);
        std::shared_ptr<RenderTexture> Pool(int pool) const;
        // The cube map's levels copied into one cube of the pool for its size, format and levels
        // (the previous cube when it is of that pool).
        ShadowLayers StoreProbe(RenderTexture& cube, const ShadowLayers& previous);
        std::shared_ptr<RenderTexture> ProbePool(int pool) const;
        // Layers per depth pool and cubes per probe pool at most (0: the driver's limit).
        void SetLimit(int layers) { limit = layers; }
        // Layers of a depth pool (cubes of a probe pool) in use / allocated.
        int CountUsed(int pool, bool cube) const;
        int CountAllocated(int pool, bool cube) const;
        // Every pool on its unit.
        void Bind() const;
        // Notes that a light record names the pool as its map's: a cascade's (cascade true) or
        // a light's of the type (2 spot, 4 box, 5 point). Users(cascade): bit p set when pool p
        // has been named so since the pools were made; Kinds(): bit 0 for a spot light's, 1 a
        // box light's, 2 a point light's. Bits are never cleared, so a program built with them
        // finds every pool a record of its kind ever named.
        void Use(int pool, int lighttype, bool cascade);
        int Users(bool cascade) const { return users[cascade ? 1 : 0]; }
        int Kinds() const { return kinds; }

        // Texels of a depth layer that may hold something other than the clear value 1: every
        // texel outside the rectangle [x0, x1) × [y0, y1) holds it. A layer starts whole (its
        // contents unknown), and so does a run a request takes.
        struct Rect
        {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            bool Empty() const { return x1 <= x0 || y1 <= y0; }
        };
        // The layer's rectangle (the whole layer for a layer outside the pools).
        Rect Written(int pool, int layer) const;
        void SetWritten(int pool, int layer, const Rect& rect);
        // Layers [first, first + count) of the depth pool whose texture is `texture` (if any)
        // were written by other means than a shadow face: they count as whole.
        void WrittenWhole(const RenderTexture& texture, int first, int count);

    private:
        struct Store
        {
            int size = 0;
            int format = 0;
            int levels = 1;
            std::shared_ptr<RenderTexture> texture;
            // Per layer (per cube): in use.
            std::vector<std::uint8_t> used;
            // Per depth layer: where it may differ from the clear value.
            std::vector<Rect> written;
            // After a failed allocation the pool stays at the size it had (no retry each frame).
            int ceiling = 0;
        };
        int Limit(bool cube) const;
        // The first run of count free slots; -1 none.
        static int FindRun(const Store& pool, int count);
        // Grows the pool to hold at least `needed` slots; false at the limit or on a failed allocation.
        bool Grow(Store& pool, int needed, bool cube);
        ShadowLayers Take(std::vector<Store>& pools, int index, int count, bool cube);

        RenderingThreadManager& manager;
        int maxlayers;
        int limit = 0;
        std::vector<Store> depth, probes;
        int users[2] = {0, 0};
        int kinds = 0;
    };
}
