/*
 * Upcasts a shared entity pointer to its base Object, sharing ownership.
 */
#include "Entities/Entity.h"
#include "Physics/Collider.h"

namespace Korvelund
{
    std::shared_ptr<Object> EntityObject(const std::shared_ptr<Entity>& entity) { return entity; }
}
