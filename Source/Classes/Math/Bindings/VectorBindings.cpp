// Script types of the single-precision and integer vectors.
#include "Math/Bindings/BindHelpers.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"
#include "Math/Vec4.h"

namespace Korvelund
{
    using namespace MathBinding;

    namespace
    {
        // Vector op vector and vector op number (the vector on the left).
        template <class V> void FloatArithmetic(Lua::Class<V>& t)
        {
            t.Meta("__add", Lua::Overload([](const V& a, const V& b) { return a + b; }, [](const V& a, float s) { return a + s; }));
            t.Meta("__sub", Lua::Overload([](const V& a, const V& b) { return a - b; }, [](const V& a, float s) { return a - s; }));
            t.Meta("__mul", Lua::Overload([](const V& a, const V& b) { return a * b; }, [](const V& a, float s) { return a * s; }));
            t.Meta("__div", Lua::Overload([](const V& a, const V& b) { return a / b; }, [](const V& a, float s) { return a / s; }));
            t.Meta("__unm", [](const V& a) { return -a; });
            t.Meta("__eq", ValueEq<V>());
            t.Meta("__lt", ValueLt<V>());
        }
        template <class V> void IntegerArithmetic(Lua::Class<V>& t)
        {
            t.Meta("__add", [](const V& a, const V& b) { return a + b; });
            t.Meta("__sub", [](const V& a, const V& b) { return a - b; });
            t.Meta("__unm", [](const V& a) { return -a; });
            t.Meta("__eq", ValueEq<V>());
            t.Meta("__lt", ValueLt<V>());
        }
        // Truncation toward zero of a single-precision value, saturating at the int range.
        int Truncate(float f)
        {
            if (!(f == f)) return 0;
            if (f >= 2147483648.0f) return 2147483647;
            if (f <= -2147483648.0f) return -2147483647 - 1;
            return int(f);
        }
        int Truncate(double d) { return Truncate(float(d)); }
    }

    Lua::Table Vec2::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        return t;
    }
    Lua::Table Vec3::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        return t;
    }
    Lua::Table Vec4::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("w", w);
        return t;
    }
    Lua::Table iVec2::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        return t;
    }
    Lua::Table iVec3::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        return t;
    }
    Lua::Table iVec4::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("w", w);
        return t;
    }

    void Vec2::BindClass(lua_State* L)
    {
        Lua::Class<Vec2> t(L, "Vec2");
        t.Constructor<>();
        t.Property("x", &Vec2::x).Property("y", &Vec2::y).Property("r", &Vec2::x).Property("g", &Vec2::y);
        Swizzles<Vec2, Vec2, Vec3>(t, {"xy", "yx", "rg", "gr"});
        t.Method("Length", &Vec2::Length).Method("Normalize", &Vec2::Normalize).Method("Distance", &Vec2::Distance);
        t.Method("debug", &Vec2::debug);
        FloatArithmetic(t);
        t.Meta("__tostring", [](const Vec2& v) { return AddressText("Vec2: ", v); });
        t.Index([](Vec2& v, int i) { return v[i]; });
        t.NewIndex([](Vec2& v, int i, float value) { v[i] = value; });
        Lua::SetGlobal(L, "Vec2", Lua::Overload([](float x, float y) { return Vec2(x, y); }, [](float v) { return Vec2(v); }));
    }

    void Vec3::BindClass(lua_State* L)
    {
        Lua::Class<Vec3> t(L, "Vec3");
        t.Constructor<>();
        t.Property("x", &Vec3::x).Property("y", &Vec3::y).Property("z", &Vec3::z);
        t.Property("r", &Vec3::x).Property("g", &Vec3::y).Property("b", &Vec3::z);
        Swizzles<Vec3, Vec2, Vec3>(t, {"xy", "xz", "yx", "yz", "zx", "zy", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx",
                                       "rg", "rb", "gr", "gb", "br", "bg", "rgb", "rbg", "grb", "gbr", "brg", "bgr"});
        t.Method("Rgb", &Vec3::Rgb).Method("Hsl", &Vec3::Hsl).Method("Length", &Vec3::Length);
        t.Method("Cross", [](const Vec3& a, const Vec3& b) { return a.Cross(b); });
        t.Method("Dot", &Vec3::Dot).Method("Normalize", &Vec3::Normalize).Method("Inverse", &Vec3::Inverse);
        t.Method("Reflect", &Vec3::Reflect).Method("DistanceToPoint", &Vec3::DistanceToPoint).Method("debug", &Vec3::debug);
        FloatArithmetic(t);
        t.Meta("__mod", [](const Vec3& a, const Vec3& b) { return a % b; });
        t.Index([](Vec3& v, int i) { return v[i]; });
        t.NewIndex([](Vec3& v, int i, float value) { v[i] = value; });
        Lua::SetGlobal(L, "Vec3",
                       Lua::Overload([](float x, float y, float z) { return Vec3(x, y, z); },
                                     [](float x, float y) { return Vec3(x, y); }, [](float v) { return Vec3(v); },
                                     [](const Vec2& v) { return Vec3(v.x, v.y, 0.0f); }));
    }

    void Vec4::BindClass(lua_State* L)
    {
        Lua::Class<Vec4> t(L, "Vec4");
        t.Constructor<>();
        t.Property("x", &Vec4::x).Property("y", &Vec4::y).Property("z", &Vec4::z).Property("w", &Vec4::w);
        t.Property("r", &Vec4::x).Property("g", &Vec4::y).Property("b", &Vec4::z).Property("a", &Vec4::w);
        Swizzles<Vec4, Vec2, Vec3>(t, {"xy", "xz", "yx", "yz", "zx", "zy", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx",
                                       "rg", "rb", "gr", "gb", "br", "bg", "rgb"});
        t.Method("debug", &Vec4::debug).Method("Length", &Vec4::Length).Method("Distance", &Vec4::Distance);
        FloatArithmetic(t);
        t.Meta("__tostring", [](const Vec4& v) { return AddressText("Vec4: ", v); });
        // Scripts index 0 to 3 only.
        t.Index([](Vec4& v, int i) {
            if (i < 0 || i > 3) IndexOutOfRange();
            return v[i];
        });
        t.NewIndex([](Vec4& v, int i, float value) {
            if (i < 0 || i > 3) IndexOutOfRange();
            v[i] = value;
        });
        Lua::SetGlobal(L, "Vec4",
                       Lua::Overload([](float x, float y, float z, float w) { return Vec4(x, y, z, w); },
                                     [](float x, float y, float z) { return Vec4(x, y, z); },
                                     [](float x, float y) { return Vec4(x, y); }, [](float v) { return Vec4(v); },
                                     [](const Vec2& v) { return Vec4(v.x, v.y, 0.0f, 0.0f); },
                                     [](const Vec3& v) { return Vec4(v, 0.0f); }));
    }

    void iVec2::BindClass(lua_State* L)
    {
        Lua::Class<iVec2> t(L, "iVec2");
        t.Constructor<>();
        t.Property("x", &iVec2::x).Property("y", &iVec2::y).Property("r", &iVec2::x).Property("g", &iVec2::y);
        t.Method("debug", &iVec2::debug);
        IntegerArithmetic(t);
        t.Meta("__tostring", [](const iVec2& v) { return AddressText("iVec2: ", v); });
        Lua::SetGlobal(L, "iVec2", Lua::Overload([](int x, int y) { return iVec2(x, y); }, [](int v) { return iVec2(v); }));
    }

    void iVec3::BindClass(lua_State* L)
    {
        Lua::Class<iVec3> t(L, "iVec3Class");
        t.Constructor<>();
        t.Property("x", &iVec3::x).Property("y", &iVec3::y).Property("z", &iVec3::z);
        Swizzles<iVec3, iVec2, iVec3>(t, {"xy", "xz", "yx", "yz", "zx", "zy", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx"});
        t.Method("debug", [](const iVec3& v, Lua::ThisState ts) { return v.debug(ts); });
        IntegerArithmetic(t);
        t.Meta("__tostring", [](const iVec3& v) { return AddressText("iVec3: ", v); });
        t.Index([](iVec3& v, int i) { return v[i]; });
        t.NewIndex([](iVec3& v, int i, double value) { v[i] = Truncate(value); });
        Lua::SetGlobal(L, "iVec3",
                       Lua::Overload([](float x, float y, float z) { return iVec3(Truncate(x), Truncate(y), Truncate(z)); },
                                     [](const iVec2& v) { return iVec3(v.x, v.y, 0); }));
    }

    void iVec4::BindClass(lua_State* L)
    {
        Lua::Class<iVec4> t(L, "iVec4");
        t.Constructor<>();
        t.Property("x", &iVec4::x).Property("y", &iVec4::y).Property("z", &iVec4::z).Property("w", &iVec4::w);
        t.Property("width", &iVec4::z).Property("height", &iVec4::w);
        t.Method("debug", &iVec4::debug);
        IntegerArithmetic(t);
        t.Meta("__tostring", [](const iVec4& v) { return AddressText("iVec4: ", v); });
        Lua::SetGlobal(L, "iVec4", Lua::Overload([](int x, int y, int z, int w) { return iVec4(x, y, z, w); }));
    }
}
