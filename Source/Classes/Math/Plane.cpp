#include "Math/Plane.h"

#include "Math/Triangle.h"

namespace Korvelund
{
    Plane::Plane(const Triangle& triangle) : Plane(triangle.V0, triangle.V1, triangle.V2) {}

    bool Plane::IntersectPlanes(const Plane& p2, const Plane& p3, Vec3& out) const
    {
        Vec3 n1 = GetNormal(), n2 = p2.GetNormal(), n3 = p3.GetNormal();
        Vec3 c23 = n2.Cross(n3);
        float den = n1.Dot(c23);
        if (std::fabs(den) < 0.001f) return false;
        Vec3 sum = c23 * d + n3.Cross(n1) * p2.d + n1.Cross(n2) * p3.d;
        out = Vec3(-sum.x / den, -sum.y / den, -sum.z / den);
        return true;
    }
}
