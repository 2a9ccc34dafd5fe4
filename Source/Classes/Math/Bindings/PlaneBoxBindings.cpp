// Script types of the plane and the boxes.
#include "Math/Bindings/BindHelpers.h"
#include "Math/dAabb.h"

namespace Korvelund
{
    using namespace MathBinding;

    Lua::Table Plane::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table dPlane::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table Aabb::debug(Lua::ThisState ts) const { return BoxTable(ts, *this); }
    Lua::Table dAabb::debug(Lua::ThisState ts) const { return BoxTable(ts, *this); }

    namespace
    {
        // What both precisions bind: the corners and derived values, Update, order, text.
        template <class B> void BoxMembers(Lua::Class<B>& c, const char* prefix)
        {
            TextForm(c);
            c.template Constructor<>();
            c.Property("min", &B::min).Property("max", &B::max).Property("center", &B::center);
            c.Property("size", &B::size).Property("radius", &B::radius);
            c.Method("Update", &B::Update).Method("debug", &B::debug);
            AddressForm(c, prefix);
            c.Meta("__lt", ValueLt<B>());
        }
    }

    void Plane::BindClass(lua_State* L)
    {
        Lua::Class<Plane> c(L, "PlaneClass");
        TextForm(c);
        c.Constructor<>();
        XyzwFields(c);
        c.Property("d", &Plane::d);
        c.Method("DistanceToPoint", Lua::Overload([](const Plane& p, const Vec3& v) { return p.DistanceToPoint(v); },
                                                  [](const Plane& p, float x, float y, float z) { return p.DistanceToPoint(x, y, z); }));
        c.Method("GetNormal", &Plane::GetNormal).Method("Normalize", &Plane::Normalize);
        c.Method("Inverse", &Plane::Inverse).Method("debug", &Plane::debug);
        AddressForm(c, "Plane: ");
        Lua::SetGlobal(L, "Plane",
                       Lua::Overload([](float x, float y, float z, float d) { return Plane(x, y, z, d); },
                                     [](const Vec3& point, const Vec3& normal) { return Plane(point, normal); },
                                     [](const Vec3& a, const Vec3& b, const Vec3& cc) { return Plane(a, b, cc); }));
    }

    void Aabb::BindClass(lua_State* L)
    {
        Lua::Class<Aabb> c(L, "AABBClass");
        BoxMembers(c, "Aabb: ");
        c.Method("IntersectsPoint", Lua::Overload([](const Aabb& b, const Vec3& p) { return b.IntersectsPoint(p, 0.0f); },
                                                  [](const Aabb& b, const Vec3& p, float m) { return b.IntersectsPoint(p, m); }));
        c.Method("IntersectsAabb", [](const Aabb& b, const Aabb& o, float m) { return b.IntersectsAabb(o, m); });
        c.Method("IntersectsPlane", &Aabb::IntersectsPlane);
        c.Method("IntersectsLine",
                 Lua::Overload([](const Aabb& b, const Vec3& p0, const Vec3& p1) { return b.IntersectsLine(p0, p1, 0.0f); },
                               [](const Aabb& b, const Vec3& p0, const Vec3& p1, float m) { return b.IntersectsLine(p0, p1, m); }));
        Lua::SetGlobal(L, "Aabb",
                       Lua::Overload([](float x0, float y0, float z0, float x1, float y1, float z1) { return Aabb(x0, y0, z0, x1, y1, z1); },
                                     [](const Vec3& mn, const Vec3& mx) { return Aabb(mn, mx); }, []() { return Aabb(); }));
    }

    void dAabb::BindClass(lua_State* L)
    {
        Lua::Class<dAabb> c(L, "dAabbClass");
        BoxMembers(c, "dAABB: ");
        Lua::SetGlobal(L, "dAabb",
                       Lua::Overload([](float x0, float y0, float z0, float x1, float y1, float z1) { return dAabb(x0, y0, z0, x1, y1, z1); },
                                     [](const Vec3& mn, const Vec3& mx) { return dAabb(dVec3(mn), dVec3(mx)); },
                                     []() { return dAabb(); }));
    }
}
