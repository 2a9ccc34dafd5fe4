// For the world's settings tests: a light that records what the world asks of it, and the
// lines a call prints.
#pragma once
#include <vector>

#include "Graphics/TextureFileTestSupport.h"
#include "Math/Vec3.h"
#include "World/WorldLight.h"

namespace Korvelund::Testing
{
    class FakeLight : public WorldLight
    {
    public:
        explicit FakeLight(int size, bool shadows = true) : size(size), shadows(shadows) {}
        int GetShadowmapSize() const override { return size; }
        void SendShadowmapSize(int s) override { sent.push_back(s); }
        void RefreshCulling() override { ++refreshes; }
        bool CastsShadows() const override { return shadows; }
        // What the maintenance passes ask (a point light that meets every sphere).
        virtual int GetLightType() const { return 5; }
        virtual bool IntersectsSphere(const Vec3&, float) const { return true; }

        int size;
        bool shadows;
        std::vector<int> sent;
        int refreshes = 0;
    };
}
