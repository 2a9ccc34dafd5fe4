// Four-component single-precision vector (RGBA colours, homogeneous points, matrix rows).
#pragma once
#include <cmath>
#include <xmmintrin.h>

#include "Math/Vec3.h"

namespace Korvelund
{
    // The binary operators and the negation work on all four components at once in an SSE
    // register, with Load and Store as the way in and out. Comparisons, Dot, Length, Distance and
    // the compound division go through the Detail templates instead.
    class Vec4
    {
    public:
        // These must stay four adjacent floats in this order: Load reads 16 bytes starting at x,
        // and Store writes them back the same way.
        float x, y, z, w;

        constexpr Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
        constexpr explicit Vec4(float v) : x(v), y(v), z(v), w(v) {}
        // The last value given fills the rest: Vec4(1, 2) is (1, 2, 2, 2), and the three-value
        // form below repeats z into w. Pass w explicitly when it has to be 0 or 1.
        constexpr Vec4(float a, float b) : x(a), y(b), z(b), w(b) {}
        constexpr Vec4(float a, float b, float c) : x(a), y(b), z(c), w(c) {}
        constexpr Vec4(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
        constexpr Vec4(const Vec3& v, float d) : x(v.x), y(v.y), z(v.z), w(d) {}

        // Every index other than 0, 1 and 2 selects w.
        float& operator[](int index) { return Detail::At(*this, index); }
        float operator[](int index) const { return const_cast<Vec4&>(*this)[index]; }

        // The unaligned load is required, because the class asks for no 16-byte alignment and an
        // aligned load may fault on other addresses.
        __m128 Load() const { return _mm_loadu_ps(&x); }
        static Vec4 Store(__m128 v)
        {
            Vec4 r;
            // Unaligned for the same reason as in Load; r is an ordinary local.
            _mm_storeu_ps(&r.x, v);
            return r;
        }

        bool operator==(const Vec4& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const Vec4& b) const { return !(*this == b); }
        bool operator<(const Vec4& b) const { return Detail::Less(*this, b); }
        bool operator>(const Vec4& b) const { return b < *this; }

        Vec4 operator+(const Vec4& b) const { return Store(_mm_add_ps(Load(), b.Load())); }
        Vec4 operator-(const Vec4& b) const { return Store(_mm_sub_ps(Load(), b.Load())); }
        Vec4 operator*(const Vec4& b) const { return Store(_mm_mul_ps(Load(), b.Load())); }
        // Through the reciprocal estimate refined by one Newton step: may differ from
        // exact division in the last bits.
        Vec4 operator/(const Vec4& b) const
        {
            __m128 d = b.Load();
            __m128 r0 = _mm_rcp_ps(d);
            // Computes 2 * r0 - r0 * r0 * d, which roughly doubles the number of correct bits. For
            // d = 4 and an estimate of 0.2499 it gives 0.4998 - 0.24980004 = 0.24999996.
            __m128 r1 = _mm_sub_ps(_mm_add_ps(r0, r0), _mm_mul_ps(_mm_mul_ps(r0, r0), d));
            return Store(_mm_mul_ps(Load(), r1));
        }
        // Flips the sign bit of each component without arithmetic, so 0 becomes -0, which still
        // compares equal to 0 as a float.
        Vec4 operator-() const { return Store(_mm_xor_ps(Load(), _mm_set1_ps(-0.0f))); }
        Vec4& operator+=(const Vec4& b) { return *this = *this + b; }
        Vec4& operator-=(const Vec4& b) { return *this = *this - b; }
        Vec4& operator*=(const Vec4& b) { return *this = *this * b; }
        // Exact division, component by component.
        Vec4& operator/=(const Vec4& b) { return *this = Detail::Divide(*this, b); }

        // A number applied to every component; division multiplies by the reciprocal.
        Vec4 operator+(float s) const { return Store(_mm_add_ps(Load(), _mm_set1_ps(s))); }
        Vec4 operator-(float s) const { return Store(_mm_sub_ps(Load(), _mm_set1_ps(s))); }
        Vec4 operator*(float s) const { return Store(_mm_mul_ps(Load(), _mm_set1_ps(s))); }
        // One scalar division, then four multiplications in a single instruction.
        Vec4 operator/(float s) const { return Store(_mm_mul_ps(Load(), _mm_set1_ps(1.0f / s))); }

        float Dot(const Vec4& b) const { return Detail::Dot(*this, b); }
        float Length() const { return Detail::Length(*this); }
        float Distance(const Vec4& b) const { return Detail::Distance(*this, b); }

        Vec2 xy() const { return Vec2(x, y); }
        // Drops w without dividing by it, so a projected point needs that division done by the
        // caller first.
        Vec3 xyz() const { return Vec3(x, y, z); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
