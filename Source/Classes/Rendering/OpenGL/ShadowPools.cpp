/*
 * Hands out runs of texture-array layers for shadow maps and single cubes for probe maps, keeping
 * one growing texture per map size (for probes also per format and mip count). Acquire and
 * StoreProbe pick or make a pool, then Take finds a free run and calls Grow when there is none.
 * Pools are appended to their lists and not removed here, so a pool index and the texture unit
 * derived from it stay good. The device functions at the end create the pools on first demand and
 * pass calls on. Bind has to follow a growth, which gives the pool a new GL name.
 */
#include "Rendering/OpenGL/ShadowPools.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <utility>

#include "Graphics/TextureFormat.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        // The render texture type of cube-map arrays.
        constexpr int CubeArrayType = 5;
    }

    ShadowPools::ShadowPools(RenderingThreadManager& m, int layers) : manager(m), maxlayers(std::max(1, layers)) {}

    // The most slots a pool may have: layers for depth, whole cubes for probes, since a cube takes
    // six layers of its array. With 2048 layers from the driver that is 341 cubes; a set limit of
    // 16 lowers either to 16.
    int ShadowPools::Limit(bool cube) const
    {
        const int driver = cube ? maxlayers / 6 : maxlayers;
        return limit > 0 ? std::min(limit, driver) : driver;
    }

    // Counts consecutive free slots and starts over at each used one, so the lowest run that fits
    // is returned. For flags 1 0 0 1 0 0 0 and a count of 3 the run is complete at i = 6 and the
    // answer is 4.
    int ShadowPools::FindRun(const Store& pool, int count)
    {
        int run = 0;
        for (int i = 0; i < int(pool.used.size()); ++i)
        {
            run = pool.used[std::size_t(i)] ? 0 : run + 1;
            if (run == count) return i - count + 1;
        }
        return -1;
    }

    bool ShadowPools::Grow(Store& pool, int needed, bool cube)
    {
        const int had = int(pool.used.size());
        // The ceiling left by a failed allocation acts as a second limit, so later requests past
        // it end here without touching GL.
        const int most = pool.ceiling > 0 ? std::min(Limit(cube), pool.ceiling) : Limit(cube);
        if (needed > most) return false;
        // Doubling keeps re-allocations rare: 8 layers that need 9 become 16, or 12 when the limit
        // is 12. The result is at least needed, which the check above has kept within most.
        const int slots = std::min(most, std::max({needed, had * 2, FirstLayers}));
        auto fresh = std::make_shared<RenderTexture>();
        if (cube)
            fresh->Initialize(CubeArrayType, pool.format, pool.size, pool.size, slots, 0, false, 0, 1, pool.levels);
        else
            fresh->Initialize(TEXTURE_2D_ARRAY, TEXTURE_DEPTH, pool.size, pool.size, slots, 0, false, 32, 1, -1);
        if (!fresh->IsValid())
        {
            pool.ceiling = std::max(1, had);
            return false;
        }
        if (cube)
            fresh->SetClampMode(true, true, true);
        else
            fresh->SetClampMode(true, true, false);
        const Rect whole{0, 0, pool.size, pool.size};
        // A first allocation has no layers to carry over, so the pool takes the new texture object
        // itself.
        if (!pool.texture)
        {
            pool.texture = std::move(fresh);
            pool.used.assign(std::size_t(slots), 0);
            pool.written.assign(std::size_t(slots), whole);
            return true;
        }
        // The layers so far into the new storage; the pool's texture object stays, with the new
        // GL name, and the old name leaves with the temporary.
        RenderTexture& old = *pool.texture;
        if (old.texture && had > 0)
            for (int level = 0; level < (cube ? pool.levels : 1); ++level)
            {
                // The copied region has to match the level's own extent, so the side halves per
                // level down to 1; a cube counts as six layers in the copy's depth.
                const int side = std::max(1, pool.size >> level);
                glCopyImageSubData(old.texture, old.target, level, 0, 0, 0, fresh->texture, fresh->target, level, 0, 0, 0,
                                   side, side, cube ? had * 6 : had);
            }
        std::swap(old.texture, fresh->texture);
        std::swap(old.handles, fresh->handles);
        std::swap(old.size, fresh->size);
        std::swap(old.mipcount, fresh->mipcount);
        // Slots keep their numbers through a growth, so runs handed out earlier stay valid; only
        // the added slots start free.
        pool.used.resize(std::size_t(slots), 0);
        pool.written.resize(std::size_t(slots), whole);
        // Framebuffers that held the old name are made again on their next use.
        for (auto& weak : manager.buffers)
            if (auto b = weak.lock(); b && b->depthattachment == pool.texture) b->ReleaseFramebuffers();
        return true;
    }

    // Claims count consecutive slots of pools[index], growing that pool if no gap fits. An invalid
    // result leaves the flags as they were.
    ShadowLayers ShadowPools::Take(std::vector<Store>& pools, int index, int count, bool cube)
    {
        Store& pool = pools[std::size_t(index)];
        int first = FindRun(pool, count);
        if (first < 0)
        {
            // Room for the run at the end of what is there (the free layers at the end count).
            int tail = 0;
            // With 8 slots, the last 2 free and 6 wanted, the pool needs 8 - 2 + 6 = 12. The tail
            // is shorter than count here, or FindRun would have returned it, so the pool really
            // does get larger.
            for (int i = int(pool.used.size()) - 1; i >= 0 && !pool.used[std::size_t(i)]; --i) ++tail;
            if (!Grow(pool, int(pool.used.size()) - tail + count, cube)) return {};
            first = FindRun(pool, count);
            if (first < 0) return {};
        }
        std::fill_n(pool.used.begin() + first, count, std::uint8_t(1));
        // A reused layer still carries the rectangle of its last holder, which must not be taken
        // for the new one's. Written and SetWritten look at depth pools only, so cubes need no
        // reset.
        if (!cube) std::fill_n(pool.written.begin() + first, count, Rect{0, 0, pool.size, pool.size});
        ShadowLayers out;
        out.pool = index;
        out.first = first;
        out.count = count;
        out.size = pool.size;
        out.cube = cube;
        return out;
    }

    ShadowLayers ShadowPools::Acquire(int size, int count)
    {
        if (size < 1 || count < 1 || count > Limit(false)) return {};
        int index = -1;
        for (std::size_t i = 0; i < depth.size(); ++i)
            if (depth[i].size == size) index = int(i);
        if (index < 0)
        {
            if (int(depth.size()) >= ShadowUnits) return {};
            Store pool;
            pool.size = size;
            pool.format = TEXTURE_DEPTH;
            // The pool is grown before it joins the list, so a failed allocation uses up neither
            // an index nor a texture unit.
            if (!Grow(pool, count, false)) return {};
            depth.push_back(std::move(pool));
            index = int(depth.size()) - 1;
        }
        return Take(depth, index, count, false);
    }

    // A point light's map in pool 2 sets bit 2 of users[0] and adds 4 to kinds. A cascade marks
    // users[1] only, because its kind is 0.
    void ShadowPools::Use(int pool, int lighttype, bool cascade)
    {
        if (pool < 0 || std::size_t(pool) >= depth.size() || pool >= ShadowUnits) return;
        // Other lights' maps (a directional light's own, a probe's) are never looked up.
        const int kind = cascade ? 0 : lighttype == 2 ? 1 : lighttype == 4 ? 2 : lighttype == 5 ? 4 : -1;
        // Leaves before either mask changes, so a light of another type does not mark the pool as
        // used.
        if (kind < 0) return;
        users[cascade ? 1 : 0] |= 1 << pool;
        kinds |= kind;
    }

    // Clears flags only; the texels stay, and Take resets the rectangles when the layers are
    // claimed again. The flags record no owner, so a run is to be released once, by its holder.
    void ShadowPools::Release(const ShadowLayers& layers)
    {
        auto& pools = layers.cube ? probes : depth;
        if (!layers.Valid() || std::size_t(layers.pool) >= pools.size()) return;
        auto& used = pools[std::size_t(layers.pool)].used;
        for (int i = layers.first; i < layers.first + layers.count && i < int(used.size()); ++i) used[std::size_t(i)] = 0;
    }

    ShadowPools::Rect ShadowPools::Written(int pool, int layer) const
    {
        // Without a pool the map size is unknown, so a rectangle of 1 << 30 texels a side stands
        // for a whole layer.
        if (pool < 0 || std::size_t(pool) >= depth.size()) return Rect{0, 0, 1 << 30, 1 << 30};
        const Store& store = depth[std::size_t(pool)];
        if (layer < 0 || std::size_t(layer) >= store.written.size()) return Rect{0, 0, store.size, store.size};
        return store.written[std::size_t(layer)];
    }

    void ShadowPools::SetWritten(int pool, int layer, const Rect& rect)
    {
        if (pool < 0 || std::size_t(pool) >= depth.size()) return;
        Store& store = depth[std::size_t(pool)];
        if (layer >= 0 && std::size_t(layer) < store.written.size()) store.written[std::size_t(layer)] = rect;
    }

    void ShadowPools::WrittenWhole(const RenderTexture& texture, int first, int count)
    {
        // Comparing addresses works across growths because Grow keeps the pool's texture object
        // and swaps only what is inside it.
        for (Store& store : depth)
            if (store.texture.get() == &texture)
                for (int i = std::max(0, first); i < first + count && i < int(store.written.size()); ++i)
                    store.written[std::size_t(i)] = Rect{0, 0, store.size, store.size};
    }

    std::shared_ptr<RenderTexture> ShadowPools::Pool(int pool) const
    {
        return pool >= 0 && std::size_t(pool) < depth.size() ? depth[std::size_t(pool)].texture : nullptr;
    }

    std::shared_ptr<RenderTexture> ShadowPools::ProbePool(int pool) const
    {
        return pool >= 0 && std::size_t(pool) < probes.size() ? probes[std::size_t(pool)].texture : nullptr;
    }

    ShadowLayers ShadowPools::StoreProbe(RenderTexture& cube, const ShadowLayers& previous)
    {
        if (!cube.texture || cube.type != 3 || cube.samples) return {};
        const int size = cube.size.x, levels = std::max(1, cube.mipcount);
        int index = -1;
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (probes[i].size == size && probes[i].format == cube.format && probes[i].levels == levels) index = int(i);
        ShadowLayers layers;
        // A probe that is stored again with the same size, format and levels overwrites its own
        // cube, so its layers do not change.
        if (previous.Valid() && previous.cube && previous.pool == index)
            layers = previous;
        else
        {
            // From here on the previous cube is free even if no new one is found, so the caller
            // has to replace its old handle with the result.
            Release(previous);
            if (index < 0)
            {
                if (int(probes.size()) >= ProbeUnits) return {};
                Store pool;
                pool.size = size;
                pool.format = cube.format;
                pool.levels = levels;
                if (!Grow(pool, 1, true)) return {};
                probes.push_back(std::move(pool));
                index = int(probes.size()) - 1;
            }
            layers = Take(probes, index, 1, true);
            if (!layers.Valid()) return {};
        }
        const RenderTexture& pool = *probes[std::size_t(index)].texture;
        for (int level = 0; level < levels; ++level)
        {
            const int side = std::max(1, size >> level);
            // The six faces of the source land on consecutive layers of the array: cube 2 fills
            // layers 12 to 17.
            glCopyImageSubData(cube.texture, cube.target, level, 0, 0, 0, pool.texture, pool.target, level, 0, 0,
                               layers.first * 6, side, side, 6);
        }
        return layers;
    }

    int ShadowPools::CountUsed(int pool, bool cube) const
    {
        const auto& pools = cube ? probes : depth;
        if (pool < 0 || std::size_t(pool) >= pools.size()) return 0;
        const auto& used = pools[std::size_t(pool)].used;
        return int(std::count(used.begin(), used.end(), std::uint8_t(1)));
    }

    int ShadowPools::CountAllocated(int pool, bool cube) const
    {
        const auto& pools = cube ? probes : depth;
        return pool >= 0 && std::size_t(pool) < pools.size() ? int(pools[std::size_t(pool)].used.size()) : 0;
    }

    // The units take GL names, not texture objects, so a unit bound before a growth still refers
    // to the old name until this runs again.
    void ShadowPools::Bind() const
    {
        for (std::size_t i = 0; i < depth.size(); ++i)
            if (depth[i].texture && depth[i].texture->texture) glBindTextureUnit(GLuint(FirstShadowUnit + int(i)), depth[i].texture->texture);
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (probes[i].texture && probes[i].texture->texture) glBindTextureUnit(GLuint(FirstProbeUnit + int(i)), probes[i].texture->texture);
    }
}

// The device's side.
#include "Rendering/OpenGL/OpenGLDevice.h"

namespace Korvelund::Render
{
    ShadowPools& OpenGLDevice::GetShadowPools()
    {
        if (!shadowpools)
        {
            // 256 layers are assumed when the capabilities give no count. The limit is passed on
            // at once because it may have been set before the pools existed.
            shadowpools = std::make_unique<ShadowPools>(*manager, caps.maxarraylayers > 0 ? caps.maxarraylayers : 256);
            shadowpools->SetLimit(shadowpoollimit);
        }
        return *shadowpools;
    }

    ShadowLayers OpenGLDevice::AcquireShadowLayers(int size, int count) { return GetShadowPools().Acquire(size, count); }

    void OpenGLDevice::UseShadowPool(int pool, int lighttype, bool cascade)
    {
        if (!shadowpools) return;
        shadowpools->Use(pool, lighttype, cascade);
        RebuildPoolPrograms();
    }

    // Packs the pool use into one number: lights' pools from bit 0, cascades' from bit 8, kinds
    // from bit 16, light storage at bit 24. Use admits pools below 6 only, so the fields cannot
    // overlap. A cascade in pool 0 and a point light in pool 2 give 0x40104.
    int OpenGLDevice::PoolMasks() const
    {
        const int storage = lightstorage ? 1 << 24 : 0;
        return storage | (shadowpools ? shadowpools->Users(false) | shadowpools->Users(true) << 8 | shadowpools->Kinds() << 16 : 0);
    }

    void OpenGLDevice::SetLightsFromStorage(bool on)
    {
        lightstorage = on;
        RebuildPoolPrograms();
    }

    void OpenGLDevice::ReleaseShadowLayers(const ShadowLayers& layers)
    {
        if (shadowpools) shadowpools->Release(layers);
    }

    std::shared_ptr<RenderTexture> OpenGLDevice::GetShadowPool(int pool) { return shadowpools ? shadowpools->Pool(pool) : nullptr; }

    ShadowLayers OpenGLDevice::StoreProbeMap(RenderTexture& cube, const ShadowLayers& previous)
    {
        return GetShadowPools().StoreProbe(cube, previous);
    }

    std::shared_ptr<RenderTexture> OpenGLDevice::GetProbePool(int pool) { return shadowpools ? shadowpools->ProbePool(pool) : nullptr; }

    void OpenGLDevice::BindShadowPools()
    {
        if (shadowpools) shadowpools->Bind();
    }

    int OpenGLDevice::CountShadowLayers(int pool, bool inuse)
    {
        if (!shadowpools) return 0;
        return inuse ? shadowpools->CountUsed(pool, false) : shadowpools->CountAllocated(pool, false);
    }

    // The value is kept here too, for pools made later. A limit below a pool's present size frees
    // nothing; it only stops further growth.
    void OpenGLDevice::SetShadowPoolLimit(int layers)
    {
        shadowpoollimit = layers;
        if (shadowpools) shadowpools->SetLimit(layers);
    }
}
