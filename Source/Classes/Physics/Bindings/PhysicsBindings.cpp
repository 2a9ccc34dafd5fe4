/*
 * Publishes the physics module to a Lua state: first the two classes, with Collider::BindClass
 * also setting the collider factories, then the pick and collision constants as integer globals.
 */
#include "Physics/Bindings/PhysicsBindings.h"

#include "Physics/Collider.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void RegisterPhysicsBindings(lua_State* L)
    {
        Collision::BindClass(L);
        Collider::BindClass(L);
        // Only the first entry names std::pair: the list takes its element type, const char* and
        // int, from it, and the other entries convert to that.
        for (auto [name, value] :
             {std::pair{"PICK_NONE", int(PICK_NONE)}, {"PICK_MESH", int(PICK_MESH)}, {"PICK_COLLIDER", int(PICK_COLLIDER)},
              {"COLLISION_NONE", int(COLLISION_NONE)}, {"COLLISION_PROP", int(COLLISION_PROP)},
              {"COLLISION_SCENE", int(COLLISION_SCENE)}, {"COLLISION_PLAYER", int(COLLISION_PLAYER)},
              {"COLLISION_TRIGGER", int(COLLISION_TRIGGER)}, {"COLLISION_DEBRIS", int(COLLISION_DEBRIS)},
              {"COLLISION_PROJECTILE", int(COLLISION_PROJECTILE)}, {"COLLISION_COLLIDE", int(COLLISION_COLLIDE)},
              {"COLLISION_DETECT", int(COLLISION_DETECT)}})
            Lua::SetGlobal(L, name, value);
    }
}
