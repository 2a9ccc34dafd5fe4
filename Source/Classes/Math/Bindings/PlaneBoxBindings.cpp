// Script types of the plane and the boxes.
#include "Math/Bindings/BindHelpers.h"
#include "Math/dAabb.h"

namespace Korvelund
{
    using namespace MathBinding;

    Lua::Table Plane::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("d", d);
        return t;
    }
    Lua::Table dPlane::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("x", x);
        t.Set("y", y);
        t.Set("z", z);
        t.Set("d", d);
        return t;
    }
    Lua::Table Aabb::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("min", min);
        t.Set("max", max);
        t.Set("center", center);
        t.Set("size", size);
        t.Set("radius", radius);
        return t;
    }
    Lua::Table dAabb::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("min", min);
        t.Set("max", max);
        t.Set("center", center);
        t.Set("size", size);
        t.Set("radius", radius);
        return t;
    }

    void Plane::BindClass(lua_State* L)
    {
        Lua::Class<Plane> c(L, "PlaneClass");
        c.Constructor<>();
        c.Property("x", &Plane::x).Property("y", &Plane::y).Property("z", &Plane::z).Property("d", &Plane::d);
        c.Method("DistanceToPoint", Lua::Overload([](const Plane& p, const Vec3& v) { return p.DistanceToPoint(v); },
                                                  [](const Plane& p, float x, float y, float z) { return p.DistanceToPoint(x, y, z); }));
        c.Method("GetNormal", &Plane::GetNormal).Method("Normalize", &Plane::Normalize);
        c.Method("Inverse", &Plane::Inverse).Method("debug", &Plane::debug);
        c.Meta("__tostring", [](const Plane& p) { return AddressText("Plane: ", p); });
        Lua::SetGlobal(L, "Plane",
                       Lua::Overload([](float x, float y, float z, float d) { return Plane(x, y, z, d); },
                                     [](const Vec3& point, const Vec3& normal) { return Plane(point, normal); },
                                     [](const Vec3& a, const Vec3& b, const Vec3& cc) { return Plane(a, b, cc); }));
    }

    void Aabb::BindClass(lua_State* L)
    {
        Lua::Class<Aabb> c(L, "AABBClass");
        c.Constructor<>();
        c.Property("min", &Aabb::min).Property("max", &Aabb::max).Property("center", &Aabb::center);
        c.Property("size", &Aabb::size).Property("radius", &Aabb::radius);
        c.Method("Update", &Aabb::Update);
        c.Method("IntersectsPoint", Lua::Overload([](const Aabb& b, const Vec3& p) { return b.IntersectsPoint(p, 0.0f); },
                                                  [](const Aabb& b, const Vec3& p, float m) { return b.IntersectsPoint(p, m); }));
        c.Method("IntersectsAabb", [](const Aabb& b, const Aabb& o, float m) { return b.IntersectsAabb(o, m); });
        c.Method("IntersectsPlane", &Aabb::IntersectsPlane);
        c.Method("IntersectsLine",
                 Lua::Overload([](const Aabb& b, const Vec3& p0, const Vec3& p1) { return b.IntersectsLine(p0, p1, 0.0f); },
                               [](const Aabb& b, const Vec3& p0, const Vec3& p1, float m) { return b.IntersectsLine(p0, p1, m); }));
        c.Method("debug", &Aabb::debug);
        c.Meta("__tostring", [](const Aabb& b) { return AddressText("Aabb: ", b); });
        c.Meta("__lt", ValueLt<Aabb>());
        Lua::SetGlobal(L, "Aabb",
                       Lua::Overload([](float x0, float y0, float z0, float x1, float y1, float z1) { return Aabb(x0, y0, z0, x1, y1, z1); },
                                     [](const Vec3& mn, const Vec3& mx) { return Aabb(mn, mx); }, []() { return Aabb(); }));
    }

    void dAabb::BindClass(lua_State* L)
    {
        Lua::Class<dAabb> c(L, "dAabbClass");
        c.Constructor<>();
        c.Property("min", &dAabb::min).Property("max", &dAabb::max).Property("center", &dAabb::center);
        c.Property("size", &dAabb::size).Property("radius", &dAabb::radius);
        c.Method("Update", &dAabb::Update).Method("debug", &dAabb::debug);
        c.Meta("__tostring", [](const dAabb& b) { return AddressText("dAABB: ", b); });
        c.Meta("__lt", ValueLt<dAabb>());
        Lua::SetGlobal(L, "dAabb",
                       Lua::Overload([](float x0, float y0, float z0, float x1, float y1, float z1) { return dAabb(x0, y0, z0, x1, y1, z1); },
                                     [](const Vec3& mn, const Vec3& mx) { return dAabb(dVec3(mn), dVec3(mx)); },
                                     []() { return dAabb(); }));
    }
}
