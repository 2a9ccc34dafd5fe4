#include "Render/HalfFloats.h"

#include <Imath/half.h>
#include <immintrin.h>

namespace Korvelund::Render
{
    namespace
    {
        // The 128-bit form leaves the upper register halves clean for the SSE code around.
        __attribute__((target("avx,f16c"))) std::uint64_t ConvertF16C(float a, float b, float c, float d)
        {
            const __m128i h = _mm_cvtps_ph(_mm_setr_ps(a, b, c, d), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            return std::uint64_t(_mm_cvtsi128_si64(h));
        }

        const bool f16c = __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");

        std::uint64_t Half(float v) { return Imath::half(v).bits(); }
    }

    std::uint64_t ToHalves(float a, float b, float c, float d)
    {
        // NaN payloads: the hardware quietens them where Imath keeps the bits it can.
        if (f16c && a == a && b == b && c == c && d == d) return ConvertF16C(a, b, c, d);
        return Half(a) | (Half(b) << 16) | (Half(c) << 32) | (Half(d) << 48);
    }
}
