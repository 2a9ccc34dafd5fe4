// What the world's shadow refresh around moved entities asks of a light entity; each light
// kind implements it beside Entity.
#pragma once
#include "Math/Vec3.h"

namespace Korvelund
{
    class ShadowRefreshLight
    {
    public:
        virtual ~ShadowRefreshLight() = default;
        // 0 decal, 1 probe, 2 spot, 4 box, 5 point, 6 directional.
        virtual int GetLightType() const = 0;
        // Whether the light's volume meets the sphere.
        virtual bool IntersectsSphere(const Vec3& centre, float radius) const = 0;
        // Queues a refresh of the light's shadows and culling data.
        virtual void RefreshCulling() = 0;
    };
}
