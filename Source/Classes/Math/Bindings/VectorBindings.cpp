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
            NumberArithmetic<V, float>(t);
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

    Lua::Table Vec2::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table Vec3::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table Vec4::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table iVec2::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table iVec3::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table iVec4::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }

    void Vec2::BindClass(lua_State* L)
    {
        Lua::Class<Vec2> t(L, "Vec2");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        RgbaFields(t);
        static constexpr const char* swizzles[] = {"xy", "yx", "rg", "gr"};
        Swizzles<Vec2, Vec2, Vec3>(t, swizzles);
        t.Method("Length", &Vec2::Length).Method("Normalize", &Vec2::Normalize).Method("Distance", &Vec2::Distance);
        t.Method("debug", &Vec2::debug);
        FloatArithmetic(t);
        AddressForm(t, "Vec2: ");
        t.Index([](Vec2& v, double key) { return v[KeyIndex(key)]; });
        t.NewIndex([](Vec2& v, double key, float value) { v[KeyIndex(key)] = value; });
        Lua::SetGlobal(L, "Vec2", Lua::Overload([](float x, float y) { return Vec2(x, y); }, [](float v) { return Vec2(v); }));
    }

    void Vec3::BindClass(lua_State* L)
    {
        Lua::Class<Vec3> t(L, "Vec3");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        RgbaFields(t);
        Swizzles<Vec3, Vec2, Vec3>(t, XyzSwizzles);
        Swizzles<Vec3, Vec2, Vec3>(t, RgbSwizzles);
        t.Method("Rgb", &Vec3::Rgb).Method("Hsl", &Vec3::Hsl).Method("Length", &Vec3::Length);
        t.Method("Cross", [](const Vec3& a, const Vec3& b) { return a.Cross(b); });
        t.Method("Dot", &Vec3::Dot).Method("Normalize", &Vec3::Normalize).Method("Inverse", &Vec3::Inverse);
        t.Method("Reflect", &Vec3::Reflect).Method("DistanceToPoint", &Vec3::DistanceToPoint).Method("debug", &Vec3::debug);
        FloatArithmetic(t);
        t.Meta("__mod", [](const Vec3& a, const Vec3& b) { return a % b; });
        t.Index([](Vec3& v, double key) { return v[KeyIndex(key)]; });
        t.NewIndex([](Vec3& v, double key, float value) { v[KeyIndex(key)] = value; });
        Lua::SetGlobal(L, "Vec3",
                       Lua::Overload([](float x, float y, float z) { return Vec3(x, y, z); },
                                     [](float x, float y) { return Vec3(x, y); }, [](float v) { return Vec3(v); },
                                     [](const Vec2& v) { return Vec3(v.x, v.y, 0.0f); }));
    }

    void Vec4::BindClass(lua_State* L)
    {
        Lua::Class<Vec4> t(L, "Vec4");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        RgbaFields(t);
        // Of the colour swizzles only the two-letter ones and rgb.
        Swizzles<Vec4, Vec2, Vec3>(t, XyzSwizzles);
        Swizzles<Vec4, Vec2, Vec3>(t, std::span(RgbSwizzles).first(7));
        t.Method("debug", &Vec4::debug).Method("Length", &Vec4::Length).Method("Distance", &Vec4::Distance);
        FloatArithmetic(t);
        AddressForm(t, "Vec4: ");
        // Scripts index 0 to 3 only.
        t.Index([](Vec4& v, double key) {
            int i = KeyIndex(key);
            if (i < 0 || i > 3) IndexOutOfRange();
            return v[i];
        });
        t.NewIndex([](Vec4& v, double key, float value) {
            int i = KeyIndex(key);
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
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        RgbaFields(t);
        t.Method("debug", &iVec2::debug);
        IntegerArithmetic(t);
        AddressForm(t, "iVec2: ");
        Lua::SetGlobal(L, "iVec2", Lua::Overload([](int x, int y) { return iVec2(x, y); }, [](int v) { return iVec2(v); }));
    }

    void iVec3::BindClass(lua_State* L)
    {
        Lua::Class<iVec3> t(L, "iVec3Class");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        Swizzles<iVec3, iVec2, iVec3>(t, XyzSwizzles);
        t.Method("debug", [](const iVec3& v, Lua::ThisState ts) { return v.debug(ts); });
        IntegerArithmetic(t);
        AddressForm(t, "iVec3: ");
        t.Index([](iVec3& v, double key) { return v[KeyIndex(key)]; });
        t.NewIndex([](iVec3& v, double key, double value) { v[KeyIndex(key)] = Truncate(value); });
        Lua::SetGlobal(L, "iVec3",
                       Lua::Overload([](float x, float y, float z) { return iVec3(Truncate(x), Truncate(y), Truncate(z)); },
                                     [](const iVec2& v) { return iVec3(v.x, v.y, 0); }));
    }

    void iVec4::BindClass(lua_State* L)
    {
        Lua::Class<iVec4> t(L, "iVec4");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        t.Property("width", &iVec4::z).Property("height", &iVec4::w);
        t.Method("debug", &iVec4::debug);
        IntegerArithmetic(t);
        AddressForm(t, "iVec4: ");
        Lua::SetGlobal(L, "iVec4", Lua::Overload([](int x, int y, int z, int w) { return iVec4(x, y, z, w); }));
    }
}
