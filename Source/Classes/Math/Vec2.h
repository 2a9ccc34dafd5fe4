// Two-component single-precision vector.
#pragma once
#include <cmath>

#include "Math/RangeError.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class WString;

    class Vec2
    {
    public:
        float x, y;

        constexpr Vec2() : x(0.0f), y(0.0f) {}
        constexpr explicit Vec2(float v) : x(v), y(v) {}
        constexpr Vec2(float a, float b) : x(a), y(b) {}

        float& operator[](int index)
        {
            if (index == 0) return x;
            if (index == 1) return y;
            IndexOutOfRange();
        }
        float operator[](int index) const { return const_cast<Vec2&>(*this)[index]; }

        bool operator==(const Vec2& b) const { return x == b.x && y == b.y; }
        bool operator!=(const Vec2& b) const { return !(*this == b); }
        bool operator<(const Vec2& b) const
        {
            if (x < b.x) return true;
            if (x > b.x) return false;
            return y < b.y;
        }
        bool operator>(const Vec2& b) const { return b < *this; }

        Vec2 operator+(const Vec2& b) const { return Vec2(x + b.x, y + b.y); }
        Vec2 operator-(const Vec2& b) const { return Vec2(x - b.x, y - b.y); }
        Vec2 operator*(const Vec2& b) const { return Vec2(x * b.x, y * b.y); }
        Vec2 operator/(const Vec2& b) const { return Vec2(x / b.x, y / b.y); }
        Vec2 operator-() const { return Vec2(-x, -y); }
        Vec2& operator+=(const Vec2& b) { x += b.x; y += b.y; return *this; }
        Vec2& operator-=(const Vec2& b) { x -= b.x; y -= b.y; return *this; }
        Vec2& operator*=(const Vec2& b) { x *= b.x; y *= b.y; return *this; }
        Vec2& operator/=(const Vec2& b) { x /= b.x; y /= b.y; return *this; }

        // A number applied to every component; division multiplies by the reciprocal.
        Vec2 operator+(float s) const { return Vec2(x + s, y + s); }
        Vec2 operator-(float s) const { return Vec2(x - s, y - s); }
        Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
        Vec2 operator/(float s) const { float r = 1.0f / s; return Vec2(x * r, y * r); }

        float Length() const { return std::sqrt(x * x + y * y); }
        float Dot(const Vec2& b) const { return x * b.x + y * b.y; }
        float Distance(const Vec2& b) const { return (*this - b).Length(); }
        Vec2 Normalize() const
        {
            float l = Length();
            if (l == 0.0f) return Vec2();
            float r = 1.0f / l;
            return Vec2(x * r, y * r);
        }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
