// Two-component single-precision vector.
#pragma once
#include <cmath>

#include "Math/Detail/VectorMath.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class WString;

    // Value type whose arithmetic and comparisons go through Detail templates that the other
    // vector classes call too, so a change to one of those helpers reaches beyond this type.
    class Vec2
    {
    public:
        float x, y;

        constexpr Vec2() : x(0.0f), y(0.0f) {}
        // Explicit, so a lone float never becomes a vector unasked; Vec2(2.0f) gives (2, 2).
        constexpr explicit Vec2(float v) : x(v), y(v) {}
        constexpr Vec2(float a, float b) : x(a), y(b) {}

        float& operator[](int index) { return Detail::At(*this, index); }
        // The const_cast reuses the index mapping of the writable overload; the element is
        // returned by value, so a const vector hands out no writable reference.
        float operator[](int index) const { return const_cast<Vec2&>(*this)[index]; }

        bool operator==(const Vec2& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const Vec2& b) const { return !(*this == b); }
        bool operator<(const Vec2& b) const { return Detail::Less(*this, b); }
        // Swaps the operands of <, so both directions share one ordering rule.
        bool operator>(const Vec2& b) const { return b < *this; }

        Vec2 operator+(const Vec2& b) const { return Detail::Add(*this, b); }
        Vec2 operator-(const Vec2& b) const { return Detail::Subtract(*this, b); }
        Vec2 operator*(const Vec2& b) const { return Detail::Multiply(*this, b); }
        Vec2 operator/(const Vec2& b) const { return Detail::Divide(*this, b); }
        Vec2 operator-() const { return Detail::Negate(*this); }
        // The right side is computed in full before it is stored, so b may be this same vector.
        Vec2& operator+=(const Vec2& b) { return *this = *this + b; }
        Vec2& operator-=(const Vec2& b) { return *this = *this - b; }
        Vec2& operator*=(const Vec2& b) { return *this = *this * b; }
        // The compound forms take a vector only. As the one-float constructor is explicit, v /=
        // 2.0f does not compile; write v = v / 2.0f.
        Vec2& operator/=(const Vec2& b) { return *this = *this / b; }

        // A number applied to every component; division multiplies by the reciprocal.
        Vec2 operator+(float s) const { return Detail::Add(*this, s); }
        Vec2 operator-(float s) const { return Detail::Subtract(*this, s); }
        Vec2 operator*(float s) const { return Detail::Multiply(*this, s); }
        Vec2 operator/(float s) const { return Detail::Divide(*this, s); }

        float Length() const { return Detail::Length(*this); }
        float Dot(const Vec2& b) const { return Detail::Dot(*this, b); }
        float Distance(const Vec2& b) const { return Detail::Distance(*this, b); }
        Vec2 Normalize() const { return Detail::NormalizeOrZero(*this); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
