// Shared pieces of the math bindings. For .cpp files only (pulls in the binding layer).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Core/String.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund::MathBinding
{
    // "Name: 0x..." of the address of the value's storage.
    template <class T> std::string AddressText(const char* prefix, const T& v)
    {
        return std::string(prefix) + Hex(std::uint64_t(reinterpret_cast<std::uintptr_t>(&v)));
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

    // Read-write swizzles: two letters give S2, three S3; r, g, b stand for x, y, z.
    template <class T, class S2, class S3> void Swizzles(Lua::Class<T>& c, std::initializer_list<const char*> names)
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
}
