// Script fields of an entity and its table for the debugger.
#include "Entities/Entity.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    // Stores the field and registers the entity for what the script can handle: a function named
    // "Update" joins the update set, and "Collide" switches contact reporting on. The names are
    // case-sensitive, and a value that is not a function is stored without registering.
    void Entity::SetField(std::string name, Lua::Value value)
    {
        if (value.Type() == LUA_TFUNCTION)
        {
            if (name == "Update")
                JoinUpdateSet();
            else if (name == "Collide")
                SetCollisionReporting(true);
        }
        // The type and name are read above, before both are moved away here.
        Object::SetField(std::move(name), std::move(value));
    }

    Lua::Value Entity::GetField(std::string name) { return Object::GetField(std::move(name)); }

    Lua::Table Entity::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        lua_State* L = ts.L;
        // GetBounds is not const, so the const method needs a mutable pointer to call it.
        auto* self = const_cast<Entity*>(this);
        Lua::Table transform(L);
        transform.Set("position", Vec3(localposition));
        transform.Set("rotation", Vec3(localrotation));
        transform.Set("quaternion", Quat(localquaternion));
        transform.Set("scale", Vec3(localscale));
        transform.Set("matrix", Mat4(globalmatrix));
        transform.Set("bounds", Aabb(self->GetBounds(BOUNDS_GLOBAL)));
        t.Set("transform", transform);
        if (propertytable.is_object() && propertytable.size() > 0) t.Set("propertise", propertytable.to_lua_table(L));
        if (!name.empty()) t.Set("name", std::string(name.ToUtf8String()));
        // Colours equal to white are left out, as are empty names, so the debugger shows only what
        // was set.
        if (colorvalue.x != 1.0f || colorvalue.y != 1.0f || colorvalue.z != 1.0f || colorvalue.w != 1.0f)
            t.Set("color", Vec4(colorvalue));
        if (emissioncolor.x != 1.0f || emissioncolor.y != 1.0f || emissioncolor.z != 1.0f)
            t.Set("emissioncolor", Vec3(emissioncolor));
        if (!uuid.empty()) t.Set("uuid", std::string(uuid));
        // World and parent are held weakly and appear only while they exist.
        if (auto w = world.lock()) t.Set("world", std::shared_ptr<Object>(w));
        if (auto p = parent.lock()) t.Set("parent", p);
        if (!kids.empty()) t.Set("kids", std::vector<std::shared_ptr<Entity>>(kids));
        return t;
    }
}
