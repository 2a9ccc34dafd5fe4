// Collision types, the responses between them, and what a pick tests of an entity.
#pragma once

namespace Korvelund
{
    enum CollisionType
    {
        COLLISION_NONE = 0,
        COLLISION_PROP = 1,
        COLLISION_SCENE = 2,
        COLLISION_PLAYER = 3,
        COLLISION_TRIGGER = 4,
        COLLISION_DEBRIS = 5,
        COLLISION_PROJECTILE = 6
    };

    enum CollisionResponse
    {
        COLLISION_COLLIDE = 1,
        COLLISION_DETECT = 2
    };

    enum PickMode
    {
        PICK_NONE = 0,
        PICK_MESH = 1,
        PICK_COLLIDER = 2,
    };
}
