// Comparing vectors within a tolerance, in tests.
#pragma once
#include "Math/Vec3.h"

namespace Korvelund::Testing
{
    inline void ExpectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tol);
        EXPECT_NEAR(a.y, b.y, tol);
        EXPECT_NEAR(a.z, b.z, tol);
    }
}
