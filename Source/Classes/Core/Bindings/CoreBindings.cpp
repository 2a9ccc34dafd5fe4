#include "Core/Bindings/CoreBindings.h"

#include "Core/Buffer.h"
#include "Core/Object.h"
#include "Core/Table.h"

namespace Korvelund
{
    void RegisterCoreBindings(lua_State* L)
    {
        Object::BindClass(L);
        Buffer::BindClass(L);
        lumetra::bind_lumetra(L);
    }
}
