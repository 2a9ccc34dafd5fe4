// The sound loaders' list, kept with them: WAVE, Ogg Vorbis, then MP3 (which checks no
// signature, so it comes last), appended on first use; later additions go after them.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

namespace Korvelund
{
    namespace Core
    {
        class Loader;
    }

    class SoundLoaderRegistry
    {
    public:
        static SoundLoaderRegistry& Get();
        static const std::shared_ptr<SoundLoaderRegistry>& Shared();

        // A copy, so that a load never sees the list change under it.
        std::vector<std::shared_ptr<Core::Loader>> List();
        void Add(std::shared_ptr<Core::Loader> loader);

    private:
        std::mutex mutex;
        std::vector<std::shared_ptr<Core::Loader>> loaders;
        std::once_flag installed;
    };

    // The list in its order.
    std::vector<std::shared_ptr<Core::Loader>> SoundLoaders();
}
