// The DDS file layout the texture writer and the DDS loader share: the header's constants,
// the pixel-format fields written per texture format, the legacy pixel formats read as DXGI
// formats, and the DXGI formats read as texture formats.
#pragma once
#include <cstdint>

namespace Korvelund::DDS
{
    constexpr std::uint32_t Code(const char (&c)[5])
    {
        return std::uint32_t(std::uint8_t(c[0])) | std::uint32_t(std::uint8_t(c[1])) << 8 |
               std::uint32_t(std::uint8_t(c[2])) << 16 | std::uint32_t(std::uint8_t(c[3])) << 24;
    }

    constexpr std::uint32_t Magic = 0x20534444;  // "DDS "
    constexpr std::uint32_t HeaderSize = 124;
    constexpr std::uint32_t DX10 = Code("DX10");
    constexpr std::uint32_t FlagMipCount = 0x20000;
    constexpr std::uint32_t FlagDepth = 0x800000;
    constexpr std::uint32_t PixelAlphaPixels = 0x1;
    constexpr std::uint32_t PixelAlpha = 0x2;
    constexpr std::uint32_t PixelFourCC = 0x4;
    constexpr std::uint32_t PixelRGB = 0x40;
    constexpr std::uint32_t PixelLuminance = 0x20000;
    constexpr std::uint32_t CapsComplex = 0x8;
    constexpr std::uint32_t CapsWritten = 0x00401008;  // complex, texture, mip-map
    constexpr std::uint32_t Caps2Cube = 0x200;
    constexpr std::uint32_t Caps2AllFaces = 0x0000FE00;
    constexpr std::uint32_t Caps2Volume = 0x200000;
    // The DX10 header's misc flag of a cube (its array size counts cubes).
    constexpr std::uint32_t MiscCube = 0x4;
    // A reserved header word our writer sets in 2D arrays: an array of one layer is otherwise
    // a plain 2D file.
    constexpr int ArrayMarkWord = 7;
    constexpr std::uint32_t ArrayMark = Code("ARRY");

    // The header as it lies in the file after the magic (31 words).
    struct Header
    {
        std::uint32_t size, flags, height, width, pitch, depth, mipcount;
        std::uint32_t reserved[11];
        std::uint32_t pfsize, pfflags, fourcc, bits, red, green, blue, alpha;
        std::uint32_t caps, caps2, caps3, caps4, reserved2;
    };
    static_assert(sizeof(Header) == HeaderSize);

    struct HeaderDX10
    {
        std::uint32_t dxgi, dimension, misc, arraysize, misc2;
    };
    static_assert(sizeof(HeaderDX10) == 20);

    // What the writer puts in the pixel-format fields for a texture format.
    struct WrittenFormat
    {
        std::uint32_t flags, fourcc, bits, red, green, blue, alpha;
        // Bytes per pixel of the row pitch; 0: the linear size (the first image's bytes).
        int pitchbytes;
        // The DXGI format of the DX10 header (fourcc "DX10").
        std::uint32_t dxgi;
    };
    // False for a format the writer does not save.
    bool FormatToWrite(int format, WrittenFormat& written);

    // The DXGI format of a file without a DX10 header; 0 when none matches.
    std::int64_t LegacyDxgi(const Header& header);

    // How a DXGI format loads: the texture format, the default filter (0 nearest, 1 linear)
    // and the format of the bytes in the file (equal to the texture format unless converted).
    struct ReadFormat
    {
        int format, filter, stored;
    };
    // False for a DXGI format the loader does not know.
    bool FormatToRead(std::int64_t dxgi, ReadFormat& read);
    // The engine's codes for legacy files no DXGI format describes.
    constexpr std::int64_t DxgiRGB8 = -101;
    constexpr std::int64_t DxgiBGR8 = -102;
    // Legacy pixels read through their masks into R8G8B8A8: luminance with or without alpha,
    // 16-bit colour (whose packed formats have no decoding of their own here) and masks that no
    // DXGI format has, zero ones included.
    constexpr std::int64_t DxgiMasked = -104;

    // How masked pixels are read: `bytes` a pixel (1 to 4), the red, green, blue and alpha
    // masks (0: the channel is 0, opaque for alpha), grey copying its one channel into red,
    // green and blue. Each field widens to 8 bits as v * 255 / top, rounded down.
    struct MaskedFormat
    {
        int bytes = 0;
        std::uint32_t masks[4] = {};
        bool grey = false;
    };
    // The masks of a legacy header whose format is DxgiMasked; false when they share bits or
    // reach past the pixel's bytes.
    bool MaskedFormatOf(const Header& header, MaskedFormat& masked);
    // n pixels of the masked format from `in` into R8G8B8A8 at `out`.
    void ReadMasked(const MaskedFormat& masked, const std::uint8_t* in, std::uint64_t n, std::uint8_t* out);
}
