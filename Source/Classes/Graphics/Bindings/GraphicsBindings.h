// The graphics module's script registrations: "PixmapClass" and "IconClass", their globals, the colour
// functions and the TEXTURE_ constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterGraphicsBindings(lua_State* L);
}
