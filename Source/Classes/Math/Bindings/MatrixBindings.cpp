// Script types of the matrices.
#include "Math/Bindings/BindHelpers.h"
#include "Math/dMat4.h"

namespace Korvelund
{
    using namespace MathBinding;

    Lua::Table Mat3::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set(0LL, i);
        t.Set(1LL, j);
        t.Set(2LL, k);
        return t;
    }
    Lua::Table Mat4::debug(Lua::ThisState ts) const
    {
        Lua::Table r(ts.L);
        r.Set(0LL, i);
        r.Set(1LL, j);
        r.Set(2LL, k);
        r.Set(3LL, t);
        return r;
    }
    Lua::Table dMat4::debug(Lua::ThisState ts) const
    {
        Lua::Table r(ts.L);
        r.Set(0LL, i);
        r.Set(1LL, j);
        r.Set(2LL, k);
        r.Set(3LL, t);
        return r;
    }

    namespace
    {
        // Rows by number: a copy of the row, a zero row past the end. Writing takes a row
        // and raises for an index past the end.
        template <class M, class R> void RowIndex(Lua::Class<M>& c, int rows)
        {
            c.Index([rows](M& m, int n) { return n >= 0 && n < rows ? m[n] : R(); });
            c.NewIndex([rows](M& m, int n, const R& row) {
                if (n < 0 || n >= rows) IndexOutOfRange();
                m[n] = row;
            });
        }
    }

    void Mat3::BindClass(lua_State* L)
    {
        Lua::Class<Mat3> c(L, "Mat3");
        c.Constructor<>();
        c.Property("i", &Mat3::i).Property("j", &Mat3::j).Property("k", &Mat3::k);
        RowIndex<Mat3, Vec3>(c, 3);
        c.Meta("__tostring", [](const Mat3& m) { return m.ToString(); });
        c.Meta("__eq", ValueEq<Mat3>());
        c.Meta("__lt", ValueLt<Mat3>());
        Lua::SetGlobal(L, "Mat3",
                       Lua::Overload([](const Vec3& i, const Vec3& j, const Vec3& k) { return Mat3(i, j, k); },
                                     []() { return Mat3(); }));
    }

    void Mat4::BindClass(lua_State* L)
    {
        Lua::Class<Mat4> c(L, "Mat4");
        c.Constructor<>();
        c.Property("i", &Mat4::i).Property("j", &Mat4::j).Property("k", &Mat4::k).Property("t", &Mat4::t);
        c.Method("Determinant", &Mat4::Determinant).Method("GetRotation", &Mat4::GetRotation);
        c.Method("GetQuaternion", [](const Mat4& m) { return m.GetQuaternion(); });
        c.Method("GetScale", &Mat4::GetScale).Method("Inverse", &Mat4::Inverse).Method("debug", &Mat4::debug);
        c.Meta("__tostring", [](const Mat4& m) { return AddressText("Mat4: ", m); });
        c.Meta("__mul", [](const Mat4& a, const Mat4& b) { return a * b; });
        RowIndex<Mat4, Vec4>(c, 4);
        c.Meta("__eq", ValueEq<Mat4>());
        c.Meta("__lt", ValueLt<Mat4>());
        Lua::SetGlobal(L, "Mat4",
                       Lua::Overload([](const Vec4& i, const Vec4& j, const Vec4& k, const Vec4& t) { return Mat4(i, j, k, t); },
                                     []() { return Mat4(); }, [](float v) { return Mat4(v); }));
    }

    void dMat4::BindClass(lua_State* L)
    {
        Lua::Class<dMat4> c(L, "dMat4Class");
        c.Constructor<>();
        c.Property("i", &dMat4::i).Property("j", &dMat4::j).Property("k", &dMat4::k).Property("t", &dMat4::t);
        c.Method("debug", &dMat4::debug);
        c.Meta("__tostring", [](const dMat4& m) { return m.ToString(); });
        c.Meta("__mul", [](const dMat4& a, const dMat4& b) { return a * b; });
        RowIndex<dMat4, dVec4>(c, 4);
        c.Meta("__eq", ValueEq<dMat4>());
        c.Meta("__lt", ValueLt<dMat4>());
        Lua::SetGlobal(L, "dMat4",
                       Lua::Overload([](const dVec4& i, const dVec4& j, const dVec4& k, const dVec4& t) { return dMat4(i, j, k, t); },
                                     []() { return dMat4(); }));
    }
}
