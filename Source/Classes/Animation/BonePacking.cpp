/*
 * Turns a bone's skin matrix and scale into the eight half floats of a packed record.
 * PackBoneRecord lays the values out in order and sends them through PackHalves, which runs either
 * the F16C instruction or the Imath routine, chosen once from what the processor offers.
 */
#include "Animation/BonePacking.h"

#include <Imath/half.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "Math/Mat4.h"

namespace Korvelund::Animation
{
    namespace
    {
        const std::uint16_t halfzero = imath_float_to_half(0.0f);
        const std::uint16_t halfone = imath_float_to_half(1.0f);

#if defined(__x86_64__)
        // The conversion instruction rounds to nearest even and keeps infinities and subnormals
        // as the scalar routine does; it quiets signalling NaNs, which the routine keeps, so
        // NaN values take the routine.
        __attribute__((target("f16c"))) void HalvesByInstruction(const float* in, std::uint16_t* out)
        {
            const __m128 x = _mm_loadu_ps(in), y = _mm_loadu_ps(in + 4);
            const __m128i a = _mm_cvtps_ph(x, _MM_FROUND_TO_NEAREST_INT);
            const __m128i b = _mm_cvtps_ph(y, _MM_FROUND_TO_NEAREST_INT);
            // Each conversion leaves its four halves in the low 64 bits, so joining the low parts
            // gives out[0..3] from x and out[4..7] from y.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(a, b));
            // One bit per value: a NaN in in[5] is lane 1 of y, giving 2 << 4 = 32, which is bit 5
            // in the loop below.
            const int nan = _mm_movemask_ps(_mm_cmpunord_ps(x, x)) | _mm_movemask_ps(_mm_cmpunord_ps(y, y)) << 4;
            if (nan)
                for (int i = 0; i < PackedBoneValues; ++i)
                    if (nan & (1 << i)) out[i] = imath_float_to_half(in[i]);
        }

        // F16C, with the system saving the vector registers' state (AVX's XSAVE bits).
        bool HasHalfConversion()
        {
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
            // OSXSAVE must be checked before the xgetbv below, which faults without it.
            if (!(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_F16C)) return false;
            unsigned lo = 0, hi = 0;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            // Bits 1 and 2 stand for the SSE and AVX register state; both must be on, hence 6.
            return (lo & 6u) == 6u;
        }
#endif

        void HalvesByRoutine(const float* in, std::uint16_t* out)
        {
            for (int i = 0; i < PackedBoneValues; ++i) out[i] = imath_float_to_half(in[i]);
        }

        using HalvesFunction = void (*)(const float*, std::uint16_t*);

        HalvesFunction ChooseHalves()
        {
#if defined(__x86_64__)
            if (HasHalfConversion()) return &HalvesByInstruction;
#endif
            return &HalvesByRoutine;
        }
    }

    std::uint16_t FloatToHalf(float value) { return imath_float_to_half(value); }

    float HalfToFloat(std::uint16_t value) { return imath_half_to_float(value); }

    void PackHalves(const float* values, std::uint16_t* out)
    {
        // A local static is initialised once even when several threads make the first call
        // together.
        static const HalvesFunction halves = ChooseHalves();
        halves(values, out);
    }

    void PackBoneRecord(const Mat4& s, float scale, std::uint16_t* out)
    {
        const Quat q = s.GetQuaternion();
        // The scale comes from the caller and is not measured from s here.
        const float values[PackedBoneValues] = {s.t.x, s.t.y, s.t.z, scale, q.x, q.y, q.z, q.w};
        PackHalves(values, out);
    }

    void PackIdentityRecord(std::uint16_t* out)
    {
        out[0] = out[1] = out[2] = halfzero;
        out[3] = halfone;
        out[4] = out[5] = out[6] = halfzero;
        out[7] = halfone;
    }

    float MeanAxisScale(const Mat4& s)
    {
        // Axis lengths 1, 2 and 3 give 2: uneven scaling is averaged, and a mirrored axis counts
        // as positive.
        return (s.i.xyz().Length() + s.j.xyz().Length() + s.k.xyz().Length()) * 0.33333334f;
    }
}
