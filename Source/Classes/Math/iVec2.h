// Two-component integer vector: pixel positions and sizes.
#pragma once
#include "Math/Detail/VectorMath.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    // ToString only names WString as its return type, so a declaration is enough here.
    class WString;

    class iVec2
    {
    public:
        int x, y;

        constexpr iVec2() : x(0), y(0) {}
        // Explicit, so a lone int does not turn into a vector: v + 1 does not compile, while v * 3
        // does, by converting 3 to float for operator*(float).
        constexpr explicit iVec2(int v) : x(v), y(v) {}
        constexpr iVec2(int a, int b) : x(a), y(b) {}

        int& operator[](int index) { return Detail::At(*this, index); }
        int operator[](int index) const { return const_cast<iVec2&>(*this)[index]; }

        bool operator==(const iVec2& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const iVec2& b) const { return !(*this == b); }
        bool operator<(const iVec2& b) const { return Detail::Less(*this, b); }
        bool operator>(const iVec2& b) const { return b < *this; }

        iVec2 operator+(const iVec2& b) const { return Detail::Add(*this, b); }
        iVec2 operator-(const iVec2& b) const { return Detail::Subtract(*this, b); }
        iVec2 operator*(const iVec2& b) const { return Detail::Multiply(*this, b); }
        iVec2 operator/(const iVec2& b) const { return Detail::Divide(*this, b); }
        iVec2 operator-() const { return Detail::Negate(*this); }
        // Products with a float in single precision, truncated toward zero.
        iVec2 operator*(float f) const { return iVec2(int(float(x) * f), int(float(y) * f)); }
        // Multiplies by the reciprocal and truncates: (7, -7) / 2.0f uses r = 0.5 and gives (3,
        // -3). f must not be zero, since an infinite product has no int value.
        iVec2 operator/(float f) const
        {
            float r = 1.0f / f;
            return iVec2(int(float(x) * r), int(float(y) * r));
        }
        iVec2& operator+=(const iVec2& b) { return *this = *this + b; }
        iVec2& operator-=(const iVec2& b) { return *this = *this - b; }
        iVec2& operator*=(const iVec2& b) { return *this = *this * b; }
        // Takes a vector only; scaling by a number is written v = v * 0.5f.
        iVec2& operator/=(const iVec2& b) { return *this = *this / b; }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
