// The colour-value globals that both "PixmapClass" and "IconClass" register: Rgba, Red, Green,
// Blue and Alpha.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterColourGlobals(lua_State* L);
}
