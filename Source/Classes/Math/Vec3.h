// Three-component single-precision vector: points, directions, Euler angles, RGB colours.
#pragma once
#include <cmath>

#include "Math/Vec2.h"

namespace Korvelund
{
    // Beyond the operations it shares with the other vectors through Detail, this type adds the
    // cross product, reflection, line distance and colour conversion.
    class Vec3
    {
    public:
        float x, y, z;

        constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
        constexpr explicit Vec3(float v) : x(v), y(v), z(v) {}
        // The second value fills both y and z: Vec3(1, 2) is (1, 2, 2), not (1, 2, 0).
        constexpr Vec3(float a, float b) : x(a), y(b), z(b) {}
        constexpr Vec3(float a, float b, float c) : x(a), y(b), z(c) {}

        float& operator[](int index) { return Detail::At(*this, index); }
        // Borrows the writable overload's index mapping and returns a copy of the element, so the
        // const object stays unmodified.
        float operator[](int index) const { return const_cast<Vec3&>(*this)[index]; }

        bool operator==(const Vec3& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const Vec3& b) const { return !(*this == b); }
        bool operator<(const Vec3& b) const { return Detail::Less(*this, b); }
        bool operator>(const Vec3& b) const { return b < *this; }

        Vec3 operator+(const Vec3& b) const { return Detail::Add(*this, b); }
        Vec3 operator-(const Vec3& b) const { return Detail::Subtract(*this, b); }
        Vec3 operator*(const Vec3& b) const { return Detail::Multiply(*this, b); }
        Vec3 operator/(const Vec3& b) const { return Detail::Divide(*this, b); }
        Vec3 operator-() const { return Detail::Negate(*this); }
        // Dot product.
        float operator%(const Vec3& b) const { return Dot(b); }
        // The sum exists as a temporary before the assignment, so v += v reads only old values.
        // The same holds for the three operators below.
        Vec3& operator+=(const Vec3& b) { return *this = *this + b; }
        Vec3& operator-=(const Vec3& b) { return *this = *this - b; }
        Vec3& operator*=(const Vec3& b) { return *this = *this * b; }
        Vec3& operator/=(const Vec3& b) { return *this = *this / b; }

        // A number applied to every component; division multiplies by the reciprocal.
        Vec3 operator+(float s) const { return Detail::Add(*this, s); }
        Vec3 operator-(float s) const { return Detail::Subtract(*this, s); }
        Vec3 operator*(float s) const { return Detail::Multiply(*this, s); }
        Vec3 operator/(float s) const { return Detail::Divide(*this, s); }

        float Length() const { return Detail::Length(*this); }
        float Dot(const Vec3& b) const { return Detail::Dot(*this, b); }
        float DistanceToPoint(const Vec3& b) const { return Detail::Distance(*this, b); }
        // Unlike the other vectors, a squared length of exactly 1 returns the vector unchanged.
        Vec3 Normalize() const
        {
            // Leaves before any division by the length, so the zero vector comes back as (0, 0,
            // 0).
            if (x == 0.0f && y == 0.0f && z == 0.0f) return Vec3();
            // Skips the rescale, so a vector that passes this test cannot pick up rounding error
            // however often it is normalised.
            if (Dot(*this) == 1.0f) return *this;
            return Detail::NormalizeOrZero(*this);
        }
        Vec3 Cross(const Vec3& b) const { return Detail::Cross(*this, b); }
        // out is written only once the product is complete, so it may be this vector or b.
        void Cross(const Vec3& b, Vec3& out) const { out = Cross(b); }
        // Negates the vector; it does not take reciprocals. (1, -2, 3) becomes (-1, 2, -3).
        Vec3 Inverse() const { return -*this; }
        Vec3 Reflect(const Vec3& n) const { return Detail::Reflect(*this, n); }
        // Distance to the segment a-b, or to the line through them when unbounded.
        float DistanceToLine(const Vec3& a, const Vec3& b, bool unbounded = false) const;
        // RGB (0..1) to (hue in degrees, saturation, lightness), and back.
        Vec3 Hsl() const;
        // Reads x as hue in degrees, y as saturation and z as lightness. Keep the hue within
        // 0..360, because the channel helper adds or removes a single turn, not several. A
        // saturation of 0 ignores the hue and gives a grey.
        Vec3 Rgb() const;

        Vec2 xy() const { return Vec2(x, y); }
        // The z value ends up in the y of the result: (1, 2, 3) gives (1, 3).
        Vec2 xz() const { return Vec2(x, z); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };

    // Free functions, so that a number can stand on the left, which a member operator cannot
    // offer.
    inline Vec3 operator+(float s, const Vec3& v) { return Vec3(s + v.x, s + v.y, s + v.z); }
    // Operand order matters: 1 - (2, 3, 4) is (-1, -2, -3), the opposite of subtracting 1 from the
    // vector.
    inline Vec3 operator-(float s, const Vec3& v) { return Vec3(s - v.x, s - v.y, s - v.z); }
    inline Vec3 operator*(float s, const Vec3& v) { return Vec3(s * v.x, s * v.y, s * v.z); }
    // Divides s by each component, so 1 / (2, 4, 8) is (0.5, 0.25, 0.125). A zero component gives
    // infinity, or NaN when s is zero as well.
    inline Vec3 operator/(float s, const Vec3& v) { return Vec3(s / v.x, s / v.y, s / v.z); }
}
