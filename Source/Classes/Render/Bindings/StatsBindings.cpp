// "RenderStatsClass" and "PhysicsStatsClass": default-constructible, read-write members and
// "debug". Counters only the debug table shows (vertices, pipelines) stay off the members.
#include "Render/Bindings/RenderBindings.h"

#include "Render/PhysicsStats.h"
#include "Render/RenderStats.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void RegisterRenderBindings(lua_State* L)
    {
        using R = Render::RenderStats;
        auto r = Lua::Class<R>(L, "RenderStatsClass", Lua::Bases<Object>());
        r.Constructor<>();
        r.Method("debug", [](const R& x, Lua::ThisState ts) { return x.debug(ts); });
        r.Property("cullingtime", &R::cullingtime);
        r.Property("rendertime", &R::rendertime);
        r.Property("framerate", &R::framerate);
        r.Property("polygons", &R::polygons);
        r.Property("shadowpolygons", &R::shadowpolygons);
        r.Property("shadows", &R::shadows);
        r.Property("meshbatches", &R::meshbatches);
        r.Property("instances", &R::instances);
        r.Property("vram", &R::vram);

        using P = PhysicsStats;
        auto p = Lua::Class<P>(L, "PhysicsStatsClass", Lua::Bases<Object>());
        p.Constructor<>();
        p.Method("debug", [](const P& x, Lua::ThisState ts) { return x.debug(ts); });
        p.Property("physicstime", &P::physicstime);
        p.Property("particletime", &P::particletime);
        p.Property("particles", &P::particles);
        p.Property("activebodies", &P::activebodies);
        p.Property("collisions", &P::collisions);
        p.Property("activejoints", &P::activejoints);
        p.Property("threads", &P::threads);
        p.Property("substeps", &P::substeps);
        p.Property("iterations", &P::iterations);
    }
}
