// Two-component double-precision vector (widget value ranges, precise 2D values).
#pragma once
#include <cmath>

#include "Math/Detail/VectorMath.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    // A declaration is enough here, since ToString is only declared in this header and not
    // defined.
    class WString;

    // No equality operator: scripts compare dVec2 values by identity.
    class dVec2
    {
    public:
        double x, y;

        constexpr dVec2() : x(0.0), y(0.0) {}
        // Explicit, so a plain number is never taken for a vector; dVec2(3.0) gives (3, 3).
        constexpr explicit dVec2(double v) : x(v), y(v) {}
        constexpr dVec2(double a, double b) : x(a), y(b) {}

        double& operator[](int index) { return Detail::At(*this, index); }
        // Uses the writable overload for the lookup and returns the element by value, so a const
        // vector cannot be changed through it.
        double operator[](int index) const { return const_cast<dVec2&>(*this)[index]; }

        bool operator<(const dVec2& b) const { return Detail::Less(*this, b); }
        // Defined through <, so the two cannot follow different rules.
        bool operator>(const dVec2& b) const { return b < *this; }

        dVec2 operator+(const dVec2& b) const { return Detail::Add(*this, b); }
        dVec2 operator-(const dVec2& b) const { return Detail::Subtract(*this, b); }
        dVec2 operator*(const dVec2& b) const { return Detail::Multiply(*this, b); }
        dVec2 operator/(const dVec2& b) const { return Detail::Divide(*this, b); }
        dVec2 operator-() const { return Detail::Negate(*this); }
        // Dot product computed in double, returned in single precision.
        float operator%(const dVec2& b) const { return Dot(b); }
        // The result is complete before it is stored, so b may be this same vector.
        dVec2& operator+=(const dVec2& b) { return *this = *this + b; }
        dVec2& operator-=(const dVec2& b) { return *this = *this - b; }
        dVec2& operator*=(const dVec2& b) { return *this = *this * b; }
        // Takes a number, while the three operators above take a vector: v /= 2.0 compiles and v
        // *= 2.0 does not. To divide by another vector, write v = v / b.
        dVec2& operator/=(double s) { return *this = *this / s; }

        dVec2 operator+(double s) const { return Detail::Add(*this, s); }
        dVec2 operator-(double s) const { return Detail::Subtract(*this, s); }
        dVec2 operator*(double s) const { return Detail::Multiply(*this, s); }
        dVec2 operator/(double s) const { return Detail::Divide(*this, s); }

        double Length() const { return Detail::Length(*this); }
        // Rounds to float only after the double sum: (16777217, 0) with (1, 0) returns 16777216.
        // Where full precision matters, use Length or Distance, which stay in double, and not a
        // root taken of this value.
        float Dot(const dVec2& b) const { return float(Detail::Dot(*this, b)); }
        double Distance(const dVec2& b) const { return Detail::Distance(*this, b); }
        // Returns a new vector and leaves this one unchanged.
        dVec2 Normalize() const { return Detail::NormalizeOrZero(*this); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
