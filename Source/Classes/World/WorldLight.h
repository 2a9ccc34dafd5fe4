// What a world's settings ask of the lights in its light list; each light kind implements it.
#pragma once
#include "Math/Vec3.h"

namespace Korvelund
{
    class WorldLight
    {
    public:
        virtual ~WorldLight() = default;
        // The light's own shadow-map side, before the world's quality factor.
        virtual int GetShadowmapSize() const = 0;
        // Queues the side the light's render counterpart uses.
        virtual void SendShadowmapSize(int size) = 0;
        // Queues a refresh of the light's culling data.
        virtual void RefreshCulling() = 0;
        // Whether the light casts shadows (its own flag and its ancestors').
        virtual bool CastsShadows() const = 0;
        // 0 decal, 1 probe, 2 spot, 4 box, 5 point, 6 directional.
        virtual int GetLightType() const = 0;
        // Whether the light's volume meets the sphere.
        virtual bool IntersectsSphere(const Vec3& centre, float radius) const = 0;
    };
}
