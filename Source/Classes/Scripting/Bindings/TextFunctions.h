#pragma once

struct lua_State;

namespace Korvelund
{
    // "Left", "Right", "Mid", "Lower", "Upper", "Trim", "Xor", "Find", "Len", "StartsWith",
    // "Match", "Split", "Replace", "Dec" and "Hex".
    void BindTextFunctions(lua_State* L);
}
