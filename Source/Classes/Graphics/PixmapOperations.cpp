// Whole-image operations, built on the pixel access of PixmapPixels.cpp. Blit (so Resize)
// and Downsample (so mip chains) of 8-bit RGBA images take direct buffer routes
// (PixelKernels.cpp) that give the same bytes as the pixel-by-pixel ones.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Graphics/PixelKernels.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapInternal.h"
#include "Math/MathFunctions.h"
#include "Math/RangeError.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    using namespace PixelGroups;

    namespace
    {
        int ClampInt(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

        // Compares addresses rather than Buffer objects, so two buffers over one memory count too.
        // The ranges are half open: bytes 0 to 15 and a neighbour starting at 16 do not overlap.
        // Both buffers must exist.
        bool Overlap(Buffer& a, Buffer& b)
        {
            const std::uint8_t *p = a.Data(), *q = b.Data();
            return p < q + b.GetSize() && q < p + a.GetSize();
        }

        // Has no test for length zero, so callers must rule it out. For finite heights
        // BuildNormalMap does: its differences have an x of 1 or a z of -1.
        Vec3 Normalised(const Vec3& v) { return v / v.Length(); }
    }

    // Puts the rows in reverse order into a new image: with a height of 4, row 0 lands in row 3.
    // Pixels travel as samples, which block formats do not offer, hence the null.
    std::shared_ptr<Pixmap> Pixmap::Flip()
    {
        if (blocksizevalue >= 2) return nullptr;
        auto flipped = CreatePixmap(sizevalue, formatvalue);
        if (!flipped) return nullptr;
        for (int y = 0; y < sizevalue.y; ++y)
            for (int x = 0; x < sizevalue.x; ++x)
                flipped->WritePixel(x, sizevalue.y - 1 - y, Sample(iVec2(x, y)));
        return flipped;
    }

    // CopyRect does the copying, but would clip a rect that sticks out; here it is refused, so the
    // new image has no unfilled border. In formats 143 to 146 CopyRect takes whole images alone,
    // so a smaller part gives null.
    std::shared_ptr<Pixmap> Pixmap::Extract(int x, int y, int width, int height)
    {
        if (x < 0 || y < 0 || width < 1 || height < 1) return nullptr;
        if (std::int64_t(x) + width > sizevalue.x || std::int64_t(y) + height > sizevalue.y) return nullptr;
        if (blocksizevalue > 1 &&
            (x % blocksizevalue != 0 || y % blocksizevalue != 0 || width % blocksizevalue != 0 || height % blocksizevalue != 0))
            return nullptr;
        auto part = CreatePixmap(width, height, formatvalue);
        if (!part || !CopyRect(x, y, width, height, part, 0, 0)) return nullptr;
        return part;
    }

    // Copies raw bytes between images of one format, so nothing is converted or rounded. A rect
    // that misses either image returns false. The destination's cache is cleared here because
    // buffer copies bypass WritePixel, which would do it.
    bool Pixmap::CopyRect(int x, int y, int width, int height, std::shared_ptr<Pixmap> destination, int dx, int dy)
    {
        if (!destination) return false;
        Pixmap& d = *destination;
        if (formatvalue >= 143 && formatvalue <= 146)
        {
            // Whole images only.
            if (d.formatvalue != formatvalue || d.sizevalue != sizevalue || x != 0 || y != 0 || dx != 0 || dy != 0 ||
                width != sizevalue.x || height != sizevalue.y || !pixelbuffer || !d.pixelbuffer)
                return false;
            pixelbuffer->CopyTo(0, d.pixelbuffer, 0, ImageBytes());
            d.ClearCache();
            return true;
        }
        if (d.formatvalue != formatvalue || !pixelbuffer || !d.pixelbuffer) return false;
        // 64-bit sums: offsets near the int limits cannot wrap.
        std::int64_t X = x, Y = y, W = width, H = height, DX = dx, DY = dy;
        std::int64_t sw = sizevalue.x, sh = sizevalue.y, dw = d.sizevalue.x, dh = d.sizevalue.y;
        // Tested before clipping, so the last blocks of a 6 wide image are reached with width 8,
        // while width 6 is refused.
        if (blocksizevalue > 1 && (X % 4 != 0 || Y % 4 != 0 || DX % 4 != 0 || DY % 4 != 0 || W % 4 != 0 || H % 4 != 0))
            return false;
        if (X >= sw || Y >= sh || X + W - 1 < 0 || Y + H - 1 < 0) return false;
        if (DX >= dw || DY >= dh || DX + W - 1 < 0 || DY + H - 1 < 0) return false;
        if (X == 0 && Y == 0 && DX == 0 && DY == 0 && sizevalue == d.sizevalue && W == sw && H == sh)
        {
            // The bytes of the image: a buffer shrunk since is an error, not a short copy.
            pixelbuffer->CopyTo(0, d.pixelbuffer, 0, ImageBytes());
            d.ClearCache();
            return true;
        }
        // What lies before column or row 0 of either image is dropped; the copy starts as much
        // later in the other one.
        if (X < 0) { DX -= X; W += X; X = 0; }
        if (Y < 0) { DY -= Y; H += Y; Y = 0; }
        if (DX < 0) { X -= DX; W += DX; DX = 0; }
        if (DY < 0) { Y -= DY; H += DY; DY = 0; }
        // This can be empty although both tests above passed: x = -3 with width 4 leaves one
        // column, and dx = dw - 1 moves it to dw + 2, outside the destination.
        std::int64_t cw = std::min({W, sw - X, dw - DX}), ch = std::min({H, sh - Y, dh - DY});
        if (cw < 1 || ch < 1) RuntimeError("Rect out of bounds (1)");
        if (X < 0 || Y < 0) RuntimeError("Error: Rect out of bounds. (3)");
        if (X + cw - 1 >= sw) RuntimeError("Error: Rect out of bounds. (4)");
        if (Y + ch - 1 >= sh) RuntimeError("Error: Rect out of bounds. (5)");
        if (DX + cw - 1 >= dw) RuntimeError("Error: Rect out of bounds. (6)");
        if (DY + ch - 1 >= dh) RuntimeError("Error: Rect out of bounds. (7)");
        if (blocksizevalue != d.blocksizevalue) RuntimeError("CopyRect requires identical block size.");
        if (formatvalue != d.formatvalue) RuntimeError("CopyRect requires identical format.");
        std::int64_t sourcerow = blockcount.x, destinationrow = d.blockcount.x;
        if (blocksizevalue > 1)
        {
            // Counted in blocks; a side below 4 is one block.
            X /= 4, Y /= 4, DX /= 4, DY /= 4;
            // Rounded up, as clipping can leave a partial block: width 8 on a 6 wide image becomes
            // 6, and (6 + 3) / 4 is 2 blocks.
            cw = (cw + 3) / 4, ch = (ch + 3) / 4;
        }
        std::uint64_t unit = std::uint64_t(bytesperblock), length = std::uint64_t(cw) * unit;
        auto sourceAt = [&](std::int64_t r) { return std::uint64_t(sourcerow * (Y + r) + X) * unit; };
        auto destinationAt = [&](std::int64_t r) { return std::uint64_t(destinationrow * (DY + r) + DX) * unit; };
        if (Overlap(*pixelbuffer, *d.pixelbuffer))
        {
            // One memory (a pixmap copied onto itself): the rows go through a copy first, so the
            // result is what memmove gives for any overlap.
            auto rows = CreateBuffer(length * std::uint64_t(ch));
            // All rows are gathered before the first is put back. Moving an image down by one row
            // directly would overwrite row 1 before it was read.
            for (std::int64_t r = 0; r < ch; ++r) pixelbuffer->CopyTo(sourceAt(r), rows, std::uint64_t(r) * length, length);
            for (std::int64_t r = 0; r < ch; ++r) rows->CopyTo(std::uint64_t(r) * length, d.pixelbuffer, destinationAt(r), length);
        }
        else
            for (std::int64_t r = 0; r < ch; ++r) pixelbuffer->CopyTo(sourceAt(r), d.pixelbuffer, destinationAt(r), length);
        d.ClearCache();
        return true;
    }

    // Channels 0 to 3 are x, y, z and w, so s = 0 with d = 3 puts red into alpha. The formats may
    // differ, as pixels go through Sample and WritePixel. Each pixel depends on no other, so an
    // image can be its own destination.
    bool Pixmap::CopyChannel(int s, std::shared_ptr<Pixmap> destination, int d)
    {
        if (!destination || destination->sizevalue != sizevalue) return false;
        if (s < 0 || s > 3 || d < 0 || d > 3) IndexOutOfRange();
        for (int y = 0; y < sizevalue.y; ++y)
            for (int x = 0; x < sizevalue.x; ++x)
            {
                Vec4 a = Sample(iVec2(x, y));
                Vec4 b = destination->Sample(iVec2(x, y));
                if (a[s] != b[d])
                {
                    b[d] = a[s];
                    destination->WritePixel(x, y, b);
                }
            }
        return true;
    }

    // Draws a source rect into a destination rect and scales where the sizes differ. There is no
    // result to test: a block format here or a rect that misses its image changes nothing.
    // Destination pixels whose source lies before row or column 0 keep their old value.
    void Pixmap::Blit(int x, int y, int width, int height, std::shared_ptr<Pixmap> destination, int dx, int dy,
                      int dwidth, int dheight, int filter)
    {
        if (blocksizevalue >= 2 || !destination) return;
        Pixmap& d = *destination;
        if (pixelbuffer && d.pixelbuffer && Overlap(*pixelbuffer, *d.pixelbuffer))
        {
            // Onto itself: read from a copy, so no pixel is read after it was written.
            auto copy = CreatePixmap(sizevalue, formatvalue);
            if (!copy) return;
            // The image's bytes: a buffer shrunk since is an error.
            pixelbuffer->CopyTo(0, copy->pixelbuffer, 0, ImageBytes());
            copy->Blit(x, y, width, height, destination, dx, dy, dwidth, dheight, filter);
            return;
        }
        std::int64_t X = x, Y = y, W = width, H = height, DX = dx, DY = dy, DW = dwidth, DH = dheight;
        std::int64_t sw = sizevalue.x, sh = sizevalue.y, tw = d.sizevalue.x, th = d.sizevalue.y;
        if (X >= sw || Y >= sh || X + W - 1 < 0 || Y + H - 1 < 0) return;
        if (DX >= tw || DY >= th || DX + DW - 1 < 0 || DY + DH - 1 < 0) return;
        BlitRect r;
        r.x = X, r.y = Y, r.dx = DX, r.dy = DY;
        // Sizes still count from DX, even a negative one. With DX = -2, DW = 10 and a target 6
        // wide, dw is min(10, 8) = 8 and i0 is 2, so i runs from 2 to 7 and fills columns 0 to 5.
        r.dw = std::min(DW, tw - DX), r.dh = std::min(DH, th - DY);
        r.w = std::min(W, sw - X), r.h = std::min(H, sh - Y);
        r.filter = filter;
        // Columns and rows before 0 of the destination are dropped.
        r.i0 = DX < 0 ? -DX : 0;
        r.j0 = DY < 0 ? -DY : 0;
        bool unscaled = r.w == r.dw && r.h == r.dh;
        // The kernel works on raw bytes, so both images need direct access and the same plain
        // 8-bit format. It bypasses WritePixel, hence the ClearCache before it.
        if (DirectAccess() && d.DirectAccess() && d.formatvalue == formatvalue && PlainRgba8(formatvalue) &&
            !Overlap(*pixelbuffer, *d.pixelbuffer))
        {
            d.ClearCache();
            BlitRgba8(pixelbuffer->Data(), sizevalue, d.pixelbuffer->Data(), d.sizevalue, r);
            return;
        }
        // Row by row, the buffers' order: every destination pixel is read from the source alone.
        for (std::int64_t j = r.j0; j < r.dh; ++j)
        {
            float py = unscaled ? float(Y + j) : BlitSourceY(r, j);
            if (py < 0.0f) continue; // before row 0 of the source
            for (std::int64_t i = r.i0; i < r.dw; ++i)
            {
                float px = unscaled ? float(X + i) : BlitSourceX(r, i);
                if (px < 0.0f) continue;
                // Equal sizes are read at integer positions, without the filter. Otherwise px is
                // in source pixels and Sample takes fractions of the image: 3 in a source 12 wide
                // becomes 0.25.
                Vec4 colour = unscaled ? Sample(iVec2(int(X + i), int(Y + j)))
                                       : Sample(Vec2(px / float(sw), py / float(sh)), filter);
                d.WritePixel(int(DX + i), int(DY + j), colour);
            }
        }
    }

    // Picks a route by size and format: block formats are unpacked first, an equal size is a plain
    // copy, an exact half goes to Downsample, and what neither those nor the kernel takes goes to
    // Blit. Null means a failed step or a side below 1.
    std::shared_ptr<Pixmap> Pixmap::Resize(int width, int height, int filter)
    {
        if (blocksizevalue > 1)
        {
            // Blocks cannot be sampled pixel by pixel, so the work is done in an open format and
            // converted back: 97 for formats 143 and 144, 37 for the others.
            auto open = Convert(formatvalue == 143 || formatvalue == 144 ? 97 : 37);
            if (!open) return nullptr;
            auto resized = open->Resize(width, height, filter);
            if (!resized) return nullptr;
            return resized->Convert(formatvalue);
        }
        if (!pixelbuffer || width < 1 || height < 1) return nullptr;
        if (width == sizevalue.x && height == sizevalue.y) return CopyPixmap();
        auto resized = CreatePixmap(width, height, formatvalue);
        if (!resized) return nullptr;
        // Both sides must halve, and the filter is ignored: 8 x 6 to 4 x 3 is averaged here, 8 x 6
        // to 4 x 6 goes on below.
        if (width * 2 == sizevalue.x && height * 2 == sizevalue.y) return Downsample(resized) ? resized : nullptr;
        if (filter == 1 && DirectAccess() && resized->DirectAccess() && PlainRgba8(formatvalue))
        {
            // The bytes the bilinear Blit below gives, from the resize kernel.
            ResizeRgba8(pixelbuffer->Data(), sizevalue, resized->pixelbuffer->Data(), resized->sizevalue);
            return resized;
        }
        Blit(0, 0, sizevalue.x, sizevalue.y, resized, 0, 0, width, height, filter);
        return resized;
    }

    // Makes one pixel from four. The caller provides a destination with halved sides, where a side
    // of 1 stays 1; the pixel loop runs over the destination's size, and one too large can make
    // ReadPixel report a position out of bounds.
    bool Pixmap::Downsample(std::shared_ptr<Pixmap> destination)
    {
        if (blocksizevalue != 1) return false;
        if (!destination) PIXMAP_CHECK_FAILED("the destination pixmap is missing");
        int w = sizevalue.x, h = sizevalue.y;
        // A side must be even or 1 so that pixels pair up: 6 x 1 passes, 5 x 4 does not, and 1 x 1
        // cannot be halved.
        if ((w % 2 != 0 && w > 1) || (h % 2 != 0 && h > 1) || (w == 1 && h == 1)) return false;
        Pixmap& d = *destination;
        if (pixelbuffer && d.pixelbuffer && Overlap(*pixelbuffer, *d.pixelbuffer))
        {
            // Onto its own pixels: read from a copy, so no pixel is read after it was written.
            auto copy = CreatePixmap(sizevalue, formatvalue);
            if (!copy) return false;
            pixelbuffer->CopyTo(0, copy->pixelbuffer, 0, ImageBytes());
            return copy->Downsample(destination);
        }
        if (DirectAccess() && d.DirectAccess() && d.formatvalue == formatvalue && bytesperblock == 4 &&
            DownsampledAsColour(formatvalue) && d.sizevalue == iVec2(std::max(w / 2, 1), std::max(h / 2, 1)) &&
            !Overlap(*pixelbuffer, *d.pixelbuffer))
        {
            d.ClearCache();
            DownsampleRgba8(pixelbuffer->Data(), sizevalue, d.pixelbuffer->Data());
            return true;
        }
        bool colours = DownsampledAsColour(formatvalue);
        for (int j = 0; j < d.sizevalue.y; ++j)
            for (int i = 0; i < d.sizevalue.x; ++i)
            {
                // A side of 1 has no second column or row, so both taps fall on 0 and that pixel
                // counts twice.
                int x0 = w == 1 ? 0 : 2 * i, x1 = w == 1 ? 0 : 2 * i + 1;
                int y0 = h == 1 ? 0 : 2 * j, y1 = h == 1 ? 0 : 2 * j + 1;
                const int xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
                if (colours)
                {
                    // The plain sums serve alpha and the fallback for colour, the weighted ones
                    // colour. These reach at most 4 * 255 * 255 = 260100, well within an int.
                    int sum[4] = {}, weighted[3] = {};
                    for (int k = 0; k < 4; ++k)
                    {
                        std::uint32_t c = ReadPixel(xs[k], ys[k]);
                        int alpha = int(c >> 24);
                        for (int n = 0; n < 4; ++n) sum[n] += int((c >> (8 * n)) & 255u);
                        for (int n = 0; n < 3; ++n) weighted[n] += int((c >> (8 * n)) & 255u) * alpha;
                    }
                    int A = sum[3];
                    std::uint8_t out[4];
                    for (int n = 0; n < 4; ++n) out[n] = std::uint8_t(Round(float(sum[n]) * 0.25f));
                    // Weighting keeps invisible pixels from tinting the result. One pixel of red
                    // 200 and alpha 255 among three clear black ones gives 51000 / 255 = 200,
                    // where the plain mean is 50; alpha becomes 64. A = 0 would divide by zero,
                    // and at 1020 all four are opaque, so both means agree.
                    if (A >= 1 && A <= 1019)
                        for (int n = 0; n < 3; ++n) out[n] = std::uint8_t(Round(float(weighted[n]) / float(A)));
                    d.WritePixel(i, j, Rgba(out[0], out[1], out[2], out[3]));
                }
                else
                {
                    Vec4 total = Sample(iVec2(xs[0], ys[0])) + Sample(iVec2(xs[1], ys[1])) +
                                 Sample(iVec2(xs[2], ys[2])) + Sample(iVec2(xs[3], ys[3]));
                    d.WritePixel(i, j, total * 0.25f);
                }
            }
        return true;
    }

    // Makes each level from the one before: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1. Block formats get
    // an empty chain, and sides that are no powers of two just the first level. A level that fails
    // ends the chain, with those made so far returned.
    std::vector<std::shared_ptr<Pixmap>> Pixmap::BuildMipchain()
    {
        std::vector<std::shared_ptr<Pixmap>> chain;
        if (blocksizevalue != 1) return chain;
        // The first level is this pixmap itself, not a copy, so a later change to it shows in the
        // chain.
        chain.push_back(As<Pixmap>());
        int w = sizevalue.x, h = sizevalue.y;
        if (w != Pow2(w) || h != Pow2(h)) return chain;
        while (w > 1 || h > 1)
        {
            w = std::max(w / 2, 1), h = std::max(h / 2, 1);
            auto level = CreatePixmap(w, h, formatvalue);
            if (!level || !chain.back()->Downsample(level)) break;
            chain.push_back(level);
        }
        return chain;
    }

    namespace
    {
        // A new pixmap of every sample passed through the curve, which maps each channel alone.
        std::shared_ptr<Pixmap> MapSamples(Pixmap& source, Vec4 (*curve)(const Vec4&))
        {
            if (source.blocksize >= 2) return nullptr;
            auto result = CreatePixmap(source.size, source.format);
            if (!result) return nullptr;
            int w = source.size.x, h = source.size.y;
            if (EightBit(source.format))
            {
                // 256 levels a channel: each level's answer once, as the pixel path rounds it.
                std::uint8_t levels[4][256];
                // A grey input with all channels at v yields the answers of all four in one call,
                // as the curve does not mix them. The tables stay separate because the curve may
                // treat alpha differently from the colours.
                for (int v = 0; v < 256; ++v)
                {
                    Vec4 mapped = curve(Vec4(float(v) * (1.0f / 255.0f)));
                    for (int k = 0; k < 4; ++k) levels[k][v] = std::uint8_t(ClampInt(Round(mapped[k] * 255.0f), 0, 255));
                }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        std::uint32_t c = source.ReadPixel(x, y);
                        result->WritePixel(x, y, Rgba(levels[0][c & 255u], levels[1][(c >> 8) & 255u],
                                                      levels[2][(c >> 16) & 255u], levels[3][c >> 24]));
                    }
                return result;
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) result->WritePixel(x, y, curve(source.Sample(iVec2(x, y))));
            return result;
        }
    }

    // The qualified name is needed: inside the class, LinearTosRgb alone finds this member and not
    // the free function.
    std::shared_ptr<Pixmap> Pixmap::LinearTosRgb() { return MapSamples(*this, &Korvelund::LinearTosRgb); }

    std::shared_ptr<Pixmap> Pixmap::sRgbToLinear() { return MapSamples(*this, &Korvelund::sRgbToLinear); }

    // Works in place: takes x and y of a unit normal from red and green and derives z. The old
    // blue and alpha are lost.
    bool Pixmap::ReconstructNormalZ()
    {
        if (blocksizevalue != 1) return false;
        for (int y = 0; y < sizevalue.y; ++y)
            for (int x = 0; x < sizevalue.x; ++x)
            {
                std::uint32_t c = ReadPixel(x, y);
                int r = Red(c), g = Green(c);
                // The factor is 2 / 255, so bytes 0 to 255 become -1 to 1.
                float nx = float(r) * 0.007843138f - 1.0f, ny = float(g) * 0.007843138f - 1.0f;
                // Red and green of 255 give about 1 - 1 - 1 = -1; the max makes that 0, as the
                // root of a negative number is NaN. Red and green of 128 give a z of 0.99998 and
                // so blue 255.
                float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
                int blue = ClampInt(Round((nz + 1.0f) * 0.5f * 255.0f), 0, 255);
                WritePixel(x, y, Rgba(std::uint8_t(r), std::uint8_t(g), std::uint8_t(blue), 255));
            }
        return true;
    }

    // Turns heights of format 9 or 76 into normals of format 16, 23 or 37, written to the caller's
    // destination or, without one, to a new pixmap. A larger strength makes the slopes steeper,
    // and 0 makes the map flat.
    std::shared_ptr<Pixmap> Pixmap::BuildNormalMap(float strength, int target, std::shared_ptr<Pixmap> destination,
                                                   std::shared_ptr<Object>, std::shared_ptr<Object>)
    {
        if ((formatvalue != 9 && formatvalue != 76) || (target != 16 && target != 23 && target != 37)) return nullptr;
        if (!pixelbuffer) return nullptr;
        if (!destination) destination = CreatePixmap(sizevalue, target);
        // A destination of another size or format would be written in part or in the wrong layout.
        if (!destination || destination->sizevalue != sizevalue || destination->formatvalue != target) return nullptr;
        int w = sizevalue.x, h = sizevalue.y;
        // The heights: grey levels, or the values of the half floats.
        std::vector<float> heights(std::size_t(w) * std::size_t(h));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
            {
                // ReadPixel returns format 76 as the bits of a float, whose low byte is no height,
                // so Sample fetches the value.
                float v = formatvalue == 9 ? float(Red(ReadPixel(i, j))) / 255.0f : Sample(iVec2(i, j)).x;
                heights[std::size_t(j) * std::size_t(w) + std::size_t(i)] = v * strength;
            }
        auto height = [&](int i, int j) {
            // Neighbours beyond the border take the edge height, so the slope towards the outside
            // is 0.
            i = ClampInt(i, 0, w - 1), j = ClampInt(j, 0, h - 1);
            return heights[std::size_t(j) * std::size_t(w) + std::size_t(i)];
        };
        // Both turn -1 to 1 into a byte. For -1, 0 and 1, e gives 0, 127 and 254 by an offset,
        // while s gives 129, 0 and 127 in two's complement.
        auto e = [](float v) { return std::uint8_t(ClampInt(Round(v * 127.0f), -127, 127) + 127); };
        auto s = [](float v) { return std::uint8_t(std::int8_t(ClampInt(Round(v * 127.0f), -127, 127))); };
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
            {
                Vec3 C(0.0f, height(i, j), 0.0f), L(-1.0f, height(i - 1, j), 0.0f), R(1.0f, height(i + 1, j), 0.0f);
                Vec3 U(0.0f, height(i, j - 1), -1.0f), D(0.0f, height(i, j + 1), 1.0f);
                Vec3 A = C - L, B = R - C, P = U - C, Q = C - D;
                // Averages the normals of the four faces around the pixel. With A.x = 1 and P.z =
                // -1 a cross product is (-A.y, 1, P.y), so y is positive in all four and the sum
                // cannot cancel out.
                Vec3 n = Normalised(Normalised(A.Cross(P)) + Normalised(B.Cross(P)) + Normalised(A.Cross(Q)) +
                                    Normalised(B.Cross(Q)));
                Vec3 t = Normalised(Normalised(A) + Normalised(B));
                std::uint32_t colour = 0;
                // Flat ground gives the bytes 127, 254, 0, 255 for target 16 and 127, 254, 127,
                // 255 for 23. Target 37 also holds the tangent t and spreads n.y over 0 to 255, as
                // it is not negative: 127, 255, 127, 0.
                if (target == 16)
                    colour = Rgba(e(n.x), e(n.y), 0, 255);
                else if (target == 23)
                    colour = Rgba(e(n.x), e(n.y), e(n.z), 255);
                else
                    colour = Rgba(e(n.x), std::uint8_t(ClampInt(Round(n.y * 255.0f), 0, 255)), s(t.x), s(t.z));
                destination->WritePixel(i, j, colour);
            }
        return destination;
    }

    // Multiplies the channels by four factors, in place. Name, parameters and format are tested
    // before the first write, so a refusal leaves the image unchanged. An image without pixels
    // gives false too.
    bool Pixmap::ApplyFilter(const std::string& name, const nlohmann::json& parameters)
    {
        if (name != "Colorize") return false;
        if (!parameters.is_object()) return false;
        auto it = parameters.find("color");
        if (it == parameters.end() || !it->is_array() || it->size() != 4) return false;
        float factors[4];
        for (int k = 0; k < 4; ++k)
        {
            if (!(*it)[k].is_number()) return false;
            factors[k] = (*it)[k].get<float>();
        }
        if (formatvalue != 23 && formatvalue != 30 && formatvalue != 37 && formatvalue != 44) return false;
        bool written = false;
        for (int y = 0; y < sizevalue.y; ++y)
            for (int x = 0; x < sizevalue.x; ++x)
            {
                // Byte k meets factor k, so the array runs red, green, blue, alpha. A byte of 200
                // becomes 100 at factor 0.5, and at 2 its 400 is held at 255.
                std::uint32_t c = ReadPixel(x, y);
                std::uint8_t v[4];
                for (int k = 0; k < 4; ++k)
                    v[k] = std::uint8_t(ClampInt(Round(float((c >> (8 * k)) & 255u) * factors[k]), 0, 255));
                WritePixel(x, y, Rgba(v[0], v[1], v[2], v[3]));
                written = true;
            }
        return written;
    }
}
