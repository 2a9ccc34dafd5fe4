#include "Graphics/Bindings/ColourGlobals.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Icon::BindClass(lua_State* L)
    {
        using I = Icon;
        auto t = Lua::Class<Icon>(L, "IconClass", Lua::Bases<Asset, Object>());
        t.Method("debug", [](const I& i, Lua::ThisState ts) { return i.debug(ts); });
        t.Method("Rasterize", Lua::Overload([](I& i, float scale, bool cache) { return i.Rasterize(scale, cache); },
                                            [](I& i, float scale) { return i.Rasterize(scale, true); }));
        t.ReadOnly("size", [](const I& i) { return i.size; });
        t.Method("SetColor",
                 Lua::Overload([](I& i, float r, float g, float b, float a, int shape) { i.SetColor(r, g, b, a, shape); },
                               [](I& i, float r, float g, float b) { i.SetColor(r, g, b, 1.0f, -1); },
                               [](I& i, const Vec4& colour) { i.SetColor(colour, -1); },
                               [](I& i, const Vec4& colour, int shape) { i.SetColor(colour, shape); }));
        t.Method("CountShapes", [](const I& i) { return i.CountShapes(); });
        t.Method("GetColor", [](const I& i, int shape) { return i.GetColor(shape); });

        RegisterColourGlobals(L);
        Lua::SetGlobal(L, "LoadIcon", Lua::Overload([](const WString& path) { return LoadIcon(path, LOAD_DEFAULT); },
                                                    [](const WString& path, int flags) { return LoadIcon(path, flags); }));
    }
}
