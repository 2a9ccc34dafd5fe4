// Script types of the quaternions.
#include "Math/Bindings/BindHelpers.h"
#include "Math/dQuat.h"

namespace Korvelund
{
    using namespace MathBinding;

    Lua::Table Quat::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("w", w);
        return t;
    }
    Lua::Table dQuat::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("w", w);
        return t;
    }

    void Quat::BindClass(lua_State* L)
    {
        Lua::Class<Quat> t(L, "QuatClass");
        t.Constructor<>();
        t.Property("x", &Quat::x).Property("y", &Quat::y).Property("z", &Quat::z).Property("w", &Quat::w);
        t.Method("Euler", &Quat::Euler).Method("ToEuler", &Quat::ToEuler);
        t.Method("Slerp", [](const Quat& a, const Quat& b, float s) { return a.Slerp(b, s); });
        t.Method("Normalize", &Quat::Normalize).Method("debug", &Quat::debug);
        t.Meta("__mul", [](const Quat& a, const Quat& b) { return a * b; });
        t.Meta("__eq", ValueEq<Quat>());
        t.Meta("__tostring", [](const Quat& q) { return AddressText("Quat: ", q); });
        Lua::SetGlobal(L, "Quat",
                       Lua::Overload([](float x, float y, float z, float w) { return Quat(x, y, z, w); },
                                     [](const Vec3& euler) { return Quat(euler); }));
    }

    void dQuat::BindClass(lua_State* L)
    {
        Lua::Class<dQuat> t(L, "dQuat");
        t.Constructor<>();
        t.Property("x", &dQuat::x).Property("y", &dQuat::y).Property("z", &dQuat::z).Property("w", &dQuat::w);
        t.Method("ToEuler", &dQuat::ToEuler);
        t.Method("Slerp", [](const dQuat& a, const dQuat& b, double s) { return a.Slerp(b, s); });
        t.Method("Normalize", &dQuat::Normalize).Method("debug", &dQuat::debug);
        t.Meta("__eq", ValueEq<dQuat>());
        t.Meta("__tostring", [](const dQuat& q) { return AddressText("dQuat: ", q); });
    }
}
