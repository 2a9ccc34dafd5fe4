// TGA files read by the engine itself: FreeImage's reader writes past its buffers on forged
// run-length data. Every size the header gives is checked against the bytes there are; the
// pixels are those FreeImage's reader gives after the loader's conversion to 32 bits.
#include <cstring>
#include <string>

#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // A cursor over the file's bytes. Neither method guards the other: Has must succeed for n
        // bytes before Byte is called or `at` is moved on, and this keeps `at` from passing the
        // end of the file.
        struct Reader
        {
            std::span<const std::uint8_t> file;
            std::size_t at = 0;

            // Compared with what is left instead of adding n to `at`, so a huge n cannot wrap
            // around. The subtraction holds because `at` stays at or below the file's size.
            bool Has(std::size_t n) const { return n <= file.size() - at; }
            std::uint8_t Byte() { return file[at++]; }
        };

        // Hands the reason to FailImage and returns Failed, so that a check can refuse the file in
        // a single return statement.
        DirectResult Fail(const std::string& reason)
        {
            FailImage(reason);
            return DirectResult::Failed;
        }

        // Scales 0..31 to 0..255, rounding down: 31 gives 255, and 16 gives 4080 / 31 = 131.
        std::uint8_t Expand5(unsigned v) { return std::uint8_t((v * 0xFF) / 0x1F); }

        // One stored pixel or colour-map entry of the depth as B, G, R, A.
        void ToBgra(const std::uint8_t* p, int depth, std::uint8_t* out)
        {
            switch (depth)
            {
            case 8:
                out[0] = out[1] = out[2] = p[0];
                out[3] = 255;
                break;
            case 15:
            case 16:
            {
                // Little-endian, five bits a colour with blue lowest. The bytes 00 7C make 0x7C00,
                // so red is 31 and the output is 0, 0, 255, 255. The top bit is ignored, so these
                // pixels are opaque at 16 bits too.
                const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
                out[0] = Expand5(v & 0x1F);
                out[1] = Expand5((v >> 5) & 0x1F);
                out[2] = Expand5((v >> 10) & 0x1F);
                out[3] = 255;
                break;
            }
            case 24:
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = 255;
                break;
            default:
                std::memcpy(out, p, 4);
                break;
            }
        }
    }

    DirectResult DecodeTargaDirect(std::span<const std::uint8_t> file, DecodedImage& image)
    {
        Reader in{file};
        // The header is 18 bytes long; this check has to come before the fields below are read
        // through h.
        if (!in.Has(18)) return Fail("truncated TGA data");
        const std::uint8_t* h = file.data();
        const int idlength = h[0], maptype = h[1], type = h[2];
        // Two-byte fields are stored low byte first: 0x40 0x01 is 64 + 256 = 320.
        const int mapfirst = h[3] | h[4] << 8, maplength = h[5] | h[6] << 8, mapdepth = h[7];
        const int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8, depth = h[16], descriptor = h[17];
        in.at = 18;
        // Types 9 to 11 are the run-length forms of 1 to 3, so type 10 becomes kind 2. Type 0 and
        // types from 12 up fall outside 1 to 3 and are refused.
        const bool rle = type >= 9;
        const int kind = rle ? type - 8 : type;
        if (kind < 1 || kind > 3) return Fail("unsupported TGA image type " + std::to_string(type));
        // Checked before the sides are multiplied together or used to size a buffer.
        if (!ImageSidesAllowed(std::uint64_t(width), std::uint64_t(height))) return DirectResult::Failed;
        if (!in.Has(std::size_t(idlength))) return Fail("truncated TGA data");
        in.at += std::size_t(idlength);

        // Colour map: entries from mapfirst; pixels index it.
        std::vector<std::uint8_t> map;
        // The map is read whenever the file has one, even for kinds that do not use it, because
        // the pixels start after it.
        if (maptype == 1)
        {
            if (mapdepth != 15 && mapdepth != 16 && mapdepth != 24 && mapdepth != 32) return Fail("unsupported TGA colour map depth " + std::to_string(mapdepth));
            const std::size_t entrybytes = std::size_t(mapdepth + 7) / 8;
            if (!in.Has(entrybytes * std::size_t(maplength))) return Fail("truncated TGA data");
            // Entries below mapfirst stay zero, so an index to one of them gives transparent
            // black. The two 16-bit counts bound the size at 131070 entries of 4 bytes.
            map.resize(std::size_t(mapfirst + maplength) * 4);
            for (int i = 0; i < maplength; ++i)
                ToBgra(file.data() + in.at + std::size_t(i) * entrybytes, mapdepth, map.data() + std::size_t(mapfirst + i) * 4);
            in.at += entrybytes * std::size_t(maplength);
        }
        else if (maptype != 0)
            return Fail("unsupported TGA colour map type " + std::to_string(maptype));
        if (kind == 1 && (maptype != 1 || depth != 8)) return Fail("unsupported TGA colour-mapped depth " + std::to_string(depth));
        if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return Fail("unsupported TGA true-colour depth " + std::to_string(depth));
        // Grey: 8 bits, or 16 with the second byte alpha.
        if (kind == 3 && depth != 8 && depth != 16) return Fail("unsupported TGA grey depth " + std::to_string(depth));

        // Rounded up to whole bytes, so a depth of 15 takes 2.
        const std::size_t pixelbytes = std::size_t(depth + 7) / 8;
        const std::size_t count = std::size_t(width) * std::size_t(height);
        std::vector<std::uint8_t> stored;
        // Packets are expanded into the layout an uncompressed file has, so the pixel loop below
        // serves both. The count is first held against the bytes left, so that a short file cannot
        // ask for a huge buffer: 10 bytes allow 10 / 2 * 128 + 128 = 768 pixels.
        if (rle)
        {
            // A packet of two bytes at the least gives at most 128 pixels.
            if (count > (file.size() - in.at) / 2 * 128 + 128) return Fail("truncated TGA data");
            stored.resize(count * pixelbytes);
            std::size_t filled = 0;
            while (filled < count)
            {
                if (!in.Has(1)) return Fail("truncated TGA data");
                const std::uint8_t packet = in.Byte();
                // The low seven bits hold the length less one: 0x83 is a run of 4. The length is
                // cut to the pixels still wanted, so a last packet that is too long cannot write
                // past `stored`. Packets may run on over row ends.
                const std::size_t n = std::min<std::size_t>((packet & 0x7F) + 1, count - filled);
                if (packet & 0x80)
                {
                    if (!in.Has(pixelbytes)) return Fail("truncated TGA data");
                    for (std::size_t i = 0; i < n; ++i)
                        std::memcpy(stored.data() + (filled + i) * pixelbytes, file.data() + in.at, pixelbytes);
                    in.at += pixelbytes;
                }
                else
                {
                    // A literal packet has to hold just the pixels that are used, after the cut
                    // above.
                    if (!in.Has(n * pixelbytes)) return Fail("truncated TGA data");
                    std::memcpy(stored.data() + filled * pixelbytes, file.data() + in.at, n * pixelbytes);
                    in.at += n * pixelbytes;
                }
                filled += n;
            }
        }
        else
        {
            if (!in.Has(count * pixelbytes)) return Fail("truncated TGA data");
            stored.assign(file.data() + in.at, file.data() + in.at + count * pixelbytes);
        }

        auto pixels = CreateBuffer(std::uint64_t(count) * 4);
        std::uint8_t* out = pixels->Data();
        // Without bit 0x20 the rows are stored bottom first: at a height of 4, output row 0 comes
        // from stored row 3. Bit 0x10 mirrors the columns in the same way.
        const bool top = (descriptor & 0x20) != 0, right = (descriptor & 0x10) != 0;
        for (int y = 0; y < height; ++y)
        {
            const std::size_t row = std::size_t(top ? y : height - 1 - y);
            for (int x = 0; x < width; ++x)
            {
                const std::size_t column = std::size_t(right ? width - 1 - x : x);
                const std::uint8_t* p = stored.data() + (row * std::size_t(width) + column) * pixelbytes;
                std::uint8_t* o = out + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                if (kind == 1)
                {
                    // With mapfirst 10 and 5 entries the map is 60 bytes: index 14 ends at byte 60
                    // and is taken, index 15 is past the end and gives opaque black.
                    const std::size_t index = p[0];
                    if (index * 4 + 4 <= map.size())
                        std::memcpy(o, map.data() + index * 4, 4);
                    else
                    {
                        o[0] = o[1] = o[2] = 0;
                        o[3] = 255;
                    }
                }
                else if (kind == 3)
                {
                    o[0] = o[1] = o[2] = p[0];
                    o[3] = depth == 16 ? p[1] : 255;
                }
                else
                    ToBgra(p, depth, o);
            }
        }
        // The image is filled in after the last check, so a refused file leaves it as it was.
        image.width = width;
        image.height = height;
        image.format = TEXTURE_BGRA;
        image.pixels = std::move(pixels);
        return DirectResult::Decoded;
    }
}
