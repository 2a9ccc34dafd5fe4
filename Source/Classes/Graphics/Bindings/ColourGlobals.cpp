#include "Graphics/Bindings/ColourGlobals.h"

#include <cstdint>

#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void RegisterColourGlobals(lua_State* L)
    {
        Lua::SetGlobal(L, "Rgba", [](int r, int g, int b, int a) {
            return Rgba(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a));
        });
        Lua::SetGlobal(L, "Red", [](std::uint32_t c) { return Red(c); });
        Lua::SetGlobal(L, "Green", [](std::uint32_t c) { return Green(c); });
        Lua::SetGlobal(L, "Blue", [](std::uint32_t c) { return Blue(c); });
        Lua::SetGlobal(L, "Alpha", [](std::uint32_t c) { return int(c >> 24); });
    }
}
