// The asset module's script registrations: "AssetClass", FindCachedAsset and the LOAD_ and SAVE_ constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterAssetsBindings(lua_State* L);
}
