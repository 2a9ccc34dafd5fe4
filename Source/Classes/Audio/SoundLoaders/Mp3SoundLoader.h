// Decodes MPEG audio completely into 16-bit samples of a Sound, through libmpg123. MPEG audio has no
// file signature: the loader takes a stream only when several consecutive valid frame headers
// start near its beginning (after an ID3v2 tag), so other files and random bytes are declined.
#pragma once
#include <cstdint>

#include "Engine/Loader.h"

namespace Korvelund
{
    class Buffer;
}

namespace Korvelund::Core
{
    class Mp3SoundLoader : public Loader
    {
    public:
        Mp3SoundLoader();

        // False without a message for a stream that is not this format; "Error: " and false for
        // a broken one. The asset is the Sound to fill.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;

        // Where the first of at least `count` consecutive frames starts in data (within the
        // resync limit after an ID3v2 tag); -1 when there is none. Fewer frames pass when
        // they end exactly at the end of the data (or at an ID3v1 tag).
        static std::int64_t FindFrames(const std::uint8_t* data, std::uint64_t size, int count = 4);

    private:
        // The decoded samples, kept for the next load (one at a time, up to a size).
        std::shared_ptr<Buffer> scratch;
    };
}
