/*
 * Integrates numerically the tables and cube maps that image-based lighting looks up. One path
 * makes the BRDF table: Rings splits the GGX distribution into rings once per roughness, Integrate
 * sums them for a texel, and BuildBRDFTable packs the results as half floats. The other path
 * starts from a Cube: BuildCubeChain must run first, since PrefilterSpecular and FilterDiffuse
 * read its levels, and CubeToPixmaps then converts a filtered cube. Parallel hands out rows to
 * threads, which works without locks because each row writes only its own texels.
 */
#include "Graphics/ImageBasedLight.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "Core/Buffer.h"
#include "Graphics/Pixmap.h"
#include "Render/HalfFloats.h"

namespace Korvelund::IBL
{
    namespace
    {
        constexpr double Pi = std::numbers::pi;

        // One ring of h: its cosine and sine about n and its weight (the ring's share of the
        // distribution times the substitution's factor).
        struct Ring
        {
            // Integrate divides by ch, which stays above 0 because t never reaches 0 in Rings. sh
            // may be exactly 0, as at roughness 0.
            double ch, sh, weight;
        };

        // Rings of equal steps in t = sqrt(1 - u), u the GGX distribution's cumulative
        // variable: the integrand's 1 / sqrt(1 - u) growth towards the horizon cancels.
        std::vector<Ring> Rings(double a2, int steps)
        {
            std::vector<Ring> rings(std::size_t(std::max(1, steps)));
            const double n = double(rings.size());
            for (std::size_t i = 0; i < rings.size(); ++i)
            {
                // Midpoints keep t off both ends. Two rings give t = 0.25 and 0.75, so u = 0.9375
                // and 0.4375, with weights 0.25 and 0.75.
                const double t = (double(i) + 0.5) / n;
                const double u = 1.0 - t * t;
                const double ch = std::sqrt((1.0 - u) / (1.0 + (a2 - 1.0) * u));
                // The weight is du = 2t dt at the midpoint, and the weights add up to 1 for any
                // ring count. The max guards the root against ch * ch rounding above 1.
                rings[i] = {ch, std::sqrt(std::max(0.0, 1.0 - ch * ch)), 2.0 * t / n};
            }
            return rings;
        }

        // Azimuths are evaluated in blocks of this many floats, which the compiler turns into
        // vector code; a last partial block is padded with azimuths below the surface.
        constexpr int Lanes = 32;

        // Sanitized builds keep one version: the clones' resolver runs while the program is
        // being loaded, before a sanitizer's run time is ready for its instrumented code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVELUND_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVELUND_SANITIZED 1
#endif
#endif
#ifdef KORVELUND_SANITIZED
#define KORVELUND_VECTOR_CLONES
#else
#define KORVELUND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

        // One texel's integral over the rings: v = (sqrt(1 - nv²), 0, nv) about n = z.
        // Eight lanes a vector where the processor has AVX2.
        KORVELUND_VECTOR_CLONES BRDFValue Integrate(double nv, double a2, const std::vector<Ring>& rings, int azimuths)
        {
            const double vx = std::sqrt(std::max(0.0, 1.0 - nv * nv));
            // The visibility term's root for the view side. It depends only on nv and a2, so it is
            // taken once here, while the root for the light side changes with each lane.
            const float lv = float(std::sqrt(nv * nv * (1.0 - a2) + a2));
            const float nvf = float(nv), a2f = float(a2), rest = float(1.0 - a2);
            const double na = double(azimuths);
            double scale = 0.0, bias = 0.0;
            alignas(32) float cosines[Lanes], ws[Lanes], wb[Lanes];
            for (const Ring& ring : rings)
            {
                // n·l = 2 (v·h)(n·h) - n·v > 0 where cos(phi) > c.
                const double over = nv / (2.0 * ring.ch) - nv * ring.ch;
                const double across = vx * ring.sh;
                double top;
                // With v or h along n, the light's height no longer depends on the azimuth, so the
                // ring counts whole or not at all. This also keeps the division below away from
                // zero.
                if (across <= 1e-300)
                    top = over < 0.0 ? Pi : 0.0;
                else
                {
                    const double c = over / across;
                    // top is the half-width of the visible arc. For nv = 0.5, ch = 0.8 and sh =
                    // 0.6, over is -0.0875 and across about 0.52, so c is about -0.17 and the arc
                    // reaches about 1.74 radians. The two limits keep acos within its domain.
                    top = c >= 1.0 ? 0.0 : c <= -1.0 ? Pi : std::acos(c);
                }
                // A ring wholly below the surface adds nothing, yet its weight stays in the total:
                // that is the energy lost below the horizon.
                if (top <= 0.0) continue;
                // Midpoints of [0, top]: cos((8g + i + 1/2) step) from the first eight midpoints'
                // angles (i) and the group's offset (8g step), each made by rotation.
                const double step = top / na;
                double c = std::cos(0.5 * step), s = std::sin(0.5 * step);
                // The whole step's by doubling the half step's.
                const double cs = 1.0 - 2.0 * s * s, ss = 2.0 * s * c;
                // After the loop bc[k] and bs[k] hold the cosine and sine of (k + 1/2) steps. Only
                // the half step needs library calls; the angle-sum formulas make the rest.
                double bc[8], bs[8];
                for (int k = 0; k < 8; ++k)
                {
                    bc[k] = c;
                    bs[k] = s;
                    // The new cosine waits in nc because the sine's line still needs the old one.
                    // The same order matters in the two rotations further down.
                    const double nc = c * cs - s * ss;
                    s = s * cs + c * ss;
                    c = nc;
                }
                // cos and sin of 8 steps (three doublings).
                double c8 = cs, s8 = ss;
                for (int k = 0; k < 3; ++k)
                {
                    const double nc = 1.0 - 2.0 * s8 * s8;
                    s8 = 2.0 * s8 * c8;
                    c8 = nc;
                }
                const float A = float(across), B = float(nv * ring.ch), C = float(2.0 * ring.ch);
                double rs[4] = {}, rb[4] = {};
                // The offset starts at angle 0 and is carried on from block to block, not reset,
                // so group g of a later block continues where the last one stopped. Doubles keep
                // the error of repeated rotation small beside the float lanes.
                double gc = 1.0, gs = 0.0;  // the group's offset
                for (int first = 0; first < azimuths; first += Lanes)
                {
                    for (int g = 0; g < Lanes / 8; ++g)
                    {
                        for (int k = 0; k < 8; ++k)
                            cosines[8 * g + k] = first + 8 * g + k < azimuths ? float(bc[k] * gc - bs[k] * gs) : -2.0f;
                        const double nc = gc * c8 - gs * s8;
                        gs = gs * c8 + gc * s8;
                        gc = nc;
                    }
                    // Branch-free: where n·l <= 0 the weight is 0 (v·h > 0 wherever n·l > 0).
                    for (int k = 0; k < Lanes; ++k)
                    {
                        const float voh = A * cosines[k] + B;
                        const float nol = std::max(voh * C - nvf, 0.0f);
                        const float vis = 0.5f / (nol * lv + nvf * std::sqrt(nol * nol * rest + a2f));
                        const float w = vis * nol * voh;
                        const float x = 1.0f - voh, x2 = x * x;
                        const float fc = x2 * x2 * x;
                        // w - fc * w is the (1 - Fc) share, so ws and wb always split the same w
                        // between scale and bias.
                        ws[k] = w - fc * w;
                        wb[k] = fc * w;
                    }
                    // Four sums in turn, so that no add waits for the one before.
                    for (int k = 0; k < Lanes; k += 4)
                        for (int q = 0; q < 4; ++q)
                        {
                            rs[q] += double(ws[k + q]);
                            rb[q] += double(wb[k + q]);
                        }
                }
                const double ringscale = (rs[0] + rs[1]) + (rs[2] + rs[3]);
                const double ringbias = (rb[0] + rb[1]) + (rb[2] + rb[3]);
                // pdf(l) = D (n·h) / (4 v·h): the estimate D V (n·l) / pdf = 4 V (n·l)(v·h) / (n·h);
                // the ring covers top / pi of the symmetric azimuths.
                const double f = ring.weight * 4.0 / ring.ch * (top / Pi) / na;
                scale += ringscale * f;
                bias += ringbias * f;
            }
            return {scale, bias};
        }

        int Threads(int threads)
        {
            if (threads > 0) return threads;
            // hardware_concurrency may return 0 when the count is unknown, hence the lower bound
            // of 1. The cap of 64 applies only to this automatic choice, not to a count the caller
            // gives.
            return int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
        }

        // Runs f(i) for i in [0, count) over the threads.
        template <class F>
        void Parallel(int count, int threads, F&& f)
        {
            // Never more threads than items. A count of 0 becomes one thread, whose loop then runs
            // nothing.
            threads = std::min(Threads(threads), std::max(1, count));
            if (threads <= 1)
            {
                for (int i = 0; i < count; ++i) f(i);
                return;
            }
            // Each index is handed out exactly once, but in no fixed order between threads, so f
            // must not depend on another index having finished. Rows of uneven cost balance
            // themselves this way.
            std::atomic<int> next{0};
            auto work = [&] {
                for (int i; (i = next.fetch_add(1)) < count;) f(i);
            };
            std::vector<std::thread> pool;
            // Starts at 1 because the calling thread does a share of the work itself.
            for (int t = 1; t < threads; ++t) pool.emplace_back(work);
            work();
            // The threads hold references to next and f, so they must end before this function
            // returns. Joining also makes their writes visible to the caller.
            for (auto& t : pool) t.join();
        }

        double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b)
        {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        }

        // Mirrors the 32 bits about the binary point and scales by 2^-32, giving a value in [0,
        // 1). Inputs 1, 2 and 3 give 0.5, 0.25 and 0.75, so successive samples keep splitting the
        // gaps left so far.
        double RadicalInverse(std::uint32_t bits)
        {
            bits = (bits << 16u) | (bits >> 16u);
            bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
            bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
            bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
            bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
            return double(bits) * 2.3283064365386963e-10;
        }
    }

    BRDFValue IntegrateBRDF(double nv, double roughness, int steps)
    {
        const double a = roughness * roughness, a2 = a * a;
        steps = std::max(1, steps);
        // A quarter as many azimuths as rings: the default 128 steps give 32, which fills one
        // block of lanes exactly.
        return Integrate(std::clamp(nv, 0.0, 1.0), a2, Rings(a2, steps), std::max(1, steps / 4));
    }

    std::shared_ptr<Pixmap> BuildBRDFTable(int size, int steps, int threads)
    {
        if (size < 1) return nullptr;
        steps = std::max(1, steps);
        auto table = CreatePixmap(size, size, 83);
        if (!table || !table->pixels) return nullptr;
        auto* out = reinterpret_cast<std::uint16_t*>(table->pixels->Data());
        Parallel(size, threads, [&](int j) {
            const double r = (double(j) + 0.5) / double(size);
            const double a = r * r, a2 = a * a;
            // The rings depend on roughness alone, so one set serves the whole row.
            const auto rings = Rings(a2, steps);
            for (int i = 0; i < size; i += 2)
            {
                // Two texels a conversion.
                BRDFValue v[2];
                for (int k = 0; k < 2 && i + k < size; ++k)
                    v[k] = Integrate((double(i + k) + 0.5) / double(size), a2, rings, std::max(1, steps / 4));
                const std::uint64_t h = Render::ToHalves(float(v[0].scale), float(v[0].bias), float(v[1].scale), float(v[1].bias));
                std::uint16_t* p = out + (std::size_t(j) * std::size_t(size) + std::size_t(i)) * 2;
                // With an odd size the last pair has one texel. Writing four halves there would
                // run into the next row, which another thread may be filling, or past the end of
                // the table.
                const int n = i + 1 < size ? 4 : 2;
                for (int c = 0; c < n; ++c) p[c] = std::uint16_t(h >> (16 * c));
            }
        });
        return table;
    }

    Cube::Cube(int s) : size(std::max(0, s))
    {
        // A negative size has become 0 and leaves the faces empty; otherwise every channel, alpha
        // included, starts at 0. At does no range check and relies on this layout of four floats a
        // texel.
        for (auto& f : faces) f.assign(std::size_t(size) * std::size_t(size) * 4, 0.0f);
    }

    // SampleCube undoes these sign choices face by face, so the two must change together. Any face
    // number outside 0 to 4 is taken as -Z.
    std::array<double, 3> CubeDirection(int face, double s, double t)
    {
        std::array<double, 3> d;
        switch (face)
        {
        case 0: d = {1.0, -t, -s}; break;
        case 1: d = {-1.0, -t, s}; break;
        case 2: d = {s, 1.0, t}; break;
        case 3: d = {s, -1.0, -t}; break;
        case 4: d = {s, -t, 1.0}; break;
        default: d = {-s, -t, -1.0}; break;
        }
        const double l = std::sqrt(Dot(d, d));
        return {d[0] / l, d[1] / l, d[2] / l};
    }

    std::array<double, 3> TexelDirection(int face, int x, int y, int size)
    {
        // Texel centres stay inside the face: at size 4, x = 0 gives s = -0.75 and x = 3 gives
        // 0.75.
        return CubeDirection(face, 2.0 * (double(x) + 0.5) / double(size) - 1.0, 2.0 * (double(y) + 0.5) / double(size) - 1.0);
    }

    std::vector<Cube> BuildCubeChain(const Cube& cube)
    {
        // Level 0 is a copy, so the chain does not depend on the caller's cube. A power-of-two
        // size halves exactly, 8 giving levels of 8, 4, 2 and 1; a size of 0 or 1 leaves just the
        // copy.
        std::vector<Cube> chain{cube};
        while (chain.back().size > 1)
        {
            // This reference points into the chain and may dangle once push_back moves the levels,
            // so it is taken anew each round and not used after the push.
            const Cube& from = chain.back();
            Cube half(from.size / 2);
            for (int f = 0; f < 6; ++f)
                for (int y = 0; y < half.size; ++y)
                    for (int x = 0; x < half.size; ++x)
                        for (int c = 0; c < 4; ++c)
                            half.At(f, x, y)[c] = 0.25f * (from.At(f, 2 * x, 2 * y)[c] + from.At(f, 2 * x + 1, 2 * y)[c] +
                                                           from.At(f, 2 * x, 2 * y + 1)[c] + from.At(f, 2 * x + 1, 2 * y + 1)[c]);
            chain.push_back(std::move(half));
        }
        return chain;
    }

    std::array<float, 4> SampleCube(const Cube& level, const std::array<double, 3>& d)
    {
        // An empty level reads as zero in all four channels.
        if (level.size < 1) return {};
        // The face of the largest component, and (s, t) on it (the inverse of CubeDirection).
        const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        int face;
        double s, t;
        // Ties go to X, then Y. The direction need not be of unit length, since it is divided by
        // its largest component, but it must not be zero.
        if (ax >= ay && ax >= az)
        {
            face = d[0] > 0 ? 0 : 1;
            s = (d[0] > 0 ? -d[2] : d[2]) / ax;
            t = -d[1] / ax;
        }
        else if (ay >= az)
        {
            face = d[1] > 0 ? 2 : 3;
            s = d[0] / ay;
            t = (d[1] > 0 ? d[2] : -d[2]) / ay;
        }
        else
        {
            face = d[2] > 0 ? 4 : 5;
            s = (d[2] > 0 ? d[0] : -d[0]) / az;
            t = -d[1] / az;
        }
        const int n = level.size;
        // Converts to texel units with centres at whole numbers: at n = 4, s = 0 gives 1.5,
        // halfway between texels 1 and 2. Near an edge the clamp repeats the border texel instead
        // of reading the neighbouring face.
        const double fx = std::clamp((s + 1.0) * 0.5 * n - 0.5, 0.0, double(n - 1));
        const double fy = std::clamp((t + 1.0) * 0.5 * n - 0.5, 0.0, double(n - 1));
        const int x0 = int(fx), y0 = int(fy);
        const int x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
        const float wx = float(fx - x0), wy = float(fy - y0);
        std::array<float, 4> r;
        for (int c = 0; c < 4; ++c)
        {
            const float top = level.At(face, x0, y0)[c] * (1 - wx) + level.At(face, x1, y0)[c] * wx;
            const float bottom = level.At(face, x0, y1)[c] * (1 - wx) + level.At(face, x1, y1)[c] * wx;
            r[std::size_t(c)] = top * (1 - wy) + bottom * wy;
        }
        return r;
    }

    Cube PrefilterSpecular(const std::vector<Cube>& chain, int size, double roughness, int samples)
    {
        Cube out(size);
        // The caller gets a zero-filled cube of the asked size when there is no source.
        if (chain.empty() || size < 1) return out;
        const double a = roughness * roughness, a2 = a * a;
        samples = std::max(1, samples);
        const int top = chain.front().size;
        // Solid angle of a level-0 texel (the cube's mean).
        const double texel = 4.0 * Pi / (6.0 * double(top) * double(top));
        // Rows of all six faces form one range, so the threads are started once and not per face.
        // Row 2 * size + 3 is face 2, y = 3.
        Parallel(6 * size, 0, [&](int row) {
            const int f = row / size, y = row % size;
            for (int x = 0; x < size; ++x)
            {
                const auto n = TexelDirection(f, x, y, size);
                float* o = out.At(f, x, y);
                // At roughness 0 the distribution shrinks to a single direction and a2 = 0 would
                // make the density below 0, so the mirror direction is read directly.
                if (roughness <= 0.0)
                {
                    const auto c = SampleCube(chain.front(), n);
                    std::copy(c.begin(), c.end(), o);
                    continue;
                }
                // A frame about n.
                const std::array<double, 3> up = std::fabs(n[2]) < 0.999 ? std::array<double, 3>{0, 0, 1} : std::array<double, 3>{1, 0, 0};
                std::array<double, 3> tx = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
                const double tl = std::sqrt(Dot(tx, tx));
                for (auto& v : tx) v /= tl;
                const std::array<double, 3> ty = {n[1] * tx[2] - n[2] * tx[1], n[2] * tx[0] - n[0] * tx[2], n[0] * tx[1] - n[1] * tx[0]};
                double sum[4] = {}, weights = 0.0;
                for (int i = 0; i < samples; ++i)
                {
                    // u is evenly spaced while phi comes from the bit-reversed index, which
                    // spreads the points over both dimensions. The half offset keeps u below 1 and
                    // so ch above 0.
                    const double u = (double(i) + 0.5) / double(samples), phi = 2.0 * Pi * RadicalInverse(std::uint32_t(i));
                    const double ch = std::sqrt((1.0 - u) / (1.0 + (a2 - 1.0) * u));
                    const double sh = std::sqrt(std::max(0.0, 1.0 - ch * ch));
                    const double hx = sh * std::cos(phi), hy = sh * std::sin(phi);
                    std::array<double, 3> h;
                    for (int k = 0; k < 3; ++k) h[std::size_t(k)] = tx[std::size_t(k)] * hx + ty[std::size_t(k)] * hy + n[std::size_t(k)] * ch;
                    // l = reflect(-n, h); n·l = 2 (n·h)² - 1.
                    const double nol = 2.0 * ch * ch - 1.0;
                    // Half vectors 45 degrees or more from n send l to or below the horizon: ch =
                    // 0.6 gives 2 * 0.36 - 1 = -0.28. They are left out of the weights too.
                    if (nol <= 0.0) continue;
                    std::array<double, 3> l;
                    for (int k = 0; k < 3; ++k) l[std::size_t(k)] = 2.0 * ch * h[std::size_t(k)] - n[std::size_t(k)];
                    // pdf of l with v = n: D / 4.
                    const double d = ch * ch * (a2 - 1.0) + 1.0;
                    const double pdf = a2 / (Pi * d * d) / 4.0;
                    // One level up covers four times the solid angle, so half the log2 of the
                    // ratio of sample to texel is the level, and the added 1 picks a softer one to
                    // hide noise. A sample covering 16 texels reads level 3. Dense samples clamp
                    // to level 0.
                    const double lod = std::clamp(0.5 * std::log2(1.0 / (double(samples) * pdf * texel)) + 1.0, 0.0,
                                                  double(chain.size() - 1));
                    const int l0 = int(lod);
                    // On the last level both reads hit the same cube, so the blend changes
                    // nothing.
                    const int l1 = std::min(l0 + 1, int(chain.size()) - 1);
                    const double w1 = lod - l0;
                    const auto c0 = SampleCube(chain[std::size_t(l0)], l), c1 = SampleCube(chain[std::size_t(l1)], l);
                    for (int c = 0; c < 4; ++c) sum[c] += nol * (c0[std::size_t(c)] * (1.0 - w1) + c1[std::size_t(c)] * w1);
                    weights += nol;
                }
                // Dividing by the summed cosines keeps a uniform environment at its own value,
                // however many samples were dropped.
                for (int c = 0; c < 4; ++c) o[c] = weights > 0 ? float(sum[c] / weights) : 0.0f;
            }
        });
        return out;
    }

    Cube FilterDiffuse(const std::vector<Cube>& chain, int size, int sourcesize)
    {
        Cube out(size);
        if (chain.empty() || size < 1) return out;
        // The level nearest the source size.
        std::size_t k = 0;
        while (k + 1 < chain.size() && chain[k].size > sourcesize) ++k;
        // The first level no larger than sourcesize, or the smallest one if none is. Each output
        // texel visits all 6 * n * n source texels, 1536 at n = 16, so this choice sets the cost.
        const Cube& source = chain[k];
        const int n = source.size;
        // Every source texel's direction and solid angle.
        struct Texel
        {
            std::array<double, 3> d;
            double omega;
            // Points into the source level's own floats, so the chain must stay alive and
            // unchanged until the threads are done.
            const float* c;
        };
        std::vector<Texel> texels;
        for (int f = 0; f < 6; ++f)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                {
                    const double s = 2.0 * (x + 0.5) / n - 1.0, t = 2.0 * (y + 0.5) / n - 1.0;
                    const double r2 = 1.0 + s * s + t * t;
                    // The texel's area on the face, 4 / n², divided by the cube of its distance: a
                    // texel near a cube corner, where r2 nears 3, counts about a fifth of one at
                    // the face centre.
                    texels.push_back({CubeDirection(f, s, t), (4.0 / (double(n) * n)) / (r2 * std::sqrt(r2)), source.At(f, x, y)});
                }
        Parallel(6 * size, 0, [&](int row) {
            const int f = row / size, y = row % size;
            for (int x = 0; x < size; ++x)
            {
                const auto d = TexelDirection(f, x, y, size);
                double sum[4] = {}, weights = 0.0;
                for (const auto& t : texels)
                {
                    const double w = Dot(d, t.d) * t.omega;
                    // Texels at or behind the horizon of d give no light, and a negative weight
                    // would subtract some.
                    if (w <= 0.0) continue;
                    for (int c = 0; c < 4; ++c) sum[c] += w * t.c[c];
                    weights += w;
                }
                // The weights sum to pi over the hemisphere; dividing by them gives E / pi.
                float* o = out.At(f, x, y);
                // Since the same weights divide the sum, the error of taking each solid angle at
                // the texel centre largely cancels, and a uniform cube comes out unchanged.
                for (int c = 0; c < 4; ++c) o[c] = weights > 0 ? float(sum[c] / weights) : 0.0f;
            }
        });
        return out;
    }

    std::vector<std::shared_ptr<Pixmap>> CubeToPixmaps(const Cube& cube)
    {
        std::vector<std::shared_ptr<Pixmap>> faces;
        for (int f = 0; f < 6; ++f)
        {
            auto p = CreatePixmap(cube.size, cube.size, 97);
            auto* out = reinterpret_cast<std::uint16_t*>(p->pixels->Data());
            const float* in = cube.faces[std::size_t(f)].data();
            for (std::size_t i = 0; i < std::size_t(cube.size) * std::size_t(cube.size); ++i)
            {
                const std::uint64_t h = Render::ToHalves(in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3]);
                // Copying the whole word puts its low half first on a little-endian processor, the
                // order BuildBRDFTable gets by shifting.
                std::memcpy(out + 4 * i, &h, 8);
            }
            faces.push_back(std::move(p));
        }
        return faces;
    }
}
