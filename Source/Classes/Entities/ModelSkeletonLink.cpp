/*
 * Moves the model from its old skeleton's users to the new one's; null just detaches it.
 */
#include "Entities/Model.h"
#include "Graphics/Skeleton.h"

namespace Korvelund
{
    void Model::SetSkeleton(std::shared_ptr<Skeleton> s)
    {
        if (s == skeleton) return;
        if (skeleton) skeleton->users.erase(weak_from_this());
        skeleton = std::move(s);
        if (skeleton) skeleton->users.insert(weak_from_this());
    }
}
