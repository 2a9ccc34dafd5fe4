#include "Math/dTriangle.h"

#include "Math/Detail/TriangleMath.h"

namespace Korvelund
{
    int dTriangle::Split(const dPlane& p, dTriangle& out1, dTriangle& out2, dTriangle& out3, double epsilon)
    {
        // Unlike Triangle: |d| is compared in single precision, a not-a-number distance counts
        // as in front, and a not-a-number normal product flips the piece.
        return Detail::SplitTriangle(
            *this, p, out1, out2, out3,
            [epsilon](double d) { return double(float(std::fabs(d))) < epsilon ? 0 : d < 0.0 ? -1 : 1; },
            [](double c) { return c >= 0.0; });
    }

    bool dTriangle::IntersectsLine(const dVec3& p0, const dVec3& p1, dVec3& out, double radius)
    {
        if (radius != 0.0) return Detail::SweptSphereHits<dTriangle, dMat4, double>(*this, p0, p1, out, radius);
        return Detail::SegmentHitsTriangle(*this, p0, p1, out);
    }

    double dTriangle::GetArea()
    {
        return Detail::HeronArea(*this);
    }
}
