// The built-in loaders of every kind, in the engine's order. This file belongs to the top
// layer: it sees the loaders of every module.
#include "Engine/Loader.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/FITextureLoader.h"
#include "Graphics/TextureLoaders/TEXTextureLoader.h"

namespace Korvelund::Core
{
    void InstallBuiltinLoaders(LoaderRegistry& registry)
    {
        // Textures: DDS, TEX, then image files.
        registry.Add(LoaderKind::Texture, std::make_shared<DDSTextureLoader>());
        registry.Add(LoaderKind::Texture, std::make_shared<TEXTextureLoader>());
        registry.Add(LoaderKind::Texture, std::make_shared<FITextureLoader>());
        // Models (GMF, MDL, glTF, OBJ, G3D) and materials (MAT) follow here as their modules are
        // built; the sound loaders' list is kept with them (Audio/SoundLoaders/SoundLoaderRegistry.h). Use registry.Add: AddLoader would wait on this call.
    }
}
