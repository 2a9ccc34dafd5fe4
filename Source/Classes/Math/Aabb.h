// Single-precision axis-aligned box: two corners and the derived center, size and radius.
#pragma once
#include <cmath>

#include "Math/Detail/BoxMath.h"
#include "Math/MathFunctions.h"
#include "Math/Plane.h"

namespace Korvelund
{
    class Aabb
    {
    public:
        Vec3 min, max, center, size;
        float radius;

        constexpr Aabb() : radius(0.0f) {}
        // Corners stored as given (an inverted box stays inverted).
        Aabb(const Vec3& min_, const Vec3& max_) : min(min_), max(max_), radius(0.0f) { Update(); }
        // Sorted per axis.
        Aabb(float x0, float y0, float z0, float x1, float y1, float z1)
            : Aabb(Detail::SortedBox<Aabb>(x0, y0, z0, x1, y1, z1)) {}

        void Update() { Detail::UpdateBox(*this); }
        void Merge(const Aabb& b) { Detail::MergeBox(*this, b.min, b.max); }
        void Merge(const Vec3& p) { Detail::MergeBox(*this, p, p); }
        Aabb& operator+=(const Aabb& b)
        {
            Merge(b);
            return *this;
        }
        Aabb operator+(const Aabb& b) const
        {
            Aabb r = *this;
            r.Merge(b);
            return r;
        }
        // True when any of the six corner values is less than the same value of b: not an ordering.
        bool operator<(const Aabb& b) const { return Detail::AnyCornerValueLess(*this, b); }
        // True when any one of the six corner values equals the same value of b.
        bool AnyCornerValueEqual(const Aabb& b) const { return Detail::AnyCornerValueEqual(*this, b); }

        bool Contains(const Aabb& b) const { return Detail::BoxContains(*this, b); }
        bool IntersectsPoint(const Vec3& p, float margin = 0.0f) const { return Detail::BoxHoldsPoint(*this, p, margin); }
        bool IntersectsAabb(const Aabb& b, float margin = 0.0f) const { return Detail::BoxesMeet(*this, b, margin); }
        // The segment p0-p1 against the box widened by margin.
        bool IntersectsLine(const Vec3& p0, const Vec3& p1, float margin = 0.0f) const;
        // The segment against the six faces; writes the hit point of the first face (in a
        // fixed order, not the nearest) that it crosses inside the box.
        bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& hit) const;
        // 1 when the plane cuts the box, else 0.
        int IntersectsPlane(const Plane& plane) const;
        float DistanceToPlane(const Plane& plane) const;
        Vec3 ClosestPoint(const Vec3& p, float radius = 0.0f) const;
        float DistanceToPoint(const Vec3& p, float radius = 0.0f) const;

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
