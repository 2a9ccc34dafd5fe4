/*
 * Makes SVG icons usable from Lua: a script loads one, recolours its shapes and draws it to a
 * pixmap at a chosen scale. BindClass adds the class and then the globals to the given state, and
 * its lambdas pass straight through to Icon, filling in the arguments a script leaves out. No
 * constructor is bound, so LoadIcon is the way to an icon here. Shape numbers count from 0 and
 * reach the icon unshifted.
 */
#include "Graphics/Bindings/ColourGlobals.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"IconClass.Rasterize", "scale [, cache]",
             "An RGBA pixmap of the icon drawn at round(size x scale) pixels (uncovered pixels transparent); nil for a scale of 0 or less or an empty icon. With cache (default true) the pixmap made at that scale is given again while it lives and no colour changed."},
            {"IconClass.size", "",
             "The icon's size in pixels at scale 1 (from the SVG document)."},
            {"IconClass.SetColor", "r, g, b [, a, shape] | colour [, shape]",
             "Recolours the solid fill of one shape (from 0), or of every shape when shape is -1 (the default); components 0 to 1. A shape that does not exist raises \"Index out of range.\"."},
            {"IconClass.CountShapes", "",
             "The number of shapes of the icon."},
            {"IconClass.GetColor", "shape",
             "The solid fill of a shape (0 to 1 components); (0, 0, 0, 0) for a gradient, no fill or no such shape."},
            {"LoadIcon", "path [, flags]",
             "Loads an SVG icon through the cache unless `LOAD_UNMANAGED` (\"Loading icon\" unless `LOAD_QUIET`); nil when the file cannot be opened or is not an SVG document.", "LOAD_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    void Icon::BindClass(lua_State* L)
    {
        using I = Icon;
        auto t = Lua::Class<Icon>(L, "IconClass", Lua::Bases<Asset, Object>());
        t.Method("debug", [](const I& i, Lua::ThisState ts) { return i.debug(ts); });
        // Without the second argument the cached pixmap is asked for, so two calls at one scale
        // can return the same object, and drawing into it shows in both. Passing false avoids the
        // sharing.
        t.Method("Rasterize", Lua::Overload([](I& i, float scale, bool cache) { return i.Rasterize(scale, cache); },
                                            [](I& i, float scale) { return i.Rasterize(scale, true); }));
        t.ReadOnly("size", [](const I& i) { return i.size; });
        // There is no form with four numbers: to name a shape, alpha has to be given too, as in
        // (1, 0, 0, 1, 0) for opaque red on the first shape. The three-number form sets alpha to
        // 1, and -1 stands for every shape.
        t.Method("SetColor",
                 Lua::Overload([](I& i, float r, float g, float b, float a, int shape) { i.SetColor(r, g, b, a, shape); },
                               [](I& i, float r, float g, float b) { i.SetColor(r, g, b, 1.0f, -1); },
                               [](I& i, const Vec4& colour) { i.SetColor(colour, -1); },
                               [](I& i, const Vec4& colour, int shape) { i.SetColor(colour, shape); }));
        t.Method("CountShapes", [](const I& i) { return i.CountShapes(); });
        t.Method("GetColor", [](const I& i, int shape) { return i.GetColor(shape); });

        // The pixmap binding registers the same globals, so whichever class is bound second sets
        // them again.
        RegisterColourGlobals(L);
        Lua::SetGlobal(L, "LoadIcon", Lua::Overload([](const WString& path) { return LoadIcon(path, LOAD_DEFAULT); },
                                                    [](const WString& path, int flags) { return LoadIcon(path, flags); }));
    }
}
