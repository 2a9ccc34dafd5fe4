// BMP files read by the engine itself: Windows headers of 40, 52, 56, 108 and 124 bytes, OS/2
// 1.x (12) and 2.x (16 to 64) headers; 1, 2, 4 and 8 bits through a palette, 16 and 32 bits
// through bit-field masks (5:5:5 and X8R8G8B8 by default), 24 bits; RLE4 and RLE8 with their
// deltas; bottom-up and top-down rows. 32-bit files without an alpha mask are opaque. Every
// size and count in the headers is checked against the bytes there are before it is used;
// pixel data that stops short gives what it holds.
#include <bit>
#include <cstring>

#include "Graphics/Codecs/ImageFileDirect.h"

namespace Korvelund::Codecs
{
    namespace
    {
        constexpr std::uint32_t Rgb = 0, Rle8 = 1, Rle4 = 2, Bitfields = 3, AlphaBitfields = 6;

        std::uint32_t U16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
        std::uint32_t U32(const std::uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

        // One channel's mask: where its bits sit and how they widen to 8 bits.
        struct Channel
        {
            std::uint32_t mask = 0;
            int shift = 0;
            std::uint32_t top = 0; // the largest value of the field

            explicit Channel(std::uint32_t m = 0) : mask(m)
            {
                if (m == 0) return;
                shift = std::countr_zero(m);
                top = m >> shift;
            }
            std::uint8_t Of(std::uint32_t pixel) const
            {
                if (top == 0) return 0;
                const std::uint64_t v = (pixel & mask) >> shift;
                return std::uint8_t((v * 255 + top / 2) / top);
            }
        };

        struct Header
        {
            std::uint32_t size = 0, compression = Rgb, colours = 0;
            std::int64_t width = 0, height = 0;
            int bits = 0;
            bool topdown = false, os2 = false;
            std::uint32_t masks[4] = {};
            bool hasmasks = false;
        };

        DirectResult Fail(std::string& reason, std::string text)
        {
            reason = std::move(text);
            return DirectResult::Failed;
        }
    }

    DirectResult DecodeBmpDirect(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason)
    {
        if (file.size() < 18 || file[0] != 'B' || file[1] != 'M') return Fail(reason, "truncated BMP header");
        const std::uint8_t* f = file.data();
        const std::uint32_t offset = U32(f + 10);
        Header h;
        h.size = U32(f + 14);
        if (h.size < 12 || h.size > file.size() - 14) return Fail(reason, "truncated BMP header");
        const std::uint8_t* info = f + 14;
        if (h.size == 12)
        {
            // OS/2 1.x: 16-bit unsigned sides, 3-byte palette entries.
            h.os2 = true;
            h.width = U16(info + 4);
            h.height = U16(info + 6);
            h.bits = int(U16(info + 10));
        }
        else if (h.size >= 16 && (h.size <= 64 || h.size == 108 || h.size == 124))
        {
            h.width = std::int32_t(U32(info + 4));
            h.height = std::int32_t(U32(info + 8));
            h.bits = int(U16(info + 14));
            // The OS/2 2.x header may stop after 16 bytes; absent fields are 0.
            if (h.size >= 20) h.compression = U32(info + 16);
            if (h.size >= 36) h.colours = U32(info + 32);
            h.os2 = h.size != 40 && h.size != 52 && h.size != 56 && h.size != 108 && h.size != 124;
            if (h.os2 && h.compression == 3) return Fail(reason, "unsupported BMP compression 3 (OS/2 Huffman)");
            if (h.os2 && h.compression == 4) return Fail(reason, "unsupported BMP compression 4 (OS/2 RLE24)");
        }
        else
            return Fail(reason, "unsupported BMP header size " + std::to_string(h.size));
        if (h.height < 0)
        {
            h.topdown = true;
            h.height = -h.height;
        }
        if (h.width < 1 || h.height < 1) return Fail(reason, "BMP image has no pixels");
        if (std::uint64_t(h.width) * std::uint64_t(h.height) > ImageFilePixelLimit())
            return Fail(reason, "BMP image too large");

        const int bits = h.bits;
        const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
        if (!paletted && bits != 16 && bits != 24 && bits != 32)
            return Fail(reason, "unsupported BMP bit depth " + std::to_string(bits));
        const std::uint32_t c = h.compression;
        if (c == Rle8 && bits != 8) return Fail(reason, "BMP RLE8 needs 8 bits, not " + std::to_string(bits));
        if (c == Rle4 && bits != 4) return Fail(reason, "BMP RLE4 needs 4 bits, not " + std::to_string(bits));
        if ((c == Bitfields || c == AlphaBitfields) && bits != 16 && bits != 32)
            return Fail(reason, "BMP bit fields at " + std::to_string(bits) + " bits");
        if (c != Rgb && c != Rle8 && c != Rle4 && c != Bitfields && c != AlphaBitfields)
            return Fail(reason, "unsupported BMP compression " + std::to_string(c));

        // Masks: in the header from 52 bytes on, else right after a 40-byte header.
        std::size_t at = 14 + h.size;
        if (c == Bitfields || c == AlphaBitfields)
        {
            const int count = c == AlphaBitfields ? 4 : 3;
            if (h.size >= 52)
            {
                for (int i = 0; i < 3; ++i) h.masks[i] = U32(info + 40 + 4 * i);
                if (h.size >= 56) h.masks[3] = U32(info + 52);
            }
            else
            {
                if (file.size() - at < std::size_t(4 * count)) return Fail(reason, "truncated BMP bit-field masks");
                for (int i = 0; i < count; ++i) h.masks[i] = U32(f + at + 4 * i);
                at += std::size_t(4 * count);
            }
            h.hasmasks = h.masks[0] | h.masks[1] | h.masks[2];
            for (int i = 0; i < 4; ++i)
                for (int k = i + 1; k < 4; ++k)
                    if (h.masks[i] & h.masks[k]) return Fail(reason, "BMP bit-field masks overlap");
            if (bits == 16 && (h.masks[0] | h.masks[1] | h.masks[2] | h.masks[3]) > 0xFFFF)
                return Fail(reason, "BMP bit-field masks past 16 bits");
        }
        if (!h.hasmasks)
        {
            if (bits == 16) h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
            else h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
            h.masks[3] = 0; // the fourth byte of a plain 32-bit file is unused
        }

        // Palette: B, G, R (and one unused byte but for OS/2 1.x); indices past it are grey of
        // their own value, as Pillow shows them.
        std::uint8_t palette[256][4];
        for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = std::uint8_t(i), palette[i][3] = 255;
        if (paletted)
        {
            const std::size_t entrybytes = h.size == 12 ? 3 : 4;
            std::uint64_t count = h.colours ? h.colours : (std::uint64_t(1) << bits);
            const std::uint64_t room = (offset > at ? offset - at : file.size() - at) / entrybytes;
            if (count > (std::uint64_t(1) << bits)) count = std::uint64_t(1) << bits;
            if (count > room) count = room;
            if (count > (file.size() - at) / entrybytes) return Fail(reason, "truncated BMP palette");
            for (std::uint64_t i = 0; i < count; ++i)
            {
                std::memcpy(palette[i], f + at + i * entrybytes, 3);
                palette[i][3] = 255;
            }
            if (offset == 0 || offset == 14 + h.size) at += std::size_t(count * entrybytes);
        }
        // A pixel offset at the palette's start is one that forgot the palette.
        if (offset != 0 && !(paletted && offset == 14 + h.size)) at = offset;
        if (at > file.size()) return Fail(reason, "BMP pixel data past the end of the file");

        const std::size_t width = std::size_t(h.width), height = std::size_t(h.height);
        auto pixels = CreateBuffer(std::uint64_t(width) * height * 4);
        std::uint8_t* out = pixels->Data();
        // Row r of the file is row `Row(r)` of the image.
        auto rowOf = [&](std::size_t r) { return out + (h.topdown ? r : height - 1 - r) * width * 4; };
        auto put = [&](std::uint8_t* p, unsigned index) { std::memcpy(p, palette[index & 0xFF], 4); };
        const std::span<const std::uint8_t> data = file.subspan(at);

        if (c == Rle8 || c == Rle4)
        {
            // Pixels no run reaches (after a delta, an early end of line or of the image) are
            // palette entry 0.
            for (std::size_t i = 0; i < width * height; ++i) std::memcpy(out + 4 * i, palette[0], 4);
            std::size_t x = 0, y = 0, p = 0;
            const bool four = c == Rle4;
            while (y < height)
            {
                if (data.size() - p < 2) return Fail(reason, "truncated BMP RLE data");
                const unsigned count = data[p], value = data[p + 1];
                p += 2;
                if (count > 0)
                {
                    std::uint8_t* row = rowOf(y);
                    for (unsigned k = 0; k < count && x < width; ++k, ++x)
                        put(row + 4 * x, four ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
                    continue;
                }
                if (value == 0) { x = 0; ++y; continue; }
                if (value == 1) break;
                if (value == 2)
                {
                    if (data.size() - p < 2) return Fail(reason, "truncated BMP RLE data");
                    x += data[p];
                    y += data[p + 1];
                    p += 2;
                    continue;
                }
                // Absolute run: `value` pixels, padded to an even number of bytes.
                const std::size_t bytes = four ? (value + 1) / 2 : value;
                const std::size_t padded = bytes + (bytes & 1);
                if (data.size() - p < bytes) return Fail(reason, "truncated BMP RLE data");
                std::uint8_t* row = rowOf(y);
                for (unsigned k = 0; k < value && x < width; ++k, ++x)
                {
                    const unsigned b = data[p + (four ? k / 2 : k)];
                    put(row + 4 * x, four ? (k % 2 == 0 ? b >> 4 : b & 15) : b);
                }
                p += std::min(padded, data.size() - p);
            }
        }
        else
        {
            const std::uint64_t stride = ((std::uint64_t(width) * std::uint64_t(bits) + 31) / 32) * 4;
            // Pixel data that stops short gives the rows whose pixels are there (the last one's
            // padding may be cut); the rest are zero (palette entry 0, or black, transparent
            // where the file has alpha), as Pillow shows a truncated file.
            std::uint64_t rows = std::min<std::uint64_t>(height, data.size() / stride);
            if (rows < height && data.size() - rows * stride >= (std::uint64_t(width) * std::uint64_t(bits) + 7) / 8) ++rows;
            if (rows == 0) return Fail(reason, "truncated BMP pixel data");
            const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
            const bool alphafile = !paletted && bits != 24 && alpha.mask != 0;
            for (std::size_t r = std::size_t(rows); r < height; ++r)
            {
                std::uint8_t* row = rowOf(r);
                for (std::size_t x = 0; x < width; ++x)
                {
                    if (paletted) put(row + 4 * x, 0);
                    else std::memset(row + 4 * x, 0, 3), row[4 * x + 3] = alphafile ? 0 : 255;
                }
            }
            for (std::size_t r = 0; r < rows; ++r)
            {
                const std::uint8_t* in = data.data() + r * stride;
                std::uint8_t* row = rowOf(r);
                if (paletted)
                {
                    const int perbyte = 8 / bits;
                    const unsigned mask = (1u << bits) - 1;
                    for (std::size_t x = 0; x < width; ++x)
                    {
                        const int shift = 8 - bits * (int(x % std::size_t(perbyte)) + 1);
                        put(row + 4 * x, (in[x / std::size_t(perbyte)] >> shift) & mask);
                    }
                }
                else if (bits == 24)
                    for (std::size_t x = 0; x < width; ++x)
                    {
                        std::memcpy(row + 4 * x, in + 3 * x, 3);
                        row[4 * x + 3] = 255;
                    }
                else if (bits == 32 && red.mask == 0xFF0000 && green.mask == 0xFF00 && blue.mask == 0xFF &&
                         (alpha.mask == 0 || alpha.mask == 0xFF000000))
                {
                    // B, G, R and alpha or an unused byte: the bytes as they are.
                    std::memcpy(row, in, width * 4);
                    if (alpha.mask == 0)
                        for (std::size_t x = 0; x < width; ++x) row[4 * x + 3] = 255;
                }
                else
                    for (std::size_t x = 0; x < width; ++x)
                    {
                        const std::uint32_t v = bits == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
                        std::uint8_t* o = row + 4 * x;
                        o[0] = blue.Of(v);
                        o[1] = green.Of(v);
                        o[2] = red.Of(v);
                        o[3] = alpha.mask ? alpha.Of(v) : 255;
                    }
            }
        }
        image.width = int(width);
        image.height = int(height);
        image.format = 44; // B8G8R8A8
        image.pixels = std::move(pixels);
        return DirectResult::Decoded;
    }
}
