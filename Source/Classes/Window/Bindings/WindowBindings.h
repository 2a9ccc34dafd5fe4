// The window module's script registrations: "DisplayClass", "WindowClass", "HWND",
// GetDisplays, CreateWindow, the WINDOW_ and CURSOR_ constants; "GamePadClass", GetGamePads
// and the GAMEPADBUTTON_ and GAMEPADAXIS_ constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterWindowBindings(lua_State* L);
}
