/*
 * Scales and shifts Mersenne Twister draws into floats, and seeds the generator.
 */
#include "Math/MathFunctions.h"

#include "Math/MersenneTwister.h"

namespace Korvelund
{
    float Random(float max)
    {
        return float(MtRandomDouble()) * max;
    }

    float Random(float min, float max)
    {
        return float(MtRandomDouble()) * (max - min) + min;
    }

    void Seed(int n)
    {
        // A negative seed wraps: -1 becomes 4294967295.
        MtSeed(uint32_t(n));
    }
}
