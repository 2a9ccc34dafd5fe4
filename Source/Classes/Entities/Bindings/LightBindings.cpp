// "LightClass", "PointLightClass", "SpotLightClass", "BoxLightClass",
// "DirectionalLightClass", "ProbeClass" and their globals.
#include <lua.hpp>

#include "Entities/DirectionalLight.h"
#include "Entities/Light.h"
#include "Entities/Probe.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // A row holds the script name, its arguments and the text; some add a fourth field, the
        // prefix of the constants that belong to the call, such as "LIGHTFALLOFF_". The rows are
        // matched to the bindings below by name alone, so a method or default changed there has to
        // be changed here by hand.
        const Lua::ApiDoc docs[] = {
            {"LightClass", "-", "An entity that lights the scene: range, falloff, shadow-map size and shadow cascades. Every change is sent whole to the renderer."},
            {"LightClass.SetRange", "range | near, far", "Sets the near and far range. With one value: (range / 100, range) for point and spot lights, (0, range) for box lights."},
            {"LightClass.GetRange", "", "The near and far range as a `Vec2`."},
            {"LightClass.SetFalloff", "mode", "Sets how the light fades with distance.", "LIGHTFALLOFF_"},
            {"LightClass.GetFalloff", "", "The falloff mode (default `LIGHTFALLOFF_LINEAR`).", "LIGHTFALLOFF_"},
            {"LightClass.SetShadowmapSize", "size", "Sets the side of the shadow map in texels before the world's shadow quality; sizes below 1 and sizes that are not a power of two change nothing."},
            {"LightClass.GetShadowmapSize", "", "The side of the shadow map in texels (default 512)."},
            {"LightClass.SetShadowCascadeDistance", "distance | d0, d1, d2, d3", "Sets the four shadow cascade distances; one value d gives (d, 2d, 4d, 8d)."},
            {"LightClass.GetShadowCascadeDistance", "", "The four shadow cascade distances as a `Vec4` (default (4, 8, 16, 32))."},
            {"PointLightClass", "-", "A light that shines in every direction from its position up to its far range."},
            {"SpotLightClass", "-", "A light that shines in a cone along its local +z axis."},
            {"SpotLightClass.SetConeAngles", "outer, inner", "Sets the outer and inner cone angles in degrees; an inner angle above the outer one gives (outer, outer)."},
            {"SpotLightClass.GetConeAngles", "", "The outer and inner cone angles in degrees as a `Vec2` (default (45, 35))."},
            {"BoxLightClass", "-", "A light of parallel rays that fills a box in front of it: its area across, its range along +z."},
            {"BoxLightClass.SetArea", "width, height", "Sets the width and height of the lit box."},
            {"BoxLightClass.GetArea", "", "The width and height of the lit box as a `Vec2` (default (10, 10))."},
            {"Light", "entity", "The entity as a light, or nil when it is none."},
            {"PointLight", "entity", "The entity as a point light, or nil when it is none."},
            {"SpotLight", "entity", "The entity as a spot light, or nil when it is none."},
            {"BoxLight", "entity", "The entity as a box light, or nil when it is none."},
            {"SetLightRange", "light, range | light, near, far", "The same function as `LightClass.SetRange`."},
            {"CreatePointLight", "world [, range]", "A new point light with far range `range` (default 5) and near range range / 100. A world argument that is not a world counts as none."},
            {"CreateSpotLight", "world", "A new spot light of range (0.1, 10) and cone angles (45, 35). A world argument that is not a world counts as none."},
            {"CreateBoxLight", "world", "A new box light of area (10, 10) and range (0, 10). A world argument that is not a world counts as none."},
            {"LIGHTFALLOFF_INVERSESQUARE", "", "Falloff mode 0: the light fades with the square of the distance."},
            {"LIGHTFALLOFF_LINEAR", "", "Falloff mode 1: the light fades linearly over its range."},
            {"BoxLightClass.debug", "", "The entity's debug table with `area`, the box light's width and height as a `Vec2`."},
            {"DirectionalLightClass", "-", "Parallel light along the entity's local +z axis, range fixed at (-500, 500). Each camera it lights gets four shadow cascades that follow the camera's view; settings are forwarded to them."},
            {"DirectionalLightClass.SetShadowCascadeDistance", "distance | d0, d1, d2, d3", "Sets the depths up to which the four shadow cascades reach; one value d gives (d, 2d, 4d, 8d)."},
            {"DirectionalLightClass.GetShadowCascadeDistance", "", "The four cascade depths as a `Vec4` (default (4, 8, 16, 32))."},
            {"DirectionalLight", "entity", "The entity as a directional light, or nil when it is none."},
            {"CreateDirectionalLight", "world", "A new directional light with shadow-map size 1024. A world argument that is not a world counts as none."},
            {"ProbeClass", "-", "An environment probe: a diffuse and a specular cube map for the unit box placed by the entity (its scale is the box's size), loaded with the scene, and a fade distance per face of that box."},
            {"ProbeClass.new", "", "A bare probe outside any world, without maps; it sends nothing to the renderer."},
            {"ProbeClass.SetFadeDistance", "distance, face", "Sets the fade distance of one face of the probe's box; a face outside 0 to 5 is ignored.", "CUBEMAP_"},
            {"CreateProbe", "world", "A new probe of range (0.1, 5.01) without maps. A world argument that is not a world counts as none."},
            {"CUBEMAP_POSITIVEX", "", "Cube face 0, +x."},
            {"CUBEMAP_NEGATIVEX", "", "Cube face 1, -x."},
            {"CUBEMAP_POSITIVEY", "", "Cube face 2, +y."},
            {"CUBEMAP_NEGATIVEY", "", "Cube face 3, -y."},
            {"CUBEMAP_POSITIVEZ", "", "Cube face 4, +z."},
            {"CUBEMAP_NEGATIVEZ", "", "Cube face 5, -z."},
        };
        // Constructed from the finished table during static initialisation, independently of when
        // a Lua state is set up by RegisterLightBindings.
        const Lua::ApiDocs registered{docs};

        // The cast gives null both for a null pointer and for an object of another class, so a
        // creation function below is then called with no world instead of failing on the argument.
        // For a real world the result shares ownership with the pointer passed in.
        std::shared_ptr<World> AsWorld(const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<World>(o); }
    }

    // Fills the table shared by the light kinds, then the globals that go with it. The order
    // inside matters: SetRange has to be in "LightClass" before the stack code further down
    // fetches it from there.
    void Light::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Light>(L, "LightClass", Lua::Bases<Entity, Object>());
        // Kept in a variable because it is registered twice, as a method and as a global. The
        // number of values picks the form: SetRange(10) reaches the one-value member, which works
        // out the near range itself, while SetRange(0.5, 10) passes both as given.
        auto setrange = Lua::Overload([](Light& l, float r) { l.SetRange(r); },
                                      [](Light& l, float n, float f) { l.SetRange(n, f); });
        t.Method("SetRange", setrange);
        t.Method("GetRange", [](const Light& l) { return l.GetRange(); });
        // Falloff modes cross the script boundary as plain integers: cast to the enum here and
        // back to int in GetFalloff, so the value read can be compared with the LIGHTFALLOFF_
        // globals.
        t.Method("SetFalloff", [](Light& l, int mode) { l.SetFalloff(LightFalloffMode(mode)); });
        t.Method("GetFalloff", [](const Light& l) { return int(l.GetFalloff()); });
        t.Method("SetShadowmapSize", [](Light& l, int size) { l.SetShadowmapSize(size); });
        t.Method("GetShadowmapSize", [](const Light& l) { return l.GetShadowmapSize(); });
        // Forms exist for one distance and for all four. The single value is handed on as it is;
        // spreading it over the cascades is left to the C++ member.
        t.Method("SetShadowCascadeDistance",
                 Lua::Overload([](Light& l, float d) { l.SetShadowCascadeDistance(d); },
                               [](Light& l, float a, float b, float c, float d) { l.SetShadowCascadeDistance(a, b, c, d); }));
        t.Method("GetShadowCascadeDistance", [](const Light& l) { return l.GetShadowCascadeDistance(); });
        // A cast and not a constructor: the script gets the same object back under its light type,
        // or a null pointer if the object is no Light.
        Lua::SetGlobal(L, "Light", [](const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<Light>(o); });
        // Registered for its forms, then replaced by the very function of the class table.
        Lua::SetGlobal(L, "SetLightRange", setrange);
        // Pushes the class table, then its SetRange. This needs "LightClass" to be a global
        // already, which the code above relies on Lua::Class for.
        lua_getglobal(L, "LightClass");
        lua_getfield(L, -1, "SetRange");
        // Pops the function into the global, so SetLightRange and LightClass.SetRange compare
        // equal in a script; two separate registrations would not promise that.
        lua_setglobal(L, "SetLightRange");
        // Removes the class table, the one value still left, so the stack is as high as before the
        // two pushes.
        lua_pop(L, 1);
        Lua::SetGlobal(L, "LIGHTFALLOFF_INVERSESQUARE", int(LIGHTFALLOFF_INVERSESQUARE));
        Lua::SetGlobal(L, "LIGHTFALLOFF_LINEAR", int(LIGHTFALLOFF_LINEAR));
    }

    // No methods are added here, so the class object is not kept in a variable; range, falloff and
    // shadow settings are registered on Light, which stands first among the bases.
    void PointLight::BindClass(lua_State* L)
    {
        Lua::Class<PointLight>(L, "PointLightClass", Lua::Bases<Light, Entity, Object>());
        Lua::SetGlobal(L, "PointLight", [](const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<PointLight>(o); });
        // An empty optional turns into a far range of 5, while a given 8 is passed on as 8. This
        // default is repeated in the docs table and has to be kept equal to it.
        Lua::SetGlobal(L, "CreatePointLight", [](const std::shared_ptr<Object>& w, std::optional<float> range) {
            return CreatePointLight(AsWorld(w), range.value_or(5.0f));
        });
    }

    // Adds the cone to what Light offers. Note the order of the angles, outer before inner, in the
    // setter as in the docs row.
    void SpotLight::BindClass(lua_State* L)
    {
        auto t = Lua::Class<SpotLight>(L, "SpotLightClass", Lua::Bases<Light, Entity, Object>());
        t.Method("GetConeAngles", [](const SpotLight& l) { return l.GetConeAngles(); });
        t.Method("SetConeAngles", [](SpotLight& l, float outer, float inner) { l.SetConeAngles(outer, inner); });
        Lua::SetGlobal(L, "SpotLight", [](const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<SpotLight>(o); });
        Lua::SetGlobal(L, "CreateSpotLight", [](const std::shared_ptr<Object>& w) { return CreateSpotLight(AsWorld(w)); });
    }

    void BoxLight::BindClass(lua_State* L)
    {
        auto t = Lua::Class<BoxLight>(L, "BoxLightClass", Lua::Bases<Light, Entity, Object>());
        t.Method("GetArea", [](const BoxLight& l) { return l.GetArea(); });
        t.Method("SetArea", [](BoxLight& l, float w, float h) { l.SetArea(w, h); });
        // The state in ts is not a script argument, as the empty argument list in the docs shows;
        // BoxLight::debug gets it to build its table in.
        t.Method("debug", [](const BoxLight& l, Lua::ThisState ts) { return l.debug(ts); });
        Lua::SetGlobal(L, "BoxLight", [](const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<BoxLight>(o); });
        Lua::SetGlobal(L, "CreateBoxLight", [](const std::shared_ptr<Object>& w) { return CreateBoxLight(AsWorld(w)); });
    }

    // Registers the cascade functions again under the names Light already uses. These lambdas take
    // a DirectionalLight, so the C++ call is looked up from that class and not from Light; without
    // them a script call would go through the lambdas written for Light.
    void DirectionalLight::BindClass(lua_State* L)
    {
        auto t = Lua::Class<DirectionalLight>(L, "DirectionalLightClass", Lua::Bases<Light, Entity, Object>());
        t.Method("GetShadowCascadeDistance", [](const DirectionalLight& l) { return l.GetShadowCascadeDistance(); });
        t.Method("SetShadowCascadeDistance",
                 Lua::Overload([](DirectionalLight& l, float d) { l.SetShadowCascadeDistance(d); },
                               [](DirectionalLight& l, float a, float b, float c, float d) { l.SetShadowCascadeDistance(a, b, c, d); }));
        Lua::SetGlobal(L, "DirectionalLight",
                       [](const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<DirectionalLight>(o); });
        Lua::SetGlobal(L, "CreateDirectionalLight", [](const std::shared_ptr<Object>& w) { return CreateDirectionalLight(AsWorld(w)); });
    }

    // Probe lists Entity and Object as bases but not Light, so the methods registered on
    // LightClass are not part of it and the global cast Light has no claim on it.
    void Probe::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Probe>(L, "ProbeClass", Lua::Bases<Entity, Object>());
        // The one class in this file given a constructor for scripts. It takes no arguments, so a
        // probe made this way has no world, whereas CreateProbe passes one on.
        t.Constructor<>();
        // Distance comes first and the face second. The face is a number counted from 0, unlike
        // the script numbers of LODs and meshes, and is passed through unchanged.
        t.Method("SetFadeDistance", [](Probe& p, float distance, int face) { p.SetFadeDistance(distance, face); });
        Lua::SetGlobal(L, "CreateProbe", [](const std::shared_ptr<Object>& w) { return CreateProbe(AsWorld(w)); });
        // The six faces are published as plain integers so that they fit the int face parameter of
        // SetFadeDistance.
        Lua::SetGlobal(L, "CUBEMAP_POSITIVEX", int(CUBEMAP_POSITIVEX));
        Lua::SetGlobal(L, "CUBEMAP_NEGATIVEX", int(CUBEMAP_NEGATIVEX));
        Lua::SetGlobal(L, "CUBEMAP_POSITIVEY", int(CUBEMAP_POSITIVEY));
        Lua::SetGlobal(L, "CUBEMAP_NEGATIVEY", int(CUBEMAP_NEGATIVEY));
        Lua::SetGlobal(L, "CUBEMAP_POSITIVEZ", int(CUBEMAP_POSITIVEZ));
        Lua::SetGlobal(L, "CUBEMAP_NEGATIVEZ", int(CUBEMAP_NEGATIVEZ));
    }

    // Light is bound first, ahead of the four kinds that name it as a base. Entity is named as a
    // base as well but is not bound here. A new light class needs its own call in this list, since
    // nothing else in this file calls the BindClass functions.
    void RegisterLightBindings(lua_State* L)
    {
        Light::BindClass(L);
        PointLight::BindClass(L);
        SpotLight::BindClass(L);
        BoxLight::BindClass(L);
        DirectionalLight::BindClass(L);
        Probe::BindClass(L);
    }
}
