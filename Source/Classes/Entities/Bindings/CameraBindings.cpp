// "CameraClass", CreateCamera, the Camera cast, SetCameraClearColor, the CLEAR_ and PROJECTION_
// constants, and the camera forms of CreateTile. Post-effect indices count from 1 here.
#include <lua.hpp>

#include <limits>
#include <optional>
#include <stdexcept>

#include "Entities/Camera.h"
#include "Graphics/Font.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Tile.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // A script's number from 1 as an index from 0; the lowest int stays out of range.
        int FromOne(int i) { return i == std::numeric_limits<int>::min() ? i : i - 1; }

        // Checks a script's number before the cast, so the camera is never given a value outside
        // the enum: 0, 1 and 2 pass, -1 and 3 raise a script error. The test relies on
        // PROJECTION_NONE being the lowest mode and PROJECTION_PERSPECTIVE the highest.
        CameraProjectionMode ProjectionModeOf(int m)
        {
            if (m < PROJECTION_NONE || m > PROJECTION_PERSPECTIVE) throw std::runtime_error("Invalid projection mode");
            return CameraProjectionMode(m);
        }
        // CreateCamera refuses every mode but the two it makes, with its own error line.
        CameraProjectionMode CreationModeOf(int m)
        {
            // Mode 7 and PROJECTION_NONE come out the same, so a bad mode at creation gives the
            // script nil, where SetProjectionMode would raise an error.
            return m == PROJECTION_ORTHOGRAPHIC || m == PROJECTION_PERSPECTIVE ? CameraProjectionMode(m) : PROJECTION_NONE;
        }

        // Each entry gives the name a script uses, its arguments, a description and, where
        // constants are involved, the prefix of their names. In the arguments a bar separates call
        // forms and brackets mark what may be left out. Nothing ties the entries to the bindings
        // in BindClass, so a changed form or default has to be changed here by hand as well.
        const Lua::ApiDoc docs[] = {
            {"CameraClass", "-", "An entity through which a world is seen: a projection (orthographic or perspective, zoom or field of view, near and far range, viewport), the settings its image is made with, its post effects and the 2D tiles drawn over it."},
            {"CameraClass.gamma", "", "The gamma the image is shown with (default 2.2)."},
            {"CameraClass.fov", "", "The vertical field of view in degrees (default 90)."},
            {"CameraClass.zoom", "", "The zoom: 1 / tan(half the vertical field of view) for perspective cameras, pixels per unit for orthographic ones (default 1)."},
            {"CameraClass.SetGamma", "gamma", "Sets the gamma."},
            {"CameraClass.GetGamma", "", "The gamma."},
            {"CameraClass.SetZoom", "zoom", "Sets the zoom; NaN changes nothing."},
            {"CameraClass.GetZoom", "", "The zoom."},
            {"CameraClass.SetFov", "degrees", "Sets the vertical field of view in degrees (through the zoom)."},
            {"CameraClass.GetFov", "", "The vertical field of view in degrees."},
            {"CameraClass.SetProjectionMode", "mode", "Sets the projection; `PROJECTION_NONE` draws nothing.", "PROJECTION_"},
            {"CameraClass.GetProjectionMode", "", "The projection mode.", "PROJECTION_"},
            {"CameraClass.SetRange", "near, far | range", "Sets the near and far distance (default (0.1, 1000); (-1, 1) for orthographic cameras)."},
            {"CameraClass.GetRange", "", "The near and far distance as a `Vec2`."},
            {"CameraClass.SetViewport", "x, y, width, height", "Draws into that rectangle of the target in pixels; four zeros draw into the whole target."},
            {"CameraClass.GetViewport", "", "The viewport as an `iVec4`, (0, 0, 0, 0) when none is set."},
            {"CameraClass.Project", "point, framebuffer", "The world point as (pixel x, pixel y from the top, distance along the view) of the framebuffer; without a framebuffer an \"Error: \" line and the point unchanged."},
            {"CameraClass.Unproject", "point, framebuffer", "The world point under (pixel x, pixel y, distance); raises \"Invalid projection mode.\" for `PROJECTION_NONE`."},
            {"CameraClass.Pick", "framebuffer, position [, radius [, closest [, filter [, extra]]]] | framebuffer, x, y [, radius [, closest [, filter [, extra]]]]", "The first entity under the pixel, from the near to the far plane (swept by the radius; the nearest with closest true): a `PickInfoClass` result. filter(entity [, extra]) returning true lets the entity be picked. Raises \"Invalid projection mode.\" for `PROJECTION_NONE`."},
            {"CameraClass.SetClearMode", "mode", "What is cleared before drawing.", "CLEAR_"},
            {"CameraClass.GetClearMode", "", "The clear mode (default `CLEAR_COLOR` + `CLEAR_DEPTH`).", "CLEAR_"},
            {"CameraClass.SetClearColor", "r, g, b [, a] | color | value", "Sets the clear colour; alpha defaults to 1; one number v gives (v, v, v, v)."},
            {"CameraClass.SetFog", "enable", "Switches the camera's fog."},
            {"CameraClass.GetFog", "", "Whether fog is on."},
            {"CameraClass.SetFogColor", "color | r, g, b [, a]", "Sets the fog colour (alpha defaults to 1)."},
            {"CameraClass.GetFogColor", "", "The fog colour as a `Vec4`."},
            {"CameraClass.SetFogRange", "start, stop", "Sets the distances where fog starts and where it is full."},
            {"CameraClass.GetFogRange", "", "The fog range as a `Vec2`."},
            {"CameraClass.SetFogAngle", "start, stop", "Sets the fog's angle pair in degrees."},
            {"CameraClass.GetFogAngle", "", "The fog angle pair as a `Vec2`."},
            {"CameraClass.SetMsaa", "samples", "Multisampling with 1, 2, 4, 8, 16 or 32 samples (the device's maximum at most); any other count is ignored."},
            {"CameraClass.GetMsaa", "", "The sample count asked for (default 0)."},
            {"CameraClass.SetWireframe", "enable", "Draws in wireframe."},
            {"CameraClass.GetWireframe", "", "Whether it draws in wireframe."},
            {"CameraClass.SetRefraction", "enable", "Allows refracting surfaces."},
            {"CameraClass.GetRefraction", "", "Whether refraction is allowed."},
            {"CameraClass.SetRealtime", "enable", "Draws every frame (true, the default) or only after `Render`."},
            {"CameraClass.GetRealtime", "", "Whether it draws every frame."},
            {"CameraClass.Render", "", "Asks a camera that is not realtime to draw once more."},
            {"CameraClass.SetDepthPrepass", "enable", "Draws a depth prepass (default true)."},
            {"CameraClass.GetDepthPrepass", "", "Whether it draws a depth prepass."},
            {"CameraClass.SetOrder", "order", "Cameras draw in ascending order, then in creation order."},
            {"CameraClass.GetOrder", "", "The drawing order (default 0)."},
            {"CameraClass.SetSsr", "enable", "Screen-space reflection."},
            {"CameraClass.SetSkybox", "enable", "Draws the world's sky."},
            {"CameraClass.SetSweptCulling", "enable", "Culls against the frusta of the previous and the next frame too."},
            {"CameraClass.SetLighting", "enable", "Whether lights affect the image."},
            {"CameraClass.SetTessellation", "value", "The tessellation detail."},
            {"CameraClass.SetDebugPhysicsMode", "enable", "Shows the collision shapes."},
            {"CameraClass.GetDebugPhysicsMode", "", "Whether collision shapes are shown."},
            {"CameraClass.SetRenderTarget", "target", "Draws into the texture buffer; anything else draws into the frame's framebuffer again."},
            {"CameraClass.GetRenderTarget", "", "The texture buffer it draws into, or nil."},
            {"CameraClass.AddPostEffect", "effect", "Appends an effect, enabled; its index from 1, 0 for nil."},
            {"CameraClass.EnablePostEffect", "index", "Switches the effect at the index (from 1) on; raises \"Index out of range\" for another index."},
            {"CameraClass.DisablePostEffect", "index", "Switches the effect at the index (from 1) off; raises \"Index out of range\" for another index."},
            {"CameraClass.ClearPostEffects", "", "Removes every post effect."},
            {"CameraClass.SetUniform", "index, name, value", "Sets a shader value of the post effect at the index (from 1): a number (float), a `Vec2`/`Vec3`/`Vec4`, an `iVec2`/`iVec3`/`iVec4` (integers), a texture, a material, an entity, or nil (no texture). Raises \"Index out of range\" for another index."},
            {"CameraClass.debug", "", "The entity's table with the zoom, range, viewport and fog settings."},
            {"CreateCamera", "world [, mode]", "A new camera (perspective unless mode says `PROJECTION_ORTHOGRAPHIC`); another mode prints an \"Error: \" line and gives nil. A world argument that is not a world counts as none.", "PROJECTION_"},
            {"Camera", "entity", "The entity as a camera, or nil when it is none."},
            {"SetCameraClearColor", "camera, r, g, b [, a] | camera, color | camera, value", "The same function as `CameraClass.SetClearColor`."},
            {"CreateTile", "camera, width, height [, outline] | camera, size [, outline] | camera, font, text [, size [, align [, spacing]]]",
             "A 2D element drawn over the camera's view: a filled rectangle (or, with outline true, its one-pixel outline) of that size in pixels, or a text in a font at a size (pixels, default 14) with alignment flags (default 0, left and top) and line spacing (default 1.5 lines). The camera draws it from its next frame; with nil the tile belongs to no camera. Nil without a font or glyph atlas.", "TEXT_"},
            {"CLEAR_COLOR", "", "Clear mode bit 1: the colour is cleared."},
            {"CLEAR_DEPTH", "", "Clear mode bit 2: the depth is cleared."},
            {"PROJECTION_NONE", "", "Projection mode 0: nothing is drawn."},
            {"PROJECTION_ORTHOGRAPHIC", "", "Projection mode 1: parallel projection, zoom pixels per unit."},
            {"PROJECTION_PERSPECTIVE", "", "Projection mode 2: perspective projection."},
        };
        // Built during static initialisation, so the table is handed over without a call from
        // BindClass. It stands after docs because objects in one file are initialised in the order
        // they are defined.
        const Lua::ApiDocs registered{docs};

        // Nil and objects of another class both become a null world instead of an argument error.
        std::shared_ptr<World> AsWorld(const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<World>(o); }

        using FB = std::shared_ptr<Framebuffer>;

        // A script filter as the world's pick filter and its wrapper.
        PickInfo LuaPick(Camera& c, const FB& fb, float x, float y, float radius, bool closest, const Lua::Function* f,
                         const Lua::Value* extra)
        {
            // Without a script function neither a filter nor a wrapper is passed on.
            if (!f) return c.Pick(fb, x, y, radius, closest, nullptr, nullptr);
            // The filter lambda captures nothing; the script function and its extra value travel
            // in this wrapper, which the pick hands back to the lambda as its second argument.
            auto wrapper = std::make_shared<PickInfo::SolPickWrapper>();
            wrapper->function = *f;
            // Filled in only when the script gave an extra value; otherwise the wrapper keeps its
            // default.
            if (extra) wrapper->extra = *extra;
            return c.Pick(fb, x, y, radius, closest,
                          [](const std::shared_ptr<Entity>& e, const std::shared_ptr<Object>& o) { return SolPickFilter(e, o); }, wrapper);
        }

        // Moves the result into an object of its own that the script can keep. It is never nil,
        // even when nothing was hit, so a script has to look inside it to learn that.
        std::shared_ptr<PickInfo> Result(PickInfo p) { return std::make_shared<PickInfo>(std::move(p)); }
    }

    // Fills the class table first and the globals after it; SetCameraClearColor is read back from
    // the finished table, so that order matters. The lambdas convert between the script's
    // conventions and the camera's: indices from 1, plain integers for enums, and nil where C++
    // takes a null pointer.
    void Camera::BindClass(lua_State* L)
    {
        using C = Camera;
        // Naming the bases lets a script use a camera wherever an entity or a plain object is
        // expected.
        auto t = Lua::Class<Camera>(L, "CameraClass", Lua::Bases<Entity, Object>());
        // The three properties call the same getters and setters as the methods below, so
        // assigning a field and calling the setter have the same effect.
        t.Property("gamma", [](C& c) { return c.GetGamma(); }, [](C& c, float v) { c.SetGamma(v); });
        // Field of view and zoom are two views of one value for a perspective camera: 90 degrees
        // is zoom 1, and setting 60 makes the zoom 1 / tan(30 degrees), about 1.732. Whichever is
        // written last wins.
        t.Property("fov", [](C& c) { return c.GetFov(); }, [](C& c, float v) { c.SetFov(v); });
        t.Property("zoom", [](C& c) { return c.GetZoom(); }, [](C& c, float v) { c.SetZoom(v); });
        t.Method("SetGamma", [](C& c, float v) { c.SetGamma(v); });
        t.Method("GetGamma", [](C& c) { return c.GetGamma(); });
        t.Method("SetZoom", [](C& c, float v) { c.SetZoom(v); });
        t.Method("GetZoom", [](C& c) { return c.GetZoom(); });
        t.Method("SetFov", [](C& c, float v) { c.SetFov(v); });
        t.Method("GetFov", [](C& c) { return c.GetFov(); });
        // The check raises before the camera is touched, so after a bad number the old projection
        // is still in force.
        t.Method("SetProjectionMode", [](C& c, int m) { c.SetProjectionMode(ProjectionModeOf(m)); });
        // Handed out as a plain integer so that scripts can compare it with the PROJECTION_
        // globals set below.
        t.Method("GetProjectionMode", [](C& c) { return int(c.GetProjectionMode()); });
        // The second form takes the Vec2 that GetRange returns, so a saved range can be put back
        // in one call.
        t.Method("SetRange", Lua::Overload([](C& c, float n, float f) { c.SetRange(n, f); }, [](C& c, const Vec2& r) { c.SetRange(r); }));
        t.Method("GetRange", [](C& c) { return c.GetRange(); });
        // Takes only four separate integers, so the iVec4 from GetViewport has to be taken apart
        // before it is set again.
        t.Method("SetViewport", [](C& c, int x, int y, int w, int h) { c.SetViewport(x, y, w, h); });
        t.Method("GetViewport", [](C& c) { return c.GetViewport(); });
        t.Method("Project", [](C& c, const Vec3& p, FB fb) { return c.Project(p, fb); });
        // The inverse of Project: it takes the same triple of pixel x, pixel y from the top and
        // distance along the view, so feeding it Project's result for the same framebuffer leads
        // back to the world point.
        t.Method("Unproject", [](C& c, const Vec3& p, FB fb) { return c.Unproject(p, fb); });
        // Five forms with a Vec2 position and the same five with x and y, each one argument longer
        // than the one before. The shorter ones leave radius and closest to the defaults of
        // Camera::Pick, and a filter can only be given once both are written out.
        t.Method("Pick",
                 Lua::Overload(
                     [](C& c, FB fb, const Vec2& p) { return Result(c.Pick(fb, p)); },
                     [](C& c, FB fb, const Vec2& p, float r) { return Result(c.Pick(fb, p, r)); },
                     [](C& c, FB fb, const Vec2& p, float r, bool closest) { return Result(c.Pick(fb, p, r, closest)); },
                     [](C& c, FB fb, const Vec2& p, float r, bool closest, Lua::Function f) {
                         // The function is a parameter of this lambda, so its address stays valid
                         // for the whole pick; LuaPick copies it into the wrapper.
                         return Result(LuaPick(c, fb, p.x, p.y, r, closest, &f, nullptr));
                     },
                     [](C& c, FB fb, const Vec2& p, float r, bool closest, Lua::Function f, Lua::Value extra) {
                         // Passing the address of extra is what tells LuaPick that a value was
                         // given.
                         return Result(LuaPick(c, fb, p.x, p.y, r, closest, &f, &extra));
                     },
                     [](C& c, FB fb, float x, float y) { return Result(c.Pick(fb, Vec2(x, y))); },
                     [](C& c, FB fb, float x, float y, float r) { return Result(c.Pick(fb, Vec2(x, y), r)); },
                     [](C& c, FB fb, float x, float y, float r, bool closest) { return Result(c.Pick(fb, Vec2(x, y), r, closest)); },
                     [](C& c, FB fb, float x, float y, float r, bool closest, Lua::Function f) {
                         // Pick(fb, 100, 50, 0.5, true, f) arrives here and searches exactly as
                         // the Vec2(100, 50) form does.
                         return Result(LuaPick(c, fb, x, y, r, closest, &f, nullptr));
                     },
                     [](C& c, FB fb, float x, float y, float r, bool closest, Lua::Function f, Lua::Value extra) {
                         return Result(LuaPick(c, fb, x, y, r, closest, &f, &extra));
                     }));
        // Modes are bits that add up: CLEAR_COLOR + CLEAR_DEPTH is 1 + 2 = 3 and clears both.
        // Unlike the projection mode, the number is passed on without a check here.
        t.Method("SetClearMode", [](C& c, int m) { c.SetClearMode(m); });
        t.Method("GetClearMode", [](C& c) { return c.GetClearMode(); });
        // Kept in a variable because it is registered twice, as a method and as a global. Three
        // numbers give an opaque colour, but a single number also sets alpha: 0.5 becomes (0.5,
        // 0.5, 0.5, 0.5).
        auto setclearcolor = Lua::Overload([](C& c, float r, float g, float b, float a) { c.SetClearColor(r, g, b, a); },
                                           [](C& c, const Vec4& v) { c.SetClearColor(v); },
                                           [](C& c, float r, float g, float b) { c.SetClearColor(r, g, b, 1.0f); },
                                           [](C& c, float v) { c.SetClearColor(v, v, v, v); });
        t.Method("SetClearColor", setclearcolor);
        t.Method("SetFog", [](C& c, bool f) { c.SetFog(f); });
        t.Method("GetFog", [](C& c) { return c.GetFog(); });
        // There is no single-number form here as there is for the clear colour; three numbers get
        // alpha 1, and the Vec4 form accepts what GetFogColor returns.
        t.Method("SetFogColor", Lua::Overload([](C& c, const Vec4& v) { c.SetFogColor(v); },
                                              [](C& c, float r, float g, float b, float a) { c.SetFogColor(r, g, b, a); },
                                              [](C& c, float r, float g, float b) { c.SetFogColor(r, g, b, 1.0f); }));
        t.Method("GetFogColor", [](C& c) { return c.GetFogColor(); });
        // Two numbers only, here and for the angle, although the getters return a Vec2; a script
        // passes its parts one by one.
        t.Method("SetFogRange", [](C& c, float a, float b) { c.SetFogRange(a, b); });
        t.Method("SetFogAngle", [](C& c, float a, float b) { c.SetFogAngle(a, b); });
        t.Method("GetFogRange", [](C& c) { return c.GetFogRange(); });
        t.Method("GetFogAngle", [](C& c) { return c.GetFogAngle(); });
        t.Method("SetMsaa", [](C& c, int s) { c.SetMsaa(s); });
        // Gives the count asked for, which can be higher than what the device really draws with.
        t.Method("GetMsaa", [](C& c) { return c.GetMsaa(); });
        t.Method("SetWireframe", [](C& c, bool v) { c.SetWireframe(v); });
        t.Method("GetWireframe", [](C& c) { return c.GetWireframe(); });
        t.Method("SetRefraction", [](C& c, bool v) { c.SetRefraction(v); });
        t.Method("GetRefraction", [](C& c) { return c.GetRefraction(); });
        t.Method("SetRealtime", [](C& c, bool v) { c.SetRealtime(v); });
        t.Method("GetRealtime", [](C& c) { return c.GetRealtime(); });
        // Matters after SetRealtime(false): each picture of such a camera has to be asked for.
        t.Method("Render", [](C& c) { c.Render(); });
        t.Method("SetDepthPrepass", [](C& c, bool v) { c.SetDepthPrepass(v); });
        t.Method("GetDepthPrepass", [](C& c) { return c.GetDepthPrepass(); });
        t.Method("SetOrder", [](C& c, int v) { c.SetOrder(v); });
        t.Method("GetOrder", [](C& c) { return c.GetOrder(); });
        // This switch and those for the sky, swept culling, lighting and tessellation have no
        // getter, so a script that needs the current value has to remember it.
        t.Method("SetSsr", [](C& c, bool v) { c.SetSsr(v); });
        t.Method("SetSkybox", [](C& c, bool v) { c.SetSkybox(v); });
        t.Method("SetSweptCulling", [](C& c, bool v) { c.SetSweptCulling(v); });
        t.Method("SetLighting", [](C& c, bool v) { c.SetLighting(v); });
        t.Method("SetTessellation", [](C& c, float v) { c.SetTessellation(v); });
        t.Method("SetDebugPhysicsMode", [](C& c, bool v) { c.SetDebugPhysicsMode(v); });
        t.Method("GetDebugPhysicsMode", [](C& c) { return c.GetDebugPhysicsMode(); });
        // Takes any value rather than a texture buffer, so nil, a number or a string reaches the
        // body instead of failing as a wrong argument.
        t.Method("SetRenderTarget", [](C& c, Lua::Value v) {
            std::shared_ptr<Object> o;
            // The type is tested before the conversion; for anything that is no object o stays
            // null.
            if (v.Is<std::shared_ptr<Object>>()) o = v.As<std::shared_ptr<Object>>();
            // An object that is no texture buffer casts to null as well, which sends the drawing
            // back to the frame's framebuffer.
            c.SetRenderTarget(std::dynamic_pointer_cast<TextureBuffer>(o));
        });
        t.Method("GetRenderTarget", [](C& c) { return c.GetRenderTarget(); });
        // The first effect sits at index 0 and is reported as 1. That leaves 0 free to mean that
        // nil was given and nothing was added; it is no valid index for the calls below.
        t.Method("AddPostEffect", Lua::Overload([](C& c, std::shared_ptr<PostEffect> e) { return c.AddPostEffect(e) + 1; },
                                                [](C&, Lua::NilType) { return 0; }));
        // Script index 1 becomes 0. Script index 0 becomes -1, which the camera refuses with its
        // range error. FromOne leaves the lowest int alone because subtracting from it would
        // overflow.
        t.Method("EnablePostEffect", [](C& c, int i) { c.EnablePostEffect(FromOne(i)); });
        t.Method("DisablePostEffect", [](C& c, int i) { c.DisablePostEffect(FromOne(i)); });
        t.Method("ClearPostEffects", [](C& c) { c.ClearPostEffects(); });
        // One form for each kind of value, all passing the index through FromOne, so the index
        // that AddPostEffect returned can be used directly.
        t.Method("SetUniform",
                 Lua::Overload([](C& c, int i, const WString& n, float v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, const Vec2& v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, const Vec3& v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, const Vec4& v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, int v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, const iVec2& v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, const iVec3& v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, const iVec4& v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, std::shared_ptr<Texture> v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, std::shared_ptr<Material> v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, std::shared_ptr<Entity> v) { c.SetUniform(FromOne(i), n, v); },
                               [](C& c, int i, const WString& n, Lua::NilType) {
                                   // Nil carries no type by which the C++ overload could be
                                   // chosen, so an empty texture pointer is passed explicitly;
                                   // this is how a script takes a texture away again.
                                   c.SetUniform(FromOne(i), n, std::shared_ptr<Texture>());
                               }));
        // ThisState supplies the Lua state of the call, so the script passes no argument for it.
        t.Method("debug", [](C& c, Lua::ThisState ts) { return c.debug(ts); });

        // A missing mode means perspective, and only a given one can be refused:
        // CreateCamera(world) works, while CreateCamera(world, PROJECTION_NONE) gives nil. The
        // first argument is taken as a plain object so that AsWorld decides what counts as a
        // world.
        Lua::SetGlobal(L, "CreateCamera", [](const std::shared_ptr<Object>& w, std::optional<int> mode) {
            return CreateCamera(AsWorld(w), CreationModeOf(mode.value_or(PROJECTION_PERSPECTIVE)));
        });
        Lua::SetGlobal(L, "CLEAR_DEPTH", int(CLEAR_DEPTH));
        Lua::SetGlobal(L, "CLEAR_COLOR", int(CLEAR_COLOR));
        // The global named Camera is a cast function and not the class; the class table is
        // CameraClass. An object of another class gives nil, which lets a script test what an
        // entity is.
        Lua::SetGlobal(L, "Camera", [](const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<Camera>(o); });
        // Registered for its forms, then replaced by the very function of the class table.
        Lua::SetGlobal(L, "SetCameraClearColor", setclearcolor);
        // Pushes the class table; the next line pushes its function on top, lua_setglobal pops
        // that, and the final pop removes the table, leaving the stack as it was. Afterwards
        // SetCameraClearColor and CameraClass.SetClearColor compare equal in a script.
        lua_getglobal(L, "CameraClass");
        lua_getfield(L, -1, "SetClearColor");
        lua_setglobal(L, "SetCameraClearColor");
        lua_pop(L, 1);
        Lua::SetGlobal(L, "PROJECTION_NONE", int(PROJECTION_NONE));
        Lua::SetGlobal(L, "PROJECTION_ORTHOGRAPHIC", int(PROJECTION_ORTHOGRAPHIC));
        Lua::SetGlobal(L, "PROJECTION_PERSPECTIVE", int(PROJECTION_PERSPECTIVE));

        // CreateTile with its camera (or nil) first.
        using Cam = std::shared_ptr<Camera>;
        using F = std::shared_ptr<Font>;
        // Eight forms with a camera and the same eight with nil in its place, which pass a null
        // camera. A new form therefore has to be added in both halves. The rectangle forms spell
        // out the missing outline as false, while the text forms leave size, alignment and spacing
        // to the defaults of CreateTile.
        Lua::SetGlobal(
            L, "CreateTile",
            Lua::Overload([](Cam c, float w, float h) { return CreateTile(c, w, h, false); },
                          [](Cam c, float w, float h, bool outline) { return CreateTile(c, w, h, outline); },
                          [](Cam c, const Vec2& s) { return CreateTile(c, s, false); },
                          [](Cam c, const Vec2& s, bool outline) { return CreateTile(c, s, outline); },
                          [](Cam c, F f, const WString& text) { return CreateTile(c, std::move(f), text); },
                          [](Cam c, F f, const WString& text, int size) { return CreateTile(c, std::move(f), text, size); },
                          [](Cam c, F f, const WString& text, int size, int align) { return CreateTile(c, std::move(f), text, size, align); },
                          [](Cam c, F f, const WString& text, int size, int align, float spacing) {
                              // The font was received by value, so its pointer can be moved on
                              // instead of copied once more.
                              return CreateTile(c, std::move(f), text, size, align, spacing);
                          },
                          [](Lua::NilType, float w, float h) { return CreateTile(nullptr, w, h, false); },
                          [](Lua::NilType, float w, float h, bool outline) { return CreateTile(nullptr, w, h, outline); },
                          [](Lua::NilType, const Vec2& s) { return CreateTile(nullptr, s, false); },
                          [](Lua::NilType, const Vec2& s, bool outline) { return CreateTile(nullptr, s, outline); },
                          [](Lua::NilType, F f, const WString& text) { return CreateTile(nullptr, std::move(f), text); },
                          [](Lua::NilType, F f, const WString& text, int size) { return CreateTile(nullptr, std::move(f), text, size); },
                          [](Lua::NilType, F f, const WString& text, int size, int align) {
                              return CreateTile(nullptr, std::move(f), text, size, align);
                          },
                          [](Lua::NilType, F f, const WString& text, int size, int align, float spacing) {
                              // The longest nil form: text, size, alignment and spacing all come
                              // from the script, and the tile belongs to no camera.
                              return CreateTile(nullptr, std::move(f), text, size, align, spacing);
                          }));
    }

    // A free function through which the bindings can be registered by a caller that does not
    // include the Camera class.
    void RegisterCameraBindings(lua_State* L) { Camera::BindClass(L); }
}
