// Double-precision axis-aligned box.
#pragma once
#include <cmath>
#include <string>

#include "Math/Aabb.h"
#include "Math/dPlane.h"

namespace Korvelund
{
    // Keeps two corners together with values derived from them, so that queries need not recompute
    // those each time.
    class dAabb
    {
    public:
        // center, size and radius follow from min and max. Code that writes a corner directly must
        // call Update, or later queries may mix old and new values.
        dVec3 min, max, center, size;
        double radius;

        constexpr dAabb() : radius(0.0) {}
        // Update runs last because it needs both corners in place; the 0 in radius is only a
        // starting value.
        dAabb(const dVec3& min_, const dVec3& max_) : min(min_), max(max_), radius(0.0) { Update(); }
        dAabb(double x0, double y0, double z0, double x1, double y1, double z1)
            : dAabb(Detail::SortedBox<dAabb>(x0, y0, z0, x1, y1, z1)) {}

        void Update() { Detail::UpdateBox(*this); }
        void Merge(const dAabb& b) { Detail::MergeBox(*this, b.min, b.max); }
        // Grows this box in place and returns it for chaining, whereas operator+ below works on a
        // copy and leaves both operands alone.
        dAabb& operator+=(const dAabb& b)
        {
            Merge(b);
            return *this;
        }
        dAabb operator+(const dAabb& b) const
        {
            dAabb r = *this;
            r.Merge(b);
            return r;
        }
        // One smaller corner value is enough, so a < b and b < a can both be true. That is not a
        // strict ordering, so do not sort boxes or key a container with it.
        bool operator<(const dAabb& b) const { return Detail::AnyCornerValueLess(*this, b); }
        bool AnyCornerValueEqual(const dAabb& b) const { return Detail::AnyCornerValueEqual(*this, b); }

        bool Contains(const dAabb& b) const { return Detail::BoxContains(*this, b); }
        // margin widens the box on every axis; DistanceToPointOutside relies on this for its zero
        // result.
        bool IntersectsPoint(const dVec3& p, double margin = 0.0) const { return Detail::BoxHoldsPoint(*this, p, margin); }
        bool IntersectsAabb(const dAabb& b, double margin = 0.0) const { return Detail::BoxesMeet(*this, b, margin); }
        bool IntersectsAabb(const Aabb& b, double margin = 0.0) const
        {
            // Only the corners are taken from the float box, and float to double is exact. The
            // constructor then derives the other fields afresh in double precision.
            return IntersectsAabb(dAabb(dVec3(b.min), dVec3(b.max)), margin);
        }
        bool IntersectsLine(const dVec3& p0, const dVec3& p1, double margin = 0.0) const;
        // 1 in front, -1 behind, 0 cut or lying in the plane.
        int PlaneSide(const dPlane& plane) const;
        // This radius is a parameter that hides the member of the same name; the definition calls
        // it r.
        dVec3 ClosestPoint(const dVec3& p, double radius = 0.0) const;
        double DistanceToPoint(const dVec3& p, double radius = 0.0) const;
        // 0 inside the box widened by radius on every axis, else the distance to the box
        // minus radius, never below 0.
        double DistanceToPointOutside(const dVec3& p, double radius) const;

        WString ToString() const;
        // min.x, ..., max.z as "%lf, %lf, %lf, %lf, %lf, %lf".
        std::string ToNarrowString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
