/*
 * Builds a plane from a triangle's vertices, not its cached plane, and finds where three planes
 * meet.
 */
#include "Math/Plane.h"

#include "Math/Triangle.h"

namespace Korvelund
{
    Plane::Plane(const Triangle& triangle) : Plane(triangle.V0, triangle.V1, triangle.V2) {}

    bool Plane::IntersectPlanes(const Plane& p2, const Plane& p3, Vec3& out) const
    {
        return Detail::MeetPlanes(*this, p2, p3, out, [](float d) { return std::fabs(d); });
    }
}
