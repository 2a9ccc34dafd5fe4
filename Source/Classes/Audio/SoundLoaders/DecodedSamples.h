// Samples as a decoder writes them, straight into the Buffer that the sound will hold: room
// is asked for before each write and grows by doubling, up to the most a sound may hold.
#pragma once
#include <cstdint>
#include <memory>

namespace Korvelund
{
    class Buffer;

    namespace Core
    {
        class DecodedSamples
        {
        public:
            // Room for `expected` bytes from the start (0: a small start).
            explicit DecodedSamples(std::uint64_t expected);

            // Where the next n bytes go; null when they would pass the limit.
            std::uint8_t* Room(std::uint64_t n);
            // The n bytes written at Room's answer are kept.
            void Keep(std::uint64_t n) { used += n; }
            std::uint64_t Size() const { return used; }
            // The buffer, cut to the bytes kept.
            std::shared_ptr<Buffer> Take();

        private:
            std::shared_ptr<Buffer> buffer;
            std::uint64_t used = 0;
        };
    }
}
