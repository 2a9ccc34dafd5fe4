// The built-in loaders of the engine's lists (Engine/Loader.h), in the engine's order. This file
// belongs to the top layer: it sees the loaders of every module. The texture and sound loaders
// are not here: Graphics and Audio keep their lists (Graphics/TextureLoaders/TextureLoaderRegistry.h,
// Audio/SoundLoaders/SoundLoaderRegistry.h).
#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Loaders/G3DModelLoader.h"
#include "Loaders/GLTFModelLoader.h"
#include "Loaders/MATMaterialLoader.h"
#include "Loaders/ModelWriter.h"

namespace Korvelund::Core
{
    void InstallBuiltinLoaders(LoaderRegistry& registry)
    {
        // Models (GMF, MDL, glTF, OBJ, G3D) are appended here as their modules are built. Use
        // registry.Add: AddLoader would wait on this call.
        registry.Add(LoaderKind::Model, std::make_shared<GLTFModelLoader>());
        // The native model file comes last of the model loaders.
        registry.Add(LoaderKind::Model, std::make_shared<G3DModelLoader>());
        registry.Add(LoaderKind::Material, std::make_shared<MATMaterialLoader>());
        // Model::Save writes the engine's own file through this writer.
        SetNativeModelWriter([](const std::shared_ptr<Model>& model, const WString& path, int flags) {
            return std::make_shared<ModelWriter>()->Save(model, path, flags);
        });
    }
}
