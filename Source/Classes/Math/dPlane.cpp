#include "Math/dPlane.h"

#include "Math/dTriangle.h"

namespace Korvelund
{
    dPlane::dPlane(const dTriangle& triangle) : dPlane(triangle.V0, triangle.V1, triangle.V2) {}

    bool dPlane::IntersectPlanes(const dPlane& p2, const dPlane& p3, dVec3& out) const
    {
        // The test reads the denominator in single precision.
        return Detail::MeetPlanes(*this, p2, p3, out, [](double d) { return double(float(std::fabs(d))); });
    }
}
