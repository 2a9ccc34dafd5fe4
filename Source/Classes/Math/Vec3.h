// Three-component single-precision vector: points, directions, Euler angles, RGB colours.
#pragma once
#include <cmath>

#include "Math/Vec2.h"

namespace Korvelund
{
    class Vec3
    {
    public:
        float x, y, z;

        constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
        constexpr explicit Vec3(float v) : x(v), y(v), z(v) {}
        constexpr Vec3(float a, float b) : x(a), y(b), z(b) {}
        constexpr Vec3(float a, float b, float c) : x(a), y(b), z(c) {}

        float& operator[](int index)
        {
            if (index == 0) return x;
            if (index == 1) return y;
            if (index == 2) return z;
            IndexOutOfRange();
        }
        float operator[](int index) const { return const_cast<Vec3&>(*this)[index]; }

        bool operator==(const Vec3& b) const { return x == b.x && y == b.y && z == b.z; }
        bool operator!=(const Vec3& b) const { return !(*this == b); }
        bool operator<(const Vec3& b) const
        {
            if (x < b.x) return true;
            if (x > b.x) return false;
            if (y < b.y) return true;
            if (y > b.y) return false;
            return z < b.z;
        }
        bool operator>(const Vec3& b) const { return b < *this; }

        Vec3 operator+(const Vec3& b) const { return Vec3(x + b.x, y + b.y, z + b.z); }
        Vec3 operator-(const Vec3& b) const { return Vec3(x - b.x, y - b.y, z - b.z); }
        Vec3 operator*(const Vec3& b) const { return Vec3(x * b.x, y * b.y, z * b.z); }
        Vec3 operator/(const Vec3& b) const { return Vec3(x / b.x, y / b.y, z / b.z); }
        Vec3 operator-() const { return Vec3(-x, -y, -z); }
        // Dot product.
        float operator%(const Vec3& b) const { return Dot(b); }
        Vec3& operator+=(const Vec3& b) { x += b.x; y += b.y; z += b.z; return *this; }
        Vec3& operator-=(const Vec3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
        Vec3& operator*=(const Vec3& b) { x *= b.x; y *= b.y; z *= b.z; return *this; }
        Vec3& operator/=(const Vec3& b) { x /= b.x; y /= b.y; z /= b.z; return *this; }

        // A number applied to every component; division multiplies by the reciprocal.
        Vec3 operator+(float s) const { return Vec3(x + s, y + s, z + s); }
        Vec3 operator-(float s) const { return Vec3(x - s, y - s, z - s); }
        Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
        Vec3 operator/(float s) const { float r = 1.0f / s; return Vec3(x * r, y * r, z * r); }

        float Length() const { return std::sqrt(x * x + y * y + z * z); }
        float Dot(const Vec3& b) const { return x * b.x + y * b.y + z * b.z; }
        float DistanceToPoint(const Vec3& b) const { return (*this - b).Length(); }
        Vec3 Normalize() const
        {
            if (x == 0.0f && y == 0.0f && z == 0.0f) return Vec3();
            float s = x * x + y * y + z * z;
            if (s == 1.0f) return *this;
            float l = std::sqrt(s);
            if (l == 0.0f) return Vec3();
            float r = 1.0f / l;
            return Vec3(x * r, y * r, z * r);
        }
        Vec3 Cross(const Vec3& b) const { return Vec3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
        void Cross(const Vec3& b, Vec3& out) const { out = Cross(b); }
        Vec3 Inverse() const { return -*this; }
        Vec3 Reflect(const Vec3& n) const
        {
            float d = Dot(n);
            return Vec3(x - n.x * 2.0f * d, y - n.y * 2.0f * d, z - n.z * 2.0f * d);
        }
        // Distance to the segment a-b, or to the line through them when unbounded.
        float DistanceToLine(const Vec3& a, const Vec3& b, bool unbounded = false) const;
        // RGB (0..1) to (hue in degrees, saturation, lightness), and back.
        Vec3 Hsl() const;
        Vec3 Rgb() const;

        Vec2 xy() const { return Vec2(x, y); }
        Vec2 xz() const { return Vec2(x, z); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };

    inline Vec3 operator+(float s, const Vec3& v) { return Vec3(s + v.x, s + v.y, s + v.z); }
    inline Vec3 operator-(float s, const Vec3& v) { return Vec3(s - v.x, s - v.y, s - v.z); }
    inline Vec3 operator*(float s, const Vec3& v) { return Vec3(s * v.x, s * v.y, s * v.z); }
    inline Vec3 operator/(float s, const Vec3& v) { return Vec3(s / v.x, s / v.y, s / v.z); }
}
