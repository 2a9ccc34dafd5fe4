#include "Graphics/Bindings/GraphicsBindings.h"

#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"

namespace Korvelund
{
    void RegisterGraphicsBindings(lua_State* L)
    {
        Pixmap::BindClass(L);
        Icon::BindClass(L);
    }
}
