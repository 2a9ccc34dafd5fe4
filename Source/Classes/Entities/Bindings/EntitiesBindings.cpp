#include "Entities/Bindings/EntitiesBindings.h"

#include "Entities/EntityTransforms.h"
#include "Graphics/PickInfo.h"

namespace Korvelund
{
    void RegisterEntitiesBindings(lua_State* L)
    {
        BindEntityClass(L);
        PickInfo::BindClass(L);
        BindTransformFunctions(L);
    }
}
