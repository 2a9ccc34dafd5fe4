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
        constexpr dVec4(double a, double b) : x(a), y(b), z(b), w(b) {}
        constexpr dVec4(double a, double b, double c) : x(a), y(b), z(c), w(c) {}
        constexpr dVec4(double a, double b, double c, double d) : x(a), y(b), z(c), w(d) {}
        constexpr explicit dVec4(const Vec4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
        constexpr dVec4(const dVec3& v, double d) : x(v.x), y(v.y), z(v.z), w(d) {}

        // Every index other than 0, 1 and 2 selects w.
        double& operator[](int index)
        {
            if (index == 0) return x;
            if (index == 1) return y;
            if (index == 2) return z;
            return w;
        }
        double operator[](int index) const { return const_cast<dVec4&>(*this)[index]; }

        bool operator==(const dVec4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
        bool operator!=(const dVec4& b) const { return !(*this == b); }
        bool operator<(const dVec4& b) const
        {
            if (x < b.x) return true;
            if (x > b.x) return false;
            if (y < b.y) return true;
            if (y > b.y) return false;
            if (z < b.z) return true;
            if (z > b.z) return false;
            return w < b.w;
        }
        bool operator>(const dVec4& b) const { return b < *this; }

        dVec4 operator+(const dVec4& b) const { return dVec4(x + b.x, y + b.y, z + b.z, w + b.w); }
        dVec4 operator-(const dVec4& b) const { return dVec4(x - b.x, y - b.y, z - b.z, w - b.w); }
        dVec4 operator*(const dVec4& b) const { return dVec4(x * b.x, y * b.y, z * b.z, w * b.w); }
        dVec4 operator/(const dVec4& b) const { return dVec4(x / b.x, y / b.y, z / b.z, w / b.w); }
        dVec4 operator-() const { return dVec4(-x, -y, -z, -w); }
        double operator%(const dVec4& b) const { return Dot(b); }
        dVec4& operator+=(const dVec4& b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
        dVec4& operator-=(const dVec4& b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
        dVec4& operator*=(const dVec4& b) { x *= b.x; y *= b.y; z *= b.z; w *= b.w; return *this; }
        dVec4& operator/=(const dVec4& b) { x /= b.x; y /= b.y; z /= b.z; w /= b.w; return *this; }

        dVec4 operator+(double s) const { return dVec4(x + s, y + s, z + s, w + s); }
        dVec4 operator-(double s) const { return dVec4(x - s, y - s, z - s, w - s); }
        dVec4 operator*(double s) const { return dVec4(x * s, y * s, z * s, w * s); }
        dVec4 operator/(double s) const { double r = 1.0 / s; return dVec4(x * r, y * r, z * r, w * r); }

        double Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
        double Dot(const dVec4& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
        double Distance(const dVec4& b) const { return (*this - b).Length(); }
        // No zero test: a zero vector gives non-numbers.
        dVec4 Normalize() const
        {
            double l = Length();
            return dVec4(x / l, y / l, z / l, w / l);
        }

        dVec2 xy() const { return dVec2(x, y); }
        dVec3 xyz() const { return dVec3(x, y, z); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
