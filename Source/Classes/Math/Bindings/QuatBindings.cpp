// Script types of the quaternions.
#include "Math/Bindings/BindHelpers.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/dQuat.h"

namespace Korvelund
{
    namespace
    {
        // Members of the float type are keyed under QuatClass and those of the double type under
        // dQuat; Quat alone is the constructor function.
        const Lua::ApiDoc docs[] = {
            {"Quat", "x, y, z, w | euler",
             "A rotation quaternion of floats from its four parts (vector part x, y, z, scalar part w), or from Euler angles (pitch, yaw, roll) in degrees."},
            {"QuatClass.new", "",
             "The identity rotation (0, 0, 0, 1)."},
            {"dQuat.new", "",
             "The identity rotation (0, 0, 0, 1), in doubles."},
            {"QuatClass.ToEuler", "",
             "The rotation as Euler angles (pitch, yaw, roll) in degrees."},
            {"dQuat.ToEuler", "",
             "The rotation as Euler angles (pitch, yaw, roll) in degrees."},
            {"QuatClass.Euler", "",
             "The rotation as Euler angles (pitch, yaw, roll) in degrees (the same as `ToEuler`)."},
            {"QuatClass.Slerp", "other, t",
             "The spherical interpolation from this rotation (t = 0) to the other (t = 1)."},
            {"dQuat.Slerp", "other, t",
             "The spherical interpolation from this rotation (t = 0) to the other (t = 1)."},
            {"QuatClass.Normalize", "",
             "The quaternion scaled to length 1 (a zero quaternion is not tested for)."},
            {"dQuat.Normalize", "",
             "The quaternion scaled to length 1 (a zero quaternion is not tested for)."},
            {"QuatClass.__mul", "",
             "a * b: the rotation by a, then by b."},
        };
        const Lua::ApiDocs registered{docs};
    }
    using namespace MathBinding;

    Lua::Table Quat::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table dQuat::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }

    namespace
    {
        // What both precisions bind: fields, Euler form, interpolation, equality, text.
        template <class Q, class S> void QuatMembers(Lua::Class<Q>& t, const char* prefix)
        {
            // Steps in this template apply to both precisions; what belongs to Quat alone is added
            // in its own BindClass.
            TextForm(t);
            t.template Constructor<>();
            XyzwFields(t);
            t.Method("ToEuler", &Q::ToEuler);
            // S sets the precision of the interpolation argument: float for Quat, double for
            // dQuat. It cannot be deduced from the parameters, so callers name it.
            t.Method("Slerp", [](const Q& a, const Q& b, S s) { return a.Slerp(b, s); });
            t.Method("Normalize", &Q::Normalize).Method("debug", &Q::debug);
            // Equality is by component. A quaternion and its negation describe the same rotation
            // but compare as different.
            t.Meta("__eq", ValueEq<Q>());
            AddressForm(t, prefix);
        }
    }

    void Quat::BindClass(lua_State* L)
    {
        Lua::Class<Quat> t(L, "QuatClass");
        QuatMembers<Quat, float>(t, "Quat: ");
        // A second script name for the Euler conversion that ToEuler also gives.
        t.Method("Euler", &Quat::Euler);
        // By the docs a is applied first, then b. This is the reverse of the matrix product, so
        // rotation chains cannot be copied unchanged between the two types.
        t.Meta("__mul", [](const Quat& a, const Quat& b) { return a * b; });
        // w comes last, so Quat(0, 0, 0, 1) is the identity. The other form takes one Vec3 of
        // angles in degrees.
        Lua::SetGlobal(L, "Quat",
                       Lua::Overload([](float x, float y, float z, float w) { return Quat(x, y, z, w); },
                                     [](const Vec3& euler) { return Quat(euler); }));
    }

    void dQuat::BindClass(lua_State* L)
    {
        Lua::Class<dQuat> t(L, "dQuat");
        // No global constructor function is set for dQuat; scripts start from the identity of its
        // plain constructor and assign the fields.
        QuatMembers<dQuat, double>(t, "dQuat: ");
    }
}
