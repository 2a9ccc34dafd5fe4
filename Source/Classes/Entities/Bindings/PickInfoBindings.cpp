// "PickInfoClass" and the global PickInfo.
#include "Entities/Entity.h"
#include "Graphics/Mesh.h"
#include "Graphics/PickInfo.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each row holds a name, an argument string and a description. Nothing ties the rows to
        // the bindings below, so a property added or renamed there needs its row edited by hand.
        const Lua::ApiDoc docs[] = {
            {"PickInfoClass", "-", "The result of a pick: whether and where something was hit, the surface normal, the texture coordinates there, and the entity and mesh hit."},
            {"PickInfoClass.new", "", "An empty result: nothing hit, fraction -1."},
            {"PickInfoClass.success", "-", "True when something was hit."},
            {"PickInfoClass.entity", "-", "The entity hit, or nil."},
            {"PickInfoClass.position", "-", "The hit point in world space."},
            {"PickInfoClass.normal", "-", "The surface normal at the hit, in world space."},
            {"PickInfoClass.texcoords", "-", "The texture coordinates of the hit point in the mesh's two coordinate sets (a list of two `Vec2`)."},
            {"PickInfoClass.mesh", "-", "The mesh hit, or nil."},
            {"PickInfo", "", "A new, empty pick result."},
        };
        const Lua::ApiDocs registered{docs};
    }

    void PickInfo::BindClass(lua_State* L)
    {
        auto t = Lua::Class<PickInfo>(L, "PickInfoClass", Lua::Bases<Object>());
        t.Constructor<>();
        t.Property("success", &PickInfo::success);
        t.Property("entity", &PickInfo::entity);
        t.Property("position", &PickInfo::position);
        t.Property("normal", &PickInfo::normal);
        // The getter builds a new two-element list on each read. A script that changes an element
        // of that list leaves the pick result as it was, and has to assign a whole list back to
        // change it.
        t.Property(
            "texcoords", [](const PickInfo& p) { return Lua::AsContainer(std::vector<Vec2>{p.texcoords[0], p.texcoords[1]}); },
            [](PickInfo& p, const std::vector<Vec2>& v) {
                // Copies as many elements as both sides have: a list of one sets texcoords[0] and
                // leaves texcoords[1], a third element is ignored, and an empty list changes
                // nothing.
                for (std::size_t i = 0; i < 2 && i < v.size(); ++i) p.texcoords[i] = v[i];
            });
        t.Property("mesh", &PickInfo::mesh);
        Lua::SetGlobal(L, "PickInfo", [] { return std::make_shared<PickInfo>(); });
    }
}
