// A whole texture as a texture loader reads it, for the texture asset to take: what it is
// initialised with (type, size, format, layers, levels, filter, clamp bits) and the images it
// is given, level by level and layer by layer.
#pragma once
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund
{
    class Pixmap;
}

namespace Korvelund::Core
{
    // Texture flags of the initialisation.
    constexpr int TEXTURE_MIPMAPS = 2;
    // Clamp bits.
    constexpr int TEXTURECLAMP_U = 1, TEXTURECLAMP_V = 2, TEXTURECLAMP_W = 4;
    // Filters.
    constexpr int TEXTUREFILTER_NEAREST = 0, TEXTUREFILTER_LINEAR = 1, TEXTUREFILTER_CUBIC = 1000015000;

    class TextureData : public Object
    {
    public:
        struct Image
        {
            int level = 0;
            int layer = 0;
            std::shared_ptr<Pixmap> pixmap;
        };

        TextureType type = TEXTURE_2D;
        int width = 0, height = 0, depth = 1;
        int format = TEXTURE_RGBA;
        int flags = 0;
        int layers = 1;
        int filter = TEXTUREFILTER_LINEAR;
        int mipcount = 1;
        int clamp = 0;
        // 4 for the block formats the renderer uploads as blocks, else 1.
        int blocksize = 1;
        // What the texture is given, in reading order.
        std::vector<Image> images;
        // With LOAD_MIPCHAIN: a CPU copy of every level.
        std::vector<std::shared_ptr<Pixmap>> mipchain;
        // A small level of a single-layer texture, in the texture format.
        std::shared_ptr<Pixmap> preview;
    };
}

namespace Korvelund::Core
{
    // The texture side file of a texture file: its path with ".meta" appended, a JSON object
    // whose keys (at the top or under "metadata"/"texture") "clamp" (up to three booleans),
    // "clampmode" and "filter" change the clamp bits and the filter. Nothing without a path,
    // a file or an object.
    void ApplyTextureSideFile(const WString& path, int& clamp, int& filter);
}

namespace Korvelund
{
    class Texture;
}

namespace Korvelund::Core
{
    // The texture read into `data` given to the texture: Initialize with its description, its
    // clamp bits and filter, SetPixels of every image (the slices of a volume level as one
    // level), its mip chain (with LOAD_MIPCHAIN) and preview. False when the texture refuses
    // the description.
    bool FillTexture(Texture& texture, const TextureData& data, int flags);
}
