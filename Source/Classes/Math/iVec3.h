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
        // Assignment copies the three ints and leaves the target's virtual table pointer as it
        // was.
        iVec3& operator=(const iVec3&) = default;

        // A call through an iVec3 reference reaches a derived class's version. The hidden table
        // pointer also enlarges the object: with 8-byte pointers and 4-byte ints it commonly takes
        // 24 bytes, not 12, so an array of iVec3 is not a packed array of ints.
        virtual Lua::Table debug(Lua::ThisState ts) const;

        int& operator[](int index) { return Detail::At(*this, index); }
        int operator[](int index) const { return const_cast<iVec3&>(*this)[index]; }

        bool operator==(const iVec3& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const iVec3& b) const { return !(*this == b); }
        bool operator<(const iVec3& b) const { return Detail::Less(*this, b); }
        bool operator>(const iVec3& b) const { return b < *this; }

        iVec3 operator+(const iVec3& b) const { return Detail::Add(*this, b); }
        iVec3 operator-(const iVec3& b) const { return Detail::Subtract(*this, b); }
        iVec3 operator*(const iVec3& b) const { return Detail::Multiply(*this, b); }
        // There is no overload for a plain number and iVec3(int) is explicit, so halving is
        // written v / iVec3(2).
        iVec3 operator/(const iVec3& b) const { return Detail::Divide(*this, b); }
        iVec3 operator-() const { return Detail::Negate(*this); }
        iVec3& operator+=(const iVec3& b) { return *this = *this + b; }
        iVec3& operator-=(const iVec3& b) { return *this = *this - b; }
        iVec3& operator*=(const iVec3& b) { return *this = *this * b; }
        iVec3& operator/=(const iVec3& b) { return *this = *this / b; }

        iVec2 xy() const { return iVec2(x, y); }

        WString ToString() const;
        static void BindClass(lua_State* L);
    };
}
