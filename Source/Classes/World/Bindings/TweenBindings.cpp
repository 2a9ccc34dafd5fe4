// "TweenClass": its times and target read-only, Update, AddTrack (Vec4 or Vec3 end value,
// mode 0 unless given) and Stop; the global "CreateTween" in the same two forms.
#include "World/Bindings/TweenBindings.h"

#include <optional>

#include "Entities/Entity.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/Tween.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"CreateTween", "entity, duration, property, endcolor [, mode] | entity, duration, property, endvec3 [, mode]",
             "A tween that moves the entity's colour (property 0) or emission colour (property 1) from its value now to "
             "the end value over duration milliseconds of its world's time, and adds it to the world. A Vec3 end value has "
             "an alpha of 0 (a colour tween from it fades the entity out). Mode 0 (the default) moves linearly and ends the "
             "tween at the end value; any other mode holds the start value and never ends it. When it ends, event 46 is "
             "emitted with the tween as source and the entity as extra. nil with \"Error: Object must be an entity\" for "
             "another object or \"Error: Tween duration must be zero or greater\" for a negative duration; nil without a "
             "message for an entity in no world. A duration of 0 ends at the first update."},
            {"TweenClass.starttime", "", "World time in milliseconds when the tween was made."},
            {"TweenClass.endtime", "", "World time in milliseconds when its mode-0 tracks reach their end values."},
            {"TweenClass.target", "", "The tweened entity; nil once the tween has ended or was stopped."},
            {"TweenClass.Update", "",
             "Sets each track's property to its value at the world's time now (the world does this every frame); at the "
             "end emits event 46 and lets go of the entity."},
            {"TweenClass.AddTrack", "property, endcolor [, mode] | property, endvec3 [, mode]",
             "Adds the property's track, or replaces it, starting from the entity's value now; a Vec3 end value has an "
             "alpha of 0."},
            {"TweenClass.Stop", "", "Lets go of the entity: the tween changes nothing more and leaves the world's list."},
        };
        const Lua::ApiDocs registered{docs};

        using ObjectPtr = std::shared_ptr<Object>;
    }

    void RegisterTweenBindings(lua_State* L)
    {
        auto t = Lua::Class<Tween>(L, "TweenClass", Lua::Bases<Object>());
        t.ReadOnly("starttime", [](const Tween& w) { return static_cast<lua_Integer>(w.starttime); });
        t.ReadOnly("endtime", [](const Tween& w) { return static_cast<lua_Integer>(w.endtime); });
        t.ReadOnly("target", [](const Tween& w) { return w.target; });
        t.Method("Update", [](Tween& w) { w.Update(); });
        t.Method("AddTrack", Lua::Overload([](Tween& w, int property, const Vec4& end,
                                              std::optional<int> mode) { w.AddTrack(property, end, mode.value_or(0)); },
                                           [](Tween& w, int property, const Vec3& end, std::optional<int> mode) {
                                               w.AddTrack(property, end, mode.value_or(0));
                                           }));
        t.Method("Stop", [](Tween& w) { w.Stop(); });
        Lua::SetGlobal(L, "CreateTween",
                       Lua::Overload(
                           [](ObjectPtr o, int duration, int property, const Vec4& end, std::optional<int> mode) {
                               return CreateTween(o, duration, property, end, mode.value_or(0));
                           },
                           [](ObjectPtr o, int duration, int property, const Vec3& end, std::optional<int> mode) {
                               return CreateTween(o, duration, property, end, mode.value_or(0));
                           }));
    }
}
