/*
 * Holds the loaders in one shared registry, which the free functions below reach through Get.
 */
#include "Audio/SoundLoaders/SoundLoaderRegistry.h"

#include "Audio/SoundLoaders/Mp3SoundLoader.h"
#include "Audio/SoundLoaders/OggSoundLoader.h"
#include "Audio/SoundLoaders/WAVSoundLoader.h"
#include "Core/ModuleState.h"

namespace Korvelund::Core
{
    SoundLoaderRegistry::SoundLoaderRegistry()
    {
        loaders.Add(std::make_shared<WAVSoundLoader>());
        loaders.Add(std::make_shared<OggSoundLoader>());
        // Its search for frame headers runs up to 64 KiB into a stream, so the Ogg loader must
        // have had its turn before.
        loaders.Add(std::make_shared<Mp3SoundLoader>());
    }

    SoundLoaderRegistry& SoundLoaderRegistry::Get() { return *Shared(); }

    const std::shared_ptr<SoundLoaderRegistry>& SoundLoaderRegistry::Shared() { return ModuleState<SoundLoaderRegistry>(); }

    // Returned by value: a loader added while a caller walks the list does not disturb that walk.
    std::vector<std::shared_ptr<Loader>> GetSoundLoaders() { return SoundLoaderRegistry::Get().loaders.List(); }

    void AddSoundLoader(std::shared_ptr<Loader> loader) { SoundLoaderRegistry::Get().loaders.Add(std::move(loader)); }
}
