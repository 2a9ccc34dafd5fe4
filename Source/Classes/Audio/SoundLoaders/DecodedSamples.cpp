/*
 * Manages the block that a decoder writes its samples into. Room answers where to write, Keep
 * counts what was really written, and HandOver wraps the counted bytes in a static buffer over the
 * block for the sound. The block is held by reference and belongs to the caller, whose pointer
 * must outlive this object.
 */
#include "Audio/SoundLoaders/DecodedSamples.h"

#include "Audio/Sound.h"
#include "Audio/SoundLoaders/SoundLoaderSupport.h"
#include "Core/Buffer.h"

namespace Korvelund::Core
{
    namespace
    {
        // A larger block is let go after its load rather than kept for the next.
        constexpr std::uint64_t KeptScratch = 64u << 20;
    }

    DecodedSamples::DecodedSamples(std::shared_ptr<Buffer>& block, std::uint64_t expected) : scratch(block)
    {
        // An estimate of 0 or above MaxSoundBytes starts at 64 KiB instead, which costs only later
        // growth.
        const std::uint64_t start = expected != 0 && expected <= MaxSoundBytes ? expected : 65536;
        if (!scratch) scratch = CreateBuffer(start);
        else if (scratch->GetSize() < start) scratch->Resize(start);
    }

    DecodedSamples::~DecodedSamples()
    {
        if (scratch && scratch->GetSize() > KeptScratch) scratch.reset();
    }

    std::uint8_t* DecodedSamples::Room(std::uint64_t n)
    {
        // Testing n first keeps the subtraction from wrapping, and subtracting keeps used + n from
        // wrapping.
        if (n > MaxSoundBytes || used > MaxSoundBytes - n) return nullptr;
        if (used + n > scratch->GetSize())
        {
            // A full block of 65536 bytes asked for 16384 more grows to 131072.
            std::uint64_t grown = scratch->GetSize() * 2;
            if (grown < used + n) grown = used + n;
            if (grown > MaxSoundBytes) grown = MaxSoundBytes;
            scratch->Resize(grown);
        }
        return scratch->Data() + used;
    }

    bool DecodedSamples::HandOver(Sound& sound, int channels, int frequency, int bits)
    {
        const bool uploaded = HandOverSamples(sound, CreateStaticBuffer(scratch->Data(), used, scratch), channels, frequency, bits);
        // The next load writes over the block: a sound that kept the samples keeps a copy.
        if (sound.samples && sound.samples->IsStatic() && sound.samples->Data() == scratch->Data())
        {
            auto own = CreateBuffer(sound.samples->GetSize());
            if (own->GetSize() != 0) own->PokeMem(0, scratch->Data(), own->GetSize());
            sound.samples = std::move(own);
        }
        return uploaded;
    }
}
