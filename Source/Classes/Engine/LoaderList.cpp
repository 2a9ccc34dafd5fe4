/*
 * Guards a vector of shared loaders with a mutex; duplicates are kept, and a copied list keeps its
 * loaders alive.
 */
#include "Engine/LoaderList.h"

#include "Engine/Loader.h"

namespace Korvelund::Core
{
    std::vector<std::shared_ptr<Loader>> LoaderList::List() const
    {
        std::lock_guard lock(mutex);
        return loaders;
    }

    void LoaderList::Add(std::shared_ptr<Loader> loader)
    {
        if (!loader) return;
        std::lock_guard lock(mutex);
        loaders.push_back(std::move(loader));
    }
}
