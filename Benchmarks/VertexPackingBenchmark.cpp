// Packing mesh vertices into the renderer's 48-byte records against a plain loop that does the
// same maths by hand (normalise, cross products, the tangent-frame quaternion, the weight sort)
// with meshoptimizer's half conversion, in one run, over 1,000,000 vertices.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Graphics/Vertex.h"
#include "Graphics/VertexPacking.h"
#include "Render/GPUVertex.h"

using namespace Korvelund;

namespace
{
    constexpr std::size_t Count = 1000000;

    // Built on the first call and then shared by all runs, with a fixed seed so that each packer
    // gets the same input. PlainPack writes clamped bone weights back into it, which changes
    // nothing here because the weights are drawn from 0 to 1.
    std::vector<Vertex>& Vertices()
    {
        static std::vector<Vertex> vertices = []
        {
            std::mt19937 rng(7);
            std::uniform_real_distribution<float> u(-1.0f, 1.0f), w(0.0f, 1.0f);
            std::vector<Vertex> v(Count);
            for (auto& x : v)
            {
                x.position = Vec3(u(rng), u(rng), u(rng)) * 10.0f;
                // Normal, tangent and bitangent are independent random vectors, neither unit
                // length nor at right angles, so the packers have to do the full normalising and
                // frame building.
                x.normal = Vec3(u(rng), u(rng), u(rng));
                x.tangent = Vec3(u(rng), u(rng), u(rng));
                x.bitangent = Vec3(u(rng), u(rng), u(rng));
                x.texcoords = Vec4(w(rng), w(rng), w(rng), w(rng));
                x.color = Vec4(w(rng), w(rng), w(rng), 1.0f);
                x.boneweights = Vec4(w(rng), w(rng), w(rng), w(rng));
                for (auto& b : x.boneindices) b = static_cast<std::uint8_t>(rng() % 64);
                x.displacement = w(rng);
                x.channels = Vec4(w(rng), w(rng), w(rng), w(rng));
            }
            return v;
        }();
        return vertices;
    }

    // Maps 0..1 to 0..255, rounding halves up: 0.5 gives 127.5 and so 128. The clamp comes before
    // the cast because converting an out-of-range float to a byte is undefined; 1.2 becomes 306
    // and is held at 255.
    inline std::uint8_t Byte(float v)
    {
        const float r = std::round(v * 255.0f);
        return static_cast<std::uint8_t>(r < 0.0f ? 0.0f : r > 255.0f ? 255.0f : r);
    }

    struct F3
    {
        float x, y, z;
    };
    inline F3 Cross(F3 a, F3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    inline float Dot(F3 a, F3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    inline F3 Unit(F3 a)
    {
        const float l = std::sqrt(Dot(a, a));
        // A zero vector is returned as zero instead of being divided by its length, which would
        // give NaN.
        if (l == 0.0f) return {0, 0, 0};
        const float s = 1.0f / l;
        return {a.x * s, a.y * s, a.z * s};
    }

    void PlainPack(Vertex* in, std::size_t count, bool skinned, Render::GPUVertex* out)
    {
        for (std::size_t n = 0; n < count; ++n)
        {
            Vertex& v = in[n];
            Render::GPUVertex& g = out[n];
            // Resets the record first, so fields that a branch does not write, such as the first
            // three weights of an unskinned vertex, do not keep values from an earlier pass.
            g = Render::GPUVertex();
            std::memcpy(g.position, &v.position, 12);
            std::memcpy(g.texcoords, &v.texcoords, 16);
            // Identity rotation in x, y, z, w order; it stays as it is when the normal is zero.
            float q[4] = {0, 0, 0, 1};
            const F3 normal{v.normal.x, v.normal.y, v.normal.z};
            if (normal.x != 0.0f || normal.y != 0.0f || normal.z != 0.0f)
            {
                const F3 k = Unit(normal);
                F3 i = Unit({v.tangent.x, v.tangent.y, v.tangent.z});
                // The normal's direction is kept and the other axes are built around it, which
                // takes out the part of the tangent along the normal. With normal (0,0,1) and
                // tangent (1,0,1), j becomes (0,1,0) and i becomes (1,0,0). A tangent that is zero
                // or parallel to the normal leaves both i and j zero.
                const F3 j = Unit(Cross(k, i));
                i = Unit(Cross(j, k));
                // For a rotation these are 4w²-1, 4x²-1, 4y²-1 and 4z²-1. They add up to zero, so
                // the largest is not negative; taking that one keeps s at about 0.5 or more and
                // the division for h well conditioned.
                const float tr[4] = {i.x + j.y + k.z, i.x - j.y - k.z, j.y - i.x - k.z, k.z - i.x - j.y};
                int m = 0;
                for (int c = 1; c < 4; ++c)
                    if (tr[c] > tr[m]) m = c;
                const float s = std::sqrt(tr[m] + 1.0f) * 0.5f, h = 0.25f / s;
                // The chosen component is s and the others come from sums or differences of matrix
                // entries. For the identity frame tr is {3,-1,-1,-1}, so s = 1, h = 0.25 and q =
                // (0,0,0,1). The last branch yields the negated quaternion, which is the same
                // rotation.
                if (m == 0) { q[3] = s; q[0] = (k.y - j.z) * h; q[1] = (i.z - k.x) * h; q[2] = (j.x - i.y) * h; }
                else if (m == 1) { q[0] = s; q[1] = (j.x + i.y) * h; q[2] = (k.x + i.z) * h; q[3] = (k.y - j.z) * h; }
                else if (m == 2) { q[1] = s; q[0] = (j.x + i.y) * h; q[2] = (k.y + j.z) * h; q[3] = (i.z - k.x) * h; }
                else { q[2] = -s; q[0] = -(k.x + i.z) * h; q[1] = -(k.y + j.z) * h; q[3] = (i.y - j.x) * h; }
                // q and -q rotate alike, so the sign of w is free to carry handedness. It is first
                // made positive, then flipped if the vertex's bitangent points against j: the
                // identity frame with bitangent (0,-1,0) is stored as (0,0,0,-1).
                float sign = q[3] < 0.0f ? -1.0f : 1.0f;
                if (Dot(j, {v.bitangent.x, v.bitangent.y, v.bitangent.z}) < 0.0f) sign = -sign;
                for (float& c : q) c *= sign;
            }
            // Two half floats share each word, the first in the low 16 bits. The identity gives 0
            // and 0x3C000000, as 1.0 is 0x3C00.
            g.tangentframe[0] = meshopt_quantizeHalf(q[0]) | (std::uint32_t(meshopt_quantizeHalf(q[1])) << 16);
            g.tangentframe[1] = meshopt_quantizeHalf(q[2]) | (std::uint32_t(meshopt_quantizeHalf(q[3])) << 16);
            float w[4] = {v.boneweights.x, v.boneweights.y, v.boneweights.z, v.boneweights.w};
            for (float& x : w) x = x < 0.0f ? 0.0f : x;
            // The clamped weights go back into the source vertex, for unskinned meshes too. The
            // normalising and sorting below work on the local copy only.
            std::memcpy(&v.boneweights, w, 16);
            if (skinned)
            {
                // Summed before the loop, since that loop changes the weights as it divides.
                const float sum = w[0] + w[1] + w[2] + w[3];
                std::uint8_t b[4] = {v.boneindices[0], v.boneindices[1], v.boneindices[2], v.boneindices[3]};
                for (float& x : w)
                {
                    if (sum != 0.0f) x /= sum;
                    // Shares below 1% are dropped and the rest are not scaled up again, so the
                    // total can end slightly under 1: {2, 1, 1, 0.01} keeps about 0.9975.
                    if (x < 0.01f) x = 0.0f;
                }
                // Insertion sort, largest weight first, moving each bone index with its weight.
                // Weights {0.1, 0.6, 0.3, 0} on bones {5, 7, 9, 2} become {0.6, 0.3, 0.1, 0} on
                // {7, 9, 5, 2}. Equal weights keep their order.
                for (int a = 1; a < 4; ++a)
                    for (int c = a; c > 0 && w[c] > w[c - 1]; --c)
                    {
                        std::swap(w[c], w[c - 1]);
                        std::swap(b[c], b[c - 1]);
                    }
                for (int k = 0; k < 4; ++k)
                {
                    g.bones[k] = b[k];
                    g.weights[k] = Byte(w[k]);
                }
            }
            else
            {
                // Without skinning the four bone bytes hold the vertex colour instead, so a reader
                // has to know which way the record was packed.
                g.bones[0] = Byte(v.color.x);
                g.bones[1] = Byte(v.color.y);
                g.bones[2] = Byte(v.color.z);
                g.bones[3] = Byte(v.color.w);
            }
            const unsigned short d = meshopt_quantizeHalf(v.texturescale * v.displacement);
            // Must follow the skinning branch: it replaces the fourth, smallest weight with the
            // low byte of the displacement, and the high byte goes to extra[0]. A product of 0.5
            // is 0x3800, stored as 0x00 and 0x38. The x channel is not stored.
            g.weights[3] = static_cast<std::uint8_t>(d & 0xFF);
            g.extra[0] = static_cast<std::uint8_t>(d >> 8);
            g.extra[1] = Byte(v.channels.y);
            g.extra[2] = Byte(v.channels.z);
            g.extra[3] = Byte(v.channels.w);
        }
    }

    // The packer is a template argument, so both run through the same loop and are called
    // directly, not through a run-time pointer.
    template <void (*Pack)(Vertex*, std::size_t, bool, Render::GPUVertex*)> void BM_Pack(benchmark::State& state)
    {
        auto& vertices = Vertices();
        std::vector<Render::GPUVertex> out(Count);
        const bool skinned = state.range(0) != 0;
        for (auto _ : state)
        {
            Pack(vertices.data(), Count, skinned, out.data());
            benchmark::DoNotOptimize(out.data());
            // Makes the compiler treat the written records as observed, so the stores cannot be
            // dropped.
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Count));
    }

    // Gives the engine's function the exact signature that BM_Pack's template parameter requires.
    void EnginePack(Vertex* v, std::size_t count, bool skinned, Render::GPUVertex* out) { PackVertices(v, count, skinned, out); }
}

// Argument 0 packs colours and 1 packs bones and weights, the same pair for both packers.
BENCHMARK(BM_Pack<EnginePack>)->Name("PackVertices/engine")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack<PlainPack>)->Name("PackVertices/plain+meshopt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
