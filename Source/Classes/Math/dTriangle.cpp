#include "Math/dTriangle.h"

#include "Math/Detail/TriangleMath.h"

namespace Korvelund
{
    int dTriangle::Split(const dPlane& p, dTriangle& out1, dTriangle& out2, dTriangle& out3, double epsilon)
    {
        int side[3];
        const dVec3* vs[3] = {&V0, &V1, &V2};
        for (int n = 0; n < 3; ++n)
        {
            double d = p.DistanceToPoint(*vs[n]);
            side[n] = double(float(std::fabs(d))) < epsilon ? 0 : d < 0.0 ? -1 : 1;
        }
        int result = Detail::SplitBySides(*this, p, side, out1, out2, out3);
        if (result == 2 || result == -2) return result;
        dVec3 n = GetNormal();
        for (dTriangle* piece : {&out1, &out2, &out3})
            if (!(piece->GetNormal().Dot(n) >= 0.0)) piece->Flip();
        return result;
    }

    bool dTriangle::IntersectsLine(const dVec3& p0, const dVec3& p1, dVec3& out, double radius)
    {
        if (radius != 0.0) return Detail::SweptSphereHits<dTriangle, dMat4, double>(*this, p0, p1, out, radius);
        if (!(plane.DistanceToPoint(p0) >= 0.0)) return false;
        if (!plane.IntersectsLine(p0, p1, out, false)) return false;
        dVec3 e1 = V1 - V0, e2 = V2 - V0, dir = p1 - p0;
        dVec3 P = dir.Cross(e2);
        double det = e1.Dot(P);
        if (det > -1e-5 && det < 1e-5) return false;
        dVec3 T = p0 - V0;
        double u = T.Dot(P) / det;
        if (u < 0.0 || u > 1.0) return false;
        dVec3 Q = T.Cross(e1);
        double v = dir.Dot(Q) / det;
        return v >= 0.0 && u + v <= 1.0;
    }

    double dTriangle::GetArea()
    {
        double a = V0.Distance(V1), b = V1.Distance(V2), c = V2.Distance(V0);
        double s = (a + b + c) * 0.5;
        // Rounding can make the product of a flat triangle slightly negative.
        double q = (s - c) * (s - b) * (s - a) * s;
        return std::sqrt(q < 0.0 ? 0.0 : q);
    }
}
