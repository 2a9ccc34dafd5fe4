// The side of a light's shadow map as the renderer receives it: the light's own side times
// 2 to the power of the world's quality factor's integer part, rounded half away from zero,
// computed in 64 bits and clamped to 1 .. the largest texture side the driver takes (16384
// until the rendering thread has told). Both the light's and the world's setters send this value.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>

namespace Korvelund::Render
{
    // The driver's GL_MAX_TEXTURE_SIZE once the rendering thread has read it (0 before).
    inline std::atomic<int>& DriverMaxMapSize()
    {
        static std::atomic<int> size{0};
        return size;
    }

    inline int MaxShadowMapSize()
    {
        const int known = DriverMaxMapSize().load(std::memory_order_relaxed);
        return known > 0 ? known : 16384;
    }

    // clamped (optional) tells whether the rule's side was above the limit.
    inline int ShadowMapSize(int size, float quality, bool* clamped = nullptr)
    {
        if (clamped) *clamped = false;
        if (size < 1) return 1;
        const int limit = MaxShadowMapSize();
        double exponent = std::isnan(quality) ? 0.0 : std::trunc(double(quality));
        // Past 2^40 every side is above any limit; the bound keeps the shift defined.
        if (exponent > 40.0) exponent = 40.0;
        if (exponent < -40.0) exponent = -40.0;
        const double scaled = std::ldexp(double(size), int(exponent));
        const std::int64_t side = std::llround(scaled);
        if (side > std::int64_t(limit))
        {
            if (clamped) *clamped = true;
            return limit;
        }
        return side < 1 ? 1 : int(side);
    }
}
