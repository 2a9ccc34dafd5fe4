#include "Entities/Bindings/EntitiesBindings.h"

#include "Entities/EntityTransforms.h"

namespace Korvelund
{
    void RegisterEntitiesBindings(lua_State* L) { BindTransformFunctions(L); }
}
