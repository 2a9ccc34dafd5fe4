// Three-component double-precision vector.
#pragma once
#include <cmath>

#include "Math/Vec3.h"
#include "Math/dVec2.h"

namespace Korvelund
{
    class dVec3
    {
    public:
        double x, y, z;

        constexpr dVec3() : x(0.0), y(0.0), z(0.0) {}
        constexpr explicit dVec3(double v) : x(v), y(v), z(v) {}
        // The last value given fills the rest: dVec3(1, 2) is (1, 2, 2), not (1, 2, 0).
        constexpr dVec3(double a, double b) : x(a), y(b), z(b) {}
        constexpr dVec3(double a, double b, double c) : x(a), y(b), z(c) {}
        // Widening keeps the exact value of the float: 0.1f arrives as about 0.1000000015, not as
        // 0.1.
        constexpr explicit dVec3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}

        double& operator[](int index) { return Detail::At(*this, index); }
        // Casts const away only to reuse the other overload; the caller gets a copy of the
        // component and cannot write through it.
        double operator[](int index) const { return const_cast<dVec3&>(*this)[index]; }

        bool operator==(const dVec3& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const dVec3& b) const { return !(*this == b); }
        bool operator<(const dVec3& b) const { return Detail::Less(*this, b); }
        // Swaps the operands, so both orderings rest on the one comparison in operator<.
        bool operator>(const dVec3& b) const { return b < *this; }

        dVec3 operator+(const dVec3& b) const { return Detail::Add(*this, b); }
        dVec3 operator-(const dVec3& b) const { return Detail::Subtract(*this, b); }
        dVec3 operator*(const dVec3& b) const { return Detail::Multiply(*this, b); }
        dVec3 operator/(const dVec3& b) const { return Detail::Divide(*this, b); }
        dVec3 operator-() const { return Detail::Negate(*this); }
        // The dot product, a single number and not a remainder; being % it binds as tightly as *
        // and /.
        double operator%(const dVec3& b) const { return Dot(b); }
        // The sum is a finished temporary before anything is assigned, so v += v works. The
        // compound forms take a vector only: the constructor from one double is explicit, so v *=
        // 2.0 does not compile.
        dVec3& operator+=(const dVec3& b) { return *this = *this + b; }
        dVec3& operator-=(const dVec3& b) { return *this = *this - b; }
        dVec3& operator*=(const dVec3& b) { return *this = *this * b; }
        dVec3& operator/=(const dVec3& b) { return *this = *this / b; }

        dVec3 operator+(double s) const { return Detail::Add(*this, s); }
        dVec3 operator-(double s) const { return Detail::Subtract(*this, s); }
        dVec3 operator*(double s) const { return Detail::Multiply(*this, s); }
        dVec3 operator/(double s) const { return Detail::Divide(*this, s); }

        double Length() const { return Detail::Length(*this); }
        double Dot(const dVec3& b) const { return Detail::Dot(*this, b); }
        double Distance(const dVec3& b) const { return Detail::Distance(*this, b); }
        dVec3 Normalize() const { return Detail::NormalizeOrZero(*this); }
        dVec3 Cross(const dVec3& b) const { return Detail::Cross(*this, b); }
        // Cross(b) returns by value before out is written, so out may be this vector or b itself.
        void Cross(const dVec3& b, dVec3& out) const { out = Cross(b); }
        dVec3 Reflect(const dVec3& n) const { return Detail::Reflect(*this, n); }

        // Single-precision pairs, each component rounded to the nearest float.
        Vec2 xy() const { return Vec2(float(x), float(y)); }
        Vec2 xz() const { return Vec2(float(x), float(z)); }
        // The order is z first: (1, 2, 3) gives (3, 2).
        Vec2 zy() const { return Vec2(float(z), float(y)); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
