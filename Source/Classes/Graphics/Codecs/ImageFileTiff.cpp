// TIFF files read through libtiff. Grey, RGB, CMYK and CIE L*a*b* images of 5 to 64 bits per sample
// (integers, and floats of 16, 32 and 64 bits) are read with the strip and tile readers and
// keep their depth (CMYK and L*a*b* become RGB); every other kind whose samples fit 8 bits
// (palettes, 1, 2 and 4 bits, YCbCr, JPEG) goes through libtiff's RGBA reader. Associated alpha is undone, the orientation
// tag applied. libtiff's messages go to the decode's reason, never to standard error.
#include <tiffio.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // The file in memory as libtiff's callbacks see it, passed to them as the thandle_t. It
        // has to outlive the TIFF handle opened on it.
        struct Source
        {
            std::span<const std::uint8_t> file;
            std::uint64_t at = 0;
            std::string* reason;
        };

        // Gives what is left when fewer bytes remain than were asked for, and 0 at the end.
        // SeekProc may leave `at` past the end, so that is tested before the subtraction, which
        // would otherwise wrap.
        tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size)
        {
            auto& s = *static_cast<Source*>(h);
            if (size < 0 || s.at >= s.file.size()) return 0;
            const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), s.file.size() - s.at);
            std::memcpy(buffer, s.file.data() + s.at, std::size_t(n));
            s.at += n;
            return tmsize_t(n);
        }
        tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
        // Refuses a sum that does not fit 64 bits with -1, libtiff's sign of a failed seek. A
        // position past the end is accepted; ReadProc then gives nothing there.
        toff_t SeekProc(thandle_t h, toff_t offset, int whence)
        {
            auto& s = *static_cast<Source*>(h);
            std::uint64_t base = whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.file.size() : 0;
            if (offset > std::numeric_limits<std::uint64_t>::max() - base) return toff_t(-1);
            s.at = base + offset;
            return s.at;
        }
        // Nothing to close: the bytes belong to the caller. EncodeTiff uses this one as well.
        int CloseProc(thandle_t) { return 0; }
        toff_t SizeProc(thandle_t h) { return static_cast<Source*>(h)->file.size(); }
        // Lends the caller's own bytes without a copy, so UnmapProc has nothing to free. The
        // const_cast is there because libtiff's signature takes a plain pointer.
        int MapProc(thandle_t h, void** base, toff_t* size)
        {
            auto& s = *static_cast<Source*>(h);
            *base = const_cast<std::uint8_t*>(s.file.data());
            *size = s.file.size();
            return 1;
        }
        void UnmapProc(thandle_t, void*, toff_t) {}

        // The first error libtiff reports becomes the reason; warnings are dropped.
        int OnError(TIFF*, void* user, const char* module, const char* format, va_list args)
        {
            // `user` is the string given to libtiff with the handler. Returning 1 tells libtiff
            // the message is dealt with, so its global handler, which would print it, is not
            // called. Messages longer than 511 characters are cut by vsnprintf.
            auto& reason = *static_cast<std::string*>(user);
            if (!reason.empty()) return 1;
            char text[512];
            std::vsnprintf(text, sizeof text, format, args);
            reason = std::string("TIFF: ") + (module ? std::string(module) + ": " : "") + text;
            return 1;
        }
        // The 1 marks the warning as handled, which keeps it from libtiff's global handler.
        int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

        // Closes the handle on whichever return path is taken. TIFFClose may still call the
        // callbacks, so the Source must be declared before this and so destroyed after it.
        struct File
        {
            TIFF* tiff = nullptr;
            ~File()
            {
                if (tiff) TIFFClose(tiff);
            }
        };

        // Fills the reason only when it is empty, so a message OnError has already stored, which
        // is closer to the cause, wins over the general text given here.
        DirectResult Fail(std::string& reason, const std::string& text)
        {
            if (reason.empty()) reason = text;
            return DirectResult::Failed;
        }

        // Fail for the readers that return bool; their callers then return Failed without setting
        // a reason again.
        bool Refuse(std::string& reason, const std::string& text)
        {
            Fail(reason, text);
            return false;
        }

        // The stored image (row 0 first) turned as the orientation tag says: the pixels of
        // `bytes` bytes each of a width x height image, into the image's upright form.
        std::shared_ptr<Buffer> Orient(std::shared_ptr<Buffer> stored, std::size_t width, std::size_t height,
                                       std::size_t bytes, int orientation, int& outwidth, int& outheight)
        {
            // Orientations 5 to 8 exchange rows and columns: a stored 100 x 50 image comes out as
            // 50 x 100.
            const bool turned = orientation >= 5 && orientation <= 8;
            const std::size_t w = turned ? height : width, h = turned ? width : height;
            outwidth = int(w);
            outheight = int(h);
            // Orientation 1 and values outside the tag's range return the same buffer without a
            // copy. The output sides are set above, so they hold on this path too.
            if (orientation < 2 || orientation > 8) return stored;
            auto buffer = CreateBuffer(std::uint64_t(w) * h * bytes);
            std::uint8_t* out = buffer->Data();
            const std::uint8_t* in = stored->Data();
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                {
                    // Each upright pixel looks up its stored one, so the output is filled without
                    // gaps. For orientation 6 and a stored image 3 wide and 2 high, upright (0, 0)
                    // takes row 1, column 0, the stored lower left corner, and upright (1, 2)
                    // takes row 0, column 2.
                    std::size_t r = y, c = x; // the stored row and column of upright (x, y)
                    switch (orientation)
                    {
                    case 2: c = width - 1 - x; break;
                    case 3: r = height - 1 - y; c = width - 1 - x; break;
                    case 4: r = height - 1 - y; break;
                    case 5: r = x; c = y; break;
                    case 6: r = height - 1 - x; c = y; break;
                    case 7: r = height - 1 - x; c = width - 1 - y; break;
                    case 8: r = x; c = width - 1 - y; break;
                    default: break;
                    }
                    // The output is stepped by the upright width w, the input by the stored width;
                    // the two differ when the sides are exchanged.
                    std::memcpy(out + (y * w + x) * bytes, in + (r * width + c) * bytes, bytes);
                }
            return buffer;
        }

        // The samples of the whole image as stored: one plane of interleaved samples, or one
        // plane per sample; each row starts on a byte.
        struct Raster
        {
            std::unique_ptr<std::uint8_t[]> bytes; // every byte written by the readers before use
            std::uint64_t rowbytes = 0;
            int planes = 1;
            // Planes lie one after another, each `height` rows long: at a height of 10, row 2 of
            // plane 1 is row 12 of the buffer.
            std::uint8_t* Row(int plane, std::uint64_t row, std::uint64_t height) const
            {
                return bytes.get() + (std::uint64_t(plane) * height + row) * rowbytes;
            }
        };

        // Decodes the whole image into one buffer, by tiles or by strips. On false the reason is
        // set and the raster must not be used, as parts of it may be unwritten.
        bool ReadRaster(TIFF* tiff, std::uint32_t width, std::uint32_t height, int samples, int bits, bool separate,
                        Raster& raster, std::string& reason)
        {
            raster.planes = separate ? samples : 1;
            // With separate planes a plane's row holds one sample a pixel; otherwise it holds all
            // of them, extra samples included.
            const std::uint64_t persample = separate ? 1 : std::uint64_t(samples);
            // Rounded up to a byte: 5 pixels of 3 samples at 10 bits are 150 bits, which take 19
            // bytes.
            raster.rowbytes = (std::uint64_t(width) * persample * std::uint64_t(bits) + 7) / 8;
            if (raster.rowbytes * height * std::uint64_t(raster.planes) > ImageFilePixelLimit() * 16)
                return Refuse(reason, "TIFF image too large");
            // The memory is not cleared, so the paths below have to write all of it or return
            // false.
            raster.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(raster.rowbytes * height * std::uint64_t(raster.planes)));
            if (TIFFIsTiled(tiff))
            {
                std::uint32_t tw = 0, th = 0;
                TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
                TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
                const std::uint64_t tilesize = TIFFTileSize64(tiff), tilerow = TIFFTileRowSize64(tiff);
                // The copy below relies on these sizes: a tile must hold th rows, and a tile row
                // must hold tw pixels, or the memcpy would read past `tile`. Zero sides would also
                // keep the loops from advancing.
                if (tw == 0 || th == 0 || tilesize == 0 || tilerow == 0 || tilesize < tilerow * th ||
                    tilerow < (std::uint64_t(tw) * persample * std::uint64_t(bits) + 7) / 8)
                    return Refuse(reason, "TIFF tiles of no size");
                std::vector<std::uint8_t> tile(static_cast<std::size_t>(tilesize));
                for (int plane = 0; plane < raster.planes; ++plane)
                    for (std::uint32_t ty = 0; ty < height; ty += th)
                        for (std::uint32_t tx = 0; tx < width; tx += tw)
                        {
                            // The tile's index is worked out from a pixel position inside it, and
                            // from the plane when the samples are stored apart.
                            const std::uint32_t index = TIFFComputeTile(tiff, tx, ty, 0, std::uint16_t(plane));
                            if (TIFFReadEncodedTile(tiff, index, tile.data(), tmsize_t(tilesize)) < 0)
                                return Refuse(reason, "TIFF tile " + std::to_string(index) + " does not decode");
                            // A byte offset. TIFF asks for tile widths that are multiples of 16,
                            // which puts a tile's left edge on a whole byte at any depth: tx = 16
                            // with one 10-bit sample is byte 20.
                            const std::uint64_t column = std::uint64_t(tx) * persample * std::uint64_t(bits) / 8;
                            // Tiles at the right edge are padded to full width, and the padding is
                            // left out: in an image 100 wide with tiles of 64, the second tile
                            // gives 36 columns. The row loop does the same at the bottom edge.
                            const std::uint64_t length =
                                (std::uint64_t(std::min(tw, width - tx)) * persample * std::uint64_t(bits) + 7) / 8;
                            for (std::uint32_t r = 0; r < th && ty + r < height; ++r)
                                std::memcpy(raster.Row(plane, ty + r, height) + column,
                                            tile.data() + r * tilerow, std::size_t(length));
                        }
                return true;
            }
            std::uint32_t rowsperstrip = height;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsperstrip);
            // The tag's default is the largest 32-bit number, meaning one strip for the image, so
            // it is cut to the height. The lower bound of 1 keeps the row loop moving when the tag
            // says 0.
            rowsperstrip = std::clamp<std::uint32_t>(rowsperstrip, 1, height);
            const std::uint64_t stripsize = TIFFStripSize64(tiff), scanline = TIFFScanlineSize64(tiff);
            if (stripsize == 0 || scanline < raster.rowbytes) return Refuse(reason, "TIFF strips of no size");
            // When libtiff's rows are as long as the raster's, strips are decoded straight into
            // the raster and this buffer stays empty.
            std::vector<std::uint8_t> strip(scanline == raster.rowbytes ? 0 : static_cast<std::size_t>(stripsize));
            for (int plane = 0; plane < raster.planes; ++plane)
                for (std::uint32_t row = 0; row < height; row += rowsperstrip)
                {
                    const std::uint32_t index = TIFFComputeStrip(tiff, row, std::uint16_t(plane));
                    const std::uint32_t rows = std::min(rowsperstrip, height - row);
                    if (scanline == raster.rowbytes)
                    {
                        // Rows as the image holds them: decoded in place.
                        const tmsize_t size = tmsize_t(std::uint64_t(rows) * scanline);
                        // A short strip is refused as well as a failed one, since the rest of its
                        // rows would be uninitialised memory.
                        if (TIFFReadEncodedStrip(tiff, index, raster.Row(plane, row, height), size) != size)
                            return Refuse(reason, "TIFF strip " + std::to_string(index) + " does not decode");
                        continue;
                    }
                    const tmsize_t got = TIFFReadEncodedStrip(tiff, index, strip.data(), tmsize_t(stripsize));
                    if (got < 0) return Refuse(reason, "TIFF strip " + std::to_string(index) + " does not decode");
                    // Here libtiff's rows are longer than the raster's, and the last one need not
                    // be complete: 3 rows at a scanline of 12 with 10 bytes used need 12 * 2 + 10
                    // = 34 bytes.
                    if (std::uint64_t(got) < scanline * (rows - 1) + raster.rowbytes)
                        return Refuse(reason, "truncated TIFF strip " + std::to_string(index));
                    for (std::uint32_t r = 0; r < rows; ++r)
                        std::memcpy(raster.Row(plane, row + r, height), strip.data() + r * scanline, std::size_t(raster.rowbytes));
                }
            return true;
        }

        // The rows of a one-plane image handed to `row` top first, a strip at a time (tiled images
        // through the whole raster).
        template <class Row>
        bool ReadRows(TIFF* tiff, std::uint32_t width, std::uint32_t height, int samples, int bits, Row&& row,
                      std::string& reason)
        {
            // The pointer handed to `row` is good for that call alone: the strip buffer is reused
            // for the next strip, and the raster here ends with the function. Tiles need the whole
            // raster because one image row runs across several of them.
            if (TIFFIsTiled(tiff))
            {
                Raster raster;
                if (!ReadRaster(tiff, width, height, samples, bits, false, raster, reason)) return false;
                for (std::uint32_t y = 0; y < height; ++y) row(y, raster.Row(0, y, height));
                return true;
            }
            std::uint32_t rowsperstrip = height;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsperstrip);
            rowsperstrip = std::clamp<std::uint32_t>(rowsperstrip, 1, height);
            const std::uint64_t rowbytes = (std::uint64_t(width) * std::uint64_t(samples) * std::uint64_t(bits) + 7) / 8;
            const std::uint64_t scanline = TIFFScanlineSize64(tiff);
            if (scanline < rowbytes) return Refuse(reason, "TIFF strips of no size");
            // Sized for a full strip; the last strip may have fewer rows and fills just the start
            // of it.
            std::vector<std::uint8_t> strip(static_cast<std::size_t>(scanline * rowsperstrip));
            for (std::uint32_t y = 0; y < height; y += rowsperstrip)
            {
                const std::uint32_t index = TIFFComputeStrip(tiff, y, 0);
                const std::uint32_t rows = std::min(rowsperstrip, height - y);
                const tmsize_t size = tmsize_t(std::uint64_t(rows) * scanline);
                // The size must match exactly, or rows left over from the strip before would be
                // passed on as this one's.
                if (TIFFReadEncodedStrip(tiff, index, strip.data(), size) != size)
                    return Refuse(reason, "TIFF strip " + std::to_string(index) + " does not decode");
                for (std::uint32_t r = 0; r < rows; ++r) row(y + r, strip.data() + r * scanline);
            }
            return true;
        }

        // Sample i of a row of `bits`-bit samples as a value in [0, 1] (floats as they are,
        // signed integers from their most negative value).
        struct SampleReader
        {
            // `top` is the largest value an unsigned integer of this depth can have, and the
            // divisor for integers: 1023 for 10 bits. The float branch returns before it is used.
            int bits, format;
            std::uint64_t top;
            double operator()(const std::uint8_t* row, std::uint64_t i) const
            {
                // Samples are copied out with memcpy because a row pointer need not be aligned for
                // the type. DecodeSamples lets floats of 16, 32 and 64 bits through, so what is
                // left after the two tests is a double.
                if (format == SAMPLEFORMAT_IEEEFP)
                {
                    if (bits == 16)
                    {
                        std::uint16_t v;
                        std::memcpy(&v, row + 2 * i, 2);
                        Imath::half h;
                        h.setBits(v);
                        return float(h);
                    }
                    if (bits == 32)
                    {
                        float v;
                        std::memcpy(&v, row + 4 * i, 4);
                        return v;
                    }
                    double v;
                    std::memcpy(&v, row + 8 * i, 8);
                    return v;
                }
                std::uint64_t v = 0;
                switch (bits)
                {
                case 8: v = row[i]; break;
                case 16: { std::uint16_t s; std::memcpy(&s, row + 2 * i, 2); v = s; break; }
                case 32: { std::uint32_t s; std::memcpy(&s, row + 4 * i, 4); v = s; break; }
                default:
                {
                    // Packed, the first sample in the high bits.
                    const std::uint64_t first = i * std::uint64_t(bits);
                    // Gathers the sample bit by bit, so it may straddle bytes. At 10 bits, sample
                    // 1 starts at bit 10, which is byte 1, shifted down by 7 - 2 = 5.
                    for (int b = 0; b < bits; ++b)
                    {
                        const std::uint64_t at = first + std::uint64_t(b);
                        v = v << 1 | ((row[at / 8] >> (7 - at % 8)) & 1);
                    }
                }
                }
                // Flipping the sign bit moves the signed range onto the unsigned one in the same
                // order: at 8 bits -128 becomes 0, 0 becomes 128 and 127 becomes 255.
                if (format == SAMPLEFORMAT_INT) v ^= std::uint64_t(1) << (bits - 1);
                return double(v) / double(top);
            }
        };

        // One row of samples into the output: S samples a pixel, C colours, alpha or not, N output
        // channels (grey copied into red, green and blue; 8-bit output in B, G, R, A order).
        template <class T, int S, int C, bool A, int N>
        void CopyRow(const std::uint8_t* from, std::uint8_t* to, std::size_t width)
        {
            // Full opacity for the type, used when the file has no alpha.
            constexpr T one = sizeof(T) == 1 ? T(255) : sizeof(T) == 2 ? T(65535) : T(1);
            for (std::size_t x = 0; x < width; ++x)
            {
                T in[S], o[N];
                // The pixel goes through local arrays, so neither row has to be aligned for T. The
                // sizes are compile-time constants here, unlike in the general loop of
                // CopySamples.
                std::memcpy(in, from + x * S * sizeof(T), sizeof in);
                if constexpr (N == 1)
                    o[0] = in[0];
                else
                {
                    // With C at 1 the first sample fills all three colours and in[C] is the sample
                    // after it: grey 80 with alpha 200 becomes 80, 80, 80, 200. The swap applies
                    // to bytes alone, as the 16-bit and float formats keep red first.
                    o[0] = in[0], o[1] = in[C == 3 ? 1 : 0], o[2] = in[C == 3 ? 2 : 0];
                    if constexpr (N == 4) o[3] = A ? in[C] : one;
                    if constexpr (sizeof(T) == 1) std::swap(o[0], o[2]);
                }
                std::memcpy(to + x * N * sizeof(T), o, sizeof o);
            }
        }

        // Turns the layout known at run time into the template arguments of CopyRow. The result is
        // the same as that of the general loop at the end, so a new layout needs a line here for
        // speed and not for correctness.
        template <class T>
        void CopySamples(const std::uint8_t* from, std::uint8_t* to, std::size_t width, int samples, int colours, bool alpha,
                         int channels)
        {
            // The layouts files have; other sample counts (extra samples past alpha) one by one.
            if (samples == 4 && colours == 3 && alpha && channels == 4) return CopyRow<T, 4, 3, true, 4>(from, to, width);
            if (samples == 3 && colours == 3 && channels == 4) return CopyRow<T, 3, 3, false, 4>(from, to, width);
            if (samples == 3 && colours == 3 && channels == 3) return CopyRow<T, 3, 3, false, 3>(from, to, width);
            if (samples == 1 && channels == 1) return CopyRow<T, 1, 1, false, 1>(from, to, width);
            if (samples == 1 && channels == 4) return CopyRow<T, 1, 1, false, 4>(from, to, width);
            if (samples == 2 && colours == 1 && alpha) return CopyRow<T, 2, 1, true, 4>(from, to, width);
            constexpr T one = sizeof(T) == 1 ? T(255) : sizeof(T) == 2 ? T(65535) : T(1);
            for (std::size_t x = 0; x < width; ++x)
            {
                // Room for 16 samples, the most DecodeTiffDirect lets through; raising that limit
                // means enlarging this array.
                T in[16] = {}, o[4];
                std::memcpy(in, from + x * std::size_t(samples) * sizeof(T), std::size_t(samples) * sizeof(T));
                o[0] = in[0], o[1] = in[colours == 3 ? 1 : 0], o[2] = in[colours == 3 ? 2 : 0];
                o[3] = alpha ? in[colours] : one;
                if constexpr (sizeof(T) == 1) std::swap(o[0], o[2]);
                // Four channels are prepared and the first `channels` are copied, so grey whose
                // extra samples are dropped writes o[0] alone and RGB without alpha writes three.
                std::memcpy(to + x * std::size_t(channels) * sizeof(T), o, std::size_t(channels) * sizeof(T));
            }
        }

        // Clamped first, so values out of range stop at the ends instead of wrapping in the cast,
        // then rounded to nearest: 0.5 gives 127.5 and so 128.
        std::uint8_t To8(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
        std::uint16_t To16(double v) { return std::uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

        // CIE L*a*b* (D50, L in [0, 100]) to sRGB in [0, 1], by way of XYZ and the Bradford-adapted
        // sRGB matrix, as colour-managed readers convert it.
        void LabToSrgb(double L, double a, double b, double* rgb)
        {
            // The inverse of the L*a*b* curve: a cube above 6/29 and a straight line below. L = 0
            // makes fy = 16/116 = 4/29, where the line gives exactly 0; L = 100 makes fy = 1, so
            // with a and b at 0 the result is the white point itself.
            auto f = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
            const double fy = (L + 16.0) / 116.0;
            const double X = 0.9642 * f(fy + a / 500.0), Y = f(fy), Z = 0.8249 * f(fy - b / 200.0);
            const double linear[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                                      -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                                      0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
            for (int i = 0; i < 3; ++i)
            {
                // Colours outside sRGB are cut to its range channel by channel. This comes before
                // the sRGB curve, which would otherwise take a fractional power of a negative
                // number. White comes out at about 1.0001 in red before the cut.
                const double v = std::clamp(linear[i], 0.0, 1.0);
                rgb[i] = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            }
        }

        // Picks the output format, then takes one of two ways: plain layouts are copied a strip at
        // a time through ReadRows and CopySamples, and the rest are read whole by ReadRaster and
        // computed pixel by pixel in doubles. Both fill a buffer in stored order that Orient turns
        // at the end.
        DirectResult DecodeSamples(TIFF* tiff, std::uint32_t width, std::uint32_t height, int photometric, int samples,
                                   int bits, int format, bool separate, int orientation, DecodedImage& image,
                                   std::string& reason)
        {
            std::uint16_t extracount = 0;
            std::uint16_t* extratypes = nullptr;
            // The list of types belongs to libtiff and is valid while the handle is open; it is
            // not freed here. Without the tag the count stays 0.
            TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extracount, &extratypes);
            const bool colour = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_CIELAB ||
                                photometric == PHOTOMETRIC_ICCLAB;
            const bool cmyk = photometric == PHOTOMETRIC_SEPARATED;
            const int colours = cmyk ? 4 : colour ? 3 : 1;
            if (samples < colours) return Fail(reason, "TIFF with fewer samples than its colours");
            // The first extra sample is alpha when it says so, or when the file has no ExtraSamples
            // tag (as Pillow and the writers of such files take it); unspecified ones are dropped.
            const bool tagged = extracount > 0 && extratypes;
            // RGB with 4 samples and no tag has alpha. RGB with 5 samples whose first extra one is
            // unspecified has none, even if a later one is marked as alpha, because just the first
            // is looked at.
            const bool hasalpha = samples > colours && (!tagged || extratypes[0] == EXTRASAMPLE_ASSOCALPHA ||
                                                        extratypes[0] == EXTRASAMPLE_UNASSALPHA);
            // Without a tag the alpha is taken as unassociated, so the colours are not divided by
            // it.
            const bool associated = hasalpha && tagged && extratypes[0] == EXTRASAMPLE_ASSOCALPHA;
            const bool lab = photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB;
            const bool floats = format == SAMPLEFORMAT_IEEEFP;
            if (floats && bits != 16 && bits != 32 && bits != 64)
                return Fail(reason, "unsupported TIFF float of " + std::to_string(bits) + " bits");
            // This also keeps the shifts by `bits` below within 64 bits, as integers deeper than
            // 32 go no further.
            if (!floats && bits > 32) return Fail(reason, "unsupported TIFF integer of " + std::to_string(bits) + " bits");
            if (lab && (floats || (bits != 8 && bits != 16)))
                return Fail(reason, "unsupported TIFF L*a*b* of " + std::to_string(bits) + " bits");


            // The output format by depth: 8 bits as B8G8R8A8, up to 16 bits as R16 (grey) or
            // R16G16B16A16, floats as R32, R32G32B32 or R32G32B32A32 float; 32-bit integer grey keeps
            // its values (R32 unsigned or signed integer), 32-bit integer colour becomes float.
            int out = 0;
            // RGB of 16 bits has no three-channel output here and becomes 91 with an opaque alpha,
            // while float RGB becomes 106. Grey with alpha takes a four-channel format at any
            // depth. Integers between 17 and 31 bits reach the last branch and are reduced to 16
            // bits by To16.
            if (floats || bits == 32)
                out = colours == 1 && !hasalpha ? (floats ? 100 : (format == SAMPLEFORMAT_INT ? 99 : 98))
                                                : (colours >= 3 && !hasalpha ? 106 : 109);
            else if (bits <= 8)
                out = 44;
            else
                out = colours == 1 && !hasalpha ? 70 : 91;
            const int outbytes = FormatBytes(out);
            // The shift is done in 64 bits, so a depth of 32 gives 4294967295 and not an overflow.
            const SampleReader read{bits, format, floats ? 1 : (std::uint64_t(1) << bits) - 1};
            // In such files 0 is white. It implies a single colour, so the inversion further down
            // can work from v[0].
            const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
            auto storedbuffer = CreateBuffer(std::uint64_t(width) * height * std::uint64_t(outbytes));
            std::uint8_t* const stored = storedbuffer->Data();
            const int wanted = colours + (hasalpha ? 1 : 0);
            // Whatever needs arithmetic on the values, or gathers a pixel from several planes, is
            // kept out; what is left can be copied byte for byte. Signed integers are out too,
            // since they have to be shifted to start at 0.
            const bool direct = !separate && !lab && !cmyk && !associated && !invert &&
                                ((bits == 8 && format == SAMPLEFORMAT_UINT) || (bits == 16 && format == SAMPLEFORMAT_UINT) ||
                                 (bits == 32 && floats));
            if (direct)
            {
                // The common cases: samples copied as they are, red and blue swapped for 8 bits, a
                // strip at a time.
                const int channels = outbytes / (bits / 8);
                // The channel count follows from the output format: 8 bytes a pixel at 16 bits are
                // 4 channels. `samples` may be larger, and CopySamples steps over the samples that
                // are not wanted.
                auto row = [&](std::uint32_t y, const std::uint8_t* in) {
                    std::uint8_t* o = stored + std::size_t(y) * width * std::size_t(outbytes);
                    if (bits == 8) CopySamples<std::uint8_t>(in, o, width, samples, colours, hasalpha, channels);
                    else if (bits == 16) CopySamples<std::uint16_t>(in, o, width, samples, colours, hasalpha, channels);
                    else CopySamples<float>(in, o, width, samples, colours, hasalpha, channels);
                };
                if (!ReadRows(tiff, width, height, samples, bits, row, reason)) return DirectResult::Failed;
                image.pixels = Orient(storedbuffer, width, height, std::size_t(outbytes), orientation, image.width, image.height);
                image.format = out;
                return DirectResult::Decoded;
            }
            Raster raster;
            if (!ReadRaster(tiff, width, height, samples, bits, separate, raster, reason)) return DirectResult::Failed;
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                {
                    std::uint8_t* o = stored + (std::size_t(y) * width + x) * std::size_t(outbytes);
                    // Going through float would lose the low bits of values above 2^24, so 32-bit
                    // grey is copied whole. Without separate planes the step is 4 * samples bytes,
                    // which passes over dropped extra samples.
                    if (out == 98 || out == 99)
                    {
                        // Integers as they are.
                        const std::uint8_t* row = raster.Row(0, y, height);
                        std::uint32_t v;
                        std::memcpy(&v, row + 4 * std::uint64_t(x) * (separate ? 1 : std::uint64_t(samples)), 4);
                        // Both forms turn the range end for end: unsigned 0 becomes 4294967295,
                        // and signed -2147483648 becomes 2147483647. The negation is done in 64
                        // bits because the smallest 32-bit value has no positive counterpart.
                        if (invert) v = out == 98 ? ~v : std::uint32_t(-std::int64_t(std::int32_t(v)) - 1);
                        std::memcpy(o, &v, 4);
                        continue;
                    }
                    // Slot 3 is black while CMYK is being worked on, so alpha waits in slot 4,
                    // where the 1 stands for an opaque pixel when the file has no alpha.
                    double v[5] = {0, 0, 0, 0, 1}; // the colours, then alpha
                    for (int s = 0; s < wanted; ++s)
                    {
                        const std::uint8_t* row = raster.Row(separate ? s : 0, y, height);
                        const std::uint64_t i = separate ? x : std::uint64_t(x) * std::uint64_t(samples) + std::uint64_t(s);
                        // The sample after the colours goes to slot 4 whatever the number of
                        // colours: s = 1 for grey, 3 for RGB, 4 for CMYK.
                        v[s == colours ? 4 : s] = read(row, i);
                    }
                    if (cmyk)
                    {
                        // Each ink takes away its share of the light that black lets through: cyan
                        // 0.2 with black 0.5 gives red 0.8 * 0.5 = 0.4.
                        const double k = 1.0 - v[3];
                        v[0] = (1.0 - v[0]) * k, v[1] = (1.0 - v[1]) * k, v[2] = (1.0 - v[2]) * k;
                    }
                    // Has to follow the CMYK step, which still reads black from this slot. From
                    // here on v is red, green, blue, alpha.
                    v[3] = v[4];
                    if (colours == 1) v[1] = v[2] = v[0];
                    if (invert) v[0] = v[1] = v[2] = 1.0 - v[0];
                    if (associated)
                    {
                        // Premultiplied colour 0.3 at alpha 0.5 goes back to 0.6. At alpha 0 the
                        // colour cannot be recovered, and black is used instead of dividing by
                        // zero.
                        for (int s = 0; s < 3; ++s) v[s] = v[3] > 0 ? v[s] / v[3] : 0.0;
                    }
                    if (lab)
                    {
                        // L from 0 to 100; a and b signed (CIELAB) or offset by half the range (ICC).
                        double a, b;
                        // The reader gave a and b as fractions of the unsigned range, so
                        // multiplying by `range` brings the stored number back, and the upper half
                        // stands for negative values. At 8 bits 200 becomes -56; at 16 bits 65280
                        // becomes -256, which the scale 256 / 65536 turns into -1. In the ICC form
                        // 128 of 255 is the zero point.
                        if (photometric == PHOTOMETRIC_CIELAB)
                        {
                            const double half = double(std::uint64_t(1) << bits) / 2.0, range = double(read.top);
                            a = v[1] * range >= half ? v[1] * range - 2.0 * half : v[1] * range;
                            b = v[2] * range >= half ? v[2] * range - 2.0 * half : v[2] * range;
                            a *= 256.0 / (2.0 * half), b *= 256.0 / (2.0 * half);
                        }
                        else
                            a = v[1] * 255.0 - 128.0, b = v[2] * 255.0 - 128.0;
                        double rgb[3];
                        // Alpha in v[3] is left alone; just the three colours are replaced.
                        LabToSrgb(v[0] * 100.0, a, b, rgb);
                        v[0] = rgb[0], v[1] = rgb[1], v[2] = rgb[2];
                    }
                    switch (out)
                    {
                    case 44:
                        o[0] = To8(v[2]), o[1] = To8(v[1]), o[2] = To8(v[0]), o[3] = To8(v[3]);
                        break;
                    case 70:
                    case 91:
                        // One channel for format 70 and four for 91, counted from the pixel's
                        // size, so the same loop serves both.
                        for (int s = 0; s < outbytes / 2; ++s)
                        {
                            const std::uint16_t c = To16(v[s]);
                            std::memcpy(o + 2 * s, &c, 2);
                        }
                        break;
                    default:
                        // Three or four floats a pixel, or one for grey. They are not clamped, so
                        // float values below 0 or above 1 are kept.
                        for (int s = 0; s < outbytes / 4; ++s)
                        {
                            const float c = float(v[s]);
                            std::memcpy(o + 4 * s, &c, 4);
                        }
                        break;
                    }
                }
            image.pixels = Orient(storedbuffer, width, height, std::size_t(outbytes), orientation, image.width, image.height);
            image.format = out;
            return DirectResult::Decoded;
        }

        // Lets libtiff turn the image into packed 8-bit pixels, then repacks them as B, G, R, A
        // with the alpha undone. The depth of the file is not kept on this way.
        DirectResult DecodeRgba(TIFF* tiff, std::uint32_t width, std::uint32_t height, int orientation,
                                DecodedImage& image, std::string& reason)
        {
            // libtiff's two checking calls write their explanation here and expect room for 1024
            // characters.
            char message[1024] = {};
            if (!TIFFRGBAImageOK(tiff, message)) return Fail(reason, std::string("unsupported TIFF: ") + message);
            TIFFRGBAImage rgba;
            // From here to TIFFRGBAImageEnd the struct owns memory of libtiff's, so there must be
            // no return in between; the result of the read is therefore tested after the End call.
            if (!TIFFRGBAImageBegin(&rgba, tiff, 0, message)) return Fail(reason, std::string("TIFF: ") + message);
            // Rows as stored: the orientation is applied below, with the turns libtiff leaves out.
            rgba.req_orientation = std::uint16_t(rgba.orientation);
            std::vector<std::uint32_t> raster(std::size_t(width) * height);
            const bool alpha = rgba.alpha != 0;
            const int ok = TIFFRGBAImageGet(&rgba, raster.data(), width, height);
            TIFFRGBAImageEnd(&rgba);
            if (!ok) return Fail(reason, "TIFF image does not decode");
            auto storedbuffer = CreateBuffer(std::uint64_t(raster.size()) * 4);
            std::uint8_t* const stored = storedbuffer->Data();
            for (std::size_t i = 0; i < raster.size(); ++i)
            {
                const std::uint32_t p = raster[i];
                std::uint8_t r = std::uint8_t(TIFFGetR(p)), g = std::uint8_t(TIFFGetG(p)), b = std::uint8_t(TIFFGetB(p));
                const std::uint8_t a = std::uint8_t(TIFFGetA(p));
                // Opaque pixels need no division and are passed over. Otherwise the quotient is
                // rounded: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour larger than
                // its alpha is held at 255, and alpha 0 gives black.
                if (alpha && a < 255)
                {
                    // libtiff gives colours multiplied by alpha.
                    auto undo = [a](std::uint8_t c) { return a ? std::uint8_t(std::min(255, (c * 255 + a / 2) / a)) : std::uint8_t(0); };
                    r = undo(r), g = undo(g), b = undo(b);
                }
                std::uint8_t* o = stored + 4 * i;
                o[0] = b, o[1] = g, o[2] = r, o[3] = a;
            }
            image.pixels = Orient(storedbuffer, width, height, 4, orientation, image.width, image.height);
            image.format = 44;
            return DirectResult::Decoded;
        }
    }

    DirectResult DecodeTiffDirect(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason)
    {
        // Declared before the File below, so it is still there when the handle is closed on
        // leaving the function.
        Source source{file, 0, &reason};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return Fail(reason, "out of memory");
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &reason);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
        // No single allocation of libtiff's past what the pixel limit allows for.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<std::uint64_t>(ImageFilePixelLimit() * 16, std::uint64_t(1) << 40)));
        File f;
        // "r" opens for reading and "m" tells libtiff not to map the file, so the bytes come
        // through ReadProc and SeekProc. The options can be freed straight after, as libtiff takes
        // what it needs from them during the open.
        f.tiff = TIFFClientOpenExt("tiff", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                   UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (!f.tiff) return Fail(reason, "not a readable TIFF file");
        TIFF* tiff = f.tiff;
        // The sides stay 0 when their tags are missing, and the check below then refuses the file.
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
        std::uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        // A file without this tag is guessed from its sample count: three or more are taken as
        // RGB, fewer as grey with 0 as black.
        if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        // The upper bound is what fits the int sides that Orient gives back. It also keeps the
        // product in the next check below 2^62.
        if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            return Fail(reason, "TIFF image has no pixels");
        if (std::uint64_t(width) * height > ImageFilePixelLimit()) return Fail(reason, "TIFF image too large");
        // Later code counts on these bounds: CopySamples has room for 16 samples, and the row
        // sizes in ReadRaster stay small enough for 64 bits.
        if (samples < 1 || samples > 16) return Fail(reason, "unsupported TIFF with " + std::to_string(samples) + " samples");
        if (bits < 1 || bits > 64) return Fail(reason, "unsupported TIFF of " + std::to_string(bits) + " bits");
        // Tested here so that the reason names the compression, instead of the failure showing up
        // at the first strip.
        if (!TIFFIsCODECConfigured(compression))
            return Fail(reason, "unsupported TIFF compression " + std::to_string(compression));
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_IEEEFP)
            return Fail(reason, "unsupported TIFF sample format " + std::to_string(format));

        // Separated images may use inks other than the four of CMYK, and DecodeSamples computes
        // with exactly those, so other ink sets are left to DecodeRgba.
        std::uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkset);
        const bool plain = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                           photometric == PHOTOMETRIC_RGB ||
                           (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && samples >= 4) ||
                           ((photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB) && compression != COMPRESSION_JPEG);
        // 1, 2 and 4 bits go to libtiff's RGBA reader, which widens them.
        const bool samplesread = plain && bits >= 5;
        // 16-bit grey goes to DecodeSamples; a palette image or 4-bit grey goes to DecodeRgba.
        // Floats that DecodeSamples does not take are refused here and never reach the RGBA
        // reader.
        DirectResult result;
        if (samplesread)
            result = DecodeSamples(tiff, width, height, photometric, samples, bits, format, planar == PLANARCONFIG_SEPARATE,
                                   orientation, image, reason);
        else if (format == SAMPLEFORMAT_IEEEFP)
            result = Fail(reason, "unsupported TIFF float image (photometric " + std::to_string(photometric) + ")");
        else
            result = DecodeRgba(tiff, width, height, orientation, image, reason);
        return result;
    }

    namespace
    {
        // A growing file in memory; bytes a seek skips over are zero, as in a file on disk.
        struct Sink
        {
            // The vector belongs to EncodeTiff and may move its bytes whenever it grows, so the
            // callbacks go through this pointer on each call and never keep an address into the
            // data.
            std::vector<std::uint8_t>* file;
            std::uint64_t at = 0;
        };
        // Grows the file just as far as the write reaches, so writing over earlier bytes leaves
        // the length alone: 8 bytes at position 4 of an 8-byte file make it 12 long.
        tmsize_t SinkWrite(thandle_t h, void* data, tmsize_t size)
        {
            auto& s = *static_cast<Sink*>(h);
            if (size < 0) return 0;
            if (s.file->size() < s.at + std::uint64_t(size)) s.file->resize(std::size_t(s.at + std::uint64_t(size)), 0);
            std::memcpy(s.file->data() + s.at, data, std::size_t(size));
            s.at += std::uint64_t(size);
            return size;
        }
        // Lets libtiff read back what it has written; at or past the end it gets 0 bytes.
        tmsize_t SinkRead(thandle_t h, void* data, tmsize_t size)
        {
            auto& s = *static_cast<Sink*>(h);
            if (size < 0 || s.at >= s.file->size()) return 0;
            const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), s.file->size() - s.at);
            std::memcpy(data, s.file->data() + s.at, std::size_t(n));
            s.at += n;
            return tmsize_t(n);
        }
        // The file is lengthened at once and not at the next write, so SinkSize and a seek from
        // the end count the skipped bytes.
        toff_t SinkSeek(thandle_t h, toff_t offset, int whence)
        {
            auto& s = *static_cast<Sink*>(h);
            s.at = (whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.file->size() : 0) + offset;
            if (s.file->size() < s.at) s.file->resize(std::size_t(s.at), 0);
            return s.at;
        }
        toff_t SinkSize(thandle_t h) { return static_cast<Sink*>(h)->file->size(); }
        // The 0 says that mapping is not available, which leaves libtiff with SinkRead.
        int SinkMap(thandle_t, void**, toff_t*) { return 0; }
    }

    // Expects rows packed without padding, top row first. The TIFF is built in a local vector, and
    // `file` is replaced only on success, so a false return leaves it as it was.
    bool EncodeTiff(int width, int height, int format, const std::uint8_t* pixels, std::vector<std::uint8_t>& file)
    {
        // Samples, bits and sample format by pixel format; 8-bit colour is written as R, G, B(, A).
        int samples = 0, bits = 0, sampleformat = SAMPLEFORMAT_UINT;
        bool swap = false;
        // Other formats are turned away before anything is opened. `swap` marks the ones whose
        // pixels start with blue, as TIFF's RGB wants red first.
        switch (format)
        {
        case 23: samples = 3, bits = 8; break;
        case 30: samples = 3, bits = 8, swap = true; break;
        case 37: samples = 4, bits = 8; break;
        case 44: samples = 4, bits = 8, swap = true; break;
        case 70: case 74: samples = 1, bits = 16; break;
        case 98: samples = 1, bits = 32; break;
        case 100: samples = 1, bits = 32, sampleformat = SAMPLEFORMAT_IEEEFP; break;
        case 84: samples = 3, bits = 16; break;
        case 91: samples = 4, bits = 16; break;
        case 106: samples = 3, bits = 32, sampleformat = SAMPLEFORMAT_IEEEFP; break;
        case 109: samples = 4, bits = 32, sampleformat = SAMPLEFORMAT_IEEEFP; break;
        default: return false;
        }
        std::vector<std::uint8_t> out;
        Sink sink{&out};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return false;
        // Takes the error text so that it is not printed; the caller learns of a failure through
        // the bool alone. OnError writes to it until the handle is closed.
        std::string ignored;
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &ignored);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
        // "w" creates the file and "l" makes it little-endian whatever the machine.
        TIFF* tiff = TIFFClientOpenExt("tiff", "wl", &sink, SinkRead, SinkWrite, SinkSeek, CloseProc, SinkSize, SinkMap,
                                       UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (!tiff) return false;
        // Three samples of 16 bits make 6 bytes a pixel. The same figure is the step between rows
        // in `pixels`.
        const std::size_t rowbytes = std::size_t(width) * std::size_t(samples * bits / 8);
        // The tags that shape a row have to be set before the first scanline is written, and
        // before the default strip size is asked for, since libtiff works that out from the length
        // of a row.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(samples));
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, std::uint16_t(sampleformat));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, std::uint32_t(-1)));
        // Marks the fourth sample as plain alpha; DecodeSamples then reads it back without
        // dividing the colours by it.
        if (samples == 4)
        {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // The swap is done in this copy, as the caller's pixels are const.
        std::vector<std::uint8_t> row(rowbytes);
        bool ok = true;
        // Stops at the first row that fails; the handle is still closed below.
        for (int y = 0; y < height && ok; ++y)
        {
            std::memcpy(row.data(), pixels + std::size_t(y) * rowbytes, rowbytes);
            if (swap)
                for (std::size_t x = 0; x < std::size_t(width); ++x) std::swap(row[x * std::size_t(samples)], row[x * std::size_t(samples) + 2]);
            ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
        }
        // TIFFClose returns nothing, so the last writes are forced out here, where their failure
        // can still be seen.
        ok = ok && TIFFFlush(tiff) == 1; // the strips and the directory
        // Has to come before `out` is moved, as closing may still write through the sink. It is
        // also called after a failure, so that the handle is released either way.
        TIFFClose(tiff);
        if (!ok) return false;
        file = std::move(out);
        return true;
    }
}
