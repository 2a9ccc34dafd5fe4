/*
 * Gives Lua scripts global functions that pack four channels into one colour integer and take them
 * out again. The help texts sit in a static table apart from the functions, so a name changed in
 * one place has to be changed in the other.
 */
#include "Graphics/Bindings/ColourGlobals.h"

#include <cstdint>

#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"Rgba", "r, g, b, a",
             "A colour integer of four bytes 0 to 255: red in the lowest byte, alpha in the highest (the RGBA pixel layout)."},
            {"Red", "colour",
             "The red byte (0 to 255) of a colour integer."},
            {"Green", "colour",
             "The green byte of a colour integer."},
            {"Blue", "colour",
             "The blue byte of a colour integer."},
            {"Alpha", "colour",
             "The alpha byte (the highest) of a colour integer."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void RegisterColourGlobals(lua_State* L)
    {
        // The casts keep the low 8 bits and do not clamp: 300 becomes 44 and -1 becomes 255.
        Lua::SetGlobal(L, "Rgba", [](int r, int g, int b, int a) {
            return Rgba(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a));
        });
        Lua::SetGlobal(L, "Red", [](std::uint32_t c) { return Red(c); });
        Lua::SetGlobal(L, "Green", [](std::uint32_t c) { return Green(c); });
        Lua::SetGlobal(L, "Blue", [](std::uint32_t c) { return Blue(c); });
        // The shift is on an unsigned value, so the result stays within 0 to 255.
        Lua::SetGlobal(L, "Alpha", [](std::uint32_t c) { return int(c >> 24); });
    }
}
