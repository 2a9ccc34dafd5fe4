/*
 * Converts a quaternion to Euler angles in degrees and derives the angular velocity that leads
 * from one orientation to another.
 */
#include "Math/dQuat.h"

namespace Korvelund
{
    dVec3 dQuat::ToEuler() const
    {
        return Detail::QuatEuler<dVec3>(*this, 57.2957795785523, 0.9999999999999);
    }

    dVec3 dQuat::AngularVelocity(const dQuat& target, double dt) const
    {
        dQuat b = target;
        double d = Dot(b);
        if (d < 0.0)
        {
            // Opposite quaternions mean the same rotation, so flipping b selects the shorter turn.
            // The signs are written out because unary minus on dQuat gives the conjugate.
            b = dQuat(-b.x, -b.y, -b.z, -b.w);
            d = -d;
        }
        dVec3 v(b.x * w - b.w * x - b.z * y + b.y * z,
                b.y * w - b.w * y - b.x * z + b.z * x,
                b.z * w - b.w * z - b.y * x + b.x * y);
        double l = v.Dot(v);
        // l is a squared length, so this catches lengths below 1e-5 and avoids dividing by a
        // vanishing sl.
        if (l < 1e-10) return dVec3();
        double sl = std::sqrt(l);
        double angle = 2.0 * std::atan2(sl, d) * (180.0 / 3.14159265358979323846);
        // v / sl is the axis and angle / dt the speed: a turn of 90 degrees with dt = 0.5 gives
        // length 180. dt must not be 0.
        return v * (angle / (sl * dt));
    }
}
