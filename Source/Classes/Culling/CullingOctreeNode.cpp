#include "Culling/CullingOctreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingNode.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Geometry/Face.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Korvelund::Culling
{
    namespace
    {
        // How many scene nodes ahead the collection loop prefetches.
        constexpr std::size_t Ahead = 4;
        // In a walk's plane bits: the parent has found this cell meeting the frusta.
        constexpr std::uint32_t Met = 1u << 31;

        // A camera without an entry has state 0.
        [[gnu::noinline]] bool OccludedIn(const std::map<const void*, std::int32_t>& states, const void* key)
        {
            auto it = states.find(key);
            return it != states.end() && it->second == 1;
        }
        template <class Cell> [[gnu::always_inline]] inline bool Occluded(const Cell& cell, const void* key)
        {
            return cell.occlusion && OccludedIn(cell.node->occlusionstates, key);
        }

        // The box lo, hi lies within box (as numbers).
        bool Encloses(const Vec3& min, const Vec3& max, const Vec3& lo, const Vec3& hi)
        {
            return (lo.x >= min.x) & (lo.y >= min.y) & (lo.z >= min.z) & (hi.x <= max.x) & (hi.y <= max.y) & (hi.z <= max.z);
        }

        // SameBox and Within read four floats from each corner: only for corners with more of
        // their record after them (walk cells, node records, Aabb corners).
#if defined(__SSE2__)
        __m128i Bits4(const Vec3& v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v)); }
        __m128 Load4(const Vec3& v) { return _mm_loadu_ps(&v.x); }
#endif

        // The same six numbers, to the bit.
        bool SameBox(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1)
        {
#if defined(__SSE2__)
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(Bits4(a0), Bits4(b0)), _mm_cmpeq_epi32(Bits4(a1), Bits4(b1)));
            return (_mm_movemask_ps(_mm_castsi128_ps(same)) & 7) == 7;
#else
            return std::memcmp(&a0, &b0, sizeof(Vec3)) == 0 && std::memcmp(&a1, &b1, sizeof(Vec3)) == 0;
#endif
        }

        // Encloses, for corners SameBox may read.
        bool Within(const Vec3& min, const Vec3& max, const Vec3& lo, const Vec3& hi)
        {
#if defined(__SSE2__)
            const __m128 in = _mm_and_ps(_mm_cmpge_ps(Load4(lo), Load4(min)), _mm_cmple_ps(Load4(hi), Load4(max)));
            return (_mm_movemask_ps(in) & 7) == 7;
#else
            return Encloses(min, max, lo, hi);
#endif
        }

        void Grow(Aabb& box, const Aabb& by, bool& first)
        {
            if (first)
            {
                box.min = by.min;
                box.max = by.max;
                first = false;
            }
            else
            {
                box.min = Vec3(std::min(box.min.x, by.min.x), std::min(box.min.y, by.min.y), std::min(box.min.z, by.min.z));
                box.max = Vec3(std::max(box.max.x, by.max.x), std::max(box.max.y, by.max.y), std::max(box.max.z, by.max.z));
            }
        }
    }

    // The camera's frustum hulls for one walk: the main one, and with swept culling the previous
    // and predicted ones, with their face planes copied out for the many point tests.
    struct CullingOctreeNode::Frusta
    {
        struct Volume
        {
            const Core::ConvexHull* hull = nullptr;
            std::array<Plane, 8> planes;
            // -1: too many faces, the hull answers.
            int count = 0;
            // Every plane's normal has |x| + |y| + |z| of at least 1.
            bool unit = false;

            // Bit j for each of the count planes.
            std::uint32_t valid = 0;
#if defined(__SSE2__)
            // The planes by component, four to a block (the last padded); and per component the
            // planes whose value is above 0 (gt) and at least 0 (ge), as all bits.
            std::array<__m128, 2> px, py, pz, pd, gtx, gty, gtz, gex, gey, gez;
            int blocks = 0;

            void Gather()
            {
                std::array<float, 8> x{}, y{}, z{}, d{};
                for (int k = 0; k < count; ++k)
                {
                    const Plane& p = planes[std::size_t(k)];
                    x[std::size_t(k)] = p.x, y[std::size_t(k)] = p.y, z[std::size_t(k)] = p.z, d[std::size_t(k)] = p.d;
                }
                blocks = (count + 3) / 4;
                const __m128 zero = _mm_setzero_ps();
                for (int b = 0; b < 2; ++b)
                {
                    const std::size_t k = std::size_t(b), at = 4 * k;
                    px[k] = _mm_loadu_ps(&x[at]), py[k] = _mm_loadu_ps(&y[at]);
                    pz[k] = _mm_loadu_ps(&z[at]), pd[k] = _mm_loadu_ps(&d[at]);
                    gtx[k] = _mm_cmpgt_ps(px[k], zero), gex[k] = _mm_cmpge_ps(px[k], zero);
                    gty[k] = _mm_cmpgt_ps(py[k], zero), gey[k] = _mm_cmpge_ps(py[k], zero);
                    gtz[k] = _mm_cmpgt_ps(pz[k], zero), gez[k] = _mm_cmpge_ps(pz[k], zero);
                }
            }

            static __m128 Pick(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
            // p.x * x + p.y * y + p.z * z + p.d, in that order, per plane of block b.
            __m128 Value(int b, __m128 x, __m128 y, __m128 z) const
            {
                const std::size_t k = std::size_t(b);
                const __m128 xy = _mm_add_ps(_mm_mul_ps(px[k], x), _mm_mul_ps(py[k], y));
                return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(pz[k], z)), pd[k]);
            }

            // Up to four of the planes in one block (the last one repeated), as the blocks hold
            // them; used: the lanes of distinct planes, bits: per set of lanes, their planes' bits.
            struct Packed
            {
                __m128 px, py, pz, pd, gtx, gty, gtz, gex, gey, gez;
                std::array<std::uint8_t, 16> bits;
                std::uint32_t used;

                __m128 Value(__m128 x, __m128 y, __m128 z) const
                {
                    const __m128 xy = _mm_add_ps(_mm_mul_ps(px, x), _mm_mul_ps(py, y));
                    return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(pz, z)), pd);
                }
                // Lane bits as plane bits.
                std::uint32_t Bits(std::uint32_t lanes) const { return bits[lanes & 15u]; }
            };
            // Packed on first use, by plane mask (hulls of up to 6 faces); refused: masks that
            // do not fit one block. They depend on the planes only, so a walk root keeps them for
            // the next walk with the same planes (bit for bit).
            struct PackSet
            {
                std::array<Plane, 8> planes;
                int count = -1;
                std::array<Packed, 64> packs;
                std::uint64_t packed = 0, refused = 0;

                // Empties the set unless it was packed from these planes.
                void Keep(const std::array<Plane, 8>& from, int n)
                {
                    static_assert(sizeof(Plane) == 4 * sizeof(float));
                    if (n == count && std::memcmp(planes.data(), from.data(), sizeof(Plane) * std::size_t(n)) == 0) return;
                    std::memcpy(planes.data(), from.data(), sizeof(Plane) * std::size_t(n));
                    count = n;
                    packed = refused = 0;
                }
            };
            PackSet own;
            PackSet* set = &own;

            // The planes of mask packed into one block; null where they do not fit one.
            const Packed* Pack(std::uint32_t mask) const
            {
                if (mask < 64 && ((set->packed >> mask) & 1u)) return &set->packs[mask];
                return PackNew(mask);
            }

            [[gnu::noinline]] const Packed* PackNew(std::uint32_t mask) const
            {
                if (count > 6 || mask == 0 || mask >= 64 || ((set->refused >> mask) & 1u)) return nullptr;
                // More than four bits: some left after clearing the lowest four.
                std::uint32_t rest = mask;
                for (int k = 0; k < 4; ++k) rest &= rest - 1;
                if (rest != 0)
                {
                    set->refused |= std::uint64_t(1) << mask;
                    return nullptr;
                }
                Packed& p = set->packs[mask];
                std::array<std::size_t, 4> lane{};
                std::size_t used = 0;
                for (std::uint32_t m = mask; m; m &= m - 1) lane[used++] = std::size_t(__builtin_ctz(m));
                for (std::size_t l = used; l < 4; ++l) lane[l] = lane[used - 1];
                const Plane &a = planes[lane[0]], &b = planes[lane[1]], &c = planes[lane[2]], &d = planes[lane[3]];
                const __m128 zero = _mm_setzero_ps();
                p.px = _mm_setr_ps(a.x, b.x, c.x, d.x), p.py = _mm_setr_ps(a.y, b.y, c.y, d.y);
                p.pz = _mm_setr_ps(a.z, b.z, c.z, d.z), p.pd = _mm_setr_ps(a.d, b.d, c.d, d.d);
                p.gtx = _mm_cmpgt_ps(p.px, zero), p.gex = _mm_cmpge_ps(p.px, zero);
                p.gty = _mm_cmpgt_ps(p.py, zero), p.gey = _mm_cmpge_ps(p.py, zero);
                p.gtz = _mm_cmpgt_ps(p.pz, zero), p.gez = _mm_cmpge_ps(p.pz, zero);
                for (std::uint32_t m = 0; m < 16; ++m)
                {
                    std::uint32_t b = 0;
                    for (std::size_t l = 0; l < 4; ++l)
                        if (m & (1u << l)) b |= 1u << lane[l];
                    p.bits[m] = std::uint8_t(b);
                }
                p.used = (1u << used) - 1u;
                set->packed |= std::uint64_t(1) << mask;
                return &p;
            }

            // Corners for the packed planes, as lane bits.
            [[gnu::always_inline]] void Corners(const Packed& p, const Vec3& lo, const Vec3& hi, std::uint32_t& apart,
                                                std::uint32_t& in, std::uint32_t& ahead) const
            {
                const __m128 lx = _mm_set1_ps(lo.x), ly = _mm_set1_ps(lo.y), lz = _mm_set1_ps(lo.z);
                const __m128 hx = _mm_set1_ps(hi.x), hy = _mm_set1_ps(hi.y), hz = _mm_set1_ps(hi.z);
                const __m128 zero = _mm_setzero_ps();
                const __m128 nv = p.Value(Pick(p.gtx, lx, hx), Pick(p.gty, ly, hy), Pick(p.gtz, lz, hz));
                const __m128 fv = p.Value(Pick(p.gex, hx, lx), Pick(p.gey, hy, ly), Pick(p.gez, hz, lz));
                apart = std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(nv, zero)));
                in = std::uint32_t(_mm_movemask_ps(_mm_cmple_ps(fv, zero)));
                ahead = std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(fv, zero)));
            }

            bool Inside(const Packed& p, float x, float y, float z, float margin) const
            {
                const __m128 v = p.Value(_mm_set1_ps(x), _mm_set1_ps(y), _mm_set1_ps(z));
                return _mm_movemask_ps(_mm_cmpgt_ps(v, _mm_set1_ps(margin))) == 0;
            }
#else
            // Never made without SSE2.
            struct Packed
            {
                std::uint32_t used = 0;
                std::uint32_t Bits(std::uint32_t) const { return 0; }
            };
            struct PackSet
            {
            };
            const Packed* Pack(std::uint32_t) const { return nullptr; }
            void Corners(const Packed&, const Vec3&, const Vec3&, std::uint32_t&, std::uint32_t&, std::uint32_t&) const {}
#endif

            // Per plane, bit j: the box's corner nearest the plane lies in front of it (apart), its
            // corner farthest in front lies behind or on it (in), or in front of it (ahead; neither
            // where it gives no number).
            [[gnu::always_inline]] void Corners(const Vec3& lo, const Vec3& hi, std::uint32_t& apart, std::uint32_t& in,
                                                std::uint32_t& ahead) const
            {
                apart = in = ahead = 0;
#if defined(__SSE2__)
                const __m128 lx = _mm_set1_ps(lo.x), ly = _mm_set1_ps(lo.y), lz = _mm_set1_ps(lo.z);
                const __m128 hx = _mm_set1_ps(hi.x), hy = _mm_set1_ps(hi.y), hz = _mm_set1_ps(hi.z);
                const __m128 zero = _mm_setzero_ps();
                for (int b = 0; b < blocks; ++b)
                {
                    const std::size_t k = std::size_t(b);
                    const __m128 nv = Value(b, Pick(gtx[k], lx, hx), Pick(gty[k], ly, hy), Pick(gtz[k], lz, hz));
                    const __m128 fv = Value(b, Pick(gex[k], hx, lx), Pick(gey[k], hy, ly), Pick(gez[k], hz, lz));
                    apart |= std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(nv, zero))) << (4 * b);
                    in |= std::uint32_t(_mm_movemask_ps(_mm_cmple_ps(fv, zero))) << (4 * b);
                    ahead |= std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(fv, zero))) << (4 * b);
                }
#else
                for (int j = 0; j < count; ++j)
                {
                    const Plane& p = planes[std::size_t(j)];
                    const float nx = p.x > 0.0f ? lo.x : hi.x, ny = p.y > 0.0f ? lo.y : hi.y, nz = p.z > 0.0f ? lo.z : hi.z;
                    if (p.x * nx + p.y * ny + p.z * nz + p.d > 0.0f) apart |= 1u << j;
                    const float fx = p.x >= 0.0f ? hi.x : lo.x, fy = p.y >= 0.0f ? hi.y : lo.y, fz = p.z >= 0.0f ? hi.z : lo.z;
                    const float fv = p.x * fx + p.y * fy + p.z * fz + p.d;
                    if (fv <= 0.0f) in |= 1u << j;
                    if (fv > 0.0f) ahead |= 1u << j;
                }
#endif
                apart &= valid;
                in &= valid;
                ahead &= valid;
            }

            // What the hull's exact box test answers first, from these planes: the box meets its
            // bounds, its centre lies within the box's radius of every plane and one of its corners
            // is inside every plane (as numbers or not). False: the hull is to be asked.
            // Only the planes of mask are asked, and only those of packed of the centre: the others
            // hold the box (as numbers or not), and its centre and radius are ordered within it.
            bool SurelyMeets(const Aabb& box, std::uint32_t mask, const Packed* packed) const
            {
                const Vec3 &lo = hull->bounds.min, &hi = hull->bounds.max;
#if defined(__SSE2__)
                // Aabb corners: Load4 may read them.
                const __m128 reach = _mm_and_ps(_mm_cmple_ps(Load4(box.min), Load4(hi)), _mm_cmpge_ps(Load4(box.max), Load4(lo)));
                if ((_mm_movemask_ps(reach) & 7) != 7) return false;
#else
                const bool near = (box.min.x <= hi.x) & (box.max.x >= lo.x) & (box.min.y <= hi.y) & (box.max.y >= lo.y) &
                                  (box.min.z <= hi.z) & (box.max.z >= lo.z);
                if (!near) return false;
#endif
#if defined(__SSE2__)
                if (packed ? !Inside(*packed, box.center.x, box.center.y, box.center.z, box.radius)
                           : !Inside(box.center.x, box.center.y, box.center.z, box.radius))
                    return false;
#else
                if (!Inside(box.center.x, box.center.y, box.center.z, box.radius)) return false;
#endif
#if defined(__SSE2__)
                // First the corner towards the middle of the hull's bounds, against every asked
                // plane at once (packed holds exactly those): mostly that one is inside. Its values
                // are the loop's below, bit for bit.
                {
                    const __m128 mid = _mm_mul_ps(_mm_add_ps(Load4(lo), Load4(hi)), _mm_set1_ps(0.5f));
                    const __m128 low = _mm_cmpgt_ps(Load4(box.center), mid);
                    const __m128 q = Pick(low, Load4(box.min), Load4(box.max));
                    const __m128 qx = _mm_shuffle_ps(q, q, 0x00), qy = _mm_shuffle_ps(q, q, 0x55), qz = _mm_shuffle_ps(q, q, 0xAA);
                    const __m128 zero = _mm_setzero_ps();
                    if (packed)
                    {
                        if (_mm_movemask_ps(_mm_cmpgt_ps(packed->Value(qx, qy, qz), zero)) == 0) return true;
                    }
                    else
                    {
                        std::uint32_t beyond = 0;
                        for (int b = 0; b < blocks; ++b)
                            beyond |= std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(Value(b, qx, qy, qz), zero))) << (4 * b);
                        if ((beyond & mask & valid) == 0) return true;
                    }
                }
                // Corners four at a time: x and z per lane, y low then high.
                const __m128 cx = _mm_set_ps(box.max.x, box.min.x, box.max.x, box.min.x);
                const __m128 cz = _mm_set_ps(box.max.z, box.max.z, box.min.z, box.min.z);
                const __m128 ylo = _mm_set1_ps(box.min.y), yhi = _mm_set1_ps(box.max.y), zero = _mm_setzero_ps();
                __m128 out0 = zero, out1 = zero;
                for (std::uint32_t m = mask & valid; m; m &= m - 1)
                {
                    const Plane& p = planes[std::size_t(__builtin_ctz(m))];
                    const __m128 nx = _mm_set1_ps(p.x), ny = _mm_set1_ps(p.y), nz = _mm_set1_ps(p.z), nd = _mm_set1_ps(p.d);
                    const __m128 xz = _mm_mul_ps(nx, cx), zz = _mm_mul_ps(nz, cz);
                    const __m128 v0 = _mm_add_ps(_mm_add_ps(_mm_add_ps(xz, _mm_mul_ps(ny, ylo)), zz), nd);
                    const __m128 v1 = _mm_add_ps(_mm_add_ps(_mm_add_ps(xz, _mm_mul_ps(ny, yhi)), zz), nd);
                    out0 = _mm_or_ps(out0, _mm_cmpgt_ps(v0, zero));
                    out1 = _mm_or_ps(out1, _mm_cmpgt_ps(v1, zero));
                    if (_mm_movemask_ps(_mm_and_ps(out0, out1)) == 0xF) return false;
                }
                return _mm_movemask_ps(_mm_and_ps(out0, out1)) != 0xF;
#else
                for (unsigned c = 0; c < 8; ++c)
                    if (Inside(c & 1 ? box.max.x : box.min.x, c & 4 ? box.max.y : box.min.y, c & 2 ? box.max.z : box.min.z, 0.0f))
                        return true;
                return false;
#endif
            }

            // Per plane, bit j: the corner farthest in front lies in front (ahead) or gives no
            // number (lost).
            void Far(const Vec3& lo, const Vec3& hi, std::uint32_t& ahead, std::uint32_t& lost) const
            {
                ahead = lost = 0;
#if defined(__SSE2__)
                const __m128 lx = _mm_set1_ps(lo.x), ly = _mm_set1_ps(lo.y), lz = _mm_set1_ps(lo.z);
                const __m128 hx = _mm_set1_ps(hi.x), hy = _mm_set1_ps(hi.y), hz = _mm_set1_ps(hi.z);
                const __m128 zero = _mm_setzero_ps();
                for (int b = 0; b < blocks; ++b)
                {
                    const std::size_t k = std::size_t(b);
                    const __m128 fv = Value(b, Pick(gex[k], hx, lx), Pick(gey[k], hy, ly), Pick(gez[k], hz, lz));
                    ahead |= std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(fv, zero))) << (4 * b);
                    lost |= std::uint32_t(_mm_movemask_ps(_mm_cmpunord_ps(fv, fv))) << (4 * b);
                }
#else
                for (int j = 0; j < count; ++j)
                {
                    const Plane& p = planes[std::size_t(j)];
                    const float x = p.x >= 0.0f ? hi.x : lo.x, y = p.y >= 0.0f ? hi.y : lo.y, z = p.z >= 0.0f ? hi.z : lo.z;
                    const float d = p.x * x + p.y * y + p.z * z + p.d;
                    if (d > 0.0f) ahead |= 1u << j;
                    if (d != d) lost |= 1u << j;
                }
#endif
                ahead &= valid;
                lost &= valid;
            }

            // Inside, asking only the planes of packed, or where there is none of asked (all or none).
            bool Inside(const Packed* packed, std::uint32_t asked, float x, float y, float z, float margin) const
            {
#if defined(__SSE2__)
                if (packed) return Inside(*packed, x, y, z, margin);
#endif
                if (!asked && count >= 0) return true;
                return Inside(x, y, z, margin);
            }

            // What the hull's point test answers: no plane farther than the margin.
            bool Inside(float x, float y, float z, float margin) const
            {
                if (count < 0) return hull->IntersectsPoint(x, y, z, margin);
#if defined(__SSE2__)
                const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), vz = _mm_set1_ps(z), m = _mm_set1_ps(margin);
                std::uint32_t beyond = 0;
                for (int b = 0; b < blocks; ++b)
                    beyond |= std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(Value(b, vx, vy, vz), m))) << (4 * b);
                return (beyond & valid) == 0;
#else
                for (int k = 0; k < count; ++k)
                {
                    const Plane& p = planes[std::size_t(k)];
                    if (p.x * x + p.y * y + p.z * z + p.d > margin) return false;
                }
                return true;
#endif
            }
        };

        using PackSets = std::array<Volume::PackSet, 3>;

        // sets: the packs kept from the last walk (and for the next), or null.
        explicit Frusta(const CullingCamera& camera, PackSets* sets = nullptr) : sets(sets)
        {
            if (camera.projectionmode == 2)
                if (auto world = camera.world.lock())
                    for (int k = 0; k < 3; ++k) limits[k] = world->viewrangelimits[std::size_t(k)];
            if (!camera.frustum) return;
            Add(*camera.frustum);
            if (!camera.sweptculling) return;
            if (camera.previousfrustum) Add(*camera.previousfrustum);
            if (camera.predictedfrustum) Add(*camera.predictedfrustum);
        }

        void Add(const Core::ConvexHull& hull)
        {
            Volume& v = volumes[std::size_t(n++)];
            v.hull = &hull;
            if (hull.faces.size() > v.planes.size())
            {
                v.count = -1;
                return;
            }
            v.count = int(hull.faces.size());
            v.unit = true;
            for (std::size_t k = 0; k < hull.faces.size(); ++k)
            {
                const Plane& p = v.planes[k] = hull.faces[k]->plane;
                // A sphere's distance to the plane is at least its cube's when |x| + |y| + |z| >= 1.
                if (!(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) >= 1.0f)) v.unit = false;
            }
            v.valid = (1u << v.count) - 1u;
#if defined(__SSE2__)
            v.Gather();
            if (sets)
            {
                v.set = &(*sets)[std::size_t(n - 1)];
                v.set->Keep(v.planes, v.count);
            }
#endif
        }

        // The main frustum holds all eight corners (never without a frustum): per plane, the
        // corner farthest in front is inside.
        // lo, hi: the cell's loose bounds. inside: planes of the main frustum a box holding them
        // lies wholly inside, which hold their far corners too.
        bool Contains(const Vec3& lo, const Vec3& hi, const CullingOctreeNode& cell, std::uint32_t inside = 0) const
        {
            if (n == 0) return false;
            const Volume& v = volumes[0];
            if (v.count < 0) return v.hull->ContainsAabb(cell.loosebounds);
            const std::uint32_t known = inside & v.valid, unknown = v.valid & ~known;
            if (known && !unknown) return true;
#if defined(__SSE2__)
            if (const Volume::Packed* p = known ? v.Pack(unknown) : nullptr)
            {
                const __m128 lx = _mm_set1_ps(lo.x), ly = _mm_set1_ps(lo.y), lz = _mm_set1_ps(lo.z);
                const __m128 hx = _mm_set1_ps(hi.x), hy = _mm_set1_ps(hi.y), hz = _mm_set1_ps(hi.z);
                const __m128 fv =
                    p->Value(Volume::Pick(p->gex, hx, lx), Volume::Pick(p->gey, hy, ly), Volume::Pick(p->gez, hz, lz));
                if (_mm_movemask_ps(_mm_cmpgt_ps(fv, _mm_setzero_ps()))) return false;
                // No number for a plane: asked as without the known planes.
                if (!_mm_movemask_ps(_mm_cmpunord_ps(fv, fv))) return true;
            }
#endif
            std::uint32_t ahead = 0, lost = 0;
            v.Far(lo, hi, ahead, lost);
            if (ahead) return false;
            // No number for a plane: every corner is asked.
            if (lost)
                for (unsigned c = 0; c < 8; ++c)
                    if (!v.Inside(c & 1 ? hi.x : lo.x, c & 4 ? hi.y : lo.y, c & 2 ? hi.z : lo.z, 0.0f)) return false;
            return true;
        }

        // Any of the frusta meets the box (everything does without a frustum). inside holds, per
        // frustum (8 bits each), the planes an enclosing box lies wholly inside, which the box
        // needs no test against; within is set to the planes this box lies wholly inside.
        // contained: what Contains answers for the box, 1 or 0, or -1 where its planes cannot tell.
        // The planes the enclosing box lies inside hold the box's far corners too, so only the
        // others are computed; and where the box is ordered (its centre within it, its radius not
        // below 0) its centre and corners too.
        // lo, hi: box's corners, as the walk holds them (box itself is read on the rarer paths).
        // N: the number of frusta where the caller knows it (0: as many as there are).
        template <int N = 0>
        [[gnu::always_inline]] bool MeetsBox(const Vec3& lo, const Vec3& hi, const Aabb& box, std::uint32_t inside,
                                             std::uint32_t& within, int* contained = nullptr, bool ordered = false) const
        {
            const int n = N ? N : this->n;
            within = 0;
            if (contained) *contained = -1;
            if (n == 0) return true;
            for (int k = 0; k < n; ++k)
            {
                const Volume& v = volumes[std::size_t(k)];
                std::uint32_t in = 0;
                const Volume::Packed* packed = nullptr;
                std::uint32_t asked = v.valid;
                if (v.count >= 0)
                {
                    // Wholly outside one face plane: apart. Across at most one plane and inside
                    // the others: they meet. The centre inside: they meet.
                    const std::uint32_t known = (inside >> (8 * k)) & 0xFFu;
                    const std::uint32_t unknown = v.valid & ~known;
                    std::uint32_t apart = 0, behind = 0, ahead = 0, across = 0;
                    if (known && unknown && (packed = v.Pack(unknown)))
                    {
                        // The known planes are behind, not ahead and not apart; the lanes are the others.
                        v.Corners(*packed, lo, hi, apart, behind, ahead);
                        if (k == 0 && contained) *contained = ahead ? 0 : (behind & packed->used) == packed->used ? 1 : -1;
                        if (apart) continue;
                        in = known | packed->Bits(behind);
                        across = packed->used & ~behind;
                    }
                    else
                    {
                        if (known && !unknown)
                            behind = v.valid;
                        else
                            v.Corners(lo, hi, apart, behind, ahead);
                        // The main frustum holds the box: no plane ahead, and every one behind.
                        if (k == 0 && contained) *contained = ahead ? 0 : behind == v.valid ? 1 : -1;
                        if (apart & unknown) continue;
                        in = known | (unknown & behind);
                        across = unknown & ~behind;
                    }
                    if (ordered && known) asked = unknown;
                    if (!ordered) packed = nullptr;
                    // Across at most one plane: no two bits.
                    if ((across & (across - 1)) == 0 || v.Inside(packed, asked, box.center.x, box.center.y, box.center.z, 0.0f))
                    {
                        within = in << (8 * k);
                        return true;
                    }
                }
                if ((v.count >= 0 && v.SurelyMeets(box, asked, packed)) || v.hull->IntersectsAabb(box))
                {
                    within = in << (8 * k);
                    return true;
                }
            }
            return false;
        }

        // Every frustum lies wholly outside one of its face planes by more than the rounding of
        // the test: no sphere or loose bounds inside the box can meet or lie in a frustum. False
        // whenever that cannot be told by planes (no frustum, many faces, planes shorter than 1).
        // inside: per frustum, planes a box holding this one lies wholly inside (none of them can
        // have it outside), which are not computed. lo, hi: corners Load4 may read.
        template <int N = 0> [[gnu::always_inline]] bool Beyond(const Vec3& lo, const Vec3& hi, std::uint32_t inside = 0) const
        {
            const int n = N ? N : this->n;
            if (n == 0) return false;
#if defined(__SSE2__)
            const __m128 l = Load4(lo), h = Load4(hi);
            // Nothing there.
            if (_mm_movemask_ps(_mm_cmpgt_ps(l, h)) & 7) return true;
            const __m128 lx = _mm_shuffle_ps(l, l, 0x00), ly = _mm_shuffle_ps(l, l, 0x55), lz = _mm_shuffle_ps(l, l, 0xAA);
            const __m128 hx = _mm_shuffle_ps(h, h, 0x00), hy = _mm_shuffle_ps(h, h, 0x55), hz = _mm_shuffle_ps(h, h, 0xAA);
#else
            if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return true;
#endif
            for (int k = 0; k < n; ++k)
            {
                const Volume& v = volumes[std::size_t(k)];
                if (v.count < 0 || !v.unit) return false;
                bool out = false;
#if defined(__SSE2__)
                const __m128 sign = _mm_set1_ps(-0.0f), tolerance = _mm_set1_ps(1e-5f);
                const std::uint32_t known = (inside >> (8 * k)) & v.valid, unknown = v.valid & ~known;
                if (known && !unknown) return false;
                if (const Volume::Packed* p = known ? v.Pack(unknown) : nullptr)
                {
                    const __m128 tx = _mm_mul_ps(p->px, Volume::Pick(p->gtx, lx, hx));
                    const __m128 ty = _mm_mul_ps(p->py, Volume::Pick(p->gty, ly, hy));
                    const __m128 tz = _mm_mul_ps(p->pz, Volume::Pick(p->gtz, lz, hz));
                    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(tx, ty), tz), p->pd);
                    if (!_mm_movemask_ps(_mm_cmpgt_ps(d, _mm_setzero_ps()))) return false;
                    const __m128 scale = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, tx), _mm_andnot_ps(sign, ty)),
                                                               _mm_andnot_ps(sign, tz)),
                                                    _mm_andnot_ps(sign, p->pd));
                    if (!_mm_movemask_ps(_mm_cmpgt_ps(d, _mm_mul_ps(tolerance, scale)))) return false;
                    continue;
                }
                std::uint32_t bits = 0;
                for (int b = 0; b < v.blocks; ++b)
                {
                    const std::size_t q = std::size_t(b);
                    const __m128 tx = _mm_mul_ps(v.px[q], Volume::Pick(v.gtx[q], lx, hx));
                    const __m128 ty = _mm_mul_ps(v.py[q], Volume::Pick(v.gty[q], ly, hy));
                    const __m128 tz = _mm_mul_ps(v.pz[q], Volume::Pick(v.gtz[q], lz, hz));
                    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(tx, ty), tz), v.pd[q]);
                    // No plane in front: the tolerance (at least 0) changes nothing.
                    if (!(std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(d, _mm_setzero_ps()))) & (v.valid >> (4 * b)) & 15u)) continue;
                    const __m128 scale = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, tx), _mm_andnot_ps(sign, ty)),
                                                               _mm_andnot_ps(sign, tz)),
                                                    _mm_andnot_ps(sign, v.pd[q]));
                    bits |= std::uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(d, _mm_mul_ps(tolerance, scale)))) << (4 * b);
                }
                out = (bits & v.valid) != 0;
#else
                for (int j = 0; j < v.count && !out; ++j)
                {
                    const Plane& p = v.planes[std::size_t(j)];
                    const float x = p.x > 0.0f ? lo.x : hi.x, y = p.y > 0.0f ? lo.y : hi.y, z = p.z > 0.0f ? lo.z : hi.z;
                    const float tx = p.x * x, ty = p.y * y, tz = p.z * z;
                    const float d = tx + ty + tz + p.d;
                    const float scale = std::fabs(tx) + std::fabs(ty) + std::fabs(tz) + std::fabs(p.d);
                    out = d > 1e-5f * scale;
                }
#endif
                if (!out) return false;
            }
            return true;
        }

        // inside: per frustum, planes a box holding the centre lies wholly inside, where the
        // radius is not below 0 (none of them can have the sphere outside).
        template <int N = 0>
        [[gnu::always_inline]] bool MeetsSphere(const Vec3& centre, float radius, std::uint32_t inside = 0) const
        {
            const int n = N ? N : this->n;
            if (n == 0) return true;
            for (int k = 0; k < n; ++k)
            {
                const Volume& v = volumes[std::size_t(k)];
                const std::uint32_t known = v.count >= 0 ? (inside >> (8 * k)) & v.valid : 0u, unknown = v.valid & ~known;
                if (known && v.Inside(v.Pack(unknown), unknown, centre.x, centre.y, centre.z, radius)) return true;
                if (!known && v.Inside(centre.x, centre.y, centre.z, radius)) return true;
            }
            return false;
        }

        Frusta(const Frusta&) = delete;
        Frusta& operator=(const Frusta&) = delete;

        PackSets* sets = nullptr;
        std::array<Volume, 3> volumes;
        int n = 0;
        // The world's view-range limits, looked up once per walk.
        double limits[3] = {15.0, 30.0, 100.0};
    };

    struct CullingOctreeNode::PackCache
    {
        Frusta::PackSets sets;
    };

    struct CullingOctreeNode::WalkState
    {
        const CullingCamera& camera;
        const Frusta& frusta;
        WalkCell* cells;
        std::vector<CullingNode*>& pending;
        bool descend;
    };

    CullingOctreeNode::CullingOctreeNode() = default;

    CullingOctreeNode::~CullingOctreeNode()
    {
        for (const auto& [root, index] : walkslots) root->walkcells[index].node = nullptr;
        ReleaseWalkCells();
        ReleaseRecords();
        if (cameracounts.empty()) return;
        if (auto up = parent.lock())
            for (const auto& [camera, count] : cameracounts) up->AddCount(camera, -count);
    }

    void CullingOctreeNode::SetRenderNode(std::weak_ptr<Render::RenderOctreeNode> node) { rendernode = std::move(node); }

    void CullingOctreeNode::SetBounds(const Aabb& box)
    {
        bounds = box;
        loosebounds = box;
        ComputeReach();
        Touch();
    }

    void CullingOctreeNode::Touch()
    {
        std::shared_ptr<CullingOctreeNode> hold;
        for (CullingOctreeNode* node = this; node;)
        {
            ++node->walkstamp;
            hold = node->parent.lock();
            node = hold.get();
        }
    }

    void CullingOctreeNode::ReleaseRecords()
    {
        for (const NodeRecord& record : records)
        {
            auto& claims = record.node->walkrecords;
            claims.erase(std::remove_if(claims.begin(), claims.end(), [this](const auto& claim) { return claim.first == this; }),
                         claims.end());
        }
        records.clear();
    }

    void CullingOctreeNode::ReleaseWalkCells()
    {
        for (const WalkCell& cell : walkcells)
        {
            if (!cell.node) continue;
            auto& slots = cell.node->walkslots;
            slots.erase(std::remove_if(slots.begin(), slots.end(), [this](const auto& slot) { return slot.first == this; }),
                        slots.end());
        }
        walkcells.clear();
    }

    void CullingOctreeNode::FillWalkCell(WalkCell& cell) const
    {
        cell.loosemin = loosebounds.min;
        cell.loosemax = loosebounds.max;
        cell.reachmin = reachmin;
        cell.reachmax = reachmax;
        cell.classmask = 0;
        for (std::size_t k = 0; k < 5; ++k)
            if (classcounts[k] != 0) cell.classmask |= std::uint8_t(1u << k);
        cell.dirty = boundsdirty;
        cell.occlusion = !occlusionstates.empty();
        cell.records = records.data();
        cell.recordstarts = recordstarts;
    }

    void CullingOctreeNode::SphereReach(const Vec3& centre, float radius, Vec3& lo, Vec3& hi)
    {
        const float r = std::fabs(radius);
        lo = Vec3(centre.x - r, centre.y - r, centre.z - r);
        hi = Vec3(centre.x + r, centre.y + r, centre.z + r);
        if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) && std::isfinite(hi.y) &&
              std::isfinite(hi.z)))
        {
            const float inf = std::numeric_limits<float>::infinity();
            lo = Vec3(-inf);
            hi = Vec3(inf);
        }
    }

    void CullingOctreeNode::ComputeReach()
    {
        const float inf = std::numeric_limits<float>::infinity();
        Vec3 lo(inf), hi(-inf);
        auto grow = [&lo, &hi](const Vec3& a, const Vec3& b) {
            lo = Vec3(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
            hi = Vec3(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
        };
        // The loose bounds matter where there is something to collect; their corners may come
        // in either order, or not as numbers.
        if (!records.empty())
        {
            const Vec3 &a = loosebounds.min, &b = loosebounds.max;
            if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z) && std::isfinite(b.x) && std::isfinite(b.y) &&
                std::isfinite(b.z))
            {
                grow(a, b);
                grow(b, a);
            }
            else
                grow(Vec3(-inf), Vec3(inf));
        }
        for (const NodeRecord& record : records)
        {
            Vec3 a, b;
            SphereReach(record.centre, record.radius, a, b);
            grow(a, b);
        }
        for (const auto& child : children)
            if (child) grow(child->reachmin, child->reachmax);
        reachmin = lo;
        reachmax = hi;
        for (const auto& [root, index] : walkslots)
        {
            root->walkcells[index].reachmin = lo;
            root->walkcells[index].reachmax = hi;
        }
        if (auto up = parent.lock()) up->GrowReach(lo, hi);
    }

    void CullingOctreeNode::GrowReach(const Vec3& lo, const Vec3& hi)
    {
        std::shared_ptr<CullingOctreeNode> hold;
        for (CullingOctreeNode* node = this; node;)
        {
            Vec3& a = node->reachmin;
            Vec3& b = node->reachmax;
            if (lo.x >= a.x && lo.y >= a.y && lo.z >= a.z && hi.x <= b.x && hi.y <= b.y && hi.z <= b.z) return;
            a = Vec3(std::min(a.x, lo.x), std::min(a.y, lo.y), std::min(a.z, lo.z));
            b = Vec3(std::max(b.x, hi.x), std::max(b.y, hi.y), std::max(b.z, hi.z));
            // A box that is not a number holds nothing: everything.
            if (!(lo.x == lo.x && lo.y == lo.y && lo.z == lo.z && hi.x == hi.x && hi.y == hi.y && hi.z == hi.z))
                SphereReach(Vec3(0.0f), std::numeric_limits<float>::quiet_NaN(), a, b);
            for (const auto& [root, index] : node->walkslots)
            {
                root->walkcells[index].reachmin = a;
                root->walkcells[index].reachmax = b;
            }
            hold = node->parent.lock();
            node = hold.get();
        }
    }

    void CullingOctreeNode::UpdateWalkSlots()
    {
        for (const auto& [root, index] : walkslots) FillWalkCell(root->walkcells[index]);
    }

    void CullingOctreeNode::SetChild(int x, int y, int z, std::shared_ptr<Render::CullingOctreeNodeLink> child)
    {
        if (x < 0 || x > 1 || y < 0 || y > 1 || z < 0 || z > 1) return;
        auto node = std::dynamic_pointer_cast<CullingOctreeNode>(child);
        // An ancestor as a child would make a loop the walk never leaves.
        if (node.get() == this) return;
        for (auto up = weak_from_this().lock(); up && node;)
        {
            if (up.get() == node.get()) return;
            up = static_cast<CullingOctreeNode*>(up.get())->parent.lock();
        }
        if (node) node->parent = std::static_pointer_cast<CullingOctreeNode>(weak_from_this().lock());
        if (node) GrowReach(node->reachmin, node->reachmax);
        children[std::size_t(x * 4 + y * 2 + z)] = std::move(node);
        Touch();
        InvalidateSubtree();
    }

    void CullingOctreeNode::SetContents(std::vector<int> v, std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> l,
                                        std::list<std::weak_ptr<Render::CullingNodeLink>> m)
    {
        values = std::move(v);
        lists = std::move(l);
        members = std::move(m);
        ApplyContents();
    }

    void CullingOctreeNode::ApplyContents()
    {
        ++contentsversion;

        loosebounds = bounds;
        classcounts.fill(0);
        for (std::size_t k = 0; k < classcounts.size() && k < values.size(); ++k) classcounts[k] = values[k];
        empty = true;
        bool first = true;
        auto self = std::static_pointer_cast<CullingOctreeNode>(weak_from_this().lock());
        ReleaseRecords();
        for (std::size_t k = 0; k < classlists.size(); ++k)
        {
            auto& target = classlists[k];
            target.clear();
            recordstarts[k] = std::uint32_t(records.size());
            if (k >= lists.size()) continue;
            target.reserve(lists[k].size());
            for (const auto& link : lists[k])
            {
                auto node = std::dynamic_pointer_cast<CullingNode>(link);
                if (!node) continue;
                node->TakeMovedBounds();
                if (node->id > 0)
                {
                    empty = false;
                    Grow(loosebounds, node->bounds[1], first);
                }
                node->octreecell = self;
                records.push_back({node->bounds[1].center, node->bounds[1].radius, node.get()});
                target.push_back(std::move(node));
            }
        }
        recordstarts[5] = std::uint32_t(records.size());
        for (std::size_t n = 0; n < records.size(); ++n) records[n].node->walkrecords.emplace_back(this, std::uint32_t(n));
        loosebounds.Update();
        RebuildStaticBatches();
        ComputeReach();
        UpdateWalkSlots();
        // The subtree's bounds and merged batches include these contents.
        InvalidateSubtree();
    }

    // The contents as they are, without copying them.
    void CullingOctreeNode::RepeatContents() { ApplyContents(); }

    void CullingOctreeNode::Invalidate()
    {
        invalidated = true;
        InvalidateStaticBatches();
        InvalidateSubtree();
    }

    void CullingOctreeNode::AddCount(const void* camera, std::int32_t delta)
    {
        std::shared_ptr<CullingOctreeNode> hold;
        for (CullingOctreeNode* node = this; node;)
        {
            node->cameracounts[camera] += delta;
            hold = node->parent.lock();
            node = hold.get();
        }
    }

    void CullingOctreeNode::AddCameraCount(const CullingCamera* camera, std::int32_t delta)
    {
        AddCount(static_cast<const void*>(camera), delta);
    }

    void CullingOctreeNode::AddCameraCount(const std::shared_ptr<CullingCamera>& camera, std::int32_t delta)
    {
        AddCameraCount(camera.get(), delta);
    }

    void CullingOctreeNode::SetOcclusionState(const CullingCamera* camera, std::int32_t state)
    {
        const void* key = static_cast<const void*>(camera);
        auto it = occlusionstates.find(key);
        if (it != occlusionstates.end() && it->second == state) return;
        occlusionstates[key] = state;
        UpdateWalkSlots();
        if (state == -1) return;
        for (const auto& node : occlusionnodes) node->occlusionstates[key] = 0;
        for (const auto& child : children)
            if (child) child->SetOcclusionState(camera, 0);
    }

    void CullingOctreeNode::RebuildStaticBatches()
    {
        staticdirty = false;
        for (auto& map : staticbatches) map.clear();
        occlusionnodes.clear();
        for (auto& lights : lightcollections) lights.clear();
        for (const auto& list : classlists)
            for (const auto& node : list)
            {
                if (node->occlusionculling)
                    occlusionnodes.push_back(node);
                else
                    node->AddToOctreeCell(*this);
            }
    }

    bool CullingOctreeNode::UpdateBounds()
    {
        if (staticdirty) RebuildStaticBatches();
        subtreebounds = loosebounds;
        contentnodes.clear();
        contentnodes.push_back(this);
        bool result = false;
        for (const auto& list : classlists)
            if (!list.empty()) result = true;
        bool first = empty;
        for (const auto& child : children)
        {
            if (!child) continue;
            const bool content = child->boundsdirty ? child->UpdateBounds() : child->hascontent;
            if (!content) continue;
            Grow(subtreebounds, child->subtreebounds, first);
            contentnodes.push_back(child.get());
            result = true;
        }
        subtreebounds.Update();
        boundsdirty = false;
        hascontent = result;
        return result;
    }

    void CullingOctreeNode::RebuildSubtreeBatches()
    {
        if (staticdirty) RebuildStaticBatches();
        subtreebatches = staticbatches;
        subtreeocclusionnodes = occlusionnodes;
        subtreelightcollections = lightcollections;
        for (const auto& child : children)
        {
            if (!child) continue;
            if (child->subtreedirty) child->RebuildSubtreeBatches();
            for (std::size_t k = 0; k < subtreelightcollections.size(); ++k)
                subtreelightcollections[k].insert(subtreelightcollections[k].end(), child->subtreelightcollections[k].begin(),
                                                  child->subtreelightcollections[k].end());
            for (std::size_t k = 0; k < subtreebatches.size(); ++k)
                for (const auto& [surface, batch] : child->subtreebatches[k])
                {
                    SurfaceBatch& target = subtreebatches[k][surface];
                    target.instanceindices.insert(target.instanceindices.end(), batch.instanceindices.begin(),
                                                  batch.instanceindices.end());
                    target.skeletonids.insert(target.skeletonids.end(), batch.skeletonids.begin(), batch.skeletonids.end());
                }
            subtreeocclusionnodes.insert(subtreeocclusionnodes.end(), child->subtreeocclusionnodes.begin(),
                                         child->subtreeocclusionnodes.end());
        }
        subtreedirty = false;
    }

    void CullingOctreeNode::InvalidateStaticBatches()
    {
        staticdirty = true;
        for (auto& map : staticbatches) map.clear();
        occlusionnodes.clear();
    }

    void CullingOctreeNode::InvalidateSubtree()
    {
        std::shared_ptr<CullingOctreeNode> hold;
        // Both flags: bounds dirty is cleared by UpdateBounds alone, which the camera walk runs
        // while nothing may have rebuilt the subtree batches.
        for (CullingOctreeNode* node = this; node && !(node->subtreedirty && node->boundsdirty);)
        {
            node->subtreedirty = true;
            node->boundsdirty = true;
            for (const auto& [root, index] : node->walkslots) root->walkcells[index].dirty = true;
            for (auto& map : node->subtreebatches) map.clear();
            node->contentnodes.clear();
            for (auto& lights : node->subtreelightcollections) lights.clear();
            hold = node->parent.lock();
            node = hold.get();
        }
    }

    int CullingOctreeNode::GetDistanceClass(const CullingCamera& camera) const
    {
        if (camera.projectionmode != 2) return 0;
        double limits[3] = {15.0, 30.0, 100.0};
        if (auto world = camera.world.lock())
            for (int k = 0; k < 3; ++k) limits[k] = world->viewrangelimits[std::size_t(k)];
        const double d = loosebounds.DistanceToPoint(camera.position, 0.0f);
        if (d < limits[0]) return 0;
        if (d < limits[1]) return 1;
        if (d < limits[2]) return 2;
        if (d < double(camera.range.y)) return 3;
        return 4;
    }

    int CullingOctreeNode::DistanceClass(const CullingCamera& camera, const Frusta& frusta, const Vec3& lo, const Vec3& hi)
    {
        if (camera.projectionmode != 2) return 0;
        // Aabb::DistanceToPoint with radius 0, inline.
        const Vec3& p = camera.position;
        auto clamp = [](float v, float a, float b) {
            const float t = v < b ? v : b;
            return t > a ? t : a;
        };
        const float dx = clamp(p.x, lo.x, hi.x) - p.x, dy = clamp(p.y, lo.y, hi.y) - p.y, dz = clamp(p.z, lo.z, hi.z) - p.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double d = length > 0.0f ? length : 0.0f;
        if (d < frusta.limits[0]) return 0;
        if (d < frusta.limits[1]) return 1;
        if (d < frusta.limits[2]) return 2;
        if (d < double(camera.range.y)) return 3;
        return 4;
    }

    void CullingOctreeNode::BuildWalkCells(std::vector<WalkCell>& cells, bool claim)
    {
        static_assert(sizeof(WalkCell) == 128, "two cache lines a cell");
        cells.clear();
        auto make = [&cells](CullingOctreeNode& node, bool enclosed) {
            WalkCell& cell = cells.emplace_back();
            cell.boundsmin = node.bounds.min;
            cell.boundsmax = node.bounds.max;
            cell.node = &node;
            cell.enclosed = enclosed;
            const Aabb& b = node.bounds;
            cell.ordered = Encloses(b.min, b.max, b.center, b.center) && b.radius >= 0.0f;
            node.FillWalkCell(cell);
        };
        make(*this, false);
        // Each cell's children as one block, then each child's subtree.
        for (std::size_t n = 0; n < cells.size(); ++n)
        {
            CullingOctreeNode& node = *cells[n].node;
            const Aabb& b = node.bounds;
            const std::size_t first = cells.size();
            for (const auto& child : node.children)
            {
                if (!child) continue;
                const Aabb& c = child->bounds;
                make(*child, c.min.x >= b.min.x && c.min.y >= b.min.y && c.min.z >= b.min.z && c.max.x <= b.max.x &&
                                 c.max.y <= b.max.y && c.max.z <= b.max.z);
            }
            cells[n].firstchild = std::uint32_t(first);
            cells[n].childcount = std::uint8_t(cells.size() - first);
        }
        if (!claim) return;
        for (std::size_t n = 0; n < cells.size(); ++n) cells[n].node->walkslots.emplace_back(this, std::uint32_t(n));
    }

    void CullingOctreeNode::Cull(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool descend,
                                 bool test, int level)
    {
        if (walking)
        {
            // Walked again from within its own walk: a copy of its own.
            std::vector<WalkCell> cells;
            std::vector<CullingNode*> nodes;
            BuildWalkCells(cells, false);
            const Frusta frusta(camera);
            const WalkState state{camera, frusta, cells.data(), nodes, descend};
            if (frusta.n == 1)
                Walk<1>(state, 0, test);
            else
                Walk<0>(state, 0, test);
            Drain(list, context, camera, nodes, std::max(level, 0));
            return;
        }
        if (walkbuilt != walkstamp || walkcells.empty())
        {
            ReleaseWalkCells();
            BuildWalkCells(walkcells, true);
            walkbuilt = walkstamp;
        }
        walking = true;
        pending.clear();
        if (!packcache) packcache = std::make_unique<PackCache>();
        const Frusta frusta(camera, &packcache->sets);
        // One frustum (no swept culling) walks with its count known.
        const WalkState state{camera, frusta, walkcells.data(), pending, descend};
        if (frusta.n == 1)
            Walk<1>(state, 0, test);
        else
            Walk<0>(state, 0, test);
        walking = false;
        // Held aside: a Collect may walk this cell again.
        std::vector<CullingNode*> nodes = std::move(pending);
        Drain(list, context, camera, nodes, std::max(level, 0));
        if (pending.empty()) pending = std::move(nodes);
    }

    template <int N>
    void CullingOctreeNode::Walk(const WalkState& state, std::uint32_t index, bool test, std::uint32_t inside, int contained)
    {
        const CullingCamera& camera = state.camera;
        const Frusta& frusta = state.frusta;
        WalkCell* const cells = state.cells;
        std::vector<CullingNode*>& pending = state.pending;
        const bool descend = state.descend;
        // A walk down a cell's last child with nothing held after it goes on in this call.
        for (;;)
        {
            WalkCell& cell = cells[index];
            // The face planes the cell's bounds lie wholly inside (the parent's for a childless cell
            // it has not tested), per frustum: a box within the bounds needs no test against them.
            const std::uint32_t planes = inside & 0xFFFFFFu;
            // Whether the main frustum holds the loose bounds: the parent's answer for the cell's
            // bounds where they are the same.
            auto holds = [&] {
                if (contained >= 0 && SameBox(cell.loosemin, cell.loosemax, cell.boundsmin, cell.boundsmax)) return contained == 1;
                return frusta.Contains(cell.loosemin, cell.loosemax, *cell.node,
                                       Within(cell.boundsmin, cell.boundsmax, cell.loosemin, cell.loosemax) ? planes : 0u);
            };
            // A childless cell its parent has tested is walked by WalkLeaf, and a parent tests its
            // children only where it descends: here every tested cell asks.
            if (test && holds()) test = false;
            // The distance class decides which cells are passed over (where class 4 counts nothing)
            // and where the held records start (where any are below class 4).
            const bool classed = !(cell.classmask & 16u) || cell.recordstarts[0] != cell.recordstarts[4];
            const int c = classed ? DistanceClass(camera, frusta, cell.loosemin, cell.loosemax) : 0;
            if (camera.projectionmode == 2 && !(cell.classmask & 16u) && c != 4 && ((cell.classmask & 15u) >> c) == 0) return;
            const std::size_t from = std::size_t(std::clamp(c, 0, 4));
            const std::uint32_t first = cell.recordstarts[from], last = cell.recordstarts[5];
            // The held records are gathered after the children: ask for them ahead of time.
            for (std::uint32_t n = first; n < last && n < first + 8; n += 2) __builtin_prefetch(cell.records + n);
            const void* key = static_cast<const void*>(&camera);
            // Nothing held is gathered after the children.
            const bool tail = first == last;
            bool next = false;
            if (descend)
                for (std::uint32_t j = cell.firstchild, end = cell.firstchild + cell.childcount; j < end; ++j)
                {
                    WalkCell& child = cells[j];
                    std::uint32_t within = 0;
                    int verdict = -1;
                    if (test)
                    {
                        if (child.dirty)
                        {
                            if (child.node->boundsdirty) child.node->UpdateBounds();
                            child.dirty = false;
                        }
                        // A childless child tests its reach and box itself, after its records: what they
                        // give decides which tests it needs.
                        if (child.childcount == 0)
                        {
                            if (Occluded(child, key)) continue;
                            WalkLeaf<N>(state, child, child.enclosed ? planes : 0u);
                            continue;
                        }
                        // Nothing in the subtree can be collected (asked already of this cell by its
                        // parent where the reach is the same).
                        if (!((inside & Met) && SameBox(child.reachmin, child.reachmax, cell.reachmin, cell.reachmax)) &&
                            frusta.template Beyond<N>(
                                child.reachmin, child.reachmax,
                                Within(cell.boundsmin, cell.boundsmax, child.reachmin, child.reachmax) ? planes : 0u))
                            continue;
                        // What holds for this cell holds for a child cell inside it.
                        const std::uint32_t known = child.enclosed ? planes : 0u;
                        if (!frusta.template MeetsBox<N>(child.boundsmin, child.boundsmax, child.node->bounds, known, within,
                                                         &verdict, child.ordered))
                            continue;
                    }
                    if (Occluded(child, key)) continue;
                    // A child tested here needs no test of its own cell for its own content; one inside
                    // this cell lies inside the face planes this cell lies inside.
                    const std::uint32_t down = test ? within | Met : child.enclosed ? planes : 0u;
                    if (tail && j + 1 == end)
                    {
                        index = j, inside = down, contained = verdict, next = true;
                        break;
                    }
                    Walk<N>(state, j, true, down, verdict);
                }
            // The last child's walk was all that was left of this one: it goes on here.
            if (next)
            {
                test = true;
                continue;
            }
            // Nothing held from this class on: nothing to test or collect.
            if (first == last) return;
            std::uint32_t unused = 0;
            if (test && !(inside & Met) && !cell.node->parent.expired() &&
                !frusta.template MeetsBox<N>(cell.boundsmin, cell.boundsmax, cell.node->bounds, planes, unused, nullptr,
                                             cell.ordered))
                return;
            Gather<N>(frusta, cell.records, cell.recordstarts, c, test, pending, planes, cell.boundsmin, cell.boundsmax);
            return;
        }
    }

    template <int N> void CullingOctreeNode::WalkLeaf(const WalkState& state, const WalkCell& cell, std::uint32_t planes)
    {
        const Frusta& frusta = state.frusta;
        std::vector<CullingNode*>& pending = state.pending;
        const bool classed = !(cell.classmask & 16u) || cell.recordstarts[0] != cell.recordstarts[4];
        const int c = classed ? DistanceClass(state.camera, frusta, cell.loosemin, cell.loosemax) : 0;
        if (state.camera.projectionmode == 2 && !(cell.classmask & 16u) && c != 4 && ((cell.classmask & 15u) >> c) == 0) return;
        if (cell.recordstarts[std::size_t(std::clamp(c, 0, 4))] == cell.recordstarts[5]) return;
        const std::size_t before = pending.size();
        const bool all =
            Gather<N>(frusta, cell.records, cell.recordstarts, c, true, pending, planes, cell.boundsmin, cell.boundsmax);
        // A record that meets the frusta lies within the reach, which then is not beyond them.
        const bool none = pending.size() == before;
        std::uint32_t within = 0;
        int contained = -1;
        const bool held = Within(cell.boundsmin, cell.boundsmax, cell.reachmin, cell.reachmax);
        if ((none && frusta.template Beyond<N>(cell.reachmin, cell.reachmax, held ? planes : 0u)) ||
            !frusta.template MeetsBox<N>(cell.boundsmin, cell.boundsmax, cell.node->bounds, planes, within, &contained,
                                         cell.ordered))
        {
            pending.resize(before);
            return;
        }
        if (all) return;
        // Whether the main frustum holds the loose bounds: the box test's answer where they are the
        // cell's bounds.
        bool holds;
        if (contained >= 0 && SameBox(cell.loosemin, cell.loosemax, cell.boundsmin, cell.boundsmax))
            holds = contained == 1;
        else
        {
            const bool inbounds = Within(cell.boundsmin, cell.boundsmax, cell.loosemin, cell.loosemax);
            holds = frusta.Contains(cell.loosemin, cell.loosemax, *cell.node, inbounds ? planes : 0u);
        }
        if (!holds) return;
        // Inside the main frustum: every record, as without a test.
        pending.resize(before);
        Gather<N>(frusta, cell.records, cell.recordstarts, c, false, pending, 0u, cell.boundsmin, cell.boundsmax);
    }

    void CullingOctreeNode::CollectNodes(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera,
                                         int distanceclass, bool test, int level)
    {
        std::vector<CullingNode*> nodes;
        Gather<0>(Frusta(camera), records.data(), recordstarts, distanceclass, test, nodes, 0u, bounds.min, bounds.max);
        Drain(list, context, camera, nodes, level);
    }

    template <int N>
    [[gnu::always_inline]] inline bool CullingOctreeNode::Gather(const Frusta& frusta, const NodeRecord* records,
                                                                 const std::array<std::uint32_t, 6>& starts, int distanceclass,
                                                                 bool test, std::vector<CullingNode*>& pending,
                                                                 std::uint32_t inside, const Vec3& lo, const Vec3& hi)
    {
        bool all = true;
        if (!test) inside = 0;
        for (std::uint32_t n = starts[std::size_t(std::clamp(distanceclass, 0, 4))], last = starts[5]; n < last; ++n)
        {
            const NodeRecord& record = records[n];
            if (test)
            {
                // A centre within the box and a radius of at least 0: the box's planes hold the sphere.
                const Vec3& c = record.centre;
                const bool held = inside && Within(lo, hi, c, c) & (record.radius >= 0.0f);
                if (!frusta.template MeetsSphere<N>(c, record.radius, held ? inside : 0u))
                {
                    all = false;
                    continue;
                }
            }
            pending.push_back(record.node);
        }
        return all;
    }

    void CullingOctreeNode::Drain(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera,
                                  const std::vector<CullingNode*>& pending, int level)
    {
        const CullingLight* light = camera.AsLight();
        const void* key = static_cast<const void*>(&camera);
        const std::size_t count = pending.size();
        for (std::size_t n = 0; n < count && n < 2 * Ahead; ++n)
        {
            const char* hot = reinterpret_cast<const char*>(&pending[n]->renderablecount);
            __builtin_prefetch(hot);
            __builtin_prefetch(hot + 64);
            __builtin_prefetch(hot + 128);
        }
        for (std::size_t n = 0; n < count; ++n)
        {
            // The nodes lie apart in memory: ask for a later one's walk fields ahead of time,
            // and once they have arrived, for what its Collect reads.
            if (n + 2 * Ahead < count)
            {
                const char* hot = reinterpret_cast<const char*>(&pending[n + 2 * Ahead]->renderablecount);
                __builtin_prefetch(hot);
                __builtin_prefetch(hot + 64);
                __builtin_prefetch(hot + 128);
            }
            if (n + Ahead < count)
                for (const void* p : pending[n + Ahead]->collectmemory)
                    if (p) __builtin_prefetch(p);
            CullingNode* node = pending[n];
            if (node->renderablecount <= 0 || node->hidden) continue;
            if (light)
            {
                if (!node->shadows) continue;
                if (light->lighttype == 1 && !node->reflection) continue;
            }
            if (!(node->renderlayers & camera.renderlayers) && node->children.empty()) continue;
            if (node->occlusionculling)
            {
                auto it = node->occlusionstates.find(key);
                if (it != node->occlusionstates.end() && it->second == 1) continue;
            }
            node->distance = camera.position.DistanceToPoint(node->bounds[0].center);
            node->Collect(list, context, camera, true, level);
        }
    }
}
