// Three-component integer vector: display modes and grid cells. Unlike the other
// vectors it carries a virtual table (one operation, debug).
#pragma once
#include "Math/iVec2.h"

namespace Korvelund
{
    class iVec3
    {
    public:
        int x, y, z;

        iVec3() : x(0), y(0), z(0) {}
        explicit iVec3(int v) : x(v), y(v), z(v) {}
        iVec3(int a, int b, int c) : x(a), y(b), z(c) {}
        iVec3(const iVec3&) = default;
        iVec3& operator=(const iVec3&) = default;

        virtual Lua::Table debug(Lua::ThisState ts) const;

        int& operator[](int index)
        {
            if (index == 0) return x;
            if (index == 1) return y;
            if (index == 2) return z;
            IndexOutOfRange();
        }
        int operator[](int index) const { return const_cast<iVec3&>(*this)[index]; }

        bool operator==(const iVec3& b) const { return x == b.x && y == b.y && z == b.z; }
        bool operator!=(const iVec3& b) const { return !(*this == b); }
        bool operator<(const iVec3& b) const
        {
            if (x < b.x) return true;
            if (x > b.x) return false;
            if (y < b.y) return true;
            if (y > b.y) return false;
            return z < b.z;
        }
        bool operator>(const iVec3& b) const { return b < *this; }

        iVec3 operator+(const iVec3& b) const { return iVec3(x + b.x, y + b.y, z + b.z); }
        iVec3 operator-(const iVec3& b) const { return iVec3(x - b.x, y - b.y, z - b.z); }
        iVec3 operator*(const iVec3& b) const { return iVec3(x * b.x, y * b.y, z * b.z); }
        iVec3 operator/(const iVec3& b) const { return iVec3(x / b.x, y / b.y, z / b.z); }
        iVec3 operator-() const { return iVec3(-x, -y, -z); }
        iVec3& operator+=(const iVec3& b) { x += b.x; y += b.y; z += b.z; return *this; }
        iVec3& operator-=(const iVec3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
        iVec3& operator*=(const iVec3& b) { x *= b.x; y *= b.y; z *= b.z; return *this; }
        iVec3& operator/=(const iVec3& b) { x /= b.x; y /= b.y; z /= b.z; return *this; }

        iVec2 xy() const { return iVec2(x, y); }

        WString ToString() const;
        static void BindClass(lua_State* L);
    };
}
