#include "Render/HalfFloats.h"

#include <cpuid.h>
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

        // AVX and F16C from cpuid, with the system saving the AVX registers (both compilers read it so).
        bool HasF16C()
        {
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
            const bool osxsave = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0, f16 = (c & (1u << 29)) != 0;
            if (!osxsave || !avx || !f16) return false;
            unsigned lo = 0, hi = 0;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            return (lo & 6u) == 6u;
        }

        const bool f16c = HasF16C();

        std::uint64_t Half(float v) { return Imath::half(v).bits(); }
    }

    std::uint64_t ToHalves(float a, float b, float c, float d)
    {
        // NaN payloads: the hardware quietens them where Imath keeps the bits it can.
        if (f16c && a == a && b == b && c == c && d == d) return ConvertF16C(a, b, c, d);
        return Half(a) | (Half(b) << 16) | (Half(c) << 32) | (Half(d) << 48);
    }
}
