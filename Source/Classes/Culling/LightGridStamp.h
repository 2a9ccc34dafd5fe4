// The stamp of the light grid's cell volumes: the camera list counter, which every camera list
// reset advances. Culling thread only.
#pragma once
#include <cstdint>

namespace Korvelund::Culling
{
    std::int32_t LightGridStamp();
}
