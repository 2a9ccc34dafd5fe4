// The built-in loaders of the engine's lists (Engine/Loader.h), in the engine's order. This file
// belongs to the top layer: it sees the loaders of every module. The texture loaders are not
// here: Graphics keeps their list (Graphics/TextureLoaders/TextureLoaderRegistry.h).
#include "Engine/Loader.h"

namespace Korvelund::Core
{
    void InstallBuiltinLoaders(LoaderRegistry& registry)
    {
        // Sounds (WAV, Ogg, MP3), models (GMF, MDL, glTF, OBJ, G3D) and materials (MAT) are
        // appended here as their modules are built. Use registry.Add: AddLoader would wait on
        // this call.
    }
}
