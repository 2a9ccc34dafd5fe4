// The engine's CPU-side image: a size, a pixel format and one buffer of pixel data, row after
// row from the top row (4x4 blocks for block formats). An asset: loaded by path (with a cache
// by lower-case real path) or from a stream, copied and reloaded.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Assets/Asset.h"
#include "Graphics/TextureFormat.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    class Stream;
    class Texture;

    class Pixmap : public Asset
    {
    public:
        Pixmap() = default;

        // Asset's table plus "size", "format", "blocksize", "blocks" and "pixels" (nil when absent).
        Lua::Table debug(Lua::ThisState ts) const override;
        ~Pixmap() override;

        // ClearCache.
        void Reset() override;
        // Loads again from the asset path ("Loading pixmap" and failure lines unless LOAD_QUIET).
        bool Reload(int flags) override;
        // Reads the stream from its position: the engine's texture loaders in order (DDS, TEX,
        // image files), then raw height dumps by the path's extension ("r16", "r16f", "r32",
        // "r32f", "raw"), then plug-ins.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // A pixmap of the same size and format with a copy of the bytes; null without pixels.
        std::shared_ptr<Asset> Copy() override;
        // A one-image texture file (SaveTexture); false without pixels.
        bool Save(const WString& path, int flags) override;

        // Drops the data derived from the pixels: the texture map and the drawing surface.
        virtual void ClearCache();
        // A one-image texture file in the format of the stream path's extension.
        virtual bool SaveTexture(std::shared_ptr<Stream> stream, int flags);
        // Half-size 2x2 box filter into the destination (alpha-weighted for 8-bit colours).
        virtual bool Downsample(std::shared_ptr<Pixmap> destination);
        // Blue rebuilt from red and green as the z of a unit normal.
        virtual bool ReconstructNormalZ();
        // Appends the pixmap to the stream as an image file of the lower-case extension ("bmp",
        // "jpg", "jpeg", "png", "tga", "tif", "tiff", "exr", "hdr"); false, with nothing
        // written, for other extensions, formats the file cannot take and failed encodes.
        virtual bool Save(std::shared_ptr<Stream> stream, const WString& extension);
        virtual std::shared_ptr<Pixmap> LinearTosRgb();
        virtual std::shared_ptr<Pixmap> sRgbToLinear();
        // Upside down, through floats.
        virtual std::shared_ptr<Pixmap> Flip();
        // This pixmap and its halvings down to 1x1 when both sides are powers of two, else
        // this pixmap alone; empty for block formats.
        virtual std::vector<std::shared_ptr<Pixmap>> BuildMipchain();
        virtual void ReleaseBitmap();
        virtual std::shared_ptr<Pixmap> Extract(int x, int y, int width, int height);
        // Normalised coordinates; filter 0 nearest, any other bilinear.
        virtual Vec4 Sample(float x, float y, int filter);
        // The texel at the clamped position.
        virtual Vec4 Sample(const iVec2& position);
        virtual Vec4 Sample(const Vec2& position, int filter);
        // "Colorize" with "color" (four factors); false for any other name.
        virtual bool ApplyFilter(const std::string& name, const nlohmann::json& parameters);
        // Normals from a height map of format 9 or 76 into format 16, 23 or 37.
        virtual std::shared_ptr<Pixmap> BuildNormalMap(float strength, int format, std::shared_ptr<Pixmap> destination,
                                                       std::shared_ptr<Object> unused1 = nullptr,
                                                       std::shared_ptr<Object> unused2 = nullptr);
        virtual std::shared_ptr<Pixmap> Resize(int width, int height, int filter);
        // Another format (the conversion routes); null where none exists.
        virtual std::shared_ptr<Pixmap> Convert(int format, std::shared_ptr<Pixmap> destination = nullptr);
        // Bytes copied unchanged into the destination at (dx, dy).
        virtual bool CopyRect(int x, int y, int width, int height, std::shared_ptr<Pixmap> destination, int dx, int dy);
        // Channels 0 red to 3 alpha.
        virtual bool CopyChannel(int sourcechannel, std::shared_ptr<Pixmap> destination, int destinationchannel);
        virtual std::uint32_t ReadPixel(int x, int y);
        virtual void WritePixel(int x, int y, const Vec4& colour);
        virtual void WritePixel(int x, int y, std::uint32_t colour);
        virtual void Fill(const Vec4& colour);
        virtual void Fill(std::uint32_t colour);
        // The source rectangle scaled into the destination rectangle.
        virtual void Blit(int x, int y, int width, int height, std::shared_ptr<Pixmap> destination, int dx, int dy,
                          int dwidth, int dheight, int filter);

        // A 2D texture of the pixmap (clamp U and V), one per filter, reused while it lives;
        // null where CreateTexture refuses the format.
        std::shared_ptr<Texture> GetTexture(int filter);
        // Copy as a pixmap.
        std::shared_ptr<Pixmap> CopyPixmap();
        // This pixmap as a shared pointer; one that owns nothing when no shared_ptr owns it.
        std::shared_ptr<Pixmap> Shared();
        // Takes over another pixmap's layout and shares its buffer (what a loader or a plug-in made).
        void Adopt(const Pixmap& other);

        // PixmapClass, Pixmap(object), Rgba ... Alpha, LoadPixmap, CreatePixmap and the TEXTURE_ constants.
        static void BindClass(lua_State* L);

    private:
        // Sets the layout and the buffer; false for sides that the format cannot have.
        bool Assign(int width, int height, int format, std::shared_ptr<Buffer> buffer);
        bool LoadRaw(const std::shared_ptr<Stream>& stream, const WString& extension);
        // Direct buffer routes, taken only for a plain Pixmap whose buffer holds its image.
        bool DirectAccess() const;
        // GetImageDataSize of the size and format.
        std::uint64_t ImageBytes() const;

        int formatvalue = TEXTURE_RGBA;
        iVec2 sizevalue;
        iVec2 blockcount;
        int blocksizevalue = 1;
        std::shared_ptr<Buffer> pixelbuffer;

        friend std::shared_ptr<Pixmap> CreatePixmap(int width, int height, int format, std::shared_ptr<Buffer> pixels);
        friend std::shared_ptr<Pixmap> LoadPixmap(std::shared_ptr<Stream> stream, int flags);
        friend std::shared_ptr<Pixmap> CreateTexturePixmap(std::shared_ptr<Texture> texture);

    public:
        // Set when a plug-in's pixmap carried it; nothing here reads it.
        bool extraflag = false;
        int bytesperblock = 4;
        // Which layer and mip level of a multi-image texture file Load takes.
        int loadlayer = 0;
        int loadmiplevel = 0;
        // True when any pixel's alpha is below 255; set by whoever builds the drawing surface.
        bool transparency = false;
        // The drawing surface that window drawing makes from the pixels, kept until they change.
        std::shared_ptr<Object> bitmap;
        // Textures of this pixmap by filter.
        std::map<int, std::weak_ptr<Texture>> textures;

        const int& format = formatvalue;
        const iVec2& size = sizevalue;
        const iVec2& blocks = blockcount;
        const int& blocksize = blocksizevalue;
        const std::shared_ptr<Buffer>& pixels = pixelbuffer;
    };

    // Null for sides below 1 and for block-format sides other than 1, 2, 3 or a multiple of 4.
    // A given buffer is adopted ("Incorrect buffer size." unless it holds exactly the image);
    // else a zeroed one is made.
    std::shared_ptr<Pixmap> CreatePixmap(int width, int height, int format = TEXTURE_RGBA,
                                         std::shared_ptr<Buffer> pixels = nullptr);
    std::shared_ptr<Pixmap> CreatePixmap(const iVec2& size, int format = TEXTURE_RGBA,
                                         std::shared_ptr<Buffer> pixels = nullptr);
    // A pixmap standing for a texture: the texture's size and format, no pixels, and the texture
    // itself answering GetTexture for the nearest, linear and cubic filters. Null for null.
    std::shared_ptr<Pixmap> CreateTexturePixmap(std::shared_ptr<Texture> texture);
    // Through the pixmap cache unless LOAD_UNMANAGED; null when it cannot be loaded.
    std::shared_ptr<Pixmap> LoadPixmap(const WString& path, int flags = LOAD_DEFAULT);
    // From an open stream, without the cache.
    std::shared_ptr<Pixmap> LoadPixmap(std::shared_ptr<Stream> stream, int flags);

    // Colour values: red in the lowest byte, alpha in the highest.
    inline int Red(std::uint32_t colour) { return colour & 255; }
    inline int Green(std::uint32_t colour) { return (colour >> 8) & 255; }
    inline int Blue(std::uint32_t colour) { return (colour >> 16) & 255; }
}
