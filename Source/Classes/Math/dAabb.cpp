/*
 * Answers line, plane and distance queries for a double-precision box and prints its corners as
 * text. The geometry is left to Detail helpers, while the early exits are decided here. The plane
 * test reads the cached center and radius, so these must match the corners before it is called.
 */
#include "Math/dAabb.h"

#include <cstdio>

#include "Math/Detail/BoxMath.h"

namespace Korvelund
{
    bool dAabb::IntersectsLine(const dVec3& p0, const dVec3& p1, double margin) const
    {
        return Detail::SegmentMeetsWidenedBox(*this, p0, p1, margin);
    }

    int dAabb::PlaneSide(const dPlane& plane) const
    {
        // A center farther in front than the radius puts the whole box in front, and the corner
        // test is skipped: distance 10 with radius 3 returns 1. There is no such shortcut for the
        // back.
        if (plane.DistanceToPoint(center) > radius) return 1;
        bool front, back;
        Detail::CornerSides(*this, plane, front, back);
        if (front && back) return 0;
        if (front) return 1;
        if (back) return -1;
        return 0;
    }

    dVec3 dAabb::ClosestPoint(const dVec3& p, double r) const
    {
        return Detail::BoxClosestPoint(*this, p, r);
    }

    double dAabb::DistanceToPoint(const dVec3& p, double r) const
    {
        return Detail::BoxDistance(*this, p, r);
    }

    double dAabb::DistanceToPointOutside(const dVec3& p, double r) const
    {
        if (IntersectsPoint(p, r)) return 0.0;
        return DistanceToPoint(p, r);
    }

    std::string dAabb::ToNarrowString() const
    {
        const char* format = "%lf, %lf, %lf, %lf, %lf, %lf";
        // The first call only measures: it returns the length without the terminator, or a
        // negative value on failure, which yields an empty string.
        int n = std::snprintf(nullptr, 0, format, min.x, min.y, min.z, max.x, max.y, max.z);
        if (n <= 0) return std::string();
        // One extra character leaves room for the terminator that snprintf writes; the resize
        // below removes it again.
        std::string text(size_t(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, min.x, min.y, min.z, max.x, max.y, max.z);
        text.resize(size_t(n));
        return text;
    }
}
