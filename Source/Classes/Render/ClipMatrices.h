// The GL projection matrices of render cameras and lights (row R of the Mat4, column C).
#pragma once
#include "Math/Mat4.h"
#include "Math/Vec4.h"

namespace Korvelund::Render::Clip
{
    inline Mat4 Frustum(float l, float r, float b, float t, float n, float f)
    {
        Mat4 m(0.0f);
        m.i.x = 2.0f * n / (r - l);
        m.j.y = 2.0f * n / (t - b);
        m.k.x = (r + l) / (r - l);
        m.k.y = (t + b) / (t - b);
        m.k.z = -(f + n) / (f - n);
        m.k.w = -1.0f;
        m.t.z = -2.0f * f * n / (f - n);
        m.t.w = 0.0f;
        return m;
    }

    inline Mat4 Orthographic(float l, float r, float t, float b, float n, float f)
    {
        Mat4 m(0.0f);
        m.i.x = 2.0f / (r - l);
        m.j.y = 2.0f / (t - b);
        m.k.z = 2.0f / (f - n);
        m.t.x = -(r + l) / (r - l);
        m.t.y = -(t + b) / (t - b);
        m.t.z = -(f + n) / (f - n);
        m.t.w = 1.0f;
        return m;
    }

    // The view-space z terms negated: the engine looks along +z, GL along -z.
    inline Mat4 Flipped(Mat4 m)
    {
        m.k = Vec4(-m.k.x, -m.k.y, -m.k.z, -m.k.w);
        return m;
    }
}
