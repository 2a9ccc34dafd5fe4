/*
 * Merges, clears and exports frame counters. Records can be merged in any order, since a member is
 * either added or taken as a maximum, and framerate stays out of all three operations.
 */
#include "Render/RenderStats.h"

#include <algorithm>
#include <limits>

#include "Scripting/Binding/Binding.h"

namespace Korvelund::Render
{
    RenderStats& RenderStats::operator+=(const RenderStats& o)
    {
        views += o.views;
        meshbatches += o.meshbatches;
        pipelines += o.pipelines;
        polygons += o.polygons;
        vertices += o.vertices;
        instances += o.instances;
        shadows += o.shadows;
        shadowpolygons += o.shadowpolygons;
        cullingtime += o.cullingtime;
        rendertime += o.rendertime;
        objects += o.objects;
        lights += o.lights;
        vram = std::max(vram, o.vram);
        return *this;
    }

    void RenderStats::Reset()
    {
        // Assigning a fresh record zeroes framerate too, so it is set aside first.
        const int rate = framerate;
        *this = RenderStats();
        framerate = rate;
    }

    Lua::Table RenderStats::debug(Lua::ThisState ts) const
    {
        Lua::Table table(ts);
        table.Set("vertices", vertices);
        table.Set("polygons", polygons);
        table.Set("rendertime", rendertime);
        table.Set("cullingtime", cullingtime);
        table.Set("meshbatches", meshbatches);
        table.Set("pipelines", pipelines);
        table.Set("instances", instances);
        table.Set("shadows", shadows);
        // The counter is unsigned but Lua integers are signed: above 2^63 - 1 the cast would come
        // out negative, while a double keeps the magnitude and loses only low digits.
        if (vram <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            table.Set("vram", static_cast<long long>(vram));
        else
            table.Set("vram", static_cast<double>(vram));
        table.Set("shadowpolygons", shadowpolygons);
        return table;
    }
}
