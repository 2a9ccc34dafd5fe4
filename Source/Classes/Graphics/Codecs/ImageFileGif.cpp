// GIF files read by the engine itself (giflib refuses LZW code sizes above 8; FreeImage's reader
// never returns on some forged files). The first frame on the logical screen, grown to hold the
// frame where it reaches past it, at the frame's position; the rest of the screen is the frame's
// transparent entry where it has one, else entry 0 of its palette. The palette is the frame's
// own, else the global one, else a grey ramp (index i is grey i); indices past it are black.
#include <array>
#include <cstring>
#include <vector>

#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        struct Reader
        {
            std::span<const std::uint8_t> file;
            std::size_t at = 0;

            bool Has(std::size_t n) const { return n <= file.size() - at; }
            // The little-endian 16-bit value n bytes on.
            unsigned Word(std::size_t n) const { return unsigned(file[at + n]) | unsigned(file[at + n + 1]) << 8; }
        };

        using Palette = std::array<std::uint8_t, 256 * 3>;

        // A colour table of 2^(size + 1) entries; the entries past it stay black.
        bool ReadTable(Reader& in, int size, Palette& palette)
        {
            const std::size_t entries = std::size_t(2) << size;
            if (!in.Has(entries * 3)) return FailImage("truncated GIF data");
            palette.fill(0);
            std::memcpy(palette.data(), in.file.data() + in.at, entries * 3);
            in.at += entries * 3;
            return true;
        }

        // Skips sub-blocks up to and past the empty one.
        bool SkipBlocks(Reader& in)
        {
            for (;;)
            {
                if (!in.Has(1)) return FailImage("truncated GIF data");
                const std::size_t n = in.file[in.at++];
                if (n == 0) return true;
                if (!in.Has(n)) return FailImage("truncated GIF data");
                in.at += n;
            }
        }

        // Decodes the frame's LZW data into count indices (low 8 bits of each code's value).
        bool DecodeLzw(Reader& in, std::size_t count, std::vector<std::uint8_t>& indices)
        {
            if (!in.Has(1)) return FailImage("truncated GIF data");
            const int codesize = in.file[in.at++];
            if (codesize < 1 || codesize > 11) return FailImage("unsupported GIF LZW code size " + std::to_string(codesize));
            const unsigned clear = 1u << codesize, end = clear + 1;
            std::vector<std::uint16_t> prefix(4096);
            std::vector<std::uint8_t> suffix(4096), first(4096), stack(4097);
            for (unsigned i = 0; i < clear; ++i)
            {
                suffix[i] = std::uint8_t(i);
                first[i] = std::uint8_t(i);
            }
            unsigned next = clear + 2, width = unsigned(codesize) + 1;
            int previous = -1;
            std::uint32_t bits = 0;
            unsigned held = 0;
            std::size_t block = 0; // bytes left in the current sub-block
            indices.assign(count, 0);
            std::size_t filled = 0;
            for (;;)
            {
                while (held < width)
                {
                    if (block == 0)
                    {
                        if (!in.Has(1)) return FailImage("truncated GIF data");
                        block = in.file[in.at++];
                        // The data ended without an end code: enough when every pixel is there.
                        if (block == 0) return filled == count ? true : FailImage("truncated GIF data");
                        if (!in.Has(block)) return FailImage("truncated GIF data");
                    }
                    bits |= std::uint32_t(in.file[in.at++]) << held;
                    held += 8;
                    --block;
                }
                const unsigned code = bits & ((1u << width) - 1);
                bits >>= width;
                held -= width;
                if (code == clear)
                {
                    next = clear + 2;
                    width = unsigned(codesize) + 1;
                    previous = -1;
                    continue;
                }
                if (code == end) break;
                unsigned string = code;
                std::size_t depth = 0;
                if (previous < 0)
                {
                    if (code >= clear) return FailImage("bad GIF data: an LZW code before its entry");
                }
                else if (code > next || (code == next && next >= 4096))
                    return FailImage("bad GIF data: an LZW code before its entry");
                else if (code == next)
                {
                    // The previous string and its own first value.
                    stack[depth++] = first[unsigned(previous)];
                    string = unsigned(previous);
                }
                while (string >= clear)
                {
                    stack[depth++] = suffix[string];
                    string = prefix[string];
                }
                stack[depth++] = suffix[string];
                if (previous >= 0 && next < 4096)
                {
                    prefix[next] = std::uint16_t(previous);
                    suffix[next] = suffix[string];
                    first[next] = first[unsigned(previous)];
                    ++next;
                    if (next == (1u << width) && width < 12) ++width;
                }
                previous = int(code);
                while (depth > 0 && filled < count) indices[filled++] = stack[--depth];
            }
            if (filled < count) return FailImage("truncated GIF data");
            // The rest of the image's sub-blocks.
            if (block > 0)
            {
                if (!in.Has(block)) return FailImage("truncated GIF data");
                in.at += block;
            }
            return true;
        }

        bool Decode(std::span<const std::uint8_t> file, DecodedImage& image)
        {
            Reader in{file};
            if (!in.Has(13) || std::memcmp(file.data(), "GIF", 3) != 0) return FailImage("truncated GIF data");
            unsigned width = in.Word(6), height = in.Word(8);
            const std::uint8_t flags = file[10];
            in.at = 13;
            Palette global{};
            bool hasglobal = (flags & 0x80) != 0;
            if (hasglobal && !ReadTable(in, flags & 7, global)) return false;
            int transparent = -1;
            for (;;)
            {
                if (!in.Has(1)) return FailImage("truncated GIF data");
                const std::uint8_t kind = file[in.at++];
                if (kind == 0x21)
                {
                    if (!in.Has(1)) return FailImage("truncated GIF data");
                    const std::uint8_t label = file[in.at++];
                    // Graphic control: size 4, flags, delay, transparent index.
                    if (label == 0xF9 && in.Has(5) && file[in.at] >= 4)
                        transparent = (file[in.at + 1] & 1) ? file[in.at + 4] : -1;
                    if (!SkipBlocks(in)) return false;
                    continue;
                }
                if (kind == 0x3B) return FailImage("the GIF file has no image");
                if (kind != 0x2C) return FailImage("bad GIF data: block " + std::to_string(kind));
                break;
            }
            if (!in.Has(9)) return FailImage("truncated GIF data");
            const unsigned left = in.Word(0), top = in.Word(2), fw = in.Word(4), fh = in.Word(6);
            const std::uint8_t frameflags = file[in.at + 8];
            in.at += 9;
            Palette palette{};
            if (frameflags & 0x80)
            {
                if (!ReadTable(in, frameflags & 7, palette)) return false;
            }
            else if (hasglobal)
                palette = global;
            else
                for (int i = 0; i < 256; ++i) palette[std::size_t(i) * 3] = palette[std::size_t(i) * 3 + 1] = palette[std::size_t(i) * 3 + 2] = std::uint8_t(i);
            width = std::max(width, left + fw);
            height = std::max(height, top + fh);
            if (!ImageSidesAllowed(width, height)) return false;
            std::vector<std::uint8_t> indices;
            if (!DecodeLzw(in, std::size_t(fw) * fh, indices)) return false;

            auto pixels = CreateBuffer(std::uint64_t(width) * height * 4);
            std::uint8_t* out = pixels->Data();
            auto put = [&](std::uint8_t* p, unsigned index) {
                p[0] = palette[index * 3 + 2];
                p[1] = palette[index * 3 + 1];
                p[2] = palette[index * 3];
                p[3] = int(index) == transparent ? 0 : 255;
            };
            std::uint8_t fill[4];
            put(fill, transparent >= 0 ? unsigned(transparent) : 0);
            for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i) std::memcpy(out + i * 4, fill, 4);
            // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th
            // from 2, every 2nd from 1.
            std::vector<unsigned> rows;
            rows.reserve(fh);
            if (frameflags & 0x40)
            {
                static const unsigned start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (unsigned y = start[pass]; y < fh; y += step[pass]) rows.push_back(y);
            }
            else
                for (unsigned y = 0; y < fh; ++y) rows.push_back(y);
            for (unsigned r = 0; r < fh; ++r)
            {
                std::uint8_t* line = out + (std::size_t(top + rows[r]) * width + left) * 4;
                const std::uint8_t* source = indices.data() + std::size_t(r) * fw;
                for (unsigned x = 0; x < fw; ++x) put(line + std::size_t(x) * 4, source[x]);
            }
            image.width = int(width);
            image.height = int(height);
            image.format = TEXTURE_BGRA;
            image.pixels = std::move(pixels);
            return true;
        }
    }

    DirectResult DecodeGifDirect(std::span<const std::uint8_t> file, DecodedImage& image)
    {
        return Decode(file, image) ? DirectResult::Decoded : DirectResult::Failed;
    }
}
