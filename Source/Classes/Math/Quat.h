// Single-precision rotation quaternion (x, y, z vector part, w scalar part).
#pragma once
#include <cmath>
#include <xmmintrin.h>

#include "Math/MathFunctions.h"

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
        {
            const float k = 0.008726646f;
            float hp = -Mod(euler.x, 360.0f) * k;
            float hy = -Mod(euler.y, 360.0f) * k;
            float hr = -Mod(euler.z, 360.0f) * k;
            float sp = std::sin(hp), cp = std::cos(hp);
            float sy = std::sin(hy), cy = std::cos(hy);
            float sr = std::sin(hr), cr = std::cos(hr);
            x = sp * cr * cy - cp * sr * sy;
            y = sp * sr * cy + cp * cr * sy;
            z = cp * sr * cy + sp * cr * sy;
            w = cp * cr * cy - sp * sr * sy;
        }
        // Angle in degrees about an axis (not normalised); turns the opposite way of the Euler form.
        Quat(float angle, const Vec3& axis)
        {
            float h = angle * 0.5f * 0.01745329238f;
            float s = std::sin(h);
            x = axis.x * s;
            y = axis.y * s;
            z = axis.z * s;
            w = std::cos(h);
        }

        // Hamilton product: turning by a * b turns by a first, then by b.
        Quat operator*(const Quat& b) const
        {
            const Quat& a = *this;
            return Quat(a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
                        a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
                        a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x,
                        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }
        Quat& operator*=(const Quat& b) { return *this = *this * b; }
        bool operator==(const Quat& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
        bool operator!=(const Quat& b) const { return !(*this == b); }
        // The conjugate.
        Quat operator-() const { return Quat(-x, -y, -z, w); }
        Quat Inverse() const { return -*this; }

        float Dot(const Quat& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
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

        Quat Slerp(const Quat& b, float t) const
        {
            if (*this == b) return b;
            Quat r;
            Slerp(b, t, r);
            if (t == 0.0f || t == 1.0f) return r;
            float f = 1.0f / std::sqrt(r.Dot(r));
            return Quat(r.x * f, r.y * f, r.z * f, r.w * f);
        }
        // The interpolation weights applied without the equality shortcut and without normalising.
        void Slerp(const Quat& b, float t, Quat& out) const
        {
            if (t == 0.0f) { out = *this; return; }
            if (t == 1.0f) { out = b; return; }
            float d = Dot(b);
            float a = std::fabs(d);
            float wa = 1.0f - t, wb = t;
            if (a < 1.0f)
            {
                float theta = std::acos(a);
                float s = std::sin(theta);
                wa = std::sin((1.0f - t) * theta) / s;
                wb = std::sin(t * theta) / s;
            }
            if (d < 0.0f) wb = -wb;
            out = Quat(x * wa + b.x * wb, y * wa + b.y * wb, z * wa + b.z * wb, w * wa + b.w * wb);
        }

        // Euler angles (pitch, yaw, roll) in degrees.
        Vec3 ToEuler() const;
        Vec3 Euler() const { return ToEuler(); }
        void GetAxis(Vec3& out) const
        {
            float a = std::acos(w);
            if (2.0f * a > 0.0f)
            {
                float s = std::sin(a);
                out = Vec3(x / s, y / s, z / s);
            }
            else out = Vec3();
        }
        Quat CrossVector(const Vec3& v) const
        {
            Vec3 c = Vec3(x, y, z).Cross(v);
            return Quat(c.x, c.y, c.z, w);
        }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
