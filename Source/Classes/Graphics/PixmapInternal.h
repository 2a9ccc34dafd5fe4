// What the pixmap's source files share: the internal check, the format groups of pixel
// access and the direct buffer routes.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Math/MathFunctions.h"
#include "Math/Vec4.h"

namespace Korvelund
{
    class Pixmap;

    namespace Detail
    {
        // RuntimeError with the source file's name, the line of the check and its cause.
        [[noreturn]] void PixmapCheckFailed(const char* file, int line, const std::string& cause);
    }
#define PIXMAP_CHECK_FAILED(cause) ::Korvelund::Detail::PixmapCheckFailed(__FILE__, __LINE__, cause)

    namespace PixelGroups
    {
        // Formats whose pixels are bytes read through ReadPixel.
        inline bool EightBit(int f)
        {
            return f == 9 || f == 13 || f == 16 || f == 20 || f == 23 || f == 24 || f == 27 || f == 30 ||
                   (f >= 32 && f <= 37) || f == 41 || (f >= 44 && f <= 50);
        }
        inline bool BlueFirst(int f) { return f == 24 || f == 30 || (f >= 32 && f <= 36) || (f >= 44 && f <= 50); }
        inline bool Unorm16(int f) { return f == 70 || f == 77 || f == 84 || f == 91; }
        inline bool Snorm16(int f) { return f == 71 || f == 78 || f == 85 || f == 92; }
        inline bool Uint16(int f) { return f == 74 || f == 81 || f == 88 || f == 95; }
        inline bool Float16(int f) { return f == 76 || f == 83 || f == 90 || f == 97; }
        inline bool Uint32(int f) { return f == 98 || f == 101 || f == 104 || f == 107; }
        inline bool Sint32(int f) { return f == 99 || f == 102 || f == 105 || f == 108; }
        inline bool Float32(int f) { return f == 100 || f == 103 || f == 106 || f == 109; }
        inline bool ZeroClearable(int f)
        {
            switch (f)
            {
            case 9: case 13: case 14: case 16: case 20: case 21: case 23: case 27: case 28:
            case 37: case 41: case 42: case 70: case 74: case 75:
                return true;
            default:
                return false;
            }
        }
        // The formats that Downsample averages as colour values.
        inline bool DownsampledAsColour(int f)
        {
            if (f < 9 || f > 49) return false;
            switch (f)
            {
            case 11: case 12: case 15: case 18: case 19: case 22: case 25: case 26: case 29:
            case 32: case 33: case 36: case 39: case 40: case 43: case 46: case 47:
                return false;
            default:
                return true;
            }
        }
        // 4-byte formats whose ReadPixel, WritePixel and Sample treat the bytes as four 8-bit
        // channels (with red and blue exchanged twice for blue-first ones): the direct routes
        // work on their bytes as they are.
        inline bool PlainRgba8(int f) { return f == 37 || f == 41 || f == 44 || f == 45; }
    }

    // One axis of a bilinear sample at normalised t across n texels: the two texel indices
    // (clamped into the image) and the weight of the second.
    struct BilinearTap
    {
        int i0, i1;
        float f;
    };
    inline BilinearTap BilinearTapAt(float t, int n)
    {
        float u = float(n) * t - 0.5f;
        int last = n - 1;
        auto clampIndex = [last](int i) { return i < 0 ? 0 : (i > last ? last : i); };
        BilinearTap tap;
        tap.i0 = clampIndex(Round(std::floor(u)));
        tap.i1 = clampIndex(Round(std::ceil(u)));
        tap.f = Mod(t + 0.5f / float(n), 1.0f / float(n)) * float(n);
        return tap;
    }
    inline float BilinearMix(float c00, float c10, float c01, float c11, float fx, float fy)
    {
        float top = fx * c10 + (1.0f - fx) * c00;
        float bottom = fx * c11 + (1.0f - fx) * c01;
        return top * (1.0f - fy) + bottom * fy;
    }
    inline Vec4 BilinearMix(const Vec4& c00, const Vec4& c10, const Vec4& c01, const Vec4& c11, float fx, float fy)
    {
        Vec4 r;
        for (int k = 0; k < 4; ++k) r[k] = BilinearMix(c00[k], c10[k], c01[k], c11[k], fx, fy);
        return r;
    }
}
