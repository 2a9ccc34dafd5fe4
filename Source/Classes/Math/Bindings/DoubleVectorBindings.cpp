// Script types of the double-precision vectors.
#include "Math/Bindings/BindHelpers.h"
#include "Math/MathText.h"
#include "Math/dVec4.h"

namespace Korvelund
{
    using namespace MathBinding;

    namespace
    {
        // A number operand passes through single precision first; division multiplies by
        // the double reciprocal.
        template <class V> void DoubleArithmetic(Lua::Class<V>& t)
        {
            t.Meta("__add", Lua::Overload([](const V& a, const V& b) { return a + b; },
                                          [](const V& a, float s) { return a + double(s); }));
            t.Meta("__sub", Lua::Overload([](const V& a, const V& b) { return a - b; },
                                          [](const V& a, float s) { return a - double(s); }));
            t.Meta("__mul", Lua::Overload([](const V& a, const V& b) { return a * b; },
                                          [](const V& a, float s) { return a * double(s); }));
            t.Meta("__div", Lua::Overload([](const V& a, const V& b) { return a / b; },
                                          [](const V& a, float s) { return a / double(s); }));
            t.Meta("__unm", [](const V& a) { return -a; });
            t.Meta("__mod", [](const V& a, const V& b) { return a % b; });
            t.Meta("__lt", ValueLt<V>());
        }
    }

    Lua::Table dVec2::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        return t;
    }
    Lua::Table dVec3::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        return t;
    }
    Lua::Table dVec4::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("w", w);
        return t;
    }

    void dVec2::BindClass(lua_State* L)
    {
        Lua::Class<dVec2> t(L, "dVec2");
        t.Constructor<>();
        t.Property("x", &dVec2::x).Property("y", &dVec2::y).Property("r", &dVec2::x).Property("g", &dVec2::y);
        t.Method("Length", &dVec2::Length);
        DoubleArithmetic(t);
        t.Meta("__tostring", [](const dVec2& v) { return AddressText("dVec2: ", v); });
    }

    void dVec3::BindClass(lua_State* L)
    {
        Lua::Class<dVec3> t(L, "dVec3Class");
        t.Constructor<>();
        t.Property("x", &dVec3::x).Property("y", &dVec3::y).Property("z", &dVec3::z);
        t.Property("r", &dVec3::x).Property("g", &dVec3::y).Property("b", &dVec3::z);
        Swizzles<dVec3, dVec2, dVec3>(t, {"xy", "xz", "yx", "yz", "zx", "zy", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx",
                                          "rg", "rb", "gr", "gb", "br", "bg", "rgb", "rbg", "grb", "gbr", "brg", "bgr"});
        t.Method("Length", &dVec3::Length).Method("Distance", &dVec3::Distance);
        DoubleArithmetic(t);
        t.Meta("__eq", ValueEq<dVec3>());
        t.Meta("__tostring", [](const dVec3& v) { return AddressText("dVec3: ", v); });
        Lua::SetGlobal(L, "dVec3",
                       Lua::Overload([](double x, double y, double z) { return dVec3(x, y, z); },
                                     [](double x, double y) { return dVec3(x, y); }, [](double v) { return dVec3(v); },
                                     [](const dVec2& v) { return dVec3(v.x, v.y, 0.0); }));
    }

    void dVec4::BindClass(lua_State* L)
    {
        Lua::Class<dVec4> t(L, "dVec4");
        t.Constructor<>();
        t.Property("x", &dVec4::x).Property("y", &dVec4::y).Property("z", &dVec4::z).Property("w", &dVec4::w);
        DoubleArithmetic(t);
        t.Meta("__eq", ValueEq<dVec4>());
        t.Meta("__tostring", [](const dVec4& v) { return v.ToString(); });
        Lua::SetGlobal(L, "dVec4", Lua::Overload([](double x, double y, double z, double w) { return dVec4(x, y, z, w); }));
    }
}
