// The GPU image asset: a 2D, 3D, cube or 2D-array texture in one format with an optional mip
// chain, a filter, clamp bits and a sample count. It keeps the description and CPU copies; the
// GL object is its rendering-thread counterpart, driven only by queued commands, in the order
// the operations run.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Assets/Asset.h"
#include "Graphics/TextureFormat.h"
#include "Math/iVec3.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    class Material;
    class Pixmap;
    class Stream;
    class TextureBuffer;
    namespace Render
    {
        class RenderTexture;
    }

    enum TextureFlags : int
    {
        TEXTURE_DEFAULT = 0,
        TEXTURE_MIPMAPS = 2,
        TEXTURE_GENMIPMAPS = 128,
    };

    enum TextureFilter : int
    {
        TEXTUREFILTER_NEAREST = 0,
        TEXTUREFILTER_LINEAR = 1,
        TEXTUREFILTER_CUBIC = 1000015000,
    };

    enum TextureClampMode : int
    {
        TEXTURECLAMP_U = 1,
        TEXTURECLAMP_V = 2,
        TEXTURECLAMP_W = 4,
    };

    class Texture : public Asset
    {
    public:
        Texture();

        // Asset's table plus "size", "format", "flags", "type", "faces" and "samples".
        Lua::Table debug(Lua::ThisState ts) const override;
        // "Deleting texture" (with a path), then releases the counterpart.
        ~Texture() override;

        // Releases the counterpart for a fresh one; back to a 2D, nearest, one-face texture.
        void Reset() override;
        // From the path or the loading stream ("Loading texture" unless LOAD_QUIET).
        bool Reload(int flags) override;
        // The engine's texture loaders in order, then plug-ins' texture records.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // An empty texture of the same description (CreateTexture's rules apply).
        std::shared_ptr<Asset> Copy() override;

        virtual bool Initialize(int width, int height, int format, int flags, int samples, int layers, int filter,
                                int mipcount);
        // Sends the pending level buffers to the counterpart and empties them.
        virtual void FlushPixels();
        // Enters the texture in the set of textures with pending pixels.
        virtual void RequestFlush();
        virtual int GetSamples() const;
        // Images at the level: 1 (2D), the halved depth (3D), 6 (cube), the layers (array).
        virtual int CountFaces(int level) const;
        // Raises "Texture line 545: mipmap level …" for a level out of range and "Texture face out of range."
        // for a face the texture lacks.
        virtual void SetPixels(std::shared_ptr<Buffer> pixels, int level, int face);
        virtual void SetPixels(std::shared_ptr<Pixmap> pixmap, int level, int face);
        // SetPixels that keeps the buffer itself when it holds exactly the level (loaders hand
        // over buffers nobody else writes).
        void AdoptPixels(std::shared_ptr<Buffer> pixels, int level, int face);
        // A region of the pixmap into the level; misuse prints its error and changes nothing.
        virtual void SetSubPixels(std::shared_ptr<Pixmap> pixmap, int x, int y, int width, int height, int dstx,
                                  int dsty, int level, int face);
        virtual iVec3 GetMipmapSize(int level) const;
        virtual int CountMipmaps() const;
        virtual int CountSamples() const;
        virtual std::uint64_t GetMipmapDataSize(int level) const;
        virtual int GetMipmapWidth(int level) const;
        virtual int GetMipmapHeight(int level) const;
        virtual int GetMipmapDepth(int level) const;
        virtual void SetFilter(int filter);
        virtual int GetFilter() const;
        virtual void SetClampMode(int clamp);
        virtual int GetClampMode() const;
        virtual TextureType GetType() const;
        virtual int GetFormat() const;
        // A GPU build of the levels below 0, for power-of-two sides with more than one level.
        virtual void BuildMipmaps(int face);
        virtual void BuildMipmaps();

        // The type Initialize makes (loaders set it first); Reset makes it TEXTURE_2D again.
        void SetTextureType(TextureType newtype) { typevalue = newtype; }
        // Layers a loader fills at the level: 1 (2D), 6 (cube), the halved depth (3D), the layer
        // count (arrays).
        int CountLayers(int level) const;

        // The counterpart (made with the texture, replaced by Reset).
        const std::shared_ptr<Render::RenderTexture>& GetRenderTexture() const { return rendertexture; }
        // The counterpart's bindless handle and texture name (rendering thread only).
        std::uint64_t GetHandle() const;
        std::uint32_t GetName() const;

        // Texture, TextureClass, CreateTexture, LoadTexture, the anisotropy functions and the
        // texture constants.
        static void BindClass(lua_State* L);

    protected:
        void Upload(std::shared_ptr<Buffer> pixels, int level, int face, bool adopt);

        std::vector<std::shared_ptr<Buffer>> pendinglevels;
        int explicitmipcount = 0;
        std::vector<std::shared_ptr<Pixmap>> mipchainvalue;
        iVec3 sizevalue{0, 0, 1};
        TextureType typevalue = TEXTURE_2D;
        int flagsvalue = TEXTURE_DEFAULT;
        int formatvalue = TEXTURE_RGBA;
        int filter = TEXTUREFILTER_NEAREST;
        int faces = 1;
        std::shared_ptr<Render::RenderTexture> rendertexture;
        int clampmode = 0;
        int samples = 0;
        int blocksizevalue = 1;
        // The counterpart has been sent a command since the last Reset.
        bool counterpartused = false;

        friend std::shared_ptr<Texture> CreateTexture(int type, int width, int height, int format,
                                                      std::vector<std::shared_ptr<Pixmap>> pixmaps, int layers,
                                                      int flags, int filter, int samples);

    public:
        // The materials that took the texture, refreshed after a reload.
        std::set<std::weak_ptr<Material>, std::owner_less<std::weak_ptr<Material>>> users;
        // A small level of a single-layer texture a loader read, in the texture's format.
        std::shared_ptr<Pixmap> preview;
        // Texture buffers the texture is attached to; Reload refuses while above 0.
        int bindcount = 0;
        // The texture buffers that took the texture; after a reload they attach its new counterpart.
        std::set<std::weak_ptr<TextureBuffer>, std::owner_less<std::weak_ptr<TextureBuffer>>> buffers;

        std::vector<std::shared_ptr<Pixmap>>& mipchain = mipchainvalue;
        const iVec3& size = sizevalue;
        const TextureType& type = typevalue;
        const int& flags = flagsvalue;
        const int& format = formatvalue;
        const int& blocksize = blocksizevalue;
    };

    // Null, silently, for formats 23 and 30; null with its error for a format no GPU storage
    // holds (HasGPUStorage), a cube without 6 layers or a mip chain of the wrong length without
    // TEXTURE_GENMIPMAPS. A filter of -1 is the default.
    std::shared_ptr<Texture> CreateTexture(int type, int width, int height, int format = TEXTURE_RGBA,
                                           std::vector<std::shared_ptr<Pixmap>> pixmaps = {}, int layers = 1,
                                           int flags = TEXTURE_DEFAULT, int filter = -1, int samples = 0);
    // Through the asset cache unless LOAD_UNMANAGED ("Error: Failed to load texture" unless LOAD_QUIET).
    std::shared_ptr<Texture> LoadTexture(const WString& path, int flags = LOAD_DEFAULT);
    // From an open stream, without the cache.
    std::shared_ptr<Texture> LoadTexture(std::shared_ptr<Stream> stream, int flags = LOAD_DEFAULT);

    // The anisotropy of every texture: at least 1; a change is queued to the rendering thread.
    void SetAnisotropicFilter(float level);
    float GetAnisotropicFilter();

    // Flushes the pending pixels of every live texture that asked (the frame step's first drain).
    void FlushPendingTexturePixels();
}
