/*
 * Supplies the single-precision types and tests for generic triangle routines: cutting by a plane,
 * line or moving-sphere hits, and area.
 */
#include "Math/Triangle.h"

#include "Math/Detail/TriangleMath.h"

namespace Korvelund
{
    int Triangle::Split(const Plane& p, Triangle& A, Triangle& B, Triangle& C, float epsilon)
    {
        // Distances within epsilon count as on the plane; the rest go by sign.
        return Detail::SplitTriangle(
            *this, p, A, B, C, [epsilon](float d) { return std::fabs(d) < epsilon ? 0 : d >= 0.0f ? 1 : -1; },
            [](float c) { return !(c < 0.0f); });
    }

    bool Triangle::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& hit, float radius)
    {
        // Exactly zero selects the plain segment test.
        if (radius != 0.0f) return Detail::SweptSphereHits<Triangle, Mat4, float>(*this, p0, p1, hit, radius);
        return Detail::SegmentHitsTriangle(*this, p0, p1, hit);
    }

    float Triangle::GetArea()
    {
        return float(Detail::HeronArea(*this));
    }
}
