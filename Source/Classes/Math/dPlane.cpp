#include "Math/dPlane.h"

#include "Geometry/dTriangle.h"

namespace Korvelund
{
    dPlane::dPlane(const dTriangle& triangle) : dPlane(triangle.V0, triangle.V1, triangle.V2) {}

    bool dPlane::IntersectPlanes(const dPlane& p2, const dPlane& p3, dVec3& out) const
    {
        dVec3 n1 = GetNormal(), n2 = p2.GetNormal(), n3 = p3.GetNormal();
        dVec3 c23 = n2.Cross(n3);
        double den = n1.Dot(c23);
        if (std::fabs(double(float(den))) < 0.001) return false;
        dVec3 sum = c23 * d + n3.Cross(n1) * p2.d + n1.Cross(n2) * p3.d;
        out = dVec3(-sum.x / den, -sum.y / den, -sum.z / den);
        return true;
    }
}
