/*
 * Converts the rotation to Euler angles; 57.29578 is 180 / pi, for degrees.
 */
#include "Math/Quat.h"

namespace Korvelund
{
    Vec3 Quat::ToEuler() const
    {
        return Detail::QuatEuler<Vec3>(*this, 57.29578f, 0.9999999f);
    }
}
