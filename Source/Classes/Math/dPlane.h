// Double-precision plane.
#pragma once
#include <cmath>

#include "Math/Detail/PlaneMath.h"
#include "Math/dVec3.h"

namespace Korvelund
{
    // Only declared here, because dTriangle.h includes this header by way of dAabb.h; the
    // constructor that needs the full type is defined in the source file.
    class dTriangle;

    class dPlane
    {
    public:
        // x, y and z are the normal, and d is the offset that goes with it.
        double x, y, z, d;

        // Has a zero normal and so describes no plane; assign a real one before asking for
        // distances.
        constexpr dPlane() : x(0.0), y(0.0), z(0.0), d(0.0) {}
        constexpr dPlane(double x_, double y_, double z_, double d_) : x(x_), y(y_), z(z_), d(d_) {}
        // The point comes first, then the normal. Both have the same type, so swapping them still
        // compiles.
        dPlane(const dVec3& point, const dVec3& normal) : dPlane(Detail::PlaneAt<dPlane>(point, normal)) {}
        dPlane(const dVec3& a, const dVec3& b, const dVec3& c) : dPlane(Detail::PlaneThrough<dPlane>(a, b, c)) {}
        explicit dPlane(const dTriangle& triangle);

        double DistanceToPoint(const dVec3& p) const { return DistanceToPoint(p.x, p.y, p.z); }
        double DistanceToPoint(double px, double py, double pz) const { return Detail::PlaneDistance(*this, px, py, pz); }
        dVec3 GetNormal() const { return dVec3(x, y, z); }
        void Normalize() { Detail::NormalizeNormal(*this); }
        // Negating d along with the normal keeps the same points in the plane but swaps front and
        // back: (0, 1, 0, -5) becomes (0, -1, 0, 5).
        dPlane Inverse() const { return dPlane(-x, -y, -z, -d); }
        void Invert() { *this = Inverse(); }

        // Intersection with the segment p0-p1; unless twosided it must go from front to back.
        bool IntersectsLine(const dVec3& p0, const dVec3& p1, dVec3& out, bool twosided = false) const
        {
            return Detail::PlaneMeetsLine(*this, p0, p1, out, twosided, false, 0.0);
        }
        bool IntersectPlanes(const dPlane& p2, const dPlane& p3, dVec3& out) const;

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
    };
}
