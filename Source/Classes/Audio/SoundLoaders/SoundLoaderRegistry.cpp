#include "Audio/SoundLoaders/SoundLoaderRegistry.h"

#include "Audio/SoundLoaders/Mp3SoundLoader.h"
#include "Audio/SoundLoaders/OggSoundLoader.h"
#include "Audio/SoundLoaders/WAVSoundLoader.h"
#include "Core/ModuleState.h"

namespace Korvelund
{
    SoundLoaderRegistry& SoundLoaderRegistry::Get()
    {
        auto& registry = *Core::ModuleState<SoundLoaderRegistry>();
        std::call_once(registry.installed, [&registry] {
            std::lock_guard lock(registry.mutex);
            registry.loaders.insert(registry.loaders.begin(),
                                    {std::make_shared<Core::WAVSoundLoader>(), std::make_shared<Core::OggSoundLoader>(),
                                     std::make_shared<Core::Mp3SoundLoader>()});
        });
        return registry;
    }

    const std::shared_ptr<SoundLoaderRegistry>& SoundLoaderRegistry::Shared()
    {
        Get();
        return Core::ModuleState<SoundLoaderRegistry>();
    }

    std::vector<std::shared_ptr<Core::Loader>> SoundLoaderRegistry::List()
    {
        std::lock_guard lock(mutex);
        return loaders;
    }

    void SoundLoaderRegistry::Add(std::shared_ptr<Core::Loader> loader)
    {
        if (!loader) return;
        Get();
        std::lock_guard lock(mutex);
        loaders.push_back(std::move(loader));
    }

    std::vector<std::shared_ptr<Core::Loader>> SoundLoaders() { return SoundLoaderRegistry::Get().List(); }
}
