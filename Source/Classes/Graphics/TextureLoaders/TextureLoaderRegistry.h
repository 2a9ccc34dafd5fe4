// The texture loaders, in trial order: the state of the texture-loader module. The built-in
// loaders come first (DDS, TEX, then image files); AddTextureLoader appends after them.
#pragma once
#include <memory>
#include <vector>

#include "Engine/LoaderList.h"

namespace Korvelund::Core
{
    class Loader;

    class TextureLoaderRegistry
    {
    public:
        // Made with the built-in loaders on first use.
        TextureLoaderRegistry();
        static TextureLoaderRegistry& Get();
        static const std::shared_ptr<TextureLoaderRegistry>& Shared();

        LoaderList loaders;
    };

    // A copy of the list, in its order.
    std::vector<std::shared_ptr<Loader>> GetTextureLoaders();
    void AddTextureLoader(std::shared_ptr<Loader> loader);
}
