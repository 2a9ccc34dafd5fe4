// Decodes an Ogg Vorbis stream completely into 16-bit samples of a Sound, through vorbisfile.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Loader.h"

namespace Korvelund
{
    class Buffer;
}

namespace Korvelund::Core
{
    class OggSoundLoader : public Loader
    {
    public:
        OggSoundLoader();

        // False without a message for a stream that is not this format; "Error: " and false for
        // a broken one. The asset is the Sound to fill.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;

    private:
        // Decoded samples, kept for the next load (one load at a time).
        std::shared_ptr<Buffer> scratch;
    };
}
