// Script types of the plane and the boxes.
#include "Math/Bindings/BindHelpers.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/dAabb.h"

namespace Korvelund
{
    namespace
    {
        // Constructor functions are listed under Plane, Aabb and dAabb, members under PlaneClass,
        // AABBClass and dAabbClass. Square brackets in an argument string mark an argument that
        // may be left out.
        const Lua::ApiDoc docs[] = {
            {"Plane", "x, y, z, d | point, normal | a, b, c",
             "A plane x*px + y*py + z*pz + d = 0 of floats: from its four numbers, through a point with a normal (kept as given, not normalised), or through three points (counter-clockwise points face the viewer)."},
            {"Aabb", "x0, y0, z0, x1, y1, z1 | min, max | ",
             "An axis-aligned box of floats from its two corners, stored as given (an inverted box stays inverted), with its centre, size and radius; without arguments an empty box at the origin."},
            {"dAabb", "x0, y0, z0, x1, y1, z1 | min, max | ",
             "An axis-aligned box of doubles from its two corners, as `Aabb`."},
            {"PlaneClass.new", "",
             "The plane (0, 0, 0, 0)."},
            {"AABBClass.new", "",
             "An empty box at the origin."},
            {"dAabbClass.new", "",
             "An empty box at the origin."},
            {"PlaneClass.d", "",
             "The plane's distance term (read and write)."},
            {"PlaneClass.DistanceToPoint", "point | x, y, z",
             "The signed distance of a point: positive in front (the side the normal points to)."},
            {"PlaneClass.GetNormal", "",
             "The normal (x, y, z)."},
            {"PlaneClass.Normalize", "",
             "Scales the normal to unit length in place; d is kept."},
            {"PlaneClass.Inverse", "",
             "The plane facing the other way."},
            {"AABBClass.min", "",
             "The corner with the smaller coordinates (read and write; `Update` brings the other values along)."},
            {"dAabbClass.min", "",
             "The corner with the smaller coordinates (read and write; `Update` brings the other values along)."},
            {"AABBClass.max", "",
             "The corner with the larger coordinates (read and write; `Update` brings the other values along)."},
            {"dAabbClass.max", "",
             "The corner with the larger coordinates (read and write; `Update` brings the other values along)."},
            {"AABBClass.center", "",
             "The middle of the box (set by `Update`)."},
            {"dAabbClass.center", "",
             "The middle of the box (set by `Update`)."},
            {"AABBClass.size", "",
             "max - min (set by `Update`)."},
            {"dAabbClass.size", "",
             "max - min (set by `Update`)."},
            {"AABBClass.radius", "",
             "Half the diagonal: the radius of a sphere around the box (set by `Update`)."},
            {"dAabbClass.radius", "",
             "Half the diagonal: the radius of a sphere around the box (set by `Update`)."},
            {"AABBClass.Update", "",
             "Works out centre, size and radius again after min or max changed."},
            {"dAabbClass.Update", "",
             "Works out centre, size and radius again after min or max changed."},
            {"AABBClass.__lt", "",
             "a < b: true when any of the six corner values is less than the same value of b (not an ordering)."},
            {"dAabbClass.__lt", "",
             "a < b: true when any of the six corner values is less than the same value of b (not an ordering)."},
            {"AABBClass.IntersectsPoint", "point [, margin]",
             "Whether the point lies inside the box widened by the margin (default 0)."},
            {"AABBClass.IntersectsAabb", "other, margin",
             "Whether the other box overlaps this one widened by the margin."},
            {"AABBClass.IntersectsPlane", "plane",
             "1 when the plane cuts the box, else 0."},
            {"AABBClass.IntersectsLine", "p0, p1 [, margin]",
             "Whether the segment from p0 to p1 meets the box widened by the margin (default 0)."},
        };
        // Runs during static initialisation, before any BindClass call made from main; the docs do
        // not depend on a Lua state.
        const Lua::ApiDocs registered{docs};
    }
    using namespace MathBinding;

    Lua::Table Plane::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table dPlane::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    // Boxes go through BoxTable rather than ComponentTable, as they hold corner vectors and
    // derived values instead of plain x, y, z numbers.
    Lua::Table Aabb::debug(Lua::ThisState ts) const { return BoxTable(ts, *this); }
    Lua::Table dAabb::debug(Lua::ThisState ts) const { return BoxTable(ts, *this); }

    namespace
    {
        // What both precisions bind: the corners and derived values, Update, order, text.
        template <class B> void BoxMembers(Lua::Class<B>& c, const char* prefix)
        {
            TextForm(c);
            c.template Constructor<>();
            // Assigning min or max through these properties changes just that member. The centre,
            // size and radius keep their old values until the script calls Update.
            c.Property("min", &B::min).Property("max", &B::max).Property("center", &B::center);
            // For corners (0, 0, 0) and (2, 2, 1) the size is (2, 2, 1) and the radius is sqrt(4 +
            // 4 + 1) / 2 = 1.5. Setting max to (4, 4, 2) leaves both as they were; after Update
            // they are (4, 4, 2) and 3.
            c.Property("size", &B::size).Property("radius", &B::radius);
            c.Method("Update", &B::Update).Method("debug", &B::debug);
            // The prefix is passed in because the text shown differs from the class name the
            // script type is registered under.
            AddressForm(c, prefix);
            // By the docs, one smaller corner value is enough for true, so this cannot serve as a
            // sort order.
            c.Meta("__lt", ValueLt<B>());
        }
    }

    void Plane::BindClass(lua_State* L)
    {
        Lua::Class<Plane> c(L, "PlaneClass");
        TextForm(c);
        c.Constructor<>();
        XyzwFields(c);
        // The distance term has its own name in the plane equation and is therefore bound apart
        // from the component fields.
        c.Property("d", &Plane::d);
        // Both forms give the signed distance. For the plane through (0, 5, 0) with normal (0, 1,
        // 0), d is -5, so the point (0, 7, 0) is at 7 - 5 = 2 and the origin at -5.
        c.Method("DistanceToPoint", Lua::Overload([](const Plane& p, const Vec3& v) { return p.DistanceToPoint(v); },
                                                  [](const Plane& p, float x, float y, float z) { return p.DistanceToPoint(x, y, z); }));
        c.Method("GetNormal", &Plane::GetNormal).Method("Normalize", &Plane::Normalize);
        c.Method("Inverse", &Plane::Inverse).Method("debug", &Plane::debug);
        AddressForm(c, "Plane: ");
        // Argument count selects the form: four numbers, two vectors or three vectors. Point and
        // normal are both Vec3, so swapping them raises no type error and yields a different
        // plane. The third point is called cc since c already names the class object.
        Lua::SetGlobal(L, "Plane",
                       Lua::Overload([](float x, float y, float z, float d) { return Plane(x, y, z, d); },
                                     [](const Vec3& point, const Vec3& normal) { return Plane(point, normal); },
                                     [](const Vec3& a, const Vec3& b, const Vec3& cc) { return Plane(a, b, cc); }));
    }

    void Aabb::BindClass(lua_State* L)
    {
        Lua::Class<Aabb> c(L, "AABBClass");
        BoxMembers(c, "Aabb: ");
        // The margin is optional for scripts because there are two lambdas; the short one passes
        // 0.
        c.Method("IntersectsPoint", Lua::Overload([](const Aabb& b, const Vec3& p) { return b.IntersectsPoint(p, 0.0f); },
                                                  [](const Aabb& b, const Vec3& p, float m) { return b.IntersectsPoint(p, m); }));
        // Here the margin is a required argument, unlike the point and line tests.
        c.Method("IntersectsAabb", [](const Aabb& b, const Aabb& o, float m) { return b.IntersectsAabb(o, m); });
        // The docs give a result of 1 or 0. In Lua the number 0 counts as true, so a script has to
        // compare the result with 0 instead of using it directly as a condition.
        c.Method("IntersectsPlane", &Aabb::IntersectsPlane);
        // Tests the segment between the two points, not the endless line through them. As with
        // points, leaving out the margin means 0.
        c.Method("IntersectsLine",
                 Lua::Overload([](const Aabb& b, const Vec3& p0, const Vec3& p1) { return b.IntersectsLine(p0, p1, 0.0f); },
                               [](const Aabb& b, const Vec3& p0, const Vec3& p1, float m) { return b.IntersectsLine(p0, p1, m); }));
        // The corners are not sorted: Aabb(2, 0, 0, 0, 1, 1) keeps min.x = 2 and max.x = 0, giving
        // a size of -2 along x.
        Lua::SetGlobal(L, "Aabb",
                       Lua::Overload([](float x0, float y0, float z0, float x1, float y1, float z1) { return Aabb(x0, y0, z0, x1, y1, z1); },
                                     [](const Vec3& mn, const Vec3& mx) { return Aabb(mn, mx); }, []() { return Aabb(); }));
    }

    void dAabb::BindClass(lua_State* L)
    {
        Lua::Class<dAabb> c(L, "dAabbClass");
        // The double box gets the shared members and no intersection tests.
        BoxMembers(c, "dAABB: ");
        // Numbers arrive as float and vector corners as Vec3. Widening a float to double is exact,
        // so the stored corners equal those single-precision values.
        Lua::SetGlobal(L, "dAabb",
                       Lua::Overload([](float x0, float y0, float z0, float x1, float y1, float z1) { return dAabb(x0, y0, z0, x1, y1, z1); },
                                     [](const Vec3& mn, const Vec3& mx) { return dAabb(dVec3(mn), dVec3(mx)); },
                                     []() { return dAabb(); }));
    }
}
