#include "Math/Triangle.h"

#include "Math/Detail/TriangleMath.h"

namespace Korvelund
{
    int Triangle::Split(const Plane& p, Triangle& A, Triangle& B, Triangle& C, float epsilon)
    {
        int side[3];
        const Vec3* vs[3] = {&V0, &V1, &V2};
        for (int n = 0; n < 3; ++n)
        {
            float d = p.DistanceToPoint(*vs[n]);
            side[n] = std::fabs(d) < epsilon ? 0 : d >= 0.0f ? 1 : -1;
        }
        int result = Detail::SplitBySides(*this, p, side, A, B, C);
        if (result == 2 || result == -2) return result;
        Vec3 n = GetNormal();
        for (Triangle* piece : {&A, &B, &C})
            if (piece->GetNormal().Dot(n) < 0.0f) piece->Flip();
        return result;
    }

    bool Triangle::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& hit, float radius)
    {
        if (radius != 0.0f) return Detail::SweptSphereHits<Triangle, Mat4, float>(*this, p0, p1, hit, radius);
        if (plane.DistanceToPoint(p0) < 0.0f) return false;
        if (!plane.IntersectsLine(p0, p1, hit, false, false, 0.0f)) return false;
        Vec3 e1 = V1 - V0, e2 = V2 - V0, dir = p1 - p0;
        Vec3 P = dir.Cross(e2);
        float det = e1.Dot(P);
        if (!(std::fabs(double(det)) >= 0.00001)) return false;
        Vec3 T = p0 - V0;
        float u = T.Dot(P) / det;
        if (u < 0.0f || u > 1.0f) return false;
        Vec3 Q = T.Cross(e1);
        float v = dir.Dot(Q) / det;
        return v >= 0.0f && u + v <= 1.0f;
    }

    float Triangle::GetArea()
    {
        double a = (V0 - V1).Length(), b = (V1 - V2).Length(), c = (V2 - V0).Length();
        double s = (a + b + c) * 0.5;
        // Rounding can make the product of a flat triangle slightly negative.
        double q = (s - c) * (s - b) * (s - a) * s;
        return float(std::sqrt(q < 0.0 ? 0.0 : q));
    }
}
