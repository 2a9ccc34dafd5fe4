// What the sound loaders share: their error line and the hand-over of decoded samples.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Korvelund
{
    class Buffer;
    class Sound;
    class Stream;

    namespace Core
    {
        // Reads exactly n bytes; false, reading nothing, when fewer are left (a stream throws
        // when asked past its end).
        bool ReadBytes(Stream& stream, void* destination, std::uint64_t n);
        // Prints the "Error: " line unless the flags hold LOAD_QUIET.
        void ReportSoundError(int flags, const std::string& text);
        // Gives the sound the samples with their layout, its length and format, and uploads them.
        bool HandOverSamples(Sound& sound, std::shared_ptr<Buffer> samples, int channels, int frequency, int bits);
        // The most decoded bytes a sound may hold (OpenAL takes sizes as int).
        constexpr std::uint64_t MaxSoundBytes = 0x7fffffffu;
    }
}
