// Samples as a decoder writes them, into the loader's scratch block, which is kept from one
// load to the next (up to a size) so that decoding touches no fresh memory: room is asked
// for before each write and grows by doubling, up to the most a sound may hold. The sound
// gets a view of the block, which its upload releases at once; HandOver makes sure no view
// outlives the load.
#pragma once
#include <cstdint>
#include <memory>

namespace Korvelund
{
    class Buffer;
    class Sound;

    namespace Core
    {
        class DecodedSamples
        {
        public:
            // Room for `expected` bytes from the start (0: a small start).
            DecodedSamples(std::shared_ptr<Buffer>& scratch, std::uint64_t expected);
            // A block grown past the kept size goes, whether the load handed it over or failed.
            ~DecodedSamples();
            DecodedSamples(const DecodedSamples&) = delete;
            DecodedSamples& operator=(const DecodedSamples&) = delete;

            // Where the next n bytes go; null when they would pass the limit.
            std::uint8_t* Room(std::uint64_t n);
            // The n bytes written at Room's answer are kept.
            void Keep(std::uint64_t n) { used += n; }
            std::uint64_t Size() const { return used; }
            // Gives the sound the samples (HandOverSamples) and answers its upload; a sound
            // that still holds them afterwards gets its own copy.
            bool HandOver(Sound& sound, int channels, int frequency, int bits);

        private:
            std::shared_ptr<Buffer>& scratch;
            std::uint64_t used = 0;
        };
    }
}
