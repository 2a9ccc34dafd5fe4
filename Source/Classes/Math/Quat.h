// Single-precision rotation quaternion (x, y, z vector part, w scalar part).
#pragma once
#include <cmath>
#include <xmmintrin.h>

#include "Math/Detail/QuatMath.h"

namespace Korvelund
{
    class Quat
    {
    public:
        float x, y, z, w;

        constexpr Quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
        constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
        // From Euler angles (pitch, yaw, roll) in degrees.
        explicit Quat(const Vec3& euler)
            : Quat(Detail::EulerQuat<Quat>(euler, 0.008726646f)) {}
        // Angle in degrees about an axis (not normalised); turns the opposite way of the Euler form.
        Quat(float angle, const Vec3& axis)
            : Quat(Detail::AxisAngleQuat<Quat>(angle, axis, 0.01745329238f)) {}

        // Hamilton product: turning by a * b turns by a first, then by b.
        Quat operator*(const Quat& b) const { return Detail::Product(*this, b); }
        Quat& operator*=(const Quat& b) { return *this = *this * b; }
        bool operator==(const Quat& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const Quat& b) const { return !(*this == b); }
        // The conjugate.
        Quat operator-() const { return Detail::Conjugate(*this); }
        Quat Inverse() const { return -*this; }

        float Dot(const Quat& b) const { return Detail::Dot(*this, b); }
        // Multiplies by the reciprocal of the length (estimate and one Newton step); no zero test.
        Quat Normalize() const
        {
            float l = std::sqrt(x * x + y * y + z * z + w * w);
            __m128 d = _mm_set_ss(l);
            __m128 r0 = _mm_rcp_ss(d);
            __m128 r1 = _mm_sub_ss(_mm_add_ss(r0, r0), _mm_mul_ss(_mm_mul_ss(r0, r0), d));
            float r = _mm_cvtss_f32(r1);
            return Quat(x * r, y * r, z * r, w * r);
        }

        Quat Slerp(const Quat& b, float t) const { return Detail::Slerp(*this, b, t); }
        // The interpolation weights applied without the equality shortcut and without normalising.
        void Slerp(const Quat& b, float t, Quat& out) const { Detail::SlerpRaw(*this, b, t, out); }

        // Euler angles (pitch, yaw, roll) in degrees.
        Vec3 ToEuler() const;
        Vec3 Euler() const { return ToEuler(); }
        void GetAxis(Vec3& out) const { Detail::QuatAxis(*this, out); }
        Quat CrossVector(const Vec3& v) const { return Detail::CrossVector(*this, v); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
