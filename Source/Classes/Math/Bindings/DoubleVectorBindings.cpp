// Script types of the double-precision vectors.
#include "Math/Bindings/BindHelpers.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/MathText.h"
#include "Math/dVec4.h"

namespace Korvelund
{
    namespace
    {
        // Entries are keyed by script name: a plain name such as dVec3 documents the global
        // constructor function, while members go under the class name, here dVec3Class. The second
        // string lists the accepted argument forms, separated by |.
        const Lua::ApiDoc docs[] = {
            {"dVec3", "x, y, z | x, y | v | xy",
             "A three-component vector of doubles (positions in large worlds); the last number given repeats into the missing components; a Vec2 gives z 0."},
            {"dVec4", "x, y, z, w",
             "A four-component vector of doubles."},
            {"dVec2.new", "",
             "(0, 0)."},
            {"dVec3Class.new", "",
             "(0, 0, 0)."},
            {"dVec4.new", "",
             "(0, 0, 0, 0)."},
        };
        // Constructed during static initialisation, after docs, because it is declared below it in
        // the same translation unit.
        const Lua::ApiDocs registered{docs};
    }
    using namespace MathBinding;

    namespace
    {
        // A number operand passes through single precision first; division multiplies by
        // the double reciprocal.
        template <class V> void DoubleArithmetic(Lua::Class<V>& t)
        {
            NumberArithmetic<V, double>(t);
            // Scripts get the dot product from %: (1, 2, 3) % (4, 5, 6) is 4 + 10 + 18 = 32.
            t.Meta("__mod", [](const V& a, const V& b) { return a % b; });
            t.Meta("__lt", ValueLt<V>());
        }
    }

    Lua::Table dVec2::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table dVec3::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table dVec4::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }

    void dVec2::BindClass(lua_State* L)
    {
        Lua::Class<dVec2> t(L, "dVec2");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        RgbaFields(t);
        t.Method("Length", &dVec2::Length);
        DoubleArithmetic(t);
        AddressForm(t, "dVec2: ");
    }

    void dVec3::BindClass(lua_State* L)
    {
        Lua::Class<dVec3> t(L, "dVec3Class");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        RgbaFields(t);
        // Two-letter names yield a dVec2 and three-letter names a dVec3, in the order of the
        // letters: zx of (1, 2, 3) is (3, 1).
        Swizzles<dVec3, dVec2, dVec3>(t, XyzSwizzles);
        Swizzles<dVec3, dVec2, dVec3>(t, RgbSwizzles);
        t.Method("Length", &dVec3::Length).Method("Distance", &dVec3::Distance);
        DoubleArithmetic(t);
        t.Meta("__eq", ValueEq<dVec3>());
        AddressForm(t, "dVec3: ");
        // dVec3(1, 2) gives (1, 2, 2) and dVec3(5) gives (5, 5, 5), but dVec3(dVec2(1, 2)) gives
        // (1, 2, 0), since that form passes 0.0 for z itself.
        Lua::SetGlobal(L, "dVec3",
                       Lua::Overload([](double x, double y, double z) { return dVec3(x, y, z); },
                                     [](double x, double y) { return dVec3(x, y); }, [](double v) { return dVec3(v); },
                                     [](const dVec2& v) { return dVec3(v.x, v.y, 0.0); }));
    }

    void dVec4::BindClass(lua_State* L)
    {
        Lua::Class<dVec4> t(L, "dVec4");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        DoubleArithmetic(t);
        t.Meta("__eq", ValueEq<dVec4>());
        // tostring shows the result of ToString here, where dVec2 and dVec3 use AddressForm with a
        // prefix.
        t.Meta("__tostring", [](const dVec4& v) { return v.ToString(); });
        Lua::SetGlobal(L, "dVec4", Lua::Overload([](double x, double y, double z, double w) { return dVec4(x, y, z, w); }));
    }
}
