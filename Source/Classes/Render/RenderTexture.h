// The rendering thread's texture: the counterpart of a Texture and the texture of render
// targets. Main thread: make it with std::make_shared<Render::RenderTexture>() and queue its
// commands (Initialize, Release, SetFilter, SetClampMode, BuildMipmap, SetPixels, SetSubPixels,
// SetMipchain) as bound calls through RenderingThreadManager::AddCommand; never call a method
// or read a field directly. Everything below runs on the rendering thread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Core/Object.h"
#include "Core/String.h"
#include "Math/iVec3.h"

namespace Korvelund
{
    class Buffer;
    class Pixmap;
}

namespace Korvelund::Render
{
    class RenderMaterial;

    class RenderTexture : public Object
    {
    public:
        RenderTexture();
        RenderTexture(const RenderTexture&) = delete;
        RenderTexture& operator=(const RenderTexture&) = delete;
        // Hands the GL names to the deletion lists (the last reference drops on the rendering thread).
        ~RenderTexture() override;

        // Commands.
        // False for a refused format, multisampling of a 3D or cube texture, a size the driver
        // cannot take, or a failed allocation (each with an "Error: " message); no storage then.
        bool Initialize(int type, int format, int width, int height, int depth, int samples, bool mipmaps, int flags,
                        int filter, int miplevels);
        void Release();
        void SetFilter(int filter);
        void SetClampMode(int clampmode);
        void SetClampMode(bool u, bool v, bool w);
        // Generates the whole chain from level 0; the face is not used.
        void BuildMipmap(int face);
        // One whole level of one face or layer (all layers of a 3D level); false without storage,
        // multisampled, or when the buffer is smaller than the level.
        bool SetPixels(std::shared_ptr<Buffer> pixels, int level, int face);
        // The region of the pixmap at its origin; dz is the face or layer.
        void SetSubPixels(std::shared_ptr<Pixmap> pixmap, int sx, int sy, int sz, int width, int height, int depth,
                          int dx, int dy, int dz, int level);
        // Drops the buffers; uploads nothing.
        bool SetMipchain(std::vector<std::shared_ptr<Buffer>> levels);

        // Direct operations (rendering thread).
        // The bindless handle for the current sampling state; 0 without bindless textures.
        std::uint64_t GetHandle();
        // A level of a face or layer read back (block formats as their blocks); null on failure.
        std::shared_ptr<Pixmap> GetPixels(int level = 0, int face = 0);
        void CopyTo(const std::shared_ptr<RenderTexture>& destination, int sx, int sy, int sz, int width, int height,
                    int depth, int dx, int dy, int dz, int srclevel, int dstlevel);
        void CopyTo(const std::shared_ptr<RenderTexture>& destination);
        // Re-applies sampling state after a clamp, filter or anisotropy change.
        void RefreshMaterials();
        // Every slot of every material holding this texture is set to null, and when again is
        // true back to this texture (without joining the set anew).
        void SendToMaterials(bool again);

        int GetMipmapWidth(int level) const;
        int GetMipmapHeight(int level) const;
        int GetMipmapDepth(int level) const;
        std::uint64_t GetMipmapDataSize(int level) const;
        int CountMipmaps() const { return mipcount; }
        // Layers an attachment may pick from: 6 × depth for cubes, the depth for 3D and arrays, else 1.
        int CountLayers() const;
        bool IsValid() const { return texture != 0; }

        String name;
        int type = 1;
        iVec3 size;
        int format = 0;
        bool clampu = false, clampv = false, clampw = false;
        int clampmode = 0;
        int filter = 1;
        // The GL objects and enumerants (texture name, target, pixel type and format, internal format).
        std::uint32_t texture = 0;
        std::uint32_t target = 0;
        std::uint32_t pixeltype = 0;
        std::uint32_t pixelformat = 0;
        std::uint32_t internalformat = 0;
        std::uint32_t samples = 0;
        bool compressed = false;
        int flags = 0;
        int mipcount = 1;
        // Sampler and bindless handle per (clamp bits, filter, anisotropy).
        struct Sampling
        {
            std::uint64_t handle = 0;
            std::uint32_t sampler = 0;
        };
        std::map<iVec3, Sampling> handles;
        // Materials holding this texture in a slot; while refreshing them (re-sending itself)
        // it does not add them again.
        std::set<std::weak_ptr<RenderMaterial>, std::owner_less<std::weak_ptr<RenderMaterial>>> materials;
        bool refreshingmaterials = false;
    };
}
