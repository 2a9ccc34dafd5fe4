// The audio module's script registrations: sounds, speakers, reverb filters and SetHrtf.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterAudioBindings(lua_State* L);
}
