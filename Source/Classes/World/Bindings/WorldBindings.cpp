// "WorldClass" and its globals. "UpdateWorld" and "RenderWorld" are the very functions stored
// under "Update" and "Render" in the class, so that they take the world as first argument.
#include "World/Bindings/WorldBindings.h"

#include <lua.hpp>

#include "Animation/AnimationStats.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Texture.h"
#include "Physics/Collider.h"
#include "Render/PhysicsStats.h"
#include "Render/RenderStats.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/Bindings/WorldQueryBindings.h"
#include "World/World.h"
#include "World/WorldFilterInfo.h"

namespace Korvelund
{
    namespace
    {
        // Each row gives a script name, its argument forms and a text; a member carries its class
        // name in front. The texts repeat the defaults that the lambdas in RegisterWorldBindings
        // fill in (60, 1, 1, 1 for Update; true and 0 for Render), so a changed default has to be
        // changed in both places.
        const Lua::ApiDoc docs[] = {
            {"ENVIRONMENTMAP_BACKGROUND", "", "Environment map 0: the cube map drawn behind the scene."},
            {"ENVIRONMENTMAP_DIFFUSE", "", "Environment map 1: the cube map of diffuse image-based light."},
            {"ENVIRONMENTMAP_SPECULAR", "", "Environment map 2: the cube map of specular reflections."},
            {"WorldClass", "",
             "A scene: its entities, settings, clock and physics, drawn by the renderer. Make one with `CreateWorld`; each frame call `Update` and then `Render`."},
            {"WorldClass.new", "",
             "A bare world that is not set up (use `CreateWorld`)."},
            {"WorldClass.Pick", "p0, p1 [, radius [, closest [, filter [, extra]]]]",
             "The first entity the segment from p0 to p1 meets (swept by the radius when above 0; the nearest with closest true): a `PickInfoClass` result, its success false on a miss. filter(entity [, extra]) returning false lets the segment pass through that entity; any other answer, or an error, accepts it."},
            {"CreateWorld", "",
             "A new world with gravity (0, -20, 0), ambient light 0.25 and the default collision responses; nil when its set-up fails."},
            {"UpdateWorld", "world [, frequency [, threads [, iterations [, substeps]]]]",
             "The same function as `WorldClass.Update`: `UpdateWorld(world, ...)` is `world:Update(...)`."},
            {"RenderWorld", "world, framebuffer [, vsync [, framerate]]",
             "The same function as `WorldClass.Render`: `RenderWorld(world, ...)` is `world:Render(...)`."},
            {"WorldClass.Update", "[frequency [, threads [, iterations [, substeps]]]]",
             "Advances the world by one step: update hooks, script \"Update\" functions of its entities, audio and the physics step (whose result is applied at the next call). frequency is steps per second (default 60); threads (default 1), iterations (default 1) and substeps (default 1) go to the physics step. While paused only the hooks and queued work run. Raises \"Frequency must be greater than zero.\", \"Threads must be zero or greater.\", \"Iterations must be zero or greater.\" or \"Substeps must be one or greater.\" (the hooks have run by then)."},
            {"WorldClass.Render", "framebuffer [, vsync [, framerate]]",
             "Hands one frame of the world to the renderer, drawn into the framebuffer (vsync default true; framerate a limit in frames per second, default 0 for none), and applies what earlier frames reported (messages, captures, statistics). Paces the calling thread at the update frequency. A texture buffer takes the frame without a window (its cameras draw into it as into a window, top row first). A framebuffer without a renderer counterpart draws nothing."},
            {"WorldClass.debug", "",
             "A table for the debugger: the script fields, \"gravity\", and while statistics are recorded \"renderstats\", \"physicsstats\" and \"animationstats\"."},
            {"WorldClass.AddHook", "id, function [, extra]",
             "Adds a function to the world's hooks of that id (`HOOK_UPDATE` runs in `Update`, `HOOK_RENDER` in `Render`), with an optional extra value passed to it. The renderer's own hook ids 3 and 4 take no Lua function (an \"Error: \" line).", "HOOK_"},
            {"WorldClass.GetAmbientLight", "",
             "The ambient light colour (Vec3)."},
            {"WorldClass.SetAmbientLight", "color | r, g, b | v",
             "Sets the ambient light colour, from a Vec3, three numbers or one number for all three."},
            {"WorldClass.GetIblIntensity", "",
             "The strength of image-based lighting (default 1)."},
            {"WorldClass.GetCollisionResponse", "type1, type2",
             "The response between two collision types (0 none, 1 collide, 2 detect); the order of the types does not matter."},
            {"WorldClass.SetCollisionResponse", "type1, type2, response",
             "Sets the response between two collision types (0 none, 1 collide, 2 detect), in either order."},
            {"WorldClass.SetShadowQuality", "quality",
             "Scales the shadow-map size of every light by a power of two (1 keeps each light's own size, 2 doubles it); a value not above 0 prints an \"Error: \" line and changes nothing."},
            {"WorldClass.ClearCollisionResponses", "",
             "Removes every collision response, so that no two collision types collide or detect each other until responses are set again."},
            {"WorldClass.SetIblIntensity", "intensity",
             "Sets the strength of image-based lighting (1 is full)."},
            {"WorldClass.SetTessellation", "value",
             "Sets the tessellation of the world's surfaces (0 for none; a value not above 0 stores 0)."},
            {"WorldClass.SetEnvironmentMap", "texture, index",
             "Sets environment map index (0 to 6; `ENVIRONMENTMAP_BACKGROUND`, `ENVIRONMENTMAP_DIFFUSE` and `ENVIRONMENTMAP_SPECULAR` take cube textures only, else an \"Error: \" line). Anything that is not a texture clears the map. Raises \"Index out of range\" for another index.", "ENVIRONMENTMAP_"},
            {"WorldClass.GetTime", "",
             "The world clock's current frame time in milliseconds."},
            {"WorldClass.Pause", "",
             "Pauses the world clock: `Update` then runs only its hooks and queued work."},
            {"WorldClass.Resume", "",
             "Resumes the world clock after `Pause`."},
            {"WorldClass.GetPaused", "",
             "True while the world clock is paused."},
            {"WorldClass.GetSpeed", "",
             "The step length relative to 60 steps per second (60 / the update frequency)."},
            {"WorldClass.SetGravity", "gravity | x, y, z",
             "Sets the gravity (units per second squared), from a Vec3 or three numbers."},
            {"WorldClass.GetGravity", "",
             "The gravity (Vec3; (0, -20, 0) after `CreateWorld`)."},
            {"WorldClass.RecordStats", "record",
             "Turns the recording of render, physics and animation statistics on or off; while off, `renderstats` reads zero after each frame."},
            {"WorldClass.renderstats", "",
             "A copy of the renderer's statistics of the last frame (zero while not recording)."},
            {"WorldClass.physicsstats", "",
             "A copy of the statistics of the last applied physics step."},
            {"WorldClass.animationstats", "",
             "A copy of the statistics of the last animation pass."},
            {"WorldClass.collisions", "",
             "The contacts the last applied physics step reported (a list of `CollisionClass` values)."},
        };
        // A namespace-scope object: its constructor gets the table during static initialisation,
        // not when RegisterWorldBindings runs, and it has to stand below the table it reads.
        const Lua::ApiDocs registered{docs};

        // Copies a member of "WorldClass" into a global by value. The two names share one function
        // only as long as neither is assigned again: a script that later replaces
        // WorldClass.Update leaves UpdateWorld with the old function. The class must already be
        // registered, since indexing a nil "WorldClass" raises a Lua error.
        void AliasGlobal(lua_State* L, const char* global, const char* member)
        {
            // The class goes on the stack and its member on top of it; lua_setglobal pops the
            // member and lua_pop the class, so the stack ends at the height it had on entry.
            lua_getglobal(L, "WorldClass");
            lua_getfield(L, -1, member);
            lua_setglobal(L, global);
            lua_pop(L, 1);
        }
    }

    // Builds the class first, then the globals that depend on it. The lambdas mostly forward to
    // World; where a script may leave arguments out, each accepted form is its own overload that
    // writes the missing values as constants, because a C++ default argument is not part of a
    // function's type.
    void RegisterWorldBindings(lua_State* L)
    {
        using W = World;
        using FramebufferPtr = std::shared_ptr<Framebuffer>;
        // The numbers are the index SetEnvironmentMap takes, so SetEnvironmentMap(texture,
        // ENVIRONMENTMAP_SPECULAR) sets map 2.
        Lua::SetGlobal(L, "ENVIRONMENTMAP_BACKGROUND", 0);
        Lua::SetGlobal(L, "ENVIRONMENTMAP_SPECULAR", 2);
        Lua::SetGlobal(L, "ENVIRONMENTMAP_DIFFUSE", 1);
        // The name has to stay the one AliasGlobal looks up, or the aliases made at the end find
        // no class.
        auto t = Lua::Class<World>(L, "WorldClass", Lua::Bases<Object>());
        t.Constructor<>();
        // The Lua state comes from the call itself through ThisState, so scripts pass no argument
        // for it.
        t.Method("debug", [](const W& x, Lua::ThisState ts) { return x.debug(ts); });
        t.Method("SetShadowQuality", [](W& x, float quality) { x.SetShadowQuality(quality); });
        t.Method("ClearCollisionResponses", [](W& x) { x.ClearCollisionResponses(); });
        // The form is chosen by whether an extra value is given. The cast changes only the type of
        // the id: World::AddHook sees the number the script passed.
        t.Method("AddHook", Lua::Overload([](W& x, int id, Lua::Function f) { x.AddHook(static_cast<HookID>(id), std::move(f)); },
                                          [](W& x, int id, Lua::Function f, Lua::Value extra) {
                                              x.AddHook(static_cast<HookID>(id), std::move(f), std::move(extra));
                                          }));
        t.Method("GetAmbientLight", [](W& x) { return x.GetAmbientLight(); });
        t.Method("GetCollisionResponse", [](W& x, int a, int b) { return x.GetCollisionResponse(a, b); });
        t.Method("SetIblIntensity", [](W& x, float intensity) { x.SetIblIntensity(intensity); });
        t.Method("GetIblIntensity", [](W& x) { return x.GetIblIntensity(); });
        // Each read builds a new list and copies each contact into an object of its own, so a
        // script can keep or change what it got without touching the world's list. Reading it
        // inside a loop is costly: with 3 contacts, a loop that reads the property once for its
        // length and once per element makes 4 lists and 12 copies. Scripts do better to read it
        // once into a local.
        t.ReadOnly("collisions", [](W& x) {
            std::vector<std::shared_ptr<Collision>> out;
            out.reserve(x.collisions.size());
            for (auto& c : x.collisions) out.push_back(std::make_shared<Collision>(c));
            return out;
        });
        t.Method("RecordStats", [](W& x, bool record) { x.RecordStats(record); });
        // A snapshot made anew at each read, as are the other two statistics below: one kept by a
        // script does not follow later frames, and a later frame cannot change it under the
        // script.
        t.ReadOnly("renderstats", [](W& x) { return std::make_shared<Render::RenderStats>(x.renderstats); });
        t.Method("SetCollisionResponse", [](W& x, int a, int b, int response) { x.SetCollisionResponse(a, b, response); });
        // The number is narrowed to float before World sees it, so a positive value too small for
        // a float, such as 1e-50, arrives as 0.
        t.Method("SetTessellation", [](W& x, double value) { x.SetTessellation(float(value)); });
        t.ReadOnly("animationstats", [](W& x) { return std::make_shared<AnimationStats>(x.animationstats); });
        t.ReadOnly("physicsstats", [](W& x) { return std::make_shared<PhysicsStats>(x.physicsstats); });
        // Any object: a texture is passed, anything else as no texture.
        t.Method("SetEnvironmentMap", [](W& x, Lua::Value object, int index) {
            // Stays null unless the test below finds a texture, and a null texture is what clears
            // a map. SetEnvironmentMap(nil, 0) therefore removes the background instead of failing
            // on the argument type.
            std::shared_ptr<Texture> texture;
            // Valid comes first, so that the type test and the conversion run only on a value that
            // is there.
            if (object.Valid() && object.Is<std::shared_ptr<Texture>>()) texture = object.As<std::shared_ptr<Texture>>();
            x.SetEnvironmentMap(std::move(texture), index);
        });
        // One number is spread over the three channels: SetAmbientLight(0.25) stores the grey
        // (0.25, 0.25, 0.25), just as SetAmbientLight(0.25, 0.25, 0.25) does.
        t.Method("SetAmbientLight", Lua::Overload([](W& x, const Vec3& v) { x.SetAmbientLight(v); },
                                                  [](W& x, float r, float g, float b) { x.SetAmbientLight(r, g, b); },
                                                  [](W& x, float v) { x.SetAmbientLight(Vec3(v, v, v)); }));
        t.Method("GetTime", [](W& x) { return x.GetTime(); });
        t.Method("GetSpeed", [](W& x) { return x.GetSpeed(); });
        t.Method("Pause", [](W& x) { x.Pause(); });
        t.Method("Resume", [](W& x) { x.Resume(); });
        t.Method("GetPaused", [](W& x) { return x.GetPaused(); });
        // Missing arguments are filled from the right with frequency 60 and 1 for the rest:
        // world:Update(30, 2) becomes Update(30, 2, 1, 1). Arguments can be left out only at the
        // end, so a script that wants to set substeps has to give the three before it. No range is
        // checked here; the values go to World::Update as given. The overload set is kept in a
        // variable because its type is needed again for the recorded entry of UpdateWorld.
        auto update = Lua::Overload([](W& x) { x.Update(60, 1, 1, 1); },
                                    [](W& x, int f) { x.Update(f, 1, 1, 1); },
                                    [](W& x, int f, int threads) { x.Update(f, threads, 1, 1); },
                                    [](W& x, int f, int threads, int iterations) { x.Update(f, threads, iterations, 1); },
                                    [](W& x, int f, int threads, int iterations, int substeps) {
                                        x.Update(f, threads, iterations, substeps);
                                    });
        // AliasGlobal reads the function back under this name, so a rename here has to be made
        // there too.
        t.Method("Update", update);
        // Unlike the ambient light, gravity has no form with a single number.
        t.Method("SetGravity", Lua::Overload([](W& x, const Vec3& g) { x.SetGravity(g); },
                                             [](W& x, float gx, float gy, float gz) { x.SetGravity(gx, gy, gz); }));
        t.Method("GetGravity", [](W& x) { return x.GetGravity(); });
        // The framebuffer is required in each form; vsync falls back to true and framerate to 0.
        // Render(fb, false) becomes Render(fb, false, 0). The pointer is taken by value and moved
        // on, so the wrapper keeps no hold on the framebuffer. As with update, the variable serves
        // the recorded entry as well.
        auto render = Lua::Overload([](W& x, FramebufferPtr fb) { x.Render(std::move(fb), true, 0); },
                                    [](W& x, FramebufferPtr fb, bool vsync) { x.Render(std::move(fb), vsync, 0); },
                                    [](W& x, FramebufferPtr fb, bool vsync, int framerate) {
                                        x.Render(std::move(fb), vsync, framerate);
                                    });
        t.Method("Render", render);
        // The one worker behind the script forms of Pick. A null f or extra means that the script
        // left that argument out. It gives back a new PickInfo on a miss too, so scripts test its
        // success field and not the result for nil.
        auto pick = [](W& x, const Vec3& p0, const Vec3& p1, float radius, bool closest, Lua::Function* f, Lua::Value* extra) {
            std::shared_ptr<WorldFilterInfo> info;
            // The extra value is looked at only together with a function, since it exists to be
            // passed to that function.
            if (f)
            {
                info = std::make_shared<WorldFilterInfo>();
                // Copied, because f points at a parameter of the calling overload, which is gone
                // once that call ends, while info is shared and may be held longer.
                info->function = *f;
                if (extra)
                {
                    // The flag records that an extra was passed at all, which the value alone need
                    // not tell, for instance when the script passes nil.
                    info->extra = *extra;
                    info->hasextra = true;
                }
            }
            // Filter and info go together: with a script function both are set, and info travels
            // as the pick's extra object; without one both are empty.
            return std::make_shared<PickInfo>(
                x.Pick(p0, p1, radius, closest, info ? PickFilter(&WorldPickFilter) : PickFilter(), info));
        };
        // Left-out arguments become radius 0, closest false and no filter, so Pick(a, b) takes
        // whichever hit the search meets first, not the nearest one. A script that wants the
        // nearest has to give a radius too, as in Pick(a, b, 0, true). The worker is captured by
        // value, as scripts call these lambdas long after this function has returned.
        t.Method("Pick", Lua::Overload([pick](W& x, const Vec3& a, const Vec3& b) { return pick(x, a, b, 0.0f, false, nullptr, nullptr); },
                                       [pick](W& x, const Vec3& a, const Vec3& b, float r) { return pick(x, a, b, r, false, nullptr, nullptr); },
                                       [pick](W& x, const Vec3& a, const Vec3& b, float r, bool closest) {
                                           return pick(x, a, b, r, closest, nullptr, nullptr);
                                       },
                                       [pick](W& x, const Vec3& a, const Vec3& b, float r, bool closest, Lua::Function f) {
                                           return pick(x, a, b, r, closest, &f, nullptr);
                                       },
                                       [pick](W& x, const Vec3& a, const Vec3& b, float r, bool closest, Lua::Function f,
                                              Lua::Value extra) { return pick(x, a, b, r, closest, &f, &extra); }));
        Lua::SetGlobal(L, "CreateWorld", [] { return CreateWorld(); });
        // AliasGlobal writes its globals through the plain Lua API, so the two names are entered
        // by hand while a recording is made.
        if (Lua::Detail::Recording(L)) [[unlikely]]
        {
            // The forms come from the type of the overload set, so an overload added to update or
            // render above shows up here without an edit.
            Lua::Detail::RecordEntry(L, {"", "UpdateWorld", Lua::ApiKind::Function, Lua::Detail::Forms<decltype(update), 0>::List()});
            Lua::Detail::RecordEntry(L, {"", "RenderWorld", Lua::ApiKind::Function, Lua::Detail::Forms<decltype(render), 0>::List()});
        }
        // Has to follow the registration of "Update" and "Render": a member that is not there yet
        // would be copied as nil.
        AliasGlobal(L, "UpdateWorld", "Update");
        AliasGlobal(L, "RenderWorld", "Render");
        // Comes after the class is made, because it looks the class up and adds nothing when it
        // finds none.
        BindWorldQueries(L);
    }
}
