// The sound loaders, in trial order: the state of the sound-loader module. The built-in
// loaders come first (WAVE, Ogg Vorbis, then MP3, which checks no signature and so comes
// last); AddSoundLoader appends after them.
#pragma once
#include <memory>
#include <vector>

#include "Engine/LoaderList.h"

namespace Korvelund::Core
{
    class Loader;

    class SoundLoaderRegistry
    {
    public:
        // Made with the built-in loaders on first use.
        SoundLoaderRegistry();
        static SoundLoaderRegistry& Get();
        static const std::shared_ptr<SoundLoaderRegistry>& Shared();

        LoaderList loaders;
    };

    // A copy of the list, in its order.
    std::vector<std::shared_ptr<Loader>> GetSoundLoaders();
    void AddSoundLoader(std::shared_ptr<Loader> loader);
}
