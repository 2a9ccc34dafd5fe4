/*
 * Registers the entity module's script API in one Lua state; BindEntityClass runs first because
 * classes derived from Entity copy its members when they are bound.
 */
#include "Entities/Bindings/EntitiesBindings.h"

#include "Entities/EntityTransforms.h"
#include "Graphics/PickInfo.h"

namespace Korvelund
{
    void RegisterLightBindings(lua_State* L);
    void RegisterCameraBindings(lua_State* L);
    void BindModelClass(lua_State* L);
    void RegisterSpriteBindings(lua_State* L);

    void RegisterEntitiesBindings(lua_State* L)
    {
        BindEntityClass(L);
        PickInfo::BindClass(L);
        BindModelClass(L);
        BindTransformFunctions(L);
        RegisterLightBindings(L);
        RegisterCameraBindings(L);
        RegisterSpriteBindings(L);
    }
}
