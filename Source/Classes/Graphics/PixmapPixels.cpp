// Pixel access: one pixel at a time through the buffer's peeks and pokes, by format group.
#include <Imath/half.h>
#include <cstring>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapInternal.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    using namespace PixelGroups;

    namespace
    {
        // Rows follow each other without padding: with 10 pixels a row and 4 bytes a pixel, (3, 2)
        // is at (2 * 10 + 3) * 4 = 92. Callers check or clamp the position first, as a negative
        // one would wrap to a huge offset.
        std::uint64_t PixelOffset(const Pixmap& p, int x, int y)
        {
            return (std::uint64_t(y) * std::uint64_t(p.size.x) + std::uint64_t(x)) * std::uint64_t(p.bytesperblock);
        }

        bool Inside(const Pixmap& p, int x, int y) { return x >= 0 && y >= 0 && x < p.size.x && y < p.size.y; }

        // Alpha and green stay while the other two trade places: 0x11223344 becomes 0x11443322.
        std::uint32_t SwapRedBlue(std::uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

        int ClampInt(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }
        std::int64_t ClampInt64(std::int64_t v, std::int64_t low, std::int64_t high) { return v < low ? low : (v > high ? high : v); }

        float HalfToFloat(std::uint16_t bits)
        {
            // setBits takes the stored pattern as it is; building the half from the number would
            // convert its value instead.
            Imath::half h;
            h.setBits(bits);
            return float(h);
        }
        std::uint16_t FloatToHalf(float f) { return Imath::half(f).bits(); }
    }

    // Gives red in the low byte up to alpha in the high one, except for formats 13, 70, 71, 74,
    // 75, 76 and 100, which return a stored value or float bits. Without a buffer the answer is 0
    // before the position is even checked. Pixels of more than 4 bytes need Sample.
    std::uint32_t Pixmap::ReadPixel(int x, int y)
    {
        if (!pixelbuffer) return 0;
        if (!Inside(*this, x, y)) RuntimeError("Read pixel out of bounds.");
        if (bytesperblock > 4) RuntimeError("Bytes per block must be four or less.");
        std::uint64_t offset = PixelOffset(*this, x, y);
        switch (formatvalue)
        {
        case 9:
        {
            std::uint8_t g = pixelbuffer->PeekByte(offset);
            return Rgba(g, g, g, 255);
        }
        case 13:
            return pixelbuffer->PeekByte(offset);
        case 70: case 71: case 74: case 75:
            return pixelbuffer->PeekShort(offset);
        case 76:
            return FloatBitsToUint(HalfToFloat(pixelbuffer->PeekShort(offset)));
        case 100:
            return FloatBitsToUint(pixelbuffer->PeekFloat(offset));
        case -1004:
            return Rgba(255, 255, 255, pixelbuffer->PeekByte(offset));
        default:
            break;
        }
        // The defaults stand in for channels that are not stored: a red-first pixel of two bytes
        // 10, 20 reads as (10, 20, 0, 255).
        std::uint8_t bytes[4] = {0, 0, 0, 255};
        if (bytesperblock > 0) pixelbuffer->PeekMem(offset, bytes, std::uint64_t(bytesperblock));
        if (BlueFirst(formatvalue)) std::swap(bytes[0], bytes[2]);
        return Rgba(bytes[0], bytes[1], bytes[2], bytes[3]);
    }

    void Pixmap::WritePixel(int x, int y, std::uint32_t colour)
    {
        // Checked before the buffer, unlike in ReadPixel, so a bad position is an error even on an
        // image without one.
        if (!Inside(*this, x, y)) RuntimeError("Write pixel out of bounds.");
        if ((formatvalue >= 143 && formatvalue <= 146) || !pixelbuffer) return;
        if (bytesperblock >= 5) RuntimeError("Bytes per block must be four or less.");
        ClearCache();
        std::uint64_t offset = PixelOffset(*this, x, y);
        switch (formatvalue)
        {
        case 9:
            // The low byte is red, so a grey image keeps the red of the colour and drops the rest.
            pixelbuffer->PokeByte(offset, std::uint8_t(colour));
            return;
        case 13:
            if (bytesperblock != 1)
                PIXMAP_CHECK_FAILED("format 13 has " + std::to_string(bytesperblock) + " bytes per pixel, not 1");
            pixelbuffer->PokeByte(offset, std::uint8_t(colour));
            return;
        case 70: case 71: case 74: case 75: case 76:
            pixelbuffer->PokeShort(offset, std::uint16_t(colour));
            return;
        case 100:
            pixelbuffer->PokeFloat(offset, UintBitsToFloat(colour));
            return;
        case -1004:
            pixelbuffer->PokeByte(offset, std::uint8_t(colour >> 24));
            return;
        default:
            break;
        }
        if (BlueFirst(formatvalue)) colour = SwapRedBlue(colour);
        // Split by shifts, so the order in memory does not depend on the machine. A 2-byte format
        // stores the first two bytes and drops the others.
        std::uint8_t bytes[4] = {std::uint8_t(colour), std::uint8_t(colour >> 8), std::uint8_t(colour >> 16),
                                 std::uint8_t(colour >> 24)};
        if (bytesperblock > 0) pixelbuffer->PokeMem(offset, bytes, std::uint64_t(bytesperblock));
    }

    // Converts the channels to the numbers of the format. Block formats and formats in none of the
    // groups tested here are left unwritten, without an error.
    void Pixmap::WritePixel(int x, int y, const Vec4& c)
    {
        if (blocksizevalue != 1) return;
        ClearCache();
        if (!Inside(*this, x, y)) RuntimeError("Write pixel out of bounds.");
        if (!pixelbuffer) return;
        int f = formatvalue;
        if (EightBit(f) || f == -1004)
        {
            std::uint8_t v[4];
            // A channel of 1.5 scales to 382.5 and is held at 255, where the cast alone would
            // wrap. The overload for packed colours then settles the byte order.
            for (int k = 0; k < 4; ++k) v[k] = std::uint8_t(ClampInt(Round(c[k] * 255.0f), 0, 255));
            WritePixel(x, y, Rgba(v[0], v[1], v[2], v[3]));
            return;
        }
        std::uint8_t bytes[16];
        if (Unorm16(f) || Snorm16(f) || Uint16(f) || Float16(f))
        {
            std::uint16_t v[4];
            for (int k = 0; k < 4; ++k)
            {
                // Signed values scale by 32767.5, so 1.0 passes the largest 16-bit number and
                // needs the clamp to 32767. Uint16 is not scaled: 300.0 is stored as 300.
                if (Unorm16(f))
                    v[k] = std::uint16_t(ClampInt(Round(c[k] * 65535.0f), 0, 65535));
                else if (Snorm16(f))
                    v[k] = std::uint16_t(std::int16_t(ClampInt(Round(c[k] * 32767.5f), -32767, 32767)));
                else if (Uint16(f))
                    v[k] = std::uint16_t(ClampInt(Round(c[k]), 0, 65535));
                else
                    v[k] = FloatToHalf(c[k]);
            }
            std::memcpy(bytes, v, sizeof v);
        }
        else if (Uint32(f) || Sint32(f))
        {
            std::uint32_t v[4];
            for (int k = 0; k < 4; ++k)
            {
                // Worked out in double, as a float has 24 bits of precision and cannot hold
                // 4294967295.
                if (Uint32(f))
                    v[k] = std::uint32_t(ClampInt64(Round(double(c[k]) * 4294967295.0), 0, 4294967295LL));
                else
                    v[k] = std::uint32_t(ClampInt64(Round(double(c[k]) * 2147483647.0), 0, 2147483647LL));
            }
            std::memcpy(bytes, v, sizeof v);
        }
        else if (Float32(f))
        {
            float v[4] = {c.x, c.y, c.z, c.w};
            std::memcpy(bytes, v, sizeof v);
        }
        else
            return;
        // Four channels are packed, but the pixel takes its own bytes alone: a 16-bit format with
        // 4 bytes stores x and y and drops z and w.
        int n = bytesperblock < 0 ? 0 : (bytesperblock > 16 ? 16 : bytesperblock);
        pixelbuffer->PokeMem(PixelOffset(*this, x, y), bytes, std::uint64_t(n));
    }

    // Positions outside move to the nearest edge, so callers may ask for neighbours beyond the
    // border. Block formats give four zeros.
    Vec4 Pixmap::Sample(const iVec2& position)
    {
        if (blocksizevalue != 1) return Vec4(0.0f);
        int x = ClampInt(position.x, 0, sizevalue.x - 1), y = ClampInt(position.y, 0, sizevalue.y - 1);
        Vec4 result(0.0f, 0.0f, 0.0f, 1.0f);
        int f = formatvalue;
        if (EightBit(f))
        {
            std::uint32_t c = ReadPixel(x, y);
            for (int k = 0; k < 4; ++k) result[k] = float((c >> (8 * k)) & 255u) * (1.0f / 255.0f);
            return result;
        }
        if (!pixelbuffer) return result;
        bool sixteen = Unorm16(f) || Snorm16(f) || Uint16(f) || Float16(f);
        bool thirtytwo = Uint32(f) || Sint32(f) || Float32(f);
        if (!sixteen && !thirtytwo) return result;
        int width = sixteen ? 2 : 4;
        // At width 2, a pixel of 8 bytes holds four channels and one of 4 bytes two. Reading just
        // these keeps the last pixel from running past the image.
        int stored = bytesperblock / width;
        if (stored > 4) stored = 4;
        std::uint64_t offset = PixelOffset(*this, x, y);
        std::uint8_t bytes[16] = {};
        if (stored > 0) pixelbuffer->PeekMem(offset, bytes, std::uint64_t(stored * width));
        if (sixteen)
        {
            std::uint16_t v[4];
            std::memcpy(v, bytes, sizeof v);
            for (int k = stored; k < 4; ++k) v[k] = 0;
            // Without a stored alpha the pixel counts as opaque, so w gets the pattern that
            // converts to 1.
            if (Unorm16(f) && stored < 4) v[3] = 65535;
            if (Float16(f) && stored < 4) v[3] = Imath::half(1.0f).bits();
            for (int k = 0; k < 4; ++k)
            {
                if (Unorm16(f))
                    result[k] = float(v[k]) / 65535.0f;
                else if (Snorm16(f))
                    result[k] = float(std::int16_t(v[k])) / 32767.5f;
                else if (Uint16(f))
                    result[k] = float(v[k]);
                else
                    result[k] = HalfToFloat(v[k]);
            }
            return result;
        }
        if (Float32(f))
        {
            float v[4];
            std::memcpy(v, bytes, sizeof v);
            // Missing channels keep the 0, 0, 0, 1 that result started with.
            for (int k = 0; k < stored; ++k) result[k] = v[k];
            return result;
        }
        std::uint32_t v[4];
        std::memcpy(v, bytes, sizeof v);
        for (int k = stored; k < 4; ++k) v[k] = 0;
        // The largest value of the type scales to 1, so a missing w reads as opaque.
        if (stored < 4) v[3] = Uint32(f) ? 4294967295u : 2147483647u;
        for (int k = 0; k < 4; ++k)
        {
            if (Uint32(f))
                result[k] = float(double(v[k]) * (1.0 / 4294967295.0));
            else
                result[k] = float(double(std::int32_t(v[k])) * (1.0 / 2147483647.0));
        }
        return result;
    }

    // Takes fractions of the image, not pixels. A filter other than 0 mixes four pixels by the
    // weights tx.f and ty.f, read through the integer Sample and its clamping.
    Vec4 Pixmap::Sample(float x, float y, int filter)
    {
        if (filter == 0) return Sample(iVec2(Round(float(sizevalue.x) * x), Round(float(sizevalue.y) * y)));
        if (blocksizevalue != 1) return Vec4(0.0f);
        BilinearTap tx = BilinearTapAt(x, sizevalue.x), ty = BilinearTapAt(y, sizevalue.y);
        Vec4 c00 = Sample(iVec2(tx.i0, ty.i0));
        Vec4 c10 = Sample(iVec2(tx.i1, ty.i0));
        Vec4 c01 = Sample(iVec2(tx.i0, ty.i1));
        Vec4 c11 = Sample(iVec2(tx.i1, ty.i1));
        return BilinearMix(c00, c10, c01, c11, tx.f, ty.f);
    }

    Vec4 Pixmap::Sample(const Vec2& position, int filter) { return Sample(position.x, position.y, filter); }

    // Colours that cannot be cleared in one call go through WritePixel, so a format of more than 4
    // bytes ends in its RuntimeError; the Vec4 overload serves those.
    void Pixmap::Fill(std::uint32_t colour)
    {
        if (!pixelbuffer) return;
        ClearCache();
        if (colour == 0 && ZeroClearable(formatvalue))
        {
            pixelbuffer->Clear();
            return;
        }
        for (int y = 0; y < sizevalue.y; ++y)
            for (int x = 0; x < sizevalue.x; ++x) WritePixel(x, y, colour);
    }

    void Pixmap::Fill(const Vec4& colour)
    {
        if (blocksizevalue != 1 || !pixelbuffer) return;
        ClearCache();
        // All four channels must be 0: opaque black has w = 1 and is written pixel by pixel.
        if (colour == Vec4(0.0f) && ZeroClearable(formatvalue))
        {
            pixelbuffer->Clear();
            return;
        }
        for (int y = 0; y < sizevalue.y; ++y)
            for (int x = 0; x < sizevalue.x; ++x) WritePixel(x, y, colour);
    }
}
