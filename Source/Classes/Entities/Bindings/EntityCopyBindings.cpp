// "Copy", "Instantiate", "Attach" and "Detach" of "EntityClass".
#include <memory>

#include "Entities/Bindings/EntitiesBindings.h"
#include "Entities/Entity.h"
#include "Entities/Model.h"
#include "Graphics/Bone.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Names and argument lists here repeat the strings and lambda parameters of
        // BindEntityCopyMembers. Nothing in the code ties the two together, so a renamed or added
        // form has to be changed in both.
        constexpr Lua::ApiDoc docs[] = {
            {"EntityClass.Copy", "[recursive [, callstart]]", "An independent duplicate in the entity's world (children too unless recursive is false; components and \"Start\" run unless callstart is false, children first). Script fields are shared; a \"Copy\" function may return a table of fields for the copy."},
            {"EntityClass.Instantiate", "[recursive [, callstart]]", "A duplicate that shares what its kind can share (a model's meshes and base), otherwise as Copy."},
            {"EntityClass.Attach", "model, bone", "Attaches the entity to a bone of the model's skeleton: from now on it keeps its present transform relative to the bone (the model's scale left out). False, detached, for a missing model or skeleton or a bone of another skeleton."},
            {"EntityClass.Detach", "", "Ends the attachment to a bone or device; the entity stays where it was last placed."},
        };
        // Built from the table during static initialisation, so no function here has to call it.
        const Lua::ApiDocs registered{docs};
    }

    void BindEntityCopyMembers(Lua::Class<Entity>& t)
    {
        // The world precedes the flags in the C++ call, so the longer forms pass the entity's own
        // world to reach them. Copy(false) becomes Copy(world, false, true): callstart stays true
        // until a script gives it.
        t.Method("Copy", Lua::Overload([](Entity& e) { return e.Copy(); },
                                       [](Entity& e, bool recursive) { return e.Copy(e.GetWorld(), recursive, true); },
                                       [](Entity& e, bool recursive, bool callstart) { return e.Copy(e.GetWorld(), recursive, callstart); }));
        // Same three forms as Copy, so a changed callstart default belongs in both groups.
        t.Method("Instantiate",
                 Lua::Overload([](Entity& e) { return e.Instantiate(); },
                               [](Entity& e, bool recursive) { return e.Instantiate(e.GetWorld(), recursive, true); },
                               [](Entity& e, bool recursive, bool callstart) { return e.Instantiate(e.GetWorld(), recursive, callstart); }));
        // The result of Entity::Attach goes back to the script, which can test for a refused
        // attachment; Detach returns nothing.
        t.Method("Attach", [](Entity& e, std::shared_ptr<Model> model, std::shared_ptr<Bone> bone) { return e.Attach(model, bone); });
        t.Method("Detach", [](Entity& e) { e.Detach(); });
    }
}
