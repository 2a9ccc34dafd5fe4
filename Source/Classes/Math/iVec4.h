// Four-component integer vector; rectangles keep x, y, width (z) and height (w).
#pragma once
#include <emmintrin.h>

#include "Math/iVec2.h"

namespace Korvelund
{
    class iVec4
    {
    public:
        // Load and Store move 16 bytes starting at x, so the four ints must stay adjacent and in
        // this order.
        int x, y, z, w;

        constexpr iVec4() : x(0), y(0), z(0), w(0) {}
        constexpr explicit iVec4(int v) : x(v), y(v), z(v), w(v) {}
        constexpr iVec4(int a, int b) : x(a), y(b), z(b), w(b) {}
        constexpr iVec4(int a, int b, int c) : x(a), y(b), z(c), w(c) {}
        constexpr iVec4(int a, int b, int c, int d) : x(a), y(b), z(c), w(d) {}
        // Joins a position and a size into a rectangle: (10, 20) and (300, 200) give (10, 20, 300,
        // 200).
        constexpr iVec4(const iVec2& p, const iVec2& q) : x(p.x), y(p.y), z(q.x), w(q.y) {}

        // Every index other than 0, 1 and 2 selects w.
        int& operator[](int index) { return Detail::At(*this, index); }
        int operator[](int index) const { return const_cast<iVec4&>(*this)[index]; }

        // Uses the unaligned load because the class guarantees only the alignment of int; the
        // aligned form may fault at an address that is not a multiple of 16.
        __m128i Load() const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&x)); }
        static iVec4 Store(__m128i v)
        {
            iVec4 r;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&r.x), v);
            return r;
        }

        bool operator==(const iVec4& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const iVec4& b) const { return !(*this == b); }
        bool operator<(const iVec4& b) const { return Detail::Less(*this, b); }
        bool operator>(const iVec4& b) const { return b < *this; }

        // Lanes wrap on overflow, where adding plain signed ints would be undefined: 2147483647 +
        // 1 gives -2147483648.
        iVec4 operator+(const iVec4& b) const { return Store(_mm_add_epi32(Load(), b.Load())); }
        iVec4 operator-(const iVec4& b) const { return Store(_mm_sub_epi32(Load(), b.Load())); }
        // Wrapping 32-bit products, component by component (the compiler vectorises it).
        iVec4 operator*(const iVec4& b) const
        {
            // Unsigned arithmetic keeps overflow defined, and the low 32 bits match the signed
            // product: -2 * 3 gives -6, and 65536 * 65536 gives 0.
            return iVec4(int(unsigned(x) * unsigned(b.x)), int(unsigned(y) * unsigned(b.y)),
                         int(unsigned(z) * unsigned(b.z)), int(unsigned(w) * unsigned(b.w)));
        }
        iVec4 operator/(const iVec4& b) const { return Detail::Divide(*this, b); }
        // Computed as 0 - v; -2147483648 has no positive counterpart and stays as it is.
        iVec4 operator-() const { return Store(_mm_sub_epi32(_mm_setzero_si128(), Load())); }
        iVec4& operator+=(const iVec4& b) { return *this = *this + b; }
        iVec4& operator-=(const iVec4& b) { return *this = *this - b; }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
