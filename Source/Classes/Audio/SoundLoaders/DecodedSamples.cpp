#include "Audio/SoundLoaders/DecodedSamples.h"

#include "Audio/SoundLoaders/SoundLoaderSupport.h"
#include "Core/Buffer.h"

namespace Korvelund::Core
{
    DecodedSamples::DecodedSamples(std::uint64_t expected)
        : buffer(CreateBuffer(expected != 0 && expected <= MaxSoundBytes ? expected : 65536))
    {
    }

    std::uint8_t* DecodedSamples::Room(std::uint64_t n)
    {
        if (n > MaxSoundBytes || used > MaxSoundBytes - n) return nullptr;
        if (used + n > buffer->GetSize())
        {
            std::uint64_t grown = buffer->GetSize() * 2;
            if (grown < used + n) grown = used + n;
            if (grown > MaxSoundBytes) grown = MaxSoundBytes;
            buffer->Resize(grown);
        }
        return buffer->Data() + used;
    }

    std::shared_ptr<Buffer> DecodedSamples::Take()
    {
        // Shrinking keeps the block: nothing is copied.
        if (buffer->GetSize() != used) buffer->Resize(used);
        return std::move(buffer);
    }
}
