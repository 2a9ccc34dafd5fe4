// Single-precision axis-aligned box: two corners and the derived center, size and radius.
#pragma once
#include <cmath>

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
            : min(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, z0 < z1 ? z0 : z1),
              max(x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0, z0 < z1 ? z1 : z0), radius(0.0f)
        {
            Update();
        }

        void Update()
        {
            size = max - min;
            center = size * 0.5f + min;
            radius = size.Length() * 0.5f;
        }
        void Merge(const Aabb& b)
        {
            min = Min(min, b.min);
            max = Max(max, b.max);
            Update();
        }
        void Merge(const Vec3& p)
        {
            min = Min(min, p);
            max = Max(max, p);
            Update();
        }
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
        bool operator<(const Aabb& b) const
        {
            return min.x < b.min.x || min.y < b.min.y || min.z < b.min.z || max.x < b.max.x || max.y < b.max.y ||
                   max.z < b.max.z;
        }
        // True when any one of the six corner values equals the same value of b.
        bool AnyCornerValueEqual(const Aabb& b) const
        {
            return min.x == b.min.x || min.y == b.min.y || min.z == b.min.z || max.x == b.max.x || max.y == b.max.y ||
                   max.z == b.max.z;
        }

        bool Contains(const Aabb& b) const
        {
            return b.min.x >= min.x && b.min.y >= min.y && b.min.z >= min.z && b.max.x <= max.x && b.max.y <= max.y &&
                   b.max.z <= max.z;
        }
        bool IntersectsPoint(const Vec3& p, float margin = 0.0f) const
        {
            return p.x >= min.x - margin && p.x <= max.x + margin && p.y >= min.y - margin && p.y <= max.y + margin &&
                   p.z >= min.z - margin && p.z <= max.z + margin;
        }
        bool IntersectsAabb(const Aabb& b, float margin = 0.0f) const
        {
            return b.min.x <= max.x + margin && b.max.x >= min.x - margin && b.min.y <= max.y + margin &&
                   b.max.y >= min.y - margin && b.min.z <= max.z + margin && b.max.z >= min.z - margin;
        }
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
