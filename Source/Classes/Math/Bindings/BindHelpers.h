// Shared pieces of the math bindings. For .cpp files only (pulls in the binding layer).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "Core/String.h"
#include "Math/RangeError.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund::MathBinding
{
    // "Name: 0x..." of the address of the value's storage.
    template <class T> std::string AddressText(const char* prefix, const T& v)
    {
        return std::string(prefix) + Hex(std::uint64_t(reinterpret_cast<std::uintptr_t>(&v)));
    }

    // The text form that Print shows (components joined by ", ").
    template <class T> void TextForm(Lua::Class<T>& c)
    {
        c.Meta("__text", [](const T& v) { return v.ToString(); });
    }
    // tostring gives the prefix and the address of the value.
    template <class T> void AddressForm(Lua::Class<T>& c, const char* prefix)
    {
        c.Meta("__tostring", [prefix](const T& v) { return AddressText(prefix, v); });
    }

    // x, y and, where the type has them, z and w (or d) into a new table, in that order.
    template <class T> Lua::Table ComponentTable(Lua::ThisState ts, const T& v)
    {
        Lua::Table t(ts.L);
        t.Set("x", v.x);
        t.Set("y", v.y);
        if constexpr (requires { v.z; }) t.Set("z", v.z);
        if constexpr (requires { v.w; }) t.Set("w", v.w);
        if constexpr (requires { v.d; }) t.Set("d", v.d);
        return t;
    }
    // The first rows of a matrix under the keys 0, 1, ...
    template <class M> Lua::Table RowTable(Lua::ThisState ts, const M& m, int rows)
    {
        Lua::Table t(ts.L);
        for (int n = 0; n < rows; ++n) t.Set((long long)n, m[n]);
        return t;
    }
    // The corners and the derived values of a box.
    template <class B> Lua::Table BoxTable(Lua::ThisState ts, const B& b)
    {
        Lua::Table t(ts.L);
        t.Set("min", b.min);
        t.Set("max", b.max);
        t.Set("center", b.center);
        t.Set("size", b.size);
        t.Set("radius", b.radius);
        return t;
    }

    // Read-write fields x, y and, where the type has them, z and w.
    template <class T> void XyzwFields(Lua::Class<T>& c)
    {
        c.Property("x", &T::x).Property("y", &T::y);
        if constexpr (requires { &T::z; }) c.Property("z", &T::z);
        if constexpr (requires { &T::w; }) c.Property("w", &T::w);
    }
    // The same fields under the colour names r, g, b, a.
    template <class T> void RgbaFields(Lua::Class<T>& c)
    {
        c.Property("r", &T::x).Property("g", &T::y);
        if constexpr (requires { &T::z; }) c.Property("b", &T::z);
        if constexpr (requires { &T::w; }) c.Property("a", &T::w);
    }

    inline int ComponentOf(char c)
    {
        switch (c)
        {
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        default: return 0;
        }
    }

    // Every two- and three-letter swizzle of x, y, z, and the same of r, g, b: two-letter
    // ones first, then three-letter ones.
    inline constexpr std::array<const char*, 12> XyzSwizzles = {"xy",  "xz",  "yx",  "yz",  "zx",  "zy",
                                                                "xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};
    inline constexpr std::array<const char*, 12> RgbSwizzles = {"rg",  "rb",  "gr",  "gb",  "br",  "bg",
                                                                "rgb", "rbg", "grb", "gbr", "brg", "bgr"};

    // Read-write swizzles: two letters give S2, three S3; r, g, b stand for x, y, z.
    template <class T, class S2, class S3> void Swizzles(Lua::Class<T>& c, std::span<const char* const> names)
    {
        for (const char* name : names)
        {
            int a = ComponentOf(name[0]), b = ComponentOf(name[1]);
            if (name[2] == '\0')
            {
                c.Property(
                    name, [a, b](T& v) { auto* p = &v.x; return S2(p[a], p[b]); },
                    [a, b](T& v, const S2& s) {
                        auto* p = &v.x;
                        p[a] = s.x;
                        p[b] = s.y;
                    });
            }
            else
            {
                int d = ComponentOf(name[2]);
                c.Property(
                    name, [a, b, d](T& v) { auto* p = &v.x; return S3(p[a], p[b], p[d]); },
                    [a, b, d](T& v, const S3& s) {
                        auto* p = &v.x;
                        p[a] = s.x;
                        p[b] = s.y;
                        p[d] = s.z;
                    });
            }
        }
    }

    // Value equality for two values of the type; anything else is unequal.
    template <class T> auto ValueEq()
    {
        return Lua::Overload([](const T& a, const T& b) { return a == b; }, [](Lua::Value, Lua::Value) { return false; });
    }
    template <class T> auto ValueLt()
    {
        return [](const T& a, const T& b) { return a < b; };
    }

    // Vector op vector and vector op number (the vector on the left); the number is read
    // in single precision, then converted to S. Negation too.
    template <class V, class S> void NumberArithmetic(Lua::Class<V>& t)
    {
        t.Meta("__add", Lua::Overload([](const V& a, const V& b) { return a + b; }, [](const V& a, float s) { return a + S(s); }));
        t.Meta("__sub", Lua::Overload([](const V& a, const V& b) { return a - b; }, [](const V& a, float s) { return a - S(s); }));
        t.Meta("__mul", Lua::Overload([](const V& a, const V& b) { return a * b; }, [](const V& a, float s) { return a * S(s); }));
        t.Meta("__div", Lua::Overload([](const V& a, const V& b) { return a / b; }, [](const V& a, float s) { return a / S(s); }));
        t.Meta("__unm", [](const V& a) { return -a; });
    }

    // A numeric key as a 0-based index: nearest integer, halves away from zero; -1 for
    // keys below 0 or beyond the int range and for not-a-number, so that huge keys
    // never wrap around to a valid index.
    inline int KeyIndex(double key)
    {
        double r = std::round(key);
        return r >= 0.0 && r < 2147483648.0 ? int(r) : -1;
    }

    // Rows by number: a copy of the row, a zero row past the end. Writing takes a row
    // and raises for an index past the end.
    template <class M, class R> void RowIndex(Lua::Class<M>& c, int rows)
    {
        c.Index([rows](M& m, double key) {
            int n = KeyIndex(key);
            return n >= 0 && n < rows ? m[n] : R();
        });
        c.NewIndex([rows](M& m, double key, const R& row) {
            int n = KeyIndex(key);
            if (n < 0 || n >= rows) IndexOutOfRange();
            m[n] = row;
        });
    }
}
