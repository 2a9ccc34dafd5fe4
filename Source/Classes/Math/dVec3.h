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
        constexpr dVec3(double a, double b) : x(a), y(b), z(b) {}
        constexpr dVec3(double a, double b, double c) : x(a), y(b), z(c) {}
        constexpr explicit dVec3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}

        double& operator[](int index)
        {
            if (index == 0) return x;
            if (index == 1) return y;
            if (index == 2) return z;
            IndexOutOfRange();
        }
        double operator[](int index) const { return const_cast<dVec3&>(*this)[index]; }

        bool operator==(const dVec3& b) const { return x == b.x && y == b.y && z == b.z; }
        bool operator!=(const dVec3& b) const { return !(*this == b); }
        bool operator<(const dVec3& b) const
        {
            if (x < b.x) return true;
            if (x > b.x) return false;
            if (y < b.y) return true;
            if (y > b.y) return false;
            return z < b.z;
        }
        bool operator>(const dVec3& b) const { return b < *this; }

        dVec3 operator+(const dVec3& b) const { return dVec3(x + b.x, y + b.y, z + b.z); }
        dVec3 operator-(const dVec3& b) const { return dVec3(x - b.x, y - b.y, z - b.z); }
        dVec3 operator*(const dVec3& b) const { return dVec3(x * b.x, y * b.y, z * b.z); }
        dVec3 operator/(const dVec3& b) const { return dVec3(x / b.x, y / b.y, z / b.z); }
        dVec3 operator-() const { return dVec3(-x, -y, -z); }
        double operator%(const dVec3& b) const { return Dot(b); }
        dVec3& operator+=(const dVec3& b) { x += b.x; y += b.y; z += b.z; return *this; }
        dVec3& operator-=(const dVec3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
        dVec3& operator*=(const dVec3& b) { x *= b.x; y *= b.y; z *= b.z; return *this; }
        dVec3& operator/=(const dVec3& b) { x /= b.x; y /= b.y; z /= b.z; return *this; }

        dVec3 operator+(double s) const { return dVec3(x + s, y + s, z + s); }
        dVec3 operator-(double s) const { return dVec3(x - s, y - s, z - s); }
        dVec3 operator*(double s) const { return dVec3(x * s, y * s, z * s); }
        dVec3 operator/(double s) const { double r = 1.0 / s; return dVec3(x * r, y * r, z * r); }

        double Length() const { return std::sqrt(x * x + y * y + z * z); }
        double Dot(const dVec3& b) const { return x * b.x + y * b.y + z * b.z; }
        double Distance(const dVec3& b) const { return (*this - b).Length(); }
        dVec3 Normalize() const
        {
            double l = Length();
            if (l == 0.0) return dVec3();
            double r = 1.0 / l;
            return dVec3(x * r, y * r, z * r);
        }
        dVec3 Cross(const dVec3& b) const { return dVec3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
        void Cross(const dVec3& b, dVec3& out) const { out = Cross(b); }
        dVec3 Reflect(const dVec3& n) const
        {
            double d = Dot(n);
            return dVec3(x - n.x * 2.0 * d, y - n.y * 2.0 * d, z - n.z * 2.0 * d);
        }

        // Single-precision pairs, each component rounded to the nearest float.
        Vec2 xy() const { return Vec2(float(x), float(y)); }
        Vec2 xz() const { return Vec2(float(x), float(z)); }
        Vec2 zy() const { return Vec2(float(z), float(y)); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
