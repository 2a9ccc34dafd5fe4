/*
 * Answers how many bytes a pixel or block of a format takes and, from that, how large a whole
 * image is. FormatBytes is the one table behind the other functions, with 0 standing for an
 * unknown format.
 */
#include "Graphics/TextureFormat.h"

#include <limits>

#include "Core/Failure.h"

namespace Korvelund
{
    // Formats 131 to 146 give bytes per 4x4 block, the rest bytes per pixel. The ranges after the
    // switch cover formats whose neighbours share a size.
    int FormatBytes(int format)
    {
        switch (format)
        {
        case 9: case 10: case 13: case 14: case 15: case -1004:
            return 1;
        case 2: case 4: case 8: case 16: case 17: case 20: case 21: case 22:
        case 70: case 71: case 74: case 75: case 76: case 124:
            return 2;
        case 23: case 24: case 29: case 30: case 31: case 36:
            return 3;
        case 37: case 38: case 41: case 42: case 43: case 44: case 45: case 50: case 64: case 68:
        case 77: case 78: case 81: case 82: case 83: case 98: case 99: case 100: case 126: case 129:
        case -1001: case -1002:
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

    int GetFormatBlockBytes(int format)
    {
        int bytes = FormatBytes(format);
        return bytes == 0 ? 4 : bytes;
    }

    int GetFormatBlockSize(int format) { return IsBlockFormat(format) ? 4 : 1; }

    // A 10 x 6 image in format 131 takes 3 x 2 blocks of 8 bytes, 48 in all; in format 37 it takes
    // 60 pixels of 4 bytes, 240.
    std::uint64_t GetImageDataSize(int width, int height, int depth, int format)
    {
        int bytes = FormatBytes(format);
        if (bytes == 0) Detail::Fail("Unknown texture format");
        constexpr std::uint64_t impossible = std::numeric_limits<std::uint64_t>::max();
        if (width < 0 || height < 0 || depth < 0) return impossible;
        std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
        if (IsBlockFormat(format))
        {
            // Rounds up to whole blocks. A side of 0 counts as one block too, whereas in the other
            // formats it makes the size 0.
            w = w < 4 ? 1 : (w + 3) / 4;
            h = h < 4 ? 1 : (h + 3) / 4;
        }
        // At most 2^31 * 2^31 units: the product of the sides cannot wrap.
        std::uint64_t units = w * h, total = 0;
        // The sides alone can come near 2^62, so both remaining factors are multiplied with an
        // overflow check.
        if (__builtin_mul_overflow(units, std::uint64_t(depth), &total)) return impossible;
        if (__builtin_mul_overflow(total, std::uint64_t(bytes), &total)) return impossible;
        return total;
    }
}
