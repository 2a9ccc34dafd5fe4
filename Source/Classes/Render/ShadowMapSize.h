// The side of a light's shadow map as the renderer receives it: the light's own side times
// 2 to the power of the world's quality factor's integer part, rounded half away from zero
// (saturating). Both the light's and the world's setters send this value.
#pragma once
#include <cmath>

#include "Math/MathFunctions.h"

namespace Korvelund::Render
{
    inline int ShadowMapSize(int size, float quality)
    {
        const float scale = float(std::pow(2.0, std::trunc(double(quality))));
        return Round(scale * float(size));
    }
}
