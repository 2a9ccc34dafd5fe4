// Reads uncompressed RIFF WAVE (8- or 16-bit PCM, one or two channels) into a Sound.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Loader.h"

namespace Korvelund::Core
{
    class WAVSoundLoader : public Loader
    {
    public:
        WAVSoundLoader();

        // False without a message for a stream that is not this format; "Error: " and false for
        // a broken one. The asset is the Sound to fill.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;
    };
}
