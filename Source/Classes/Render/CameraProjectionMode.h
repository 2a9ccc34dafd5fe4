// How a camera or a light projects.
#pragma once

namespace Korvelund
{
    enum CameraProjectionMode
    {
        PROJECTION_NONE = 0,
        PROJECTION_ORTHOGRAPHIC = 1,
        PROJECTION_PERSPECTIVE = 2
    };
}
