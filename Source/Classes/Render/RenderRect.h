// One rectangle of a camera's 2D overlay, drawn after its view: a mesh in its own pixel space,
// placed by the transform (rows i, j, k are the axes, t the position; the fourth values of the
// rows carry the colour r, g, b, a), with an optional material for the texture (slot 0) and the
// blending, and a clip rectangle (x, y, width, height in target pixels; a NaN x draws unclipped).
#pragma once
#include <memory>

#include "Math/Mat4.h"
#include "Math/Vec4.h"

namespace Korvelund::Render
{
    class RenderMesh;
    class RenderMaterial;

    struct RenderRect
    {
        Mat4 transform;
        std::shared_ptr<RenderMesh> mesh;
        std::shared_ptr<RenderMaterial> material;
        Vec4 clipRegion;
    };
}
