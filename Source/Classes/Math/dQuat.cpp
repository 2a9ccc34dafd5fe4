#include "Math/dQuat.h"

#include <algorithm>

namespace Korvelund
{
    dVec3 dQuat::ToEuler() const
    {
        const double k = 57.2957795785523;
        double s = std::clamp(2.0 * (y * z + x * w), -1.0, 1.0);
        double pitch = -std::asin(s) * k;
        double yaw, roll;
        if (std::fabs(s) < 0.999999999)
        {
            yaw = -std::atan2(2.0 * (y * w - z * x), 1.0 - 2.0 * (y * y + x * x)) * k;
            roll = -std::atan2(2.0 * (z * w - x * y), 1.0 - 2.0 * (z * z + x * x)) * k;
        }
        else
        {
            yaw = -std::atan2(2.0 * (x * z + y * w), 1.0 - 2.0 * (y * y + z * z)) * k;
            roll = 0.0;
        }
        return dVec3(pitch, yaw, roll);
    }

    dVec3 dQuat::AngularVelocity(const dQuat& target, double dt) const
    {
        dQuat b = target;
        double d = Dot(b);
        if (d < 0.0)
        {
            b = dQuat(-b.x, -b.y, -b.z, -b.w);
            d = -d;
        }
        dVec3 v(b.x * w - b.w * x - b.z * y + b.y * z,
                b.y * w - b.w * y - b.x * z + b.z * x,
                b.z * w - b.w * z - b.y * x + b.x * y);
        double l = v.Dot(v);
        if (l < 1e-10) return dVec3();
        double sl = std::sqrt(l);
        double angle = 2.0 * std::atan2(sl, d) * (180.0 / 3.14159265358979323846);
        return v * (angle / (sl * dt));
    }
}
