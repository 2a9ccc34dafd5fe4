// One list of loaders, tried in order. The module that holds the loaders of a kind keeps its
// list (the engine's lists of Engine/Loader.h, the texture loaders' in Graphics).
#pragma once
#include <memory>
#include <mutex>
#include <vector>

namespace Korvelund::Core
{
    class Loader;

    class LoaderList
    {
    public:
        // A copy, so that loading threads never see the list change under them.
        std::vector<std::shared_ptr<Loader>> List() const;
        // Appends; a null loader is ignored.
        void Add(std::shared_ptr<Loader> loader);

    private:
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Loader>> loaders;
    };
}
