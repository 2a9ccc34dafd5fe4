// Single-precision plane x*px + y*py + z*pz + d = 0; (x, y, z) is the normal, kept as given.
#pragma once
#include <cmath>

#include "Math/Detail/PlaneMath.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    class Triangle;

    class Plane
    {
    public:
        float x, y, z, d;

        constexpr Plane() : x(0.0f), y(0.0f), z(0.0f), d(0.0f) {}
        constexpr Plane(float x_, float y_, float z_, float d_) : x(x_), y(y_), z(z_), d(d_) {}
        // Through a point with the given normal (not normalised).
        Plane(const Vec3& point, const Vec3& normal) : Plane(Detail::PlaneAt<Plane>(point, normal)) {}
        // Through three points; counter-clockwise points face the viewer.
        Plane(const Vec3& a, const Vec3& b, const Vec3& c) : Plane(Detail::PlaneThrough<Plane>(a, b, c)) {}
        explicit Plane(const Triangle& triangle);

        // Signed distance: positive in front (the side the normal points to).
        float DistanceToPoint(const Vec3& p) const { return DistanceToPoint(p.x, p.y, p.z); }
        float DistanceToPoint(float px, float py, float pz) const { return Detail::PlaneDistance(*this, px, py, pz); }
        Vec3 GetNormal() const { return Vec3(x, y, z); }
        // Scales the normal to unit length in place; d is kept.
        void Normalize() { Detail::NormalizeNormal(*this); }
        Plane Inverse() const { return Plane(-x, -y, -z, -d); }
        void Invert() { *this = Inverse(); }

        // Intersection with the segment p0-p1 (or the line through them when infinite).
        // Unless twosided, the segment must go from the front to the back. The output is
        // written only on success.
        bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, bool twosided = false, bool infinite = false,
                            float margin = 0.0f) const
        {
            return Detail::PlaneMeetsLine(*this, p0, p1, out, twosided, infinite, margin);
        }
        // The point common to this plane and two others.
        bool IntersectPlanes(const Plane& p2, const Plane& p3, Vec3& out) const;

        bool operator==(const Plane& b) const { return x == b.x && y == b.y && z == b.z && d == b.d; }
        bool operator!=(const Plane& b) const { return !(*this == b); }

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
