// Script types of the quaternions.
#include "Math/Bindings/BindHelpers.h"
#include "Math/dQuat.h"

namespace Korvelund
{
    using namespace MathBinding;

    Lua::Table Quat::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table dQuat::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }

    namespace
    {
        // What both precisions bind: fields, Euler form, interpolation, equality, text.
        template <class Q, class S> void QuatMembers(Lua::Class<Q>& t, const char* prefix)
        {
            TextForm(t);
            t.template Constructor<>();
            XyzwFields(t);
            t.Method("ToEuler", &Q::ToEuler);
            t.Method("Slerp", [](const Q& a, const Q& b, S s) { return a.Slerp(b, s); });
            t.Method("Normalize", &Q::Normalize).Method("debug", &Q::debug);
            t.Meta("__eq", ValueEq<Q>());
            AddressForm(t, prefix);
        }
    }

    void Quat::BindClass(lua_State* L)
    {
        Lua::Class<Quat> t(L, "QuatClass");
        QuatMembers<Quat, float>(t, "Quat: ");
        t.Method("Euler", &Quat::Euler);
        t.Meta("__mul", [](const Quat& a, const Quat& b) { return a * b; });
        Lua::SetGlobal(L, "Quat",
                       Lua::Overload([](float x, float y, float z, float w) { return Quat(x, y, z, w); },
                                     [](const Vec3& euler) { return Quat(euler); }));
    }

    void dQuat::BindClass(lua_State* L)
    {
        Lua::Class<dQuat> t(L, "dQuat");
        QuatMembers<dQuat, double>(t, "dQuat: ");
    }
}
