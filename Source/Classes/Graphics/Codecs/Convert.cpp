/*
 * Converts an image from one texture format to another over plain bytes. ConvertImage checks the
 * source, then picks a route by target format; a route either answers for its source format or
 * declines, and declined pairs fall to a general path that samples pixel by pixel or gives
 * nothing. Some routes call ConvertImage again through an intermediate format, so a change to one
 * route can change others. Results are built in buffers made here, and the source bytes are only
 * read. ConvertPixmap wraps this for pixmaps and decides whether the result goes into a given
 * destination or a new pixmap.
 */
#include "Graphics/Codecs/Convert.h"

#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Graphics/Codecs/BC6H.h"
#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/BlockEncoders.h"
#include "Graphics/Codecs/ReferenceDecoders.h"
#include "Graphics/PixelKernels.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapCache.h"
#include "Graphics/TextureFormat.h"
#include "Math/MathFunctions.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // An image the routes make: a fresh zeroed buffer of the format's size.
        struct Image
        {
            int width = 0, height = 0, format = 0;
            // Null marks a failed or impossible image. Result accepts such an image, but Data,
            // Bytes and Pixels dereference the pointer, so test it first wherever Make or a
            // decoder can fail.
            std::shared_ptr<Buffer> pixels;

            std::uint8_t* Data() const { return pixels->Data(); }
            // One side is widened before the multiplication, so the product is formed in 64 bits
            // and cannot overflow an int.
            std::uint64_t Count() const { return static_cast<std::uint64_t>(width) * height; }
            // A view that does not own the pixels: the Image, or another holder of its buffer,
            // must outlive every use of the view.
            ImageBytes Bytes() const
            {
                return {width, height, format, std::span<const std::uint8_t>(pixels->Data(), pixels->GetSize())};
            }
            // A pixmap over the buffer, for the per-pixel rules of pixmaps.
            std::shared_ptr<Pixmap> Pixels() const { return CreatePixmap(width, height, format, pixels); }
        };

        // Gives an empty Image when the size is 0 or the sides do not suit the format. For a block
        // format 2 x 8 passes, while 6 x 8 fails because 6 is neither below 4 nor a multiple of 4.
        Image Make(int width, int height, int format)
        {
            const std::uint64_t size = ImageDataSize(width, height, format);
            if (size == 0 || !ValidSides(width, height, format)) return {};
            return {width, height, format, CreateBuffer(size)};
        }

        // A pixmap over the source's bytes, which it only reads.
        std::shared_ptr<Pixmap> Pixels(const ImageBytes& s)
        {
            // The const is cast away only to build the pixmap. The loops that use it call
            // ReadPixel and Sample on it and must never write through it.
            auto* bytes = const_cast<std::uint8_t*>(s.bytes.data());
            return CreatePixmap(s.width, s.height, s.format, CreateStaticBuffer(bytes, s.bytes.size()));
        }

        // An empty image becomes an empty Converted, so callers can pass on a failed decode
        // without testing it. The reported format is the image's own, which is how a route asked
        // for 38 can answer 37.
        Converted Result(const Image& image, bool written, bool newbuffer = false)
        {
            if (!image.pixels) return {};
            return {image.pixels, image.format, written, newbuffer};
        }

        Converted Empty() { return {}; }

        // A route of the table (possibly failed), or nullopt for a pair the table does not name.
        using Route = std::optional<Converted>;

        // The one gate for source bytes: the routes index and copy them without bounds checks of
        // their own, relying on the byte count being exactly the image's size.
        bool Valid(const ImageBytes& s)
        {
            return FormatBytes(s.format) != 0 && ValidSides(s.width, s.height, s.format) &&
                   s.bytes.size() == ImageDataSize(s.width, s.height, s.format) && s.bytes.data() != nullptr;
        }

        // Converted carries no sides, so the caller supplies those of the source. The buffer is
        // shared, not copied, and the format is the one actually made rather than the one asked
        // for.
        Image FromConverted(const Converted& c, int width, int height)
        {
            if (!c.pixels) return {};
            return {width, height, c.format, c.pixels};
        }

        // Copied rather than read through a float pointer, since the bytes need not be aligned for
        // a float.
        float Float(const std::uint8_t* p)
        {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }

        // A float channel as a byte: clamp(f, 0, 1) x 255 rounded half away from zero; NaN 0.
        std::uint8_t FloatByte(float f)
        {
            // Written as a negated comparison so that NaN, for which every comparison is false,
            // lands here with zero and the negatives.
            if (!(f > 0.0f)) return 0;
            // Catches infinity before the cast, which is undefined for values a byte cannot hold.
            // Below it, 0.5 gives 127.5 and rounds to 128.
            if (f >= 1.0f) return 255;
            return static_cast<std::uint8_t>(std::round(f * 255.0f));
        }

        // A value of 0..1 scaled to a byte, rounded half away from zero and clamped.
        std::uint8_t ScaledByte(float v)
        {
            // The input is already multiplied by 255, unlike that of FloatByte. NaN and negatives
            // give 0; the upper limit is tested after rounding, so 254.5 becomes 255 and larger
            // values stay there.
            if (!(v > 0.0f)) return 0;
            const float r = std::round(v);
            return r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
        }

        float HalfFloat(std::uint16_t bits)
        {
            // setBits takes the pattern as it is, whereas converting the integer would treat it as
            // a number: 0x3C00 must give 1.0, not 15360.
            Imath::half h;
            h.setBits(bits);
            return static_cast<float>(h);
        }

        // Every pixel of the source through the colour value into the target.
        void ColourPerPixel(const ImageBytes& s, const Image& t)
        {
            auto in = Pixels(s), out = t.Pixels();
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) out->WritePixel(x, y, in->ReadPixel(x, y));
        }

        // Every pixel of the source sampled into the target through float channels.
        void SamplePerPixel(const ImageBytes& s, const Image& t)
        {
            auto in = Pixels(s), out = t.Pixels();
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) out->WritePixel(x, y, in->Sample(iVec2(x, y)));
        }

        // The float channels of a float pixel over (0, 0, 0, 1).
        Vec4 FloatPixel(const ImageBytes& s, std::uint64_t p)
        {
            // Valid only for formats made of one to four 32-bit floats, as c has room for four.
            // Channels the source lacks keep their defaults, so a one-channel 0.25 reads as (0.25,
            // 0, 0, 1).
            const int channels = FormatBytes(s.format) / 4;
            float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(c, s.bytes.data() + p * channels * 4, static_cast<std::size_t>(channels) * 4);
            return Vec4(c[0], c[1], c[2], c[3]);
        }

        // Block decoding into 8-bit RGBA of the padded size, then the image's own pixels.
        Image DecodeBlocks(const ImageBytes& s, int format, ConvertPath path)
        {
            // A side of 1 to 3 still takes one whole block, so the decoders need room for 4
            // pixels: a 2 x 8 image is decoded into a 4 x 8 buffer and cut down afterwards.
            const int pw = std::max(4, s.width), ph = std::max(4, s.height);
            // Sides of 4 or more are whole blocks: the decoders write the result directly.
            const bool whole = pw == s.width && ph == s.height;
            // The format is only a label on the result: no decoder is told it, so the same bytes
            // come out whether 37, 38 or 44 is asked for. The padded buffer is 37 when it is
            // merely a step on the way.
            Image padded = Make(pw, ph, whole ? format : 37);
            if (!padded.pixels) return {};
            std::span<std::uint8_t> out(padded.Data(), padded.pixels->GetSize());
            bool ok;
            if (path == ConvertPath::Reference) ok = Reference::DecodeImage(s.format, s.width, s.height, s.bytes, out, 0);
            else
            {
                switch (s.format)
                {
                case 131: case 132: case 133: case 134: ok = DecompressImageBC1(s.width, s.height, s.bytes, out); break;
                case 135: case 136: ok = DecompressImageBC2(s.width, s.height, s.bytes, out, 0); break;
                case 137: case 138: ok = DecompressImageBC3(s.width, s.height, s.bytes, out); break;
                case 139: ok = DecompressImageBC4(s.bytes, out, pw, ph); break;
                case 140: ok = DecompressImageBC4Signed(s.bytes, out, pw, ph); break;
                case 141: ok = DecompressImageBC5(s.bytes, out, pw, ph); break;
                case 142: ok = DecompressImageBC5Signed(s.bytes, out, pw, ph); break;
                case 145: case 146: ok = bc7_decompress_image(out, s.bytes, s.width, s.height); break;
                // BC6H (143 and 144) also ends here, because its pixels are halves and go through
                // DecodeBC6H instead.
                default: ok = false;
                }
            }
            if (!ok) return {};
            if (whole) return padded;
            // The decoders above write rows of width pixels (BC1 to BC3 and BC7) or of the padded
            // width (BC4, BC5); the reference always writes rows of width pixels.
            const bool paddedrows = path == ConvertPath::Fast && s.format >= 139 && s.format <= 142;
            Image result = Make(s.width, s.height, format);
            if (!result.pixels) return {};
            // For a 2-pixel-wide image, row 1 starts at byte 16 when rows are padded to 4 pixels,
            // and at byte 8 when they are 2 pixels long. The wrong stride would shear every row
            // after the first.
            const int stride = paddedrows ? pw : s.width;
            for (int y = 0; y < s.height; ++y)
                std::memcpy(result.Data() + static_cast<std::uint64_t>(y) * s.width * 4,
                            padded.Data() + static_cast<std::uint64_t>(y) * stride * 4, static_cast<std::size_t>(s.width) * 4);
            return result;
        }

        // The halves of a BC6H image, three per pixel.
        std::vector<std::uint16_t> DecodeBC6H(const ImageBytes& s, ConvertPath path)
        {
            std::vector<std::uint16_t> halves(static_cast<std::size_t>(s.width) * s.height * 3);
            // Callers pass only 143 and 144, and the flag must match the format because the two
            // read the same bits differently.
            const bool issigned = s.format == 144;
            if (path == ConvertPath::Reference) Reference::DecodeImageBC6H(s.width, s.height, s.bytes, halves, issigned);
            else DecompressImageBC6H(s.width, s.height, s.bytes, halves, issigned);
            return halves;
        }

        // Converts through an intermediate format. A failed first step ends the chain, since the
        // second needs its pixels.
        Converted Chain(const ImageBytes& s, int first, int second, ConvertPath path, bool written)
        {
            Converted c = ConvertImage(s, first, path);
            if (!c.pixels) return {};
            Image step = FromConverted(c, s.width, s.height);
            Converted d = ConvertImage(step.Bytes(), second, path);
            // Replaces the second step's own answer: 44 to 37 alone reports true, but as the end
            // of a BC2 chain it must report what the caller of Chain decided. A failed result is
            // never marked as written.
            d.written = d.pixels && written;
            return d;
        }

        // A 37 image relabelled as 38: the signed twin gets the same bytes, as its other routes do.
        Converted AsSigned(Converted c)
        {
            if (c.pixels) c.format = 38;
            return c;
        }

        Route ToR8(const ImageBytes& s, ConvertPath path)
        {
            // Pairs of source format and the byte of its red channel. 44 stores blue first, so its
            // red is byte 2: pixel 3 is read from byte 3 x 4 + 2 = 14.
            static constexpr int offsets[4][2] = {{16, 0}, {23, 0}, {37, 0}, {44, 2}};
            int offset = -1;
            for (auto [format, o] : offsets)
                if (format == s.format) offset = o;
            // Formats outside the table are declined, not failed: nullopt sends them to General,
            // which samples them instead.
            if (offset < 0) return std::nullopt;
            Image t = Make(s.width, s.height, 9);
            const int stride = FormatBytes(s.format);
            for (std::uint64_t p = 0; p < t.Count(); ++p) t.Data()[p] = s.bytes[p * stride + offset];
            return Result(t, true);
        }

        // Keeps the first two bytes of each pixel, which is why only formats that start with red
        // and green are accepted.
        Route ToR8G8(const ImageBytes& s)
        {
            if (s.format != 23 && s.format != 37) return std::nullopt;
            Image t = Make(s.width, s.height, 16);
            const int stride = FormatBytes(s.format);
            for (std::uint64_t p = 0; p < t.Count(); ++p) std::memcpy(t.Data() + 2 * p, s.bytes.data() + p * stride, 2);
            return Result(t, true);
        }

        Route ToR8G8B8(const ImageBytes& s)
        {
            if (s.format != 16 && s.format != 37) return std::nullopt;
            Image t = Make(s.width, s.height, 23);
            for (std::uint64_t p = 0; p < t.Count(); ++p)
            {
                std::uint8_t* o = t.Data() + 3 * p;
                if (s.format == 16)
                {
                    o[0] = 0;
                    o[1] = s.bytes[2 * p];
                    o[2] = s.bytes[2 * p + 1];
                }
                else std::memcpy(o, s.bytes.data() + 4 * p, 3);
            }
            return Result(t, true, true);
        }

        // Serves 30 and 44. Block formats with no case here, such as 132, 138 or 139, are still
        // converted, but by way of Sampled, whose result is not marked as written. Adding a case
        // therefore also changes what happens to a given destination.
        Route ToBlueFirst(const ImageBytes& s, int format, ConvertPath path)
        {
            switch (s.format)
            {
            case 9: case 16: case 23: case 37: case 30: case 44: {
                Image t = Make(s.width, s.height, format);
                // The swap works on four-byte pixels at both ends, so it fits 37 to 44 only; a 30
                // target has three bytes per pixel and takes the pixel loop.
                if (path == ConvertPath::Fast && s.format == 37 && format == 44) SwapRedBlue8(s.bytes.data(), t.Data(), t.Count());
                else ColourPerPixel(s, t);
                return Result(t, true);
            }
            case 131: case 133: case 137: case 141: case 145:
                return Chain(s, 37, format, path, true);
            case 135: case 136: {
                // The decoded bytes are labelled 44 directly, so a 44 target needs no second step.
                Image decoded = DecodeBlocks(s, 44, path);
                if (!decoded.pixels) return Empty();
                if (format == 44) return Result(decoded, true);
                Converted c = ConvertImage(decoded.Bytes(), 30, path);
                // The step from 44 to 30 reports true by itself; here, as part of a BC2
                // conversion, the result must become a new pixmap.
                c.written = false;
                return c;
            }
            case 143: case 144: {
                // Halves are scaled by 255 and clamped, with no tone mapping: 0.5 gives 128, and
                // everything from 1.0 up gives 255. BC6H has no alpha, so the pixel is opaque.
                std::vector<std::uint16_t> halves = DecodeBC6H(s, path);
                Image t = Make(s.width, s.height, format);
                auto out = t.Pixels();
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x)
                    {
                        const std::uint16_t* h = halves.data() + (static_cast<std::uint64_t>(y) * s.width + x) * 3;
                        out->WritePixel(x, y,
                                   Rgba(ScaledByte(HalfFloat(h[0]) * 255.0f), ScaledByte(HalfFloat(h[1]) * 255.0f),
                                        ScaledByte(HalfFloat(h[2]) * 255.0f), 255));
                    }
                return Result(t, false);
            }
            default:
                return std::nullopt;
            }
        }

        // 37 and 38 from floats; fast loops for whole images, the per-pixel rule otherwise.
        Converted FloatsToRgba(const ImageBytes& s, ConvertPath path)
        {
            // Made as 37 even when 38 was asked for. ConvertPixmap relies on the reported format
            // when it makes a new pixmap.
            Image t = Make(s.width, s.height, 37);
            const int channels = FormatBytes(s.format) / 4;
            if (path == ConvertPath::Fast)
            {
                const std::uint8_t* in = s.bytes.data();
                std::uint8_t* out = t.Data();
                const std::uint64_t n = t.Count();
                // One channel is spread over red, green and blue as grey, whereas two channels
                // leave blue at 0. The reference loop below follows the same rule, and the two
                // must change together.
                if (channels == 1)
                    for (std::uint64_t p = 0; p < n; ++p)
                    {
                        const std::uint8_t g = FloatByte(Float(in + 4 * p));
                        out[4 * p] = out[4 * p + 1] = out[4 * p + 2] = g;
                        out[4 * p + 3] = 255;
                    }
                else
                    for (std::uint64_t p = 0; p < n; ++p)
                    {
                        const std::uint8_t* f = in + 4 * channels * p;
                        out[4 * p] = FloatByte(Float(f));
                        out[4 * p + 1] = FloatByte(Float(f + 4));
                        out[4 * p + 2] = channels >= 3 ? FloatByte(Float(f + 8)) : 0;
                        out[4 * p + 3] = channels == 4 ? FloatByte(Float(f + 12)) : 255;
                    }
                return Result(t, true);
            }
            auto out = t.Pixels();
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                {
                    const Vec4 c = FloatPixel(s, static_cast<std::uint64_t>(y) * s.width + x);
                    std::uint32_t colour;
                    if (channels == 1)
                    {
                        const unsigned g = FloatByte(c.x);
                        colour = Rgba(g, g, g, 255);
                    }
                    else colour = Rgba(FloatByte(c.x), FloatByte(c.y), channels >= 3 ? FloatByte(c.z) : 0,
                                       channels == 4 ? FloatByte(c.w) : 255);
                    out->WritePixel(x, y, colour);
                }
            return Result(t, true);
        }

        Route ToRgba(const ImageBytes& s, int format, ConvertPath path)
        {
            const int w = s.width, h = s.height;
            switch (s.format)
            {
            case 9: case 16: case 23: case 44: {
                Image t = Make(w, h, format);
                // Exchanging bytes 0 and 2 is its own inverse, so the call that makes 44 from 37
                // also serves the way back.
                if (path == ConvertPath::Fast && s.format == 44) SwapRedBlue8(s.bytes.data(), t.Data(), t.Count());
                else ColourPerPixel(s, t);
                return Result(t, true);
            }
            case 43: {
                // sRGB-encoded bytes as they are stored.
                Image t = Make(w, h, format);
                // Copies the source's full byte count, which fits only because 43 has the same
                // pixel size as 37 and 38.
                std::memcpy(t.Data(), s.bytes.data(), s.bytes.size());
                return Result(t, true);
            }
            case 30: {
                Image t = Make(w, h, format);
                for (std::uint64_t p = 0; p < t.Count(); ++p)
                {
                    const std::uint8_t* i = s.bytes.data() + 3 * p;
                    std::uint8_t* o = t.Data() + 4 * p;
                    // Blue is stored first in 30, so the three bytes are reversed; the missing
                    // alpha becomes opaque.
                    o[0] = i[2], o[1] = i[1], o[2] = i[0], o[3] = 255;
                }
                return Result(t, true);
            }
            case 70: case 74: {
                Image t = Make(w, h, format);
                for (std::uint64_t p = 0; p < t.Count(); ++p)
                {
                    const unsigned v = s.bytes[2 * p] | (s.bytes[2 * p + 1] << 8);
                    // Integer division drops the fraction: 32768 x 255 / 65535 is 127.5 and gives
                    // 127, and only 65535 reaches 255. The largest product, 65535 x 255, fits
                    // easily in 32 bits.
                    const std::uint32_t g = std::min(v * 255u / 65535u, 255u);
                    const std::uint32_t colour = Rgba(g, g, g, 255);
                    std::memcpy(t.Data() + 4 * p, &colour, 4);
                }
                return Result(t, true);
            }
            case 84: case 91: {
                Image t = Make(w, h, format);
                const int channels = s.format == 84 ? 3 : 4;
                for (std::uint64_t p = 0; p < t.Count(); ++p)
                {
                    std::uint8_t* o = t.Data() + 4 * p;
                    // Set first so that three-channel pixels end up opaque; with four channels the
                    // loop overwrites it.
                    o[3] = 255;
                    for (int c = 0; c < channels; ++c)
                    {
                        const unsigned v = s.bytes[(p * channels + c) * 2] | (s.bytes[(p * channels + c) * 2 + 1] << 8);
                        // The factor is 1/257, which maps 65535 to 255. Unlike the single-channel
                        // case above, this rounds: 32768 gives about 127.502 and becomes 128, not
                        // 127.
                        o[c] = ScaledByte(static_cast<float>(v) * 0.0038910506f);
                    }
                }
                return Result(t, true);
            }
            case 100: case 103: case 106: case 109:
                return FloatsToRgba(s, path);
            case 131: case 132: case 133: case 134: case 137: case 138: case 145: case 146:
                return Result(DecodeBlocks(s, format, path), true);
            case 139: case 140: case 141: case 142: {
                Converted c = Result(DecodeBlocks(s, 37, path), true);
                return format == 38 ? AsSigned(c) : c;
            }
            case 135: case 136:
                // DecodeBlocks output for BC2 is labelled 44, so the second step exchanges red and
                // blue. Decoding straight to 37 would skip that exchange and give other colours.
                return Chain(s, 44, format, path, false);
            case 143: case 144: {
                // The first step gives halves in 97. ToRgba has no case for 97, so the second step
                // ends in General and samples the pixels through float channels.
                Converted c = Chain(s, 97, 37, path, false);
                return format == 38 ? AsSigned(c) : c;
            }
            default:
                return std::nullopt;
            }
        }

        Route ToR16(const ImageBytes& s)
        {
            if (s.format != 9 && s.format != 16 && s.format != 37) return std::nullopt;
            Image t = Make(s.width, s.height, 70);
            const int stride = FormatBytes(s.format);
            for (std::uint64_t p = 0; p < t.Count(); ++p)
            {
                // Multiplying by 257 repeats the byte in both halves of the value, so the full
                // range is kept: 255 becomes 65535 and 128 becomes 32896, or 0x8080.
                const auto v = static_cast<std::uint16_t>(static_cast<int>(s.bytes[p * stride] * 257.0));
                std::memcpy(t.Data() + 2 * p, &v, 2);
            }
            return Result(t, true);
        }

        // Only 90 and 97 may be asked for, as any format but 90 is filled with four channels.
        // Channels the source lacks come from FloatPixel, so a one-channel source gets zeros and
        // an alpha of 1.
        Route FloatsToHalves(const ImageBytes& s, int format)
        {
            if (s.format != 100 && s.format != 103 && s.format != 106) return std::nullopt;
            Image t = Make(s.width, s.height, format);
            const int channels = format == 90 ? 3 : 4;
            for (std::uint64_t p = 0; p < t.Count(); ++p)
            {
                const Vec4 c = FloatPixel(s, p);
                for (int k = 0; k < channels; ++k)
                {
                    // The Imath constructor rounds to the nearest half, and a float beyond the
                    // half range becomes infinity.
                    const std::uint16_t bits = Imath::half(c[k]).bits();
                    std::memcpy(t.Data() + (p * channels + k) * 2, &bits, 2);
                }
            }
            return Result(t, false);
        }

        Converted BC6HToHalves(const ImageBytes& s, ConvertPath path)
        {
            std::vector<std::uint16_t> halves = DecodeBC6H(s, path);
            Image t = Make(s.width, s.height, 97);
            if (path == ConvertPath::Reference)
            {
                auto out = t.Pixels();
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x)
                    {
                        const std::uint16_t* h = halves.data() + (static_cast<std::uint64_t>(y) * s.width + x) * 3;
                        out->WritePixel(x, y, Vec4(HalfFloat(h[0]), HalfFloat(h[1]), HalfFloat(h[2]), 1.0f));
                    }
                return Result(t, false);
            }
            // The fast path copies the half bits untouched, while the reference turns them into
            // floats and back through WritePixel. The fourth half, 0x3C00, is 1.0, the same alpha
            // the reference writes.
            std::uint8_t* out = t.Data();
            for (std::uint64_t p = 0; p < t.Count(); ++p)
            {
                const std::uint16_t pixel[4] = {halves[3 * p], halves[3 * p + 1], halves[3 * p + 2], 0x3C00};
                std::memcpy(out + 8 * p, pixel, 8);
            }
            return Result(t, false);
        }

        Route ToFloats(const ImageBytes& s, int format)
        {
            // 98 and 99 are copied bit for bit, not converted to a float value, and only into 100,
            // whose pixels have the same size. For other float targets these two sources are
            // declined.
            if (format == 100 && (s.format == 98 || s.format == 99))
            {
                Image t = Make(s.width, s.height, 100);
                std::memcpy(t.Data(), s.bytes.data(), s.bytes.size());
                return Result(t, false);
            }
            const bool floats = s.format == 100 || s.format == 103 || s.format == 106 || s.format == 109;
            if (!floats) return std::nullopt;
            Image t = Make(s.width, s.height, format);
            // The target's channel count decides how much of the four-channel pixel is stored: a
            // narrower target drops the last channels, and a wider one receives the defaults of 0
            // and an alpha of 1.
            const int channels = FormatBytes(format) / 4;
            for (std::uint64_t p = 0; p < t.Count(); ++p)
            {
                const Vec4 c = FloatPixel(s, p);
                const float v[4] = {c.x, c.y, c.z, c.w};
                std::memcpy(t.Data() + p * channels * 4, v, static_cast<std::size_t>(channels) * 4);
            }
            return Result(t, false);
        }

        // The caller must supply the layout the encoder expects, as it is not checked here: R8 for
        // 139 and 140, R8G8B8A8 for the rest.
        Converted Encode(const ImageBytes& s, int format)
        {
            Image t = Make(s.width, s.height, format);
            if (!t.pixels) return Empty();
            std::span<std::uint8_t> out(t.Data(), t.pixels->GetSize());
            bool ok;
            switch (format)
            {
            case 131: case 132: case 133: case 134: ok = EncodeImageBC1(s.width, s.height, s.bytes, out); break;
            case 137: case 138: ok = EncodeImageBC3(s.width, s.height, s.bytes, out); break;
            case 139: case 140: ok = EncodeImageBC4(s.width, s.height, s.bytes, out, format == 140); break;
            // Takes every format not named above, so callers may pass only 141 and 142 beyond
            // those cases.
            default: ok = EncodeImageBC5(s.width, s.height, s.bytes, out, format == 142); break;
            }
            return ok ? Result(t, true) : Empty();
        }

        // Stricter than ValidSides: a 2 x 2 block image can exist and be decoded, but fails this
        // test for the encoders that need full blocks.
        bool Whole(const ImageBytes& s) { return s.width % 4 == 0 && s.height % 4 == 0; }

        // A new image of the format sampled pixel by pixel from the source (a block source
        // decoded to R8G8B8A8 first).
        Image Sampled(const ImageBytes& s, int format, ConvertPath path)
        {
            // Declared outside the branch because the view in points into its buffer until
            // sampling is done.
            Image decoded;
            ImageBytes in = s;
            if (IsBlockFormat(s.format))
            {
                // Relies on ToRgba having a case for the block format, as it does for 131 to 146.
                // A block format without one would come back to this branch, so a new one needs
                // its case there first.
                decoded = FromConverted(ConvertImage(s, 37, path), s.width, s.height);
                if (!decoded.pixels) return {};
                in = decoded.Bytes();
            }
            Image t = Make(s.width, s.height, format);
            if (t.pixels) SamplePerPixel(in, t);
            return t;
        }

        // Every pair the table does not name.
        Converted General(const ImageBytes& s, int format, ConvertPath path)
        {
            // BC5 from an R8G8B8A8 image sampled from the source; only plug-ins encode BC6H and BC7.
            const bool encodes = format == 141 || (format >= 143 && format <= 146);
            // A 37 source skips this branch: ConvertImage has already dealt with 37 to 141, and
            // 143 to 146 are refused by the block-format test below.
            if (encodes && s.format != 37)
            {
                if (!Whole(s) || format != 141) return Empty();
                Image rgba = Sampled(s, 37, path);
                if (!rgba.pixels) return Empty();
                Converted c = Encode(rgba.Bytes(), 141);
                // Encode reports true, but this general result must not go into a given
                // destination.
                c.written = false;
                return c;
            }
            // Refuses the block targets that remain, such as BC2 (135 and 136) and 142 from a
            // source other than 16 or 37.
            if (IsBlockFormat(format) || FormatBytes(format) == 0) return Empty();
            return Result(Sampled(s, format, path), false);
        }
    }

    std::uint64_t ImageDataSize(int width, int height, int format)
    {
        if (FormatBytes(format) == 0 || width < 1 || height < 1) return 0;
        const std::uint64_t size = GetImageDataSize(width, height, 1, format);
        // GetImageDataSize marks an overflow with the largest 64-bit value. Turning it into 0
        // leaves callers a single failure value to test.
        return size == UINT64_MAX ? 0 : size;
    }

    bool ValidSides(int width, int height, int format)
    {
        if (width < 1 || height < 1) return false;
        if (!IsBlockFormat(format)) return true;
        return (width < 4 || width % 4 == 0) && (height < 4 || height % 4 == 0);
    }

    std::shared_ptr<Pixmap> ConvertPixmap(const Pixmap& source, int format, std::shared_ptr<Pixmap> destination)
    {
        const std::shared_ptr<Buffer>& buffer = source.pixels;
        if (!buffer || buffer->Data() == nullptr) return nullptr;
        const std::uint64_t size = ImageDataSize(source.size.x, source.size.y, source.format);
        // The buffer may be larger than the image, but not smaller. Only the first size bytes are
        // passed on, because ConvertImage demands an exact count.
        if (size == 0 || buffer->GetSize() < size || source.bytesperblock != FormatBytes(source.format)) return nullptr;
        const ConvertPath path = Core::PixmapCache::Get().directroutes ? ConvertPath::Fast : ConvertPath::Reference;
        Converted c = ConvertImage({source.size.x, source.size.y, source.format, std::span(buffer->Data(), size)}, format, path);
        if (!c.pixels) return nullptr;
        // The new pixmap takes the format actually made, which is 37 when 38 was asked for from
        // floats.
        if (!destination || !c.written) return CreatePixmap(source.size, c.format, c.pixels);
        // The destination has the source's size and the asked format: the bytes go into its
        // buffer, or the buffer made for it replaces its own.
        const std::shared_ptr<Buffer>& target = destination->pixels;
        if (c.newbuffer || !target || target->GetSize() != c.pixels->GetSize())
            destination->Adopt(*CreatePixmap(source.size, destination->format, c.pixels));
        else
        {
            destination->ClearCache();
            // The sizes are equal at this point, as any difference took the branch above, so the
            // copy fills the target exactly. The conversion was finished in a separate buffer
            // before the destination is touched.
            target->PokeMem(0, c.pixels->Data(), c.pixels->GetSize());
        }
        return destination;
    }

    Converted ConvertImage(const ImageBytes& s, int format, ConvertPath path)
    {
        if (!Valid(s)) return {};
        if (format == s.format)
        {
            // Make cannot fail here, since Valid has already accepted the same sides and format,
            // and both buffers have the same size.
            Image t = Make(s.width, s.height, format);
            std::memcpy(t.Data(), s.bytes.data(), s.bytes.size());
            return Result(t, false);
        }
        // The alpha-only format and R8 hold their byte in alpha and in red.
        if ((format == -1004 && s.format == 9) || (format == 9 && s.format == -1004))
        {
            Image t = Make(s.width, s.height, format);
            for (std::uint64_t p = 0; p < t.Count(); ++p) t.Data()[p] = s.bytes[p];
            return Result(t, false);
        }

        // Empty means that no route named the pair, so General is tried. A route holding an empty
        // Converted means that it was named and failed, and this failure is returned as it is.
        Route route;
        switch (format)
        {
        case 9: route = ToR8(s, path); break;
        case 16: route = ToR8G8(s); break;
        case 23: route = ToR8G8B8(s); break;
        case 30: case 44: route = ToBlueFirst(s, format, path); break;
        case 37: case 38: route = ToRgba(s, format, path); break;
        case 70: route = ToR16(s); break;
        case 90: case 97:
            // Returned directly, as FloatsToHalves does not accept BC6H and would send it to
            // General.
            if (format == 97 && (s.format == 143 || s.format == 144)) return BC6HToHalves(s, path);
            route = FloatsToHalves(s, format);
            break;
        case 100: case 103: case 106: case 109: route = ToFloats(s, format); break;
        case 131: case 132: case 133: case 134: case 137: case 138:
            // Encoded from R8G8B8A8 only, sides multiples of 4.
            if (s.format != 37 || !Whole(s)) return Empty();
            return Encode(s, format);
        case 139: case 140: {
            // Any source through R8; sides 1 to 3 or multiples of 4.
            if (!ValidSides(s.width, s.height, format)) return Empty();
            if (s.format == 9) return Encode(s, format);
            Converted r8 = ConvertImage(s, 9, path);
            if (!r8.pixels) return Empty();
            // The temporary Image lives until the end of the full expression, so the view into it
            // stays valid throughout Encode.
            return Encode(FromConverted(r8, s.width, s.height).Bytes(), format);
        }
        case 141: case 142:
            // The second step returns here with a 37 source and meets the test for whole blocks
            // below, so sides such as 2 x 2 fail there.
            if (s.format == 16) return Chain(s, 37, format, path, false);
            if (s.format == 37) return Whole(s) ? Encode(s, format) : Empty();
            // Other sources leave the route empty: General then samples them to 37 and encodes
            // 141, but gives nothing for 142.
            break;
        default:
            break;
        }
        if (route) return *route;
        return General(s, format, path);
    }
}
