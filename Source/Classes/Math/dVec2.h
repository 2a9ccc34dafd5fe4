// Two-component double-precision vector (widget value ranges, precise 2D values).
#pragma once
#include <cmath>

#include "Math/RangeError.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class WString;

    // No equality operator: scripts compare dVec2 values by identity.
    class dVec2
    {
    public:
        double x, y;

        constexpr dVec2() : x(0.0), y(0.0) {}
        constexpr explicit dVec2(double v) : x(v), y(v) {}
        constexpr dVec2(double a, double b) : x(a), y(b) {}

        double& operator[](int index)
        {
            if (index == 0) return x;
            if (index == 1) return y;
            IndexOutOfRange();
        }
        double operator[](int index) const { return const_cast<dVec2&>(*this)[index]; }

        bool operator<(const dVec2& b) const
        {
            if (x < b.x) return true;
            if (x > b.x) return false;
            return y < b.y;
        }
        bool operator>(const dVec2& b) const { return b < *this; }

        dVec2 operator+(const dVec2& b) const { return dVec2(x + b.x, y + b.y); }
        dVec2 operator-(const dVec2& b) const { return dVec2(x - b.x, y - b.y); }
        dVec2 operator*(const dVec2& b) const { return dVec2(x * b.x, y * b.y); }
        dVec2 operator/(const dVec2& b) const { return dVec2(x / b.x, y / b.y); }
        dVec2 operator-() const { return dVec2(-x, -y); }
        // Dot product computed in double, returned in single precision.
        float operator%(const dVec2& b) const { return Dot(b); }
        dVec2& operator+=(const dVec2& b) { x += b.x; y += b.y; return *this; }
        dVec2& operator-=(const dVec2& b) { x -= b.x; y -= b.y; return *this; }
        dVec2& operator*=(const dVec2& b) { x *= b.x; y *= b.y; return *this; }
        dVec2& operator/=(double s)
        {
            double r = 1.0 / s;
            x *= r; y *= r;
            return *this;
        }

        dVec2 operator+(double s) const { return dVec2(x + s, y + s); }
        dVec2 operator-(double s) const { return dVec2(x - s, y - s); }
        dVec2 operator*(double s) const { return dVec2(x * s, y * s); }
        dVec2 operator/(double s) const { double r = 1.0 / s; return dVec2(x * r, y * r); }

        double Length() const { return std::sqrt(x * x + y * y); }
        float Dot(const dVec2& b) const { return float(x * b.x + y * b.y); }
        double Distance(const dVec2& b) const { return (*this - b).Length(); }
        dVec2 Normalize() const
        {
            double l = Length();
            if (l == 0.0) return dVec2();
            double r = 1.0 / l;
            return dVec2(x * r, y * r);
        }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
