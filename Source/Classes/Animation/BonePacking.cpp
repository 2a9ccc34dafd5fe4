#include "Animation/BonePacking.h"

#include <Imath/half.h>

#include "Math/Mat4.h"

namespace Korvelund::Animation
{
    namespace
    {
        const std::uint16_t halfzero = imath_float_to_half(0.0f);
        const std::uint16_t halfone = imath_float_to_half(1.0f);
    }

    std::uint16_t FloatToHalf(float value) { return imath_float_to_half(value); }

    float HalfToFloat(std::uint16_t value) { return imath_half_to_float(value); }

    void PackBoneRecord(const Mat4& s, float scale, std::uint16_t* out)
    {
        const Quat q = s.GetQuaternion();
        out[0] = imath_float_to_half(s.t.x);
        out[1] = imath_float_to_half(s.t.y);
        out[2] = imath_float_to_half(s.t.z);
        out[3] = imath_float_to_half(scale);
        out[4] = imath_float_to_half(q.x);
        out[5] = imath_float_to_half(q.y);
        out[6] = imath_float_to_half(q.z);
        out[7] = imath_float_to_half(q.w);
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
        return (s.i.xyz().Length() + s.j.xyz().Length() + s.k.xyz().Length()) * 0.33333334f;
    }
}
