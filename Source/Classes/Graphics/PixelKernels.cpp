#include "Graphics/PixelKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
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

        inline int LoadPixel(const std::uint8_t* p)
        {
            int v;
            std::memcpy(&v, p, 4);
            return v;
        }
        inline void StorePixel(std::uint8_t* p, int v) { std::memcpy(p, &v, 4); }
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

    namespace
    {
        // StoreChannel of four floats at once (each finite, 0 to 255): the truncation, plus one
        // where the rest is a half or more.
        inline __m128i StoreChannels(__m128 v)
        {
            __m128i r = _mm_cvttps_epi32(v);
            __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(r));
            return _mm_sub_epi32(r, _mm_castps_si128(_mm_cmpge_ps(rest, _mm_set1_ps(0.5f))));
        }

        // One destination pixel of the downsample from its two source columns, each as eight
        // 16-bit words: (top, bottom) of red, green, blue and alpha. The same results as the
        // scalar rule: alpha (A + 2) >> 2 of the alpha sum A; colours, when 1 <= A <= 1019, the
        // alpha-weighted sum over A (a float division, rounded as StoreChannel rounds), else
        // their plain average (sum + 2) >> 2.
        inline __m128i Average2x2(__m128i left, __m128i right)
        {
            const __m128i ones = _mm_set1_epi16(1);
            __m128i weighted = _mm_add_epi32(_mm_madd_epi16(left, _mm_shuffle_epi32(left, 0xFF)),
                                             _mm_madd_epi16(right, _mm_shuffle_epi32(right, 0xFF)));
            __m128i sums = _mm_add_epi32(_mm_madd_epi16(left, ones), _mm_madd_epi16(right, ones));
            __m128i alpha = _mm_shuffle_epi32(sums, 0xFF);
            __m128i byweight = StoreChannels(_mm_div_ps(_mm_cvtepi32_ps(weighted), _mm_cvtepi32_ps(alpha)));
            __m128i plain = _mm_srli_epi32(_mm_add_epi32(sums, _mm_set1_epi32(2)), 2);
            // Weighted colour lanes where A >= 1 (a 0/0 in the others is not used). A = 1020 needs
            // no case of its own: every alpha is 255, and the weighted sum over A is exactly the
            // plain sum over 4, which rounds as (sum + 2) >> 2 does.
            __m128i use = _mm_cmpgt_epi32(_mm_and_si128(alpha, _mm_set_epi32(0, -1, -1, -1)), _mm_setzero_si128());
            return _mm_or_si128(_mm_and_si128(use, byweight), _mm_andnot_si128(use, plain));
        }
    }

    namespace
    {
        // Average2x2 and StoreChannels on two destination pixels at once, one per 128-bit half
        // (the same operations, for processors with AVX2).
        [[gnu::target("avx2")]] inline __m256i StoreChannels256(__m256 v)
        {
            __m256i r = _mm256_cvttps_epi32(v);
            __m256 rest = _mm256_sub_ps(v, _mm256_cvtepi32_ps(r));
            return _mm256_sub_epi32(r, _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
        }
        // The weighted colour is the alpha-weighted sum W over A, rounded half up: without a
        // division, W times 1 / A (the reciprocal estimate and one Newton step, within 2^-22 of
        // 1 / A), plus a half and 2^-12, truncated. W / A + 1/2 lies a multiple of 1 / 2A away
        // from every integer it is not, at least 1 / 2038 for A <= 1019, and the error of the
        // product stays under 10^-4: the truncation gives the integer the division rounds to
        // (the tests check every rounding boundary of every A).
        [[gnu::target("avx2,fma")]] inline __m256 Reciprocal(__m256 a)
        {
            const __m256 r = _mm256_rcp_ps(a);
            return _mm256_mul_ps(r, _mm256_fnmadd_ps(a, r, _mm256_set1_ps(2.0f)));
        }
        [[gnu::target("avx2,fma")]] inline __m256i RoundedQuotient(__m256i weighted, __m256 reciprocal)
        {
            return _mm256_cvttps_epi32(
                _mm256_fmadd_ps(_mm256_cvtepi32_ps(weighted), reciprocal, _mm256_set1_ps(0.5f + 1.0f / 4096.0f)));
        }

        [[gnu::target("avx2,fma")]] inline __m256i Average2x2(__m256i left, __m256i right)
        {
            const __m256i ones = _mm256_set1_epi16(1);
            __m256i weighted = _mm256_add_epi32(_mm256_madd_epi16(left, _mm256_shuffle_epi32(left, 0xFF)),
                                                _mm256_madd_epi16(right, _mm256_shuffle_epi32(right, 0xFF)));
            __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(left, ones), _mm256_madd_epi16(right, ones));
            __m256i alpha = _mm256_shuffle_epi32(sums, 0xFF);
            __m256i byweight = RoundedQuotient(weighted, Reciprocal(_mm256_cvtepi32_ps(alpha)));
            __m256i plain = _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(2)), 2);
            __m256i use = _mm256_cmpgt_epi32(_mm256_and_si256(alpha, _mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1)),
                                             _mm256_setzero_si256());
            return _mm256_blendv_epi8(plain, byweight, use);
        }

        // Four destination pixels from the 8 source pixels of each row at top and bottom.
        [[gnu::target("avx2,fma")]] inline void Downsample4(const std::uint8_t* top, const std::uint8_t* bottom,
                                                            std::uint8_t* to)
        {
            const __m256i zero = _mm256_setzero_si256();
            __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
            // Per half: pixels 0, 1 (2, 3) interleaved top and bottom, then 4, 5 (6, 7).
            __m256i first = _mm256_unpacklo_epi8(t, b), second = _mm256_unpackhi_epi8(t, b);
            __m256i p02 = Average2x2(_mm256_unpacklo_epi8(first, zero), _mm256_unpackhi_epi8(first, zero));
            __m256i p13 = Average2x2(_mm256_unpacklo_epi8(second, zero), _mm256_unpackhi_epi8(second, zero));
            __m256i packed = _mm256_packs_epi32(p02, p13);
            packed = _mm256_packus_epi16(packed, packed);
            packed = _mm256_permute4x64_epi64(packed, 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
        }

        // One row's 16 source pixels as the pairs of 8 destination pixels, a channel a register
        // of 16-bit words: each destination pixel's even and odd source pixel side by side, the
        // pixels in the order 0, 1, 4, 5, 2, 3, 6, 7 (the same for every channel).
        struct RowPlanes
        {
            __m256i r, g, b, a;
        };
        [[gnu::target("avx2")]] inline RowPlanes Planes(const std::uint8_t* row)
        {
            // Within each half: the four pixels' reds, then greens, blues and alphas.
            const __m256i group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                                   5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
            const __m256i zero = _mm256_setzero_si256();
            __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), group);
            __m256i y = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32)), group);
            __m256i rg = _mm256_unpacklo_epi32(x, y), ba = _mm256_unpackhi_epi32(x, y);
            return {_mm256_unpacklo_epi8(rg, zero), _mm256_unpackhi_epi8(rg, zero), _mm256_unpacklo_epi8(ba, zero),
                    _mm256_unpackhi_epi8(ba, zero)};
        }

        // The weighted colour of a channel of eight destination pixels.
        [[gnu::target("avx2,fma")]] inline __m256i WeightedChannel(__m256i top, __m256i bottom, const RowPlanes& t,
                                                                   const RowPlanes& b, __m256 reciprocal)
        {
            const __m256i weighted = _mm256_add_epi32(_mm256_madd_epi16(top, t.a), _mm256_madd_epi16(bottom, b.a));
            return RoundedQuotient(weighted, reciprocal);
        }

        // Destination pixels i .. of one row pair, eight at a time channel by channel (and
        // four at a time through Downsample4 where some pixel's alphas are all 0, whose colours
        // are the plain average); gives where it stopped.
        [[gnu::target("avx2,fma")]] std::int64_t DownsampleRowWide(const std::uint8_t* top, const std::uint8_t* bottom,
                                                                   std::uint8_t* to, std::int64_t dw)
        {
            const __m256i zero = _mm256_setzero_si256();
            const __m256i ones = _mm256_set1_epi16(1);
            // Bytes of the packed channels back to pixels: within each half, pixel k's red,
            // green, blue and alpha from bytes k, 4 + k, 8 + k and 12 + k.
            const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                                        12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
            std::int64_t i = 0;
            for (; i + 8 <= dw; i += 8)
            {
                const RowPlanes t = Planes(top + 8 * i), b = Planes(bottom + 8 * i);
                const __m256i alpha = _mm256_madd_epi16(_mm256_add_epi16(t.a, b.a), ones);
                if (!_mm256_testz_si256(_mm256_cmpeq_epi32(alpha, zero), _mm256_cmpeq_epi32(alpha, alpha)))
                {
                    Downsample4(top + 8 * i, bottom + 8 * i, to + 4 * i);
                    Downsample4(top + 8 * i + 32, bottom + 8 * i + 32, to + 4 * i + 16);
                    continue;
                }
                const __m256 reciprocal = Reciprocal(_mm256_cvtepi32_ps(alpha));
                const __m256i red = WeightedChannel(t.r, b.r, t, b, reciprocal);
                const __m256i green = WeightedChannel(t.g, b.g, t, b, reciprocal);
                const __m256i blue = WeightedChannel(t.b, b.b, t, b, reciprocal);
                const __m256i outalpha = _mm256_srli_epi32(_mm256_add_epi32(alpha, _mm256_set1_epi32(2)), 2);
                // Words: reds, greens (blues, alphas) of pixels 0, 1, 4, 5 | 2, 3, 6, 7; bytes then
                // pixels 0, 1, 4, 5 | 2, 3, 6, 7, put in order by their 8-byte quarters.
                __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(red, green), _mm256_packs_epi32(blue, outalpha));
                bytes = _mm256_shuffle_epi8(bytes, interleave);
                bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * i), bytes);
            }
            for (; i + 4 <= dw; i += 4) Downsample4(top + 8 * i, bottom + 8 * i, to + 4 * i);
            return i;
        }

        // The wide kernels take AVX2 and FMA (processors with AVX2 have FMA as well).
        bool HaveAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
        std::atomic<bool> avx2{HaveAvx2()};
    }

    void AllowAvx2Kernels(bool allow) { avx2.store(allow && HaveAvx2(), std::memory_order_relaxed); }

    void DownsampleRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination)
    {
        const std::int64_t w = sourcesize.x, h = sourcesize.y;
        const std::int64_t dw = std::max<std::int64_t>(w / 2, 1), dh = std::max<std::int64_t>(h / 2, 1);
        const __m128i zero = _mm_setzero_si128();
        for (std::int64_t j = 0; j < dh; ++j)
        {
            const std::uint8_t* top = source + 4 * (h == 1 ? 0 : 2 * j) * w;
            const std::uint8_t* bottom = source + 4 * (h == 1 ? 0 : 2 * j + 1) * w;
            std::uint8_t* to = destination + 4 * j * dw;
            std::int64_t i = 0;
            if (w > 1 && avx2.load(std::memory_order_relaxed))
            {
                i = DownsampleRowWide(top, bottom, to, dw);
                to += 4 * i;
            }
            // Two destination pixels from four source pixels of each row.
            for (; w > 1 && i + 2 <= dw; i += 2, to += 8)
            {
                __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * i));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * i));
                __m128i first = _mm_unpacklo_epi8(t, b), second = _mm_unpackhi_epi8(t, b);
                __m128i p0 = Average2x2(_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero));
                __m128i p1 = Average2x2(_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero));
                __m128i packed = _mm_packs_epi32(p0, p1);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(packed, packed));
            }
            for (; i < dw; ++i, to += 4)
            {
                std::int64_t x0 = w == 1 ? 0 : 2 * i, x1 = w == 1 ? 0 : 2 * i + 1;
                __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(LoadPixel(top + 4 * x0)), _mm_cvtsi32_si128(LoadPixel(bottom + 4 * x0)));
                __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(LoadPixel(top + 4 * x1)), _mm_cvtsi32_si128(LoadPixel(bottom + 4 * x1)));
                __m128i p = Average2x2(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(u, zero));
                p = _mm_packs_epi32(p, p);
                StorePixel(to, _mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
            }
        }
    }

    namespace
    {
        // The taps of one destination column, as BlitRgba8 computes them: byte offsets of the two
        // source pixels and both weights ready as four lanes each.
        struct ColumnTap
        {
            std::int64_t i0, i1;
            __m128 f, g; // f and 1 - f
        };

        // Two pixels' bytes as Sample's values, one pixel per 128-bit half.
        [[gnu::target("avx2")]] inline __m256 Values2(const std::uint8_t* a, const std::uint8_t* b)
        {
            __m128i two = _mm_unpacklo_epi32(_mm_cvtsi32_si128(LoadPixel(a)), _mm_cvtsi32_si128(LoadPixel(b)));
            return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(two)), _mm256_set1_ps(1.0f / 255.0f));
        }

        // The across step of the bilinear mix for one source row, two destination columns at a
        // time (one per 128-bit half): mixed[i] = f * value(i1) + (1 - f) * value(i0), four
        // floats a column. Gives where it stopped.
        [[gnu::target("avx2")]] std::int64_t MixAcross2(const std::uint8_t* row, const ColumnTap* columns, std::int64_t dw,
                                                        float* mixed)
        {
            std::int64_t i = 0;
            for (; i + 2 <= dw; i += 2)
            {
                const ColumnTap &a = columns[i], &b = columns[i + 1];
                __m256 f = _mm256_set_m128(b.f, a.f), g = _mm256_set_m128(b.g, a.g);
                __m256 m = _mm256_add_ps(_mm256_mul_ps(f, Values2(row + a.i1, row + b.i1)),
                                         _mm256_mul_ps(g, Values2(row + a.i0, row + b.i0)));
                _mm256_storeu_ps(mixed + 4 * i, m);
            }
            return i;
        }

        // The down step: destination pixels from the mixed rows above and below, two at a time.
        [[gnu::target("avx2")]] std::int64_t MixDown2(const float* top, const float* bottom, std::int64_t dw, float fy1,
                                                      std::uint8_t* to)
        {
            const __m256 full = _mm256_set1_ps(255.0f);
            const __m256 fy = _mm256_set1_ps(fy1), gy = _mm256_set1_ps(1.0f - fy1);
            std::int64_t i = 0;
            for (; i + 2 <= dw; i += 2)
            {
                __m256 v = _mm256_mul_ps(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top + 4 * i), gy), _mm256_mul_ps(_mm256_loadu_ps(bottom + 4 * i), fy)),
                    full);
                __m256i c = StoreChannels256(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), full));
                c = _mm256_packs_epi32(c, c);
                c = _mm256_packus_epi16(c, c); // each half: its pixel's four bytes, repeated
                __m128i both = _mm_unpacklo_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 4 * i), both);
            }
            return i;
        }
    }

    void ResizeRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination, iVec2 destinationsize)
    {
        const std::int64_t sw = sourcesize.x, sh = sourcesize.y, dw = destinationsize.x, dh = destinationsize.y;
        BlitRect r;
        r.w = sw, r.h = sh, r.dw = dw, r.dh = dh;
        std::vector<ColumnTap> columns(static_cast<std::size_t>(dw));
        for (std::int64_t i = 0; i < dw; ++i)
        {
            BilinearTap b = BilinearTapAt(BlitSourceX(r, i) / float(sw), int(sw));
            columns[std::size_t(i)] = {4 * std::int64_t(b.i0), 4 * std::int64_t(b.i1), _mm_set1_ps(b.f), _mm_set1_ps(1.0f - b.f)};
        }
        const bool wide = avx2.load(std::memory_order_relaxed);
        const __m128i zero = _mm_setzero_si128();
        const __m128 unit = _mm_set1_ps(1.0f / 255.0f), full = _mm_set1_ps(255.0f);
        // BilinearMix in its order: each source row across (kept: the next destination row often
        // needs it again), then the two rows down.
        std::vector<float> mixed[2] = {std::vector<float>(std::size_t(4 * dw)), std::vector<float>(std::size_t(4 * dw))};
        std::int64_t held[2] = {-1, -1};
        auto across = [&](std::int64_t y, int slot) {
            const std::uint8_t* row = source + 4 * y * sw;
            float* out = mixed[slot].data();
            std::int64_t i = wide ? MixAcross2(row, columns.data(), dw, out) : 0;
            for (; i < dw; ++i)
            {
                const ColumnTap& tx = columns[std::size_t(i)];
                // A pixel's four bytes as Sample's values: byte * (1 / 255).
                auto value = [&](std::int64_t at) {
                    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(LoadPixel(row + at)), zero);
                    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), unit);
                };
                _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm_mul_ps(tx.f, value(tx.i1)), _mm_mul_ps(tx.g, value(tx.i0))));
            }
            held[slot] = y;
        };
        // The slot holding row y, mixed now when neither does (into the one not holding keep).
        auto slotOf = [&](std::int64_t y, std::int64_t keep) {
            for (int k = 0; k < 2; ++k)
                if (held[k] == y) return k;
            int k = held[0] == keep ? 1 : 0;
            across(y, k);
            return k;
        };
        for (std::int64_t j = 0; j < dh; ++j)
        {
            BilinearTap ty = BilinearTapAt(BlitSourceY(r, j) / float(sh), int(sh));
            const float* top = mixed[slotOf(ty.i0, ty.i1)].data();
            const float* bottom = mixed[slotOf(ty.i1, ty.i0)].data();
            const __m128 fy = _mm_set1_ps(ty.f), gy = _mm_set1_ps(1.0f - ty.f);
            std::uint8_t* to = destination + 4 * j * dw;
            std::int64_t i = wide ? MixDown2(top, bottom, dw, ty.f, to) : 0;
            for (to += 4 * i; i < dw; ++i, to += 4)
            {
                __m128 v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(top + 4 * i), gy), _mm_mul_ps(_mm_loadu_ps(bottom + 4 * i), fy)), full);
                // Below 0 and NaN give 0, 255 and above 255, as in StoreChannel.
                __m128i c = StoreChannels(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), full));
                c = _mm_packs_epi32(c, c);
                StorePixel(to, _mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
            }
        }
    }
}
