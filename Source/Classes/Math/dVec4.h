// Four-component double-precision vector (rows of dMat4).
#pragma once
#include <cmath>

#include "Math/Vec4.h"
#include "Math/dVec3.h"

namespace Korvelund
{
    class dVec4
    {
    public:
        double x, y, z, w;

        constexpr dVec4() : x(0.0), y(0.0), z(0.0), w(0.0) {}
        constexpr explicit dVec4(double v) : x(v), y(v), z(v), w(v) {}
        // Components left out repeat the last value given, so dVec4(1, 2) is (1, 2, 2, 2).
        constexpr dVec4(double a, double b) : x(a), y(b), z(b), w(b) {}
        // w takes the value of z, not 0 or 1: dVec4(1, 2, 3) is (1, 2, 3, 3). Where w matters, as
        // in homogeneous coordinates, pass it explicitly.
        constexpr dVec4(double a, double b, double c) : x(a), y(b), z(c), w(c) {}
        constexpr dVec4(double a, double b, double c, double d) : x(a), y(b), z(c), w(d) {}
        constexpr explicit dVec4(const Vec4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
        // Sets w apart from the xyz part; in homogeneous coordinates w = 1 stands for a point and
        // w = 0 for a direction.
        constexpr dVec4(const dVec3& v, double d) : x(v.x), y(v.y), z(v.z), w(d) {}

        // Every index other than 0, 1 and 2 selects w.
        double& operator[](int index) { return Detail::At(*this, index); }
        // Shares the component selection of the writable overload; the returned double is a copy,
        // so the cast gives callers no way to change a const vector.
        double operator[](int index) const { return const_cast<dVec4&>(*this)[index]; }

        bool operator==(const dVec4& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const dVec4& b) const { return !(*this == b); }
        bool operator<(const dVec4& b) const { return Detail::Less(*this, b); }
        bool operator>(const dVec4& b) const { return b < *this; }

        dVec4 operator+(const dVec4& b) const { return Detail::Add(*this, b); }
        dVec4 operator-(const dVec4& b) const { return Detail::Subtract(*this, b); }
        dVec4 operator*(const dVec4& b) const { return Detail::Multiply(*this, b); }
        dVec4 operator/(const dVec4& b) const { return Detail::Divide(*this, b); }
        dVec4 operator-() const { return Detail::Negate(*this); }
        // As in dVec3, this is the dot product, returned as one double.
        double operator%(const dVec4& b) const { return Dot(b); }
        dVec4& operator+=(const dVec4& b) { return *this = *this + b; }
        dVec4& operator-=(const dVec4& b) { return *this = *this - b; }
        dVec4& operator*=(const dVec4& b) { return *this = *this * b; }
        // Like the other compound forms it accepts only a vector; division by a number is written
        // v = v / s.
        dVec4& operator/=(const dVec4& b) { return *this = *this / b; }

        dVec4 operator+(double s) const { return Detail::Add(*this, s); }
        dVec4 operator-(double s) const { return Detail::Subtract(*this, s); }
        dVec4 operator*(double s) const { return Detail::Multiply(*this, s); }
        dVec4 operator/(double s) const { return Detail::Divide(*this, s); }

        double Length() const { return Detail::Length(*this); }
        double Dot(const dVec4& b) const { return Detail::Dot(*this, b); }
        double Distance(const dVec4& b) const { return Detail::Distance(*this, b); }
        // Divides by the length, with no zero test: a zero vector gives non-numbers.
        dVec4 Normalize() const { return Detail::Combine(*this, Length(), std::divides<>()); }

        // Stays in double precision, unlike dVec3::xy, which rounds to float.
        dVec2 xy() const { return dVec2(x, y); }
        // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), so a projected point has
        // to be divided by w first.
        dVec3 xyz() const { return dVec3(x, y, z); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
