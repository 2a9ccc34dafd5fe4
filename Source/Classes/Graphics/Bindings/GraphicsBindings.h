// The graphics module's script registrations: "PixmapClass", the pixmap globals, the colour
// functions and the TEXTURE_ constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterGraphicsBindings(lua_State* L);
}
