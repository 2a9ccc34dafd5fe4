// "RenderStatsClass" and "PhysicsStatsClass": default-constructible, read-write members and
// "debug". Counters only the debug table shows (vertices, pipelines) stay off the members.
#include "Render/Bindings/RenderBindings.h"

#include "Render/PhysicsStats.h"
#include "Render/RenderStats.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each key is the script class name, a dot and the member name, the same strings that
        // RegisterRenderBindings passes to Class and Property. Nothing ties the two together at
        // compile time, so a renamed or added member has to be changed in both places.
        const Lua::ApiDoc docs[] = {
            {"RenderStatsClass.new", "",
             "A record of zeros (a world fills its own while it records statistics)."},
            {"RenderStatsClass.cullingtime", "",
             "Milliseconds the culling thread took for the frame's visibility lists."},
            {"RenderStatsClass.framerate", "",
             "Frames per second the rendering thread measured."},
            {"RenderStatsClass.instances", "",
             "Object instances drawn in the frame."},
            {"RenderStatsClass.meshbatches", "",
             "Draw batches of meshes in the frame."},
            {"RenderStatsClass.polygons", "",
             "Polygons drawn in the frame (camera views)."},
            {"RenderStatsClass.rendertime", "",
             "Milliseconds the rendering thread took for the frame."},
            {"RenderStatsClass.shadowpolygons", "",
             "Polygons drawn into shadow maps in the frame."},
            {"RenderStatsClass.shadows", "",
             "Shadow maps drawn in the frame."},
            {"RenderStatsClass.vram", "",
             "Bytes of GPU memory the renderer's objects take (the largest seen when records are summed)."},
            {"PhysicsStatsClass.new", "",
             "A record of zeros (a world fills its own while it records statistics)."},
            {"PhysicsStatsClass.activebodies", "",
             "Bodies the physics step moved."},
            {"PhysicsStatsClass.activejoints", "",
             "Joints the physics step solved."},
            {"PhysicsStatsClass.collisions", "",
             "Contacts the physics step found."},
            {"PhysicsStatsClass.iterations", "",
             "Solver iterations of the physics step."},
            {"PhysicsStatsClass.particles", "",
             "Particles the physics step moved."},
            {"PhysicsStatsClass.particletime", "",
             "Milliseconds the particles took."},
            {"PhysicsStatsClass.physicstime", "",
             "Milliseconds the physics step took."},
            {"PhysicsStatsClass.substeps", "",
             "Substeps of the physics step."},
            {"PhysicsStatsClass.threads", "",
             "Threads the physics step ran on."},
        };
        // Built during static initialisation from the table above. Objects in one source file are
        // initialised in the order they are defined, so the table has to stay ahead of this line.
        const Lua::ApiDocs registered{docs};
    }
    // Binds the two record types to the given Lua state, one class after the other; neither block
    // depends on the other.
    void RegisterRenderBindings(lua_State* L)
    {
        using R = Render::RenderStats;
        auto r = Lua::Class<R>(L, "RenderStatsClass", Lua::Bases<Object>());
        r.Constructor<>();
        // Hands the calling Lua state on to the record's own debug method, which makes the table.
        // The record is taken as const, so asking for it changes no counter.
        r.Method("debug", [](const R& x, Lua::ThisState ts) { return x.debug(ts); });
        // Member pointers bind the fields themselves, so a script's write lands in the record it
        // holds, and the field's declared type decides which values fit.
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
        // PhysicsStats sits directly in Korvelund, while the render record above comes from the
        // nested Render namespace.
        auto p = Lua::Class<P>(L, "PhysicsStatsClass", Lua::Bases<Object>());
        p.Constructor<>();
        p.Method("debug", [](const P& x, Lua::ThisState ts) { return x.debug(ts); });
        p.Property("physicstime", &P::physicstime);
        p.Property("particletime", &P::particletime);
        p.Property("particles", &P::particles);
        p.Property("activebodies", &P::activebodies);
        // PhysicsThreadManager::EndCommands fills this one along with threads, substeps and
        // iterations; the other physics counters keep their defaults in the result it posts.
        p.Property("collisions", &P::collisions);
        p.Property("activejoints", &P::activejoints);
        p.Property("threads", &P::threads);
        // The manager's own substep setting starts at 1, so a batch posted before any update
        // reports 1 here, whereas a record made by a script starts at 0.
        p.Property("substeps", &P::substeps);
        p.Property("iterations", &P::iterations);
    }
}
