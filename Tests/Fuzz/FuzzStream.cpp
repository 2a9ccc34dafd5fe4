// Line and string reading over a buffer stream of arbitrary bytes: the first byte picks
// the reads, every read moves forward until the end, and the whole stream is consumed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzSupport.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t plan = data[0];
    ++data;
    --size;
    auto buffer = CreateBuffer(size);
    if (size) std::memcpy(buffer->Data(), data, size);
    auto stream = CreateBufferStream(buffer);
    FUZZ_CHECK(stream->GetSize() == size);

    std::size_t step = 0;
    while (!stream->Eof())
    {
        const std::uint64_t before = stream->GetPosition();
        switch ((plan >> (2 * (step % 4))) & 3)
        {
        case 0: {
            String line = stream->ReadLine();
            FUZZ_CHECK(line.size() <= before + size);
            FUZZ_CHECK(line.find('\n') == String::npos && line.find('\r') == String::npos);
            break;
        }
        case 1: {
            WString line = stream->ReadWLine();
            FUZZ_CHECK(line.find(u'\n') == WString::npos);
            break;
        }
        case 2: {
            String s = stream->ReadString(0);
            FUZZ_CHECK(s.find('\0') == String::npos);
            break;
        }
        default: {
            const int limit = 1 + static_cast<int>(step % 7);
            String s = stream->ReadString(limit);
            FUZZ_CHECK(s.size() <= static_cast<std::size_t>(limit));
            break;
        }
        }
        const std::uint64_t after = stream->GetPosition();
        FUZZ_CHECK(after > before);
        FUZZ_CHECK(after <= size);
        ++step;
    }
    FUZZ_CHECK(stream->GetPosition() == size);
    // At the end every read gives nothing.
    FUZZ_CHECK(stream->ReadLine().empty());
    FUZZ_CHECK(stream->ReadString().empty());
    FUZZ_CHECK(stream->ReadWLine().empty());
    return 0;
}
