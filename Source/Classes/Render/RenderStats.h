// Culling and drawing statistics of a frame: the culling thread counts into the record of each
// visibility list, the rendering thread sums those into its frame result and measures the
// frame rate, and the world takes it over. Times in milliseconds.
#pragma once
#include <cstdint>

#include "Core/Object.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund::Render
{
    class RenderStats : public Object
    {
    public:
        // The larger vram; every other member but framerate is added.
        RenderStats& operator+=(const RenderStats& other);
        // Every member but framerate to 0.
        void Reset();
        // Lua "debug": a table of the counters (vram as an integer when it fits a signed 64-bit
        // integer, else as a float); no framerate.
        Lua::Table debug(Lua::ThisState ts) const override;

        int views = 0;
        int meshbatches = 0;
        int pipelines = 0;
        int polygons = 0;
        int vertices = 0;
        int instances = 0;
        int shadows = 0;
        int shadowpolygons = 0;
        int cullingtime = 0;
        int rendertime = 0;
        int framerate = 0;
        int objects = 0;
        // Lights the camera passes handled (directional ones included).
        int lights = 0;
        std::uint64_t vram = 0;
    };
}
