/*
 * Sizes images by format number and moves single pixels between raw bytes and either a packed
 * 32-bit colour or four float channels. The float functions pick their conversion by format group,
 * and every pixel is addressed through PixelAt with the image's own bytesperpixel, not the size
 * table. The 8-bit group goes through the packed colour: the float WritePixel ends in the packed
 * one and SampleTexel starts from ReadPixel, so red and blue are swapped only in those two packed
 * functions. Nothing is kept between calls.
 */
#include "Graphics/Codecs/PixelAccess.h"

#include <Imath/half.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Korvelund::Codecs
{
    int FormatBytes(int format)
    {
        switch (format)
        {
        case 9: case 10: case 13: case 14: case 15: case -1004:
            return 1;
        case 2: case 4: case 8: case 16: case 17: case 20: case 21: case 22: case 70: case 71: case 74: case 75:
        case 76: case 124:
            return 2;
        case 23: case 24: case 29: case 30: case 31: case 36:
            return 3;
        case 37: case 38: case 41: case 42: case 43: case 44: case 45: case 50: case 64: case 68: case 77: case 78:
        case 81: case 82: case 83: case 98: case 99: case 100: case 126: case 129: case -1001: case -1002:
            return 4;
        case 130:
            return 5;
        case 131: case 132: case 133: case 134: case 139: case 140:
            return 8;
        case 135: case 136: case 137: case 138: case 141: case 142: case 143: case 144: case 145: case 146:
            return 16;
        default:
            break;
        }
        if (format >= 84 && format <= 90) return 6;
        if ((format >= 91 && format <= 97) || (format >= 101 && format <= 103)) return 8;
        if (format >= 104 && format <= 106) return 12;
        if (format >= 107 && format <= 109) return 16;
        if (format >= 116 && format <= 118) return 24;
        if (format >= 119 && format <= 121) return 32;
        return 0;
    }

    std::uint64_t ImageDataSize(int width, int height, int format)
    {
        // For a block format this is the size of a whole 4x4 block, so it must not be multiplied
        // by the pixel count.
        const int bytes = FormatBytes(format);
        if (bytes == 0 || width < 1 || height < 1) return 0;
        const std::uint64_t w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
        // Partial blocks count as whole ones: 5x5 in format 131 is 2 x 2 blocks of 8 bytes, 32 in
        // all. At most 2^29 blocks a side and 16 bytes a block stay within 2^62, so this product
        // needs no overflow check.
        if (IsBlockFormat(format)) return ((w + 3) / 4) * ((h + 3) / 4) * static_cast<std::uint64_t>(bytes);
        // Sides below 2^31 give at most 2^62 pixels; more bytes than 64 bits hold is no image.
        std::uint64_t size;
        if (__builtin_mul_overflow(w * h, static_cast<std::uint64_t>(bytes), &size)) return 0;
        return size;
    }

    bool ValidSides(int width, int height, int format)
    {
        if (width < 1 || height < 1) return false;
        if (!IsBlockFormat(format)) return true;
        // Sides of 1 to 3 pass because the small levels of a mip chain have them; 6 fails, being
        // neither below 4 nor a multiple of 4.
        return (width < 4 || width % 4 == 0) && (height < 4 || height % 4 == 0);
    }

    // Chooses the conversion used by the float WritePixel and by SampleTexel. A format can have a
    // size in FormatBytes and still be None here, as 75 and -1004 are.
    FormatGroup GroupOf(int format)
    {
        switch (format)
        {
        case 9: case 13: case 16: case 20: case 23: case 24: case 27: case 30: case 41:
            return FormatGroup::Bits8;
        case 70: case 77: case 84: case 91:
            return FormatGroup::Unorm16;
        case 71: case 78: case 85: case 92:
            return FormatGroup::Snorm16;
        case 74: case 81: case 88: case 95:
            return FormatGroup::Uint16;
        case 76: case 83: case 90: case 97:
            return FormatGroup::Float16;
        case 98: case 101: case 104: case 107:
            return FormatGroup::Uint32;
        case 99: case 102: case 105: case 108:
            return FormatGroup::Sint32;
        case 100: case 103: case 106: case 109:
            return FormatGroup::Float32;
        default:
            break;
        }
        if ((format >= 32 && format <= 37) || (format >= 44 && format <= 50)) return FormatGroup::Bits8;
        return FormatGroup::None;
    }

    // All these formats are also in the Bits8 group. 37 is in that group too but is left out here,
    // since its red comes first.
    bool IsBlueFirst(int format) { return format == 24 || format == 30 || (format >= 32 && format <= 36) || (format >= 44 && format <= 50); }

    namespace
    {
        bool Inside(int width, int height, int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; }

        template <class Image> auto PixelAt(const Image& image, int x, int y)
        {
            // The cast on y makes the whole offset 64-bit, so a large image does not overflow int.
            // The coordinates must already be inside the image: a negative one would turn into a
            // huge unsigned offset. The pointer is const or not as the image's data is.
            return image.data + (static_cast<std::uint64_t>(y) * image.width + x) * image.bytesperpixel;
        }

        float HalfToFloat(std::uint16_t bits)
        {
            Imath::half h;
            // Sets the bit pattern itself; constructing a half from the integer would convert its
            // numeric value instead, so 0x3C00 would become 15360 and not 1.0.
            h.setBits(bits);
            return static_cast<float>(h);
        }

        std::uint32_t FloatBits(float f)
        {
            std::uint32_t v;
            std::memcpy(&v, &f, 4);
            return v;
        }

        // round(v) clamped to low..high, NaN as 0.
        double RoundClamp(double v, double low, double high)
        {
            // A NaN would pass through std::clamp unchanged, and the callers cast the result to an
            // integer, which is undefined for NaN. Clamping before that cast keeps large values
            // and infinities defined too.
            if (std::isnan(v)) return 0.0;
            return std::clamp(std::round(v), low, high);
        }

        // Green and alpha stay in place while bits 0-7 and 16-23 trade places: 0x44332211 becomes
        // 0x44112233. It is its own inverse, so reading and writing share it.
        std::uint32_t SwapRedBlue(std::uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }
    }

    std::uint32_t ReadPixel(const ConstPixelImage& image, int x, int y)
    {
        // The limit of 4 bytes also protects the copy into the 32-bit colour at the end of the
        // function.
        if (image.data == nullptr || !Inside(image.width, image.height, x, y) || image.bytesperpixel > 4) return 0;
        const std::uint8_t* p = PixelAt(image, x, y);
        switch (image.format)
        {
        case 9:
            // Grey is the byte repeated in three channels, so 0x80 reads as 0xFF808080.
            return p[0] | (p[0] << 8) | (p[0] << 16) | 0xFF000000u;
        case 13:
            return p[0];
        case 70: case 71: case 74: case 75:
            return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
        case 76:
            return FloatBits(HalfToFloat(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
        case 100: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case -1004:
            return 0x00FFFFFFu | (static_cast<std::uint32_t>(p[0]) << 24);
        default:
            break;
        }
        // Alpha starts at 255 and the copy overwrites only the bytes the pixel has, so a 3-byte
        // pixel keeps that alpha and a 4-byte one brings its own. The first byte in memory must
        // land in bits 0-7, which is the little-endian order.
        std::uint32_t colour = 0xFF000000u;
        std::memcpy(&colour, p, static_cast<std::size_t>(image.bytesperpixel));
        // The swap has to follow the copy. Bytes 10 20 30 (hex) of a 3-byte blue-first pixel load
        // as 0xFF302010 and come out as 0xFF102030, with red 0x30 in the low byte.
        if (IsBlueFirst(image.format)) colour = SwapRedBlue(colour);
        return colour;
    }

    void WritePixel(const PixelImage& image, int x, int y, std::uint32_t colour)
    {
        if (image.data == nullptr || !Inside(image.width, image.height, x, y)) return;
        if ((image.format >= 143 && image.format <= 146) || image.bytesperpixel > 4) return;
        std::uint8_t* p = PixelAt(image, x, y);
        switch (image.format)
        {
        case 9: case 13:
            // Only the low byte, red, is kept; green, blue and alpha are dropped without any grey
            // being worked out.
            p[0] = static_cast<std::uint8_t>(colour);
            return;
        case -1004:
            p[0] = static_cast<std::uint8_t>(colour >> 24);
            return;
        default:
            break;
        }
        if (IsBlueFirst(image.format)) colour = SwapRedBlue(colour);
        // Copies the low bytes only, so a 3-byte format loses alpha and a 2-byte format keeps bits
        // 0-15.
        std::memcpy(p, &colour, static_cast<std::size_t>(image.bytesperpixel));
    }

    void WritePixel(const PixelImage& image, int x, int y, const Vec4& colour)
    {
        if (image.data == nullptr || !Inside(image.width, image.height, x, y) || IsBlockFormat(image.format)) return;
        const float c[4] = {colour.x, colour.y, colour.z, colour.w};
        // GroupOf gives None for -1004, which would store nothing; as Bits8 it reaches the packed
        // WritePixel, which keeps its alpha.
        const FormatGroup group = image.format == -1004 ? FormatGroup::Bits8 : GroupOf(image.format);
        std::uint8_t bytes[16] = {};
        switch (group)
        {
        case FormatGroup::Bits8: {
            std::uint32_t v = 0;
            // Channel k goes to bits 8k to 8k + 7, red lowest. A channel of 0.5 gives 127.5, which
            // rounds to 128.
            for (int k = 0; k < 4; ++k)
                v |= static_cast<std::uint32_t>(RoundClamp(c[k] * 255.0f, 0, 255)) << (8 * k);
            // The packed overload does the blue-first swap, the one-byte formats and the cut to
            // the pixel's size. It stores nothing above 4 bytes per pixel.
            WritePixel(image, x, y, v);
            return;
        }
        case FormatGroup::Unorm16:
        case FormatGroup::Snorm16:
        case FormatGroup::Uint16:
        case FormatGroup::Float16:
            // All four channels are converted whatever the format holds; the copy at the end takes
            // only as many as fit the pixel. Uint16 is not scaled, so 300.4 is stored as 300, and
            // halves are neither scaled nor clamped to 0..1.
            for (int k = 0; k < 4; ++k)
            {
                std::uint16_t v;
                if (group == FormatGroup::Unorm16) v = static_cast<std::uint16_t>(RoundClamp(c[k] * 65535.0f, 0, 65535));
                else if (group == FormatGroup::Snorm16)
                    v = static_cast<std::uint16_t>(static_cast<std::int16_t>(RoundClamp(c[k] * 32767.5f, -32767, 32767)));
                else if (group == FormatGroup::Uint16) v = static_cast<std::uint16_t>(RoundClamp(c[k], 0, 65535));
                else v = Imath::half(c[k]).bits();
                std::memcpy(bytes + 2 * k, &v, 2);
            }
            break;
        case FormatGroup::Uint32:
        case FormatGroup::Sint32:
        case FormatGroup::Float32:
            for (int k = 0; k < 4; ++k)
            {
                std::uint32_t v;
                // The double constants matter: 4294967295 as a float would round up to 2^32, which
                // no longer fits the 32-bit cast.
                if (group == FormatGroup::Uint32) v = static_cast<std::uint32_t>(RoundClamp(c[k] * 4294967295.0, 0, 4294967295.0));
                else if (group == FormatGroup::Sint32)
                    v = static_cast<std::uint32_t>(RoundClamp(c[k] * 2147483647.0, 0, 2147483647.0));
                else v = FloatBits(c[k]);
                std::memcpy(bytes + 4 * k, &v, 4);
            }
            break;
        default:
            return;
        }
        // Channels beyond the pixel's size are cut off here: format 77 with 4 bytes takes red and
        // green. The cap of 16 is the size of the local buffer.
        std::memcpy(PixelAt(image, x, y), bytes, static_cast<std::size_t>(std::min(image.bytesperpixel, 16)));
    }

    Vec4 SampleTexel(const ConstPixelImage& image, int x, int y)
    {
        if (image.data == nullptr || image.width < 1 || image.height < 1 || IsBlockFormat(image.format))
            return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        // Coordinates outside the image repeat its edge texels. The check above guarantees sides
        // of at least 1, without which the upper bound would fall below the lower one.
        x = std::clamp(x, 0, image.width - 1);
        y = std::clamp(y, 0, image.height - 1);
        const std::uint8_t* p = PixelAt(image, x, y);
        const FormatGroup group = GroupOf(image.format);
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        switch (group)
        {
        case FormatGroup::Bits8: {
            // The clamped coordinates are inside the image, so ReadPixel's zero for outside pixels
            // cannot occur here. Its rules carry over: format 9 samples as grey.
            const std::uint32_t v = ReadPixel(ConstPixelImage{image.width, image.height, image.format, image.bytesperpixel, image.data}, x, y);
            for (int k = 0; k < 4; ++k) c[k] = static_cast<float>((v >> (8 * k)) & 0xFF) * (1.0f / 255.0f);
            break;
        }
        case FormatGroup::Unorm16:
        case FormatGroup::Snorm16:
        case FormatGroup::Uint16:
        case FormatGroup::Float16: {
            // The defaults stand for channels the pixel lacks, and the copy then overwrites those
            // it has. Unorm and half alpha default to 1.0 (0x3C00 is 1.0 as a half), while snorm
            // and uint alpha default to 0.
            std::uint16_t v[4] = {0, 0, 0, 0};
            if (group == FormatGroup::Unorm16) v[3] = 65535;
            if (group == FormatGroup::Float16) v[3] = 0x3C00;
            std::memcpy(v, p, static_cast<std::size_t>(std::min(image.bytesperpixel, 8)));
            for (int k = 0; k < 4; ++k)
            {
                if (group == FormatGroup::Unorm16) c[k] = static_cast<float>(v[k]) / 65535.0f;
                else if (group == FormatGroup::Snorm16) c[k] = static_cast<float>(static_cast<std::int16_t>(v[k])) / 32767.5f;
                else if (group == FormatGroup::Uint16) c[k] = static_cast<float>(v[k]);
                else c[k] = HalfToFloat(v[k]);
            }
            break;
        }
        case FormatGroup::Uint32:
        case FormatGroup::Sint32: {
            // Missing alpha starts at the largest value of its group, which the scaling below
            // turns into 1.
            std::uint32_t v[4] = {0, 0, 0, group == FormatGroup::Uint32 ? 4294967295u : 2147483647u};
            std::memcpy(v, p, static_cast<std::size_t>(std::min(image.bytesperpixel, 16)));
            for (int k = 0; k < 4; ++k)
            {
                // The product is formed in double and narrowed once at the end, since a float
                // cannot hold all 32 bits of the integer.
                if (group == FormatGroup::Uint32) c[k] = static_cast<float>(v[k] * (1.0 / 4294967295.0));
                else c[k] = static_cast<float>(static_cast<std::int32_t>(v[k]) * (1.0 / 2147483647.0));
            }
            break;
        }
        case FormatGroup::Float32:
            // Missing channels keep the initial 0, 0, 0, 1 of c.
            std::memcpy(c, p, static_cast<std::size_t>(std::min(image.bytesperpixel, 16)));
            break;
        default:
            break;
        }
        return Vec4(c[0], c[1], c[2], c[3]);
    }
}
