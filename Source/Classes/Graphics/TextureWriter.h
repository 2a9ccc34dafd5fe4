// SaveTexture: a list of pixmaps (every mip level of every layer, cube face or volume slice)
// as one texture file, chosen by the destination's extension: "dds" (the engine's own
// format), the height dumps "raw", "r32", "r16", "r16f" and "r32f" (the first image's red
// channel, no header), any other through the image-file writer of the first pixmap, then
// the plug-ins.
#pragma once
#include <memory>
#include <vector>

#include "Core/WString.h"
#include "Graphics/TextureFormat.h"

struct lua_State;

namespace Korvelund
{
    class Pixmap;
    class Stream;

    // Images are layer-major (every level of layer 0, largest first, then layer 1 ...) for
    // TEXTURE_2D, TEXTURE_CUBE and TEXTURE_2D_ARRAY, level-major (the slices of level 0, then
    // of level 1 ...) for TEXTURE_3D. layers: 1 for 2D, 6 for cubes, the element count of an
    // array, the depth of a volume. Flags: SAVE_QUIET, SAVE_BUILD_MIPMAPS. Nothing is written
    // to the path when the save fails.
    bool SaveTexture(const WString& path, TextureType type, std::vector<std::shared_ptr<Pixmap>> images, int layers,
                     int flags);
    // The format by the extension of the stream's path. False once a write failed.
    bool SaveTexture(std::shared_ptr<Stream> stream, TextureType type, std::vector<std::shared_ptr<Pixmap>> images,
                     int layers, int flags);

    // The global SaveTexture(path, type, images [, layers [, flags]]) of scripts.
    void BindTextureWriter(lua_State* L);
}
