// MPEG audio of arbitrary bytes: a load either gives a playable sound or nothing at all.
#include "Audio/SoundLoaders/Mp3SoundLoader.h"
#include "FuzzSounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Korvelund::Core::Mp3SoundLoader loader;
    KorvelundFuzz::FuzzSound(loader, data, size);
    return 0;
}
