// The entity queries of "WorldClass": added to the class another registration made.
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/Bindings/WorldQueryBindings.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"WorldClass.GetEntities", "[name, operator, value ...] [, mode]",
             "The live entities in the order they joined the world; with triples of field name, operator (\"==\", \"~=\", \">\", \"<\", \">=\", \"<=\") and value, those whose script fields meet every condition (mode \"and\", the default) or any (\"or\"). A bad filter prints an \"Error: \" line and gives an empty table."},
            {"WorldClass.GetEntitiesInArea", "lower, upper [, name, operator, value ...] [, mode]",
             "The entities whose boxes meet the box of the two corners, filtered as GetEntities filters."},
            {"WorldClass.GetEntity", "name", "The entity of exactly that name, or nil."},
            {"WorldClass.GetTaggedEntities", "tag", "The entities that carry the tag (tags are compared in lower case)."},
        };
        const Lua::ApiDocs registered{docs};
    }

    void BindWorldQueries(lua_State* L)
    {
        // Finds the class in this Lua state instead of making it again, so the methods join those
        // already registered; the empty result has to be ruled out before t is used.
        auto t = Lua::Class<World>::Existing(L);
        if (!t) return;
        // The number of conditions is open, so the arguments are not converted here: World gets
        // their first stack index and their count and reads them itself. GetEntities("health",
        // ">", 0) passes a count of 3, and a mode at the end makes it 4.
        t->Method("GetEntities", [](World& w, Lua::VariadicArgs args) { return w.GetEntities(args.L, args.Start(), args.Count()); });
        // The two corners are typed parameters, so the variadic part holds only the filter that
        // follows them.
        t->Method("GetEntitiesInArea", [](World& w, const Vec3& lower, const Vec3& upper, Lua::VariadicArgs args) {
            return w.GetEntitiesInArea(lower, upper, args.L, args.Start(), args.Count());
        });
        t->Method("GetEntity", [](World& w, const String& name) { return w.GetEntity(name); });
        t->Method("GetTaggedEntities", [](World& w, const WString& tag) { return w.GetTaggedEntities(tag); });
    }
}
