/*
 * Translates between the engine's texture formats and the pixel descriptions of a DDS file, in
 * both directions. For writing, FormatToWrite fills the header fields. For reading, LegacyDxgi
 * reduces a header without a DX10 part to one DXGI number, and FormatToRead turns such a number
 * into a texture format, a filter and the format of the stored bytes. Pixels that only their masks
 * describe take a further step: MaskedFormatOf checks the masks, then ReadMasked widens the pixels
 * to RGBA8. The tables have to agree, or a written file reads back as something else.
 */
#include "Graphics/TextureLoaders/DDSFormat.h"

#include <bit>

namespace Korvelund::DDS
{
    // The values follow the order of WrittenFormat: flags, four-character code, bit count, the
    // red, green, blue and alpha masks, pitch bytes, DXGI number. The last one counts only when
    // the code is DX10.
    bool FormatToWrite(int format, WrittenFormat& w)
    {
        constexpr std::uint32_t L = PixelLuminance, R = PixelRGB, F = PixelFourCC;
        switch (format)
        {
        case 9: w = {L, 0, 8, 0xFF, 0, 0, 0, 1, 0}; return true;
        // Three bytes per pixel, described as such (the loader reads them as R8G8B8).
        case 23: w = {R, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0, 3, 0}; return true;
        case 37: w = {R | PixelAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 4, 0}; return true;
        // The loader looks at the DX10 code before anything else, so DXGI 30 decides here and the
        // masks, which equal those of format 37, do not.
        case 41: w = {R | PixelAlphaPixels, DX10, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 4, 30}; return true;
        // Masks apply to the pixel as a little-endian number: blue is the first byte in the file
        // and so has the mask 0xFF.
        case 44: w = {R | PixelAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 0}; return true;
        case 70: w = {L, 0, 16, 0xFFFF, 0, 0, 0, 2, 0}; return true;
        // The integer, sRGB and signed forms the legacy fields cannot tell from their siblings.
        case 74: w = {L, DX10, 16, 0xFFFF, 0, 0, 0, 2, 57}; return true;
        case 76: w = {F, DX10, 0, 0, 0, 0, 0, 0, 54}; return true;
        // Two half floats (the BRDF table).
        case 83: w = {F, DX10, 0, 0, 0, 0, 0, 0, 34}; return true;
        // Some float formats use a plain number as their code instead of four letters. LegacyDxgi
        // reads 113 as DXGI 10, which FormatToRead turns back into 97; 114 and 116 return to 100
        // and 109 the same way.
        case 97: w = {F, 113, 0, 0, 0, 0, 0, 0, 0}; return true;
        case 99: w = {L, DX10, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 43}; return true;
        case 100: w = {F, 114, 0, 0, 0, 0, 0, 0, 0}; return true;
        case 106: w = {F, DX10, 0, 0, 0, 0, 0, 0, 6}; return true;
        case 109: w = {F, 116, 0, 0, 0, 0, 0, 0, 0}; return true;
        case 131: w = {F, Code("DXT1"), 0, 0, 0, 0, 0, 0, 0}; return true;
        // Differs from 131 only in the alpha flag. LegacyDxgi goes by the code alone, so both read
        // back as DXGI 71 and thus as format 133.
        case 133: w = {F | PixelAlphaPixels, Code("DXT1"), 0, 0, 0, 0, 0, 0, 0}; return true;
        case 135: w = {F, Code("DXT3"), 0, 0, 0, 0, 0, 0, 0}; return true;
        case 136: w = {F, DX10, 0, 0, 0, 0, 0, 0, 75}; return true;
        case 137: w = {F, Code("DXT5"), 0, 0, 0, 0, 0, 0, 0}; return true;
        case 139: w = {F, DX10, 0, 0, 0, 0, 0, 0, 80}; return true;
        case 140: w = {F, DX10, 0, 0, 0, 0, 0, 0, 81}; return true;
        case 141: w = {F, DX10, 0, 0, 0, 0, 0, 0, 83}; return true;
        case 142: w = {F, DX10, 0, 0, 0, 0, 0, 0, 84}; return true;
        case 143: w = {F, DX10, 0, 0, 0, 0, 0, 0, 95}; return true;
        case 144: w = {F, DX10, 0, 0, 0, 0, 0, 0, 96}; return true;
        case 145: w = {F, DX10, 0, 0, 0, 0, 0, 0, 98}; return true;
        case 146: w = {F, DX10, 0, 0, 0, 0, 0, 0, 99}; return true;
        case -1004: w = {PixelAlpha, 0, 8, 0, 0, 0, 0xFF, 1, 0}; return true;
        default: return false;
        }
    }

    // The flags are tested in a fixed order, colour, luminance, alpha, then code, and the first
    // one set decides. A colour header therefore never reaches the code table.
    std::int64_t LegacyDxgi(const Header& h)
    {
        auto masks = [&h](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
            return h.red == r && h.green == g && h.blue == b && h.alpha == a;
        };
        if (h.pfflags & PixelRGB)
        {
            switch (h.bits)
            {
            case 32:
                if (masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 28;
                if (masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return 87;
                if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return 88;
                if (masks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return 24;
                if (masks(0xFFFF, 0xFFFF0000, 0, 0)) return 35;
                if (masks(0xFFFFFFFF, 0, 0, 0)) return 41;
                break;
            case 24:
                if (masks(0xFF, 0xFF00, 0xFF0000, 0)) return DxgiRGB8;
                if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return DxgiBGR8;
                break;
            }
            // Colour that matches no known mask set, and all 16-bit colour, is left to the masks.
            // Whether they are usable is decided later by MaskedFormatOf.
            return DxgiMasked;
        }
        if (h.pfflags & PixelLuminance)
        {
            // One byte of luminance whatever masks its writer set (some repeat the mask in green
            // and blue, Pillow's spreads them over 24 or 32 bits counted for the one byte); grey
            // with alpha through its masks (MaskedFormatOf), as Pillow reads them.
            const bool alpha = (h.pfflags & PixelAlphaPixels) != 0 || h.alpha != 0;
            // An 8-bit luminance header whose only mask is alpha is an alpha image. This has to
            // come before the tests below, which would treat it as grey with alpha.
            if (h.bits == 8 && masks(0, 0, 0, 0xFF)) return 65;
            // A 16-bit red mask means one channel of two bytes, not a byte of grey beside a byte
            // of alpha.
            if (!alpha && h.bits == 16 && h.red == 0xFFFF) return 56;
            if (!alpha && (h.bits == 8 || h.bits == 24 || h.bits == 32)) return 61;
            return alpha ? DxgiMasked : 0;
        }
        if (h.pfflags & PixelAlpha) return h.bits == 8 ? 65 : 0;
        if (h.pfflags & PixelFourCC)
        {
            switch (h.fourcc)
            {
            case Code("DXT1"): return 71;
            // Both codes of each such pair have the same block layout, so they share one format.
            case Code("DXT2"): case Code("DXT3"): return 74;
            case Code("DXT4"): case Code("DXT5"): return 77;
            case Code("ATI1"): case Code("BC4U"): return 80;
            case Code("BC4S"): return 81;
            case Code("ATI2"): case Code("BC5U"): return 83;
            case Code("BC5S"): return 84;
            // FormatToRead has no entry for 68, 69 or 107, so these three end in the loader's
            // unknown-format line with that number.
            case Code("RGBG"): return 68;
            case Code("GRGB"): return 69;
            case Code("YUY2"): return 107;
            // Numeric codes of the older Direct3D formats, stored in the field as plain integers.
            case 36: return 11;
            case 110: return 13;
            case 111: return 54;
            case 112: return 34;
            case 113: return 10;
            case 114: return 41;
            case 115: return 16;
            case 116: return 2;
            default: return 0;
            }
        }
        return 0;
    }

    // Typeless DXGI formats share an entry with a typed sibling, as 27 does with 28. The second
    // value is the default filter: 28 loads as format 37 with linear filtering, the integer format
    // 30 as 41 with nearest.
    bool FormatToRead(std::int64_t dxgi, ReadFormat& r)
    {
        auto set = [&r](int format, int filter) {
            r = {format, filter, format};
            return true;
        };
        switch (dxgi)
        {
        case 1: case 3: return set(107, 0);
        case 2: return set(109, 1);
        case 4: return set(108, 0);
        case 5: case 7: return set(104, 0);
        case 6: return set(106, 1);
        case 8: return set(105, 0);
        case 9: case 11: return set(91, 1);
        case 10: return set(97, 1);
        case 12: return set(95, 0);
        case 13: return set(92, 1);
        case 14: return set(96, 0);
        case 15: case 17: return set(101, 0);
        case 16: return set(103, 1);
        case 18: return set(102, 0);
        case 23: case 24: return set(64, 1);
        case 25: return set(68, 0);
        case 27: case 28: return set(37, 1);
        case 29: return set(43, 1);
        case 30: return set(41, 0);
        case 33: case 35: return set(77, 1);
        case 34: return set(83, 1);
        case 36: return set(81, 0);
        case 37: return set(78, 1);
        case 38: return set(82, 0);
        case 39: case 42: return set(98, 0);
        case 41: return set(100, 1);
        case 43: return set(99, 0);
        case 48: case 50: return set(20, 0);
        case 49: return set(16, 1);
        case 52: return set(21, 1);
        case 53: case 56: return set(70, 1);
        case 54: return set(76, 1);
        case 57: return set(74, 0);
        case 58: return set(71, 1);
        case 59: return set(75, 0);
        case 60: case 62: return set(13, 0);
        case 61: return set(9, 1);
        case 64: return set(14, 0);
        case 65: return set(-1004, 1);
        case 70: case 71: return set(133, 1);
        case 72: return set(134, 1);
        case 73: case 74: return set(135, 1);
        case 75: return set(136, 1);
        case 76: case 77: return set(137, 1);
        case 78: return set(138, 1);
        case 79: case 80: return set(139, 1);
        case 81: return set(140, 1);
        case 82: case 83: return set(141, 1);
        case 84: return set(142, 1);
        case 85: return set(4, 1);
        case 86: return set(8, 1);
        case 87: case 88: case 90: return set(44, 1);
        case 91: case 93: return set(50, 1);
        case 94: case 95: return set(143, 1);
        case 96: return set(144, 1);
        case 97: case 98: return set(145, 1);
        case 99: return set(146, 1);
        // Here the stored format differs from the texture format: sizes in the file are counted at
        // three bytes per pixel, and the loader converts to format 37 when it fills a texture.
        case DxgiRGB8: r = {37, 1, 23}; return true;
        case DxgiBGR8: r = {37, 1, 30}; return true;
        // Stored and texture format are equal because ReadMasked already delivers RGBA8, so no
        // conversion follows.
        case DxgiMasked: return set(37, 1);
        default: return false;
        }
    }

    // On false the result may be partly filled and must not be used.
    bool MaskedFormatOf(const Header& h, MaskedFormat& m)
    {
        m = {};
        const bool alpha = (h.pfflags & PixelAlphaPixels) != 0;
        if (h.pfflags & PixelLuminance)
        {
            // Grey and alpha in one byte by their masks (A4L4); else a byte of luminance and one
            // of alpha, whatever the masks and the bit count say (Pillow's writer counts 32 bits
            // and spreads the masks).
            m.grey = true;
            if (h.bits == 8)
            {
                m.bytes = 1;
                m.masks[0] = h.red & 0xFF;
                m.masks[3] = h.alpha & 0xFF;
                // Grey needs at least one bit, and alpha may not share any with it; an alpha mask
                // of 0 passes and reads as opaque.
                return m.masks[0] != 0 && (m.masks[0] & m.masks[3]) == 0;
            }
            m.bytes = 2;
            m.masks[0] = 0xFF;
            m.masks[3] = 0xFF00;
            return true;
        }
        if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) return false;
        m.bytes = int(h.bits / 8);
        // The alpha mask counts only when the header flags alpha pixels; otherwise the image is
        // opaque whatever the field holds.
        const std::uint32_t masks[4] = {h.red, h.green, h.blue, alpha ? h.alpha : 0};
        // The largest value the pixel can hold, 0xFFFF for 16 bits. The shift is done in 64 bits
        // because shifting a 32-bit one by 32 is undefined.
        const std::uint64_t room = (std::uint64_t(1) << h.bits) - 1;
        for (int i = 0; i < 4; ++i)
        {
            if (masks[i] > room) return false;
            for (int k = 0; k < i; ++k)
                if (masks[i] & masks[k]) return false;
            m.masks[i] = masks[i];
        }
        return true;
    }

    // Expects n times m.bytes bytes at the input and room for n times 4 at the output. With masks
    // 0xF800, 0x7E0 and 0x1F, the pixel 0x8410 splits into 16, 32 and 16 out of 31, 63 and 31,
    // which gives 131, 129 and 131 with alpha 255.
    void ReadMasked(const MaskedFormat& m, const std::uint8_t* in, std::uint64_t n, std::uint8_t* out)
    {
        int shift[4] = {};
        std::uint32_t top[4] = {};
        for (int c = 0; c < 4; ++c)
            if (m.masks[c])
            {
                shift[c] = std::countr_zero(m.masks[c]);
                // The mask moved down to bit 0 is also the field's largest value, so a full field
                // comes out as exactly 255.
                top[c] = m.masks[c] >> shift[c];
            }
        const auto bytes = std::size_t(m.bytes);
        for (std::uint64_t p = 0; p < n; ++p, in += bytes, out += 4)
        {
            std::uint32_t v = 0;
            // Assembled byte by byte, lowest first, so the result does not depend on the machine's
            // byte order or on alignment.
            for (std::size_t b = 0; b < bytes; ++b) v |= std::uint32_t(in[b]) << (8 * b);
            // The product is taken in 64 bits since a field can be 32 bits wide. A top of 0 marks
            // an absent channel and also keeps the division from meeting a zero.
            for (int c = 0; c < 4; ++c)
                out[c] = top[c] ? std::uint8_t(std::uint64_t((v & m.masks[c]) >> shift[c]) * 255 / top[c]) : std::uint8_t(c == 3 ? 255 : 0);
            if (m.grey) out[1] = out[2] = out[0];
        }
    }
}
