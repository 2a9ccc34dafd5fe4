// Copies and instances of every light kind.
#include "Entities/Light.h"

namespace Korvelund
{
    std::shared_ptr<Entity> Light::Copy(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto copy = CopyLight(w, true);
        // Without a new light there is nothing to finish, so the caller gets null and no children
        // are made.
        if (!copy) return nullptr;
        return FinishCopy(copy, true, recursive, callstart);
    }

    std::shared_ptr<Entity> Light::Instantiate(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        // False asks for the shallow settings; FinishCopy gets the same flag.
        auto copy = CopyLight(w, false);
        if (!copy) return nullptr;
        return FinishCopy(copy, false, recursive, callstart);
    }
}
