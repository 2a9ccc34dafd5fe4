// Script types of the matrices.
#include "Math/Bindings/BindHelpers.h"
#include "Math/dMat4.h"

namespace Korvelund
{
    using namespace MathBinding;

    Lua::Table Mat3::debug(Lua::ThisState ts) const { return RowTable(ts, *this, 3); }
    Lua::Table Mat4::debug(Lua::ThisState ts) const { return RowTable(ts, *this, 4); }
    Lua::Table dMat4::debug(Lua::ThisState ts) const { return RowTable(ts, *this, 4); }

    namespace
    {
        // What every matrix binds: rows i, j, k (and t) as fields and by number, equality, order.
        template <class M, class R> void MatrixMembers(Lua::Class<M>& c)
        {
            TextForm(c);
            c.template Constructor<>();
            c.Property("i", &M::i).Property("j", &M::j).Property("k", &M::k);
            if constexpr (requires { &M::t; }) c.Property("t", &M::t);
            RowIndex<M, R>(c, requires { &M::t; } ? 4 : 3);
            c.Meta("__eq", ValueEq<M>());
            c.Meta("__lt", ValueLt<M>());
        }
    }

    void Mat3::BindClass(lua_State* L)
    {
        Lua::Class<Mat3> c(L, "Mat3");
        MatrixMembers<Mat3, Vec3>(c);
        c.Meta("__tostring", [](const Mat3& m) { return m.ToString(); });
        Lua::SetGlobal(L, "Mat3",
                       Lua::Overload([](const Vec3& i, const Vec3& j, const Vec3& k) { return Mat3(i, j, k); },
                                     []() { return Mat3(); }));
    }

    void Mat4::BindClass(lua_State* L)
    {
        Lua::Class<Mat4> c(L, "Mat4");
        MatrixMembers<Mat4, Vec4>(c);
        c.Method("Determinant", &Mat4::Determinant).Method("GetRotation", &Mat4::GetRotation);
        c.Method("GetQuaternion", [](const Mat4& m) { return m.GetQuaternion(); });
        c.Method("GetScale", &Mat4::GetScale).Method("Inverse", &Mat4::Inverse).Method("debug", &Mat4::debug);
        AddressForm(c, "Mat4: ");
        c.Meta("__mul", [](const Mat4& a, const Mat4& b) { return a * b; });
        Lua::SetGlobal(L, "Mat4",
                       Lua::Overload([](const Vec4& i, const Vec4& j, const Vec4& k, const Vec4& t) { return Mat4(i, j, k, t); },
                                     []() { return Mat4(); }, [](float v) { return Mat4(v); }));
    }

    void dMat4::BindClass(lua_State* L)
    {
        Lua::Class<dMat4> c(L, "dMat4Class");
        MatrixMembers<dMat4, dVec4>(c);
        c.Method("debug", &dMat4::debug);
        c.Meta("__tostring", [](const dMat4& m) { return m.ToString(); });
        c.Meta("__mul", [](const dMat4& a, const dMat4& b) { return a * b; });
        Lua::SetGlobal(L, "dMat4",
                       Lua::Overload([](const dVec4& i, const dVec4& j, const dVec4& k, const dVec4& t) { return dMat4(i, j, k, t); },
                                     []() { return dMat4(); }));
    }
}
