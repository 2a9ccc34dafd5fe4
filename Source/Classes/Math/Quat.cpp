#include "Math/Quat.h"

#include <algorithm>

namespace Korvelund
{
    Vec3 Quat::ToEuler() const
    {
        const float k = 57.29578f;
        float s = 2.0f * (y * z + x * w);
        s = std::clamp(s, -1.0f, 1.0f);
        float pitch = -std::asin(s) * k;
        float yaw, roll;
        // Close to a pole the regular formulas lose their precision: the yaw then comes
        // from the first rotation row and the roll is dropped.
        if (std::fabs(s) < 0.99999f)
        {
            yaw = -std::atan2(2.0f * (y * w - z * x), 1.0f - 2.0f * (y * y + x * x)) * k;
            roll = -std::atan2(2.0f * (z * w - x * y), 1.0f - 2.0f * (z * z + x * x)) * k;
        }
        else
        {
            yaw = -std::atan2(2.0f * (x * z + y * w), 1.0f - 2.0f * (y * y + z * z)) * k;
            roll = 0.0f;
        }
        return Vec3(pitch, yaw, roll);
    }
}
