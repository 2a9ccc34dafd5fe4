// Pixel formats of pixmaps, textures, texture loaders and writers: Vulkan format numbers plus
// three codes of the engine's own, with the size of an image in each.
#pragma once
#include <cstdint>

namespace Korvelund
{
    enum TextureFormat : int
    {
        TEXTURE_LUMINANCE = 9,
        TEXTURE_RGB = 23,
        TEXTURE_RGB8 = 23,
        TEXTURE_BGR = 30,
        TEXTURE_BGR8 = 30,
        TEXTURE_RGBA = 37,
        TEXTURE_RGBA8 = 37,
        TEXTURE_BGRA = 44,
        TEXTURE_BGRA8 = 44,
        TEXTURE_R16 = 76,
        TEXTURE_RGBA16 = 97,
        TEXTURE_RGBA32 = 109,
        TEXTURE_BC1 = 131,
        TEXTURE_DXT1 = 131,
        TEXTURE_BC3 = 137,
        TEXTURE_DXT5 = 137,
        TEXTURE_BC5 = 141,
        TEXTURE_BC6H = 143,
        TEXTURE_BC7 = 145,
        // A 4-byte format known only to the size table.
        TEXTURE_FORMAT_1001 = -1001,
        // 32-bit depth.
        TEXTURE_DEPTH = -1002,
        // One byte of alpha per pixel; reads back as white with that alpha.
        TEXTURE_ALPHA8 = -1004,
    };

    enum TextureType : int
    {
        TEXTURE_2D = 1,
        TEXTURE_3D = 2,
        TEXTURE_CUBE = 3,
        TEXTURE_2D_ARRAY = 4,
    };

    // Bytes per pixel, or per 4x4 block for the block formats; 0 for a format the table does not know.
    int FormatBytes(int format);
    // The same with 4 for an unknown format.
    int GetFormatBlockBytes(int format);
    // 4 for the block formats 131 to 146, else 1.
    int GetFormatBlockSize(int format);
    inline bool IsBlockFormat(int format) { return format >= 131 && format <= 146; }
    // The depth formats: 16-bit, 32-bit float, with stencil, and the engine's own.
    inline bool IsDepthFormat(int format) { return format == 124 || format == 126 || format == 129 || format == 130 || format == -1002; }
    // False for formats of the size table that no texture can hold: 64-bit channels (116 to 121)
    // and -1001, whose channels have no meaning.
    inline bool HasGPUStorage(int format) { return FormatBytes(format) != 0 && format != -1001 && (format < 116 || format > 121); }
    // Bytes of an image of that many pixels (whole 4x4 blocks for block formats; a side below 4
    // is one block). "Unknown texture format" for a format outside the size table. Negative
    // sides, and sizes beyond 64 bits, give UINT64_MAX: no buffer of that size can be had.
    std::uint64_t GetImageDataSize(int width, int height, int depth, int format);
}
