/*
 * Keeps one list of loaders for the whole module, filled when the registry is constructed. The
 * free functions reach that same object through Get and Shared, so an added loader is seen by
 * later reads. Order counts, because Texture::Load stops at the first loader that succeeds.
 */
#include "Graphics/TextureLoaders/TextureLoaderRegistry.h"

#include "Core/ModuleState.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/FITextureLoader.h"
#include "Graphics/TextureLoaders/TEXTextureLoader.h"

namespace Korvelund::Core
{
    TextureLoaderRegistry::TextureLoaderRegistry()
    {
        loaders.Add(std::make_shared<DDSTextureLoader>());
        loaders.Add(std::make_shared<TEXTextureLoader>());
        loaders.Add(std::make_shared<FITextureLoader>());
    }

    TextureLoaderRegistry& TextureLoaderRegistry::Get() { return *Shared(); }

    const std::shared_ptr<TextureLoaderRegistry>& TextureLoaderRegistry::Shared() { return ModuleState<TextureLoaderRegistry>(); }

    std::vector<std::shared_ptr<Loader>> GetTextureLoaders() { return TextureLoaderRegistry::Get().loaders.List(); }

    void AddTextureLoader(std::shared_ptr<Loader> loader) { TextureLoaderRegistry::Get().loaders.Add(std::move(loader)); }
}
