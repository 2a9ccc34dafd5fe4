/*
 * Measures how far a point lies from a segment or line, and converts colours between RGB and HSL.
 * The conversions are counterparts: Hsl returns hue in degrees, and Rgb scales it back to a
 * fraction of a turn before HueToChannel derives each channel from it.
 */
#include "Math/Vec3.h"

#include <algorithm>

namespace Korvelund
{
    float Vec3::DistanceToLine(const Vec3& a, const Vec3& b, bool unbounded) const
    {
        const Vec3& p = *this;
        Vec3 d = b - a;
        float l2 = d.Dot(d);
        if (!unbounded)
        {
            // e is the negated position of p's projection along a-b. With a = (0,0,0), b =
            // (10,0,0) and p = (3,4,0) it is -30 / 100 = -0.3, between the ends, so the
            // perpendicular distance below applies.
            float e = (a - p).Dot(d) / l2;
            if (e >= 0.0f) return (p - a).Length();
            // Written as a negated test so that NaN also lands here: when a equals b, e is 0 / 0
            // and the distance to that single point is returned.
            if (!(e > -1.0f)) return (p - b).Length();
        }
        return (a - p).Cross(d).Length() * (1.0f / std::sqrt(l2));
    }

    Vec3 Vec3::Hsl() const
    {
        float r = x, g = y, b = z;
        float M = std::max(r, std::max(g, b));
        float m = std::min(r, std::min(g, b));
        float l = (M + m) * 0.5f;
        float delta = M - m;
        if (delta == 0.0f) return Vec3(0.0f, 0.0f, l);
        float s = l > 0.5f ? delta / (2.0f - M - m) : delta / (M + m);
        float h;
        // Red wins ties for the maximum, and its sector can go below zero: (1, 0, 0.5) gives
        // -0.0833, wrapped below to 0.9167, or about 330 degrees.
        if (r == M) h = (g - b) * 0.16666667f * (1.0f / delta);
        else if (g != M) h = (r - g) * 0.16666667f * (1.0f / delta) + 0.6666667f;
        else h = (b - r) * 0.16666667f * (1.0f / delta) + 0.33333334f;
        if (h < 0.0f) h += 1.0f;
        if (h > 1.0f) h -= 1.0f;
        return Vec3(h * 360.0f, s, l);
    }

    static float HueToChannel(float p, float q, float t)
    {
        // Rgb shifts the hue by a third of a turn either way, so t can leave 0..1 and is brought
        // back by one turn.
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;
        if (6.0f * t < 1.0f) return p + (q - p) * 6.0f * t;
        if (2.0f * t < 1.0f) return q;
        if (3.0f * t >= 2.0f) return p;
        return p + (q - p) * (0.6666667f - t) * 6.0f;
    }

    Vec3 Vec3::Rgb() const
    {
        float h = x, s = y, l = z;
        if (s == 0.0f) return Vec3(l, l, l);
        float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        float p = 2.0f * l - q;
        float t = h * 0.0027777778f;
        return Vec3(HueToChannel(p, q, t + 0.33333334f), HueToChannel(p, q, t), HueToChannel(p, q, t - 0.33333334f));
    }
}
