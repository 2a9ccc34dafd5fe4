// How a camera or a light projects.
#pragma once

namespace Korvelund
{
    enum CameraProjectionMode
    {
        PROJECTION_ORTHOGRAPHIC = 1,
        PROJECTION_PERSPECTIVE = 2
    };
}
