#include "Graphics/PixelKernels.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "Graphics/PixmapInternal.h"

namespace Korvelund
{
    namespace
    {
        // Round(v) clamped to 0..255 for a finite v, as WritePixel stores a channel of v / 255.
        inline std::uint8_t StoreChannel(float v)
        {
            if (!(v > 0.0f)) return 0;
            if (v >= 255.0f) return 255;
            int r = int(v);
            if (v - float(r) >= 0.5f) ++r;
            return std::uint8_t(r);
        }

        struct ByteTables
        {
            float value[256];   // what Sample gives for a byte
            std::uint8_t copy[256]; // what WritePixel stores for that value
            ByteTables()
            {
                for (int b = 0; b < 256; ++b)
                {
                    value[b] = float(b) * (1.0f / 255.0f);
                    copy[b] = StoreChannel(value[b] * 255.0f);
                }
            }
        };
        const ByteTables& Tables()
        {
            static const ByteTables tables;
            return tables;
        }

        struct Tap
        {
            int i0, i1;
            float f;
        };
    }

    void SwapRedBlue8(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels)
    {
        std::size_t i = 0;
        const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
        for (; i + 4 <= pixels; i += 4)
        {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
            __m128i r = _mm_or_si128(_mm_and_si128(v, keep),
                                     _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16),
                                                  _mm_and_si128(_mm_srli_epi32(v, 16), low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), r);
        }
        for (; i < pixels; ++i)
        {
            std::uint8_t p[4];
            std::memcpy(p, source + 4 * i, 4);
            std::swap(p[0], p[2]);
            std::memcpy(destination + 4 * i, p, 4);
        }
    }

    void BlitRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination, iVec2 destinationsize,
                   const BlitRect& r)
    {
        const auto& t = Tables();
        const std::int64_t sw = sourcesize.x, sh = sourcesize.y, tw = destinationsize.x;
        auto sourcePixel = [&](std::int64_t x, std::int64_t y) { return source + 4 * (y * sw + x); };
        auto destinationPixel = [&](std::int64_t i, std::int64_t j) { return destination + 4 * ((r.dy + j) * tw + r.dx + i); };
        if (r.w == r.dw && r.h == r.dh)
        {
            std::int64_t i0 = std::max(r.i0, -r.x), j0 = std::max(r.j0, -r.y);
            for (std::int64_t j = j0; j < r.dh; ++j)
            {
                const std::uint8_t* from = sourcePixel(r.x + i0, r.y + j);
                std::uint8_t* to = destinationPixel(i0, j);
                for (std::int64_t k = 0; k < 4 * (r.dw - i0); ++k) to[k] = t.copy[from[k]];
            }
            return;
        }
        // Per column and per row: whether it is written, and its taps in the source.
        auto taps = [&](bool columns) {
            std::int64_t n = columns ? r.dw : r.dh, first = columns ? r.i0 : r.j0, side = columns ? sw : sh;
            std::vector<Tap> list(std::size_t(std::max<std::int64_t>(n - first, 0)));
            std::vector<char> valid(list.size());
            for (std::int64_t k = first; k < n; ++k)
            {
                float p = columns ? BlitSourceX(r, k) : BlitSourceY(r, k);
                auto& tap = list[std::size_t(k - first)];
                valid[std::size_t(k - first)] = p >= 0.0f;
                float c = p / float(side);
                if (r.filter == 0)
                {
                    int n0 = Round(float(side) * c);
                    n0 = n0 < 0 ? 0 : (n0 > side - 1 ? int(side - 1) : n0);
                    tap = {n0, n0, 0.0f};
                }
                else
                {
                    BilinearTap b = BilinearTapAt(c, int(side));
                    tap = {b.i0, b.i1, b.f};
                }
            }
            return std::pair(std::move(list), std::move(valid));
        };
        auto [columns, columnvalid] = taps(true);
        auto [rows, rowvalid] = taps(false);
        for (std::size_t jj = 0; jj < rows.size(); ++jj)
        {
            if (!rowvalid[jj]) continue;
            const Tap& ty = rows[jj];
            std::int64_t j = r.j0 + std::int64_t(jj);
            const std::uint8_t* row0 = sourcePixel(0, ty.i0);
            const std::uint8_t* row1 = sourcePixel(0, ty.i1);
            std::uint8_t* to = destinationPixel(r.i0, j);
            for (std::size_t ii = 0; ii < columns.size(); ++ii, to += 4)
            {
                if (!columnvalid[ii]) continue;
                const Tap& tx = columns[ii];
                const std::uint8_t* c00 = row0 + 4 * tx.i0;
                if (r.filter == 0)
                {
                    for (int k = 0; k < 4; ++k) to[k] = t.copy[c00[k]];
                    continue;
                }
                const std::uint8_t *c10 = row0 + 4 * tx.i1, *c01 = row1 + 4 * tx.i0, *c11 = row1 + 4 * tx.i1;
                for (int k = 0; k < 4; ++k)
                {
                    float v = BilinearMix(t.value[c00[k]], t.value[c10[k]], t.value[c01[k]], t.value[c11[k]], tx.f, ty.f);
                    to[k] = StoreChannel(v * 255.0f);
                }
            }
        }
    }

    void DownsampleRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination)
    {
        const std::int64_t w = sourcesize.x, h = sourcesize.y;
        const std::int64_t dw = std::max<std::int64_t>(w / 2, 1), dh = std::max<std::int64_t>(h / 2, 1);
        for (std::int64_t j = 0; j < dh; ++j)
        {
            const std::uint8_t* top = source + 4 * (h == 1 ? 0 : 2 * j) * w;
            const std::uint8_t* bottom = source + 4 * (h == 1 ? 0 : 2 * j + 1) * w;
            std::uint8_t* to = destination + 4 * j * dw;
            for (std::int64_t i = 0; i < dw; ++i, to += 4)
            {
                std::int64_t x0 = w == 1 ? 0 : 2 * i, x1 = w == 1 ? 0 : 2 * i + 1;
                const std::uint8_t* p[4] = {top + 4 * x0, top + 4 * x1, bottom + 4 * x1, bottom + 4 * x0};
                int A = p[0][3] + p[1][3] + p[2][3] + p[3][3];
                to[3] = std::uint8_t((A + 2) >> 2);
                if (A >= 1 && A <= 1019)
                {
                    float a = float(A);
                    for (int k = 0; k < 3; ++k)
                    {
                        int s = p[0][k] * p[0][3] + p[1][k] * p[1][3] + p[2][k] * p[2][3] + p[3][k] * p[3][3];
                        to[k] = StoreChannel(float(s) / a);
                    }
                }
                else
                    for (int k = 0; k < 3; ++k) to[k] = std::uint8_t((p[0][k] + p[1][k] + p[2][k] + p[3][k] + 2) >> 2);
            }
        }
    }
}
