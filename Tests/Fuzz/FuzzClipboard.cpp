// Selection answers of other clients: any sequence of properties (type, format, claimed item
// count, bytes) fed to the clipboard's reader. It never reads past what arrived, never holds
// more than its limit, and a finished text is exactly the bytes of the chunks it took.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Platform/Clipboard.h"

using namespace Korvelund::Platform;

namespace
{
    constexpr std::size_t limit = 4096;

    struct Input
    {
        const std::uint8_t* data;
        std::size_t size;
        std::uint8_t Byte()
        {
            if (!size) return 0;
            --size;
            return *data++;
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    SelectionReader reader(limit);
    std::string expected;
    bool first = true;
    // At most 64 properties an input.
    for (int n = 0; n < 64 && in.size; ++n)
    {
        const std::uint8_t head = in.Byte();
        SelectionProperty p;
        p.type = static_cast<SelectionType>(head & 3);
        static const int formats[] = {8, 16, 32, 0, 8, 8, 7, 8};
        p.format = formats[(head >> 2) & 7];
        p.truncated = (head & 0x20) != 0;
        // The claim and the bytes that came are independent.
        const std::size_t length = in.Byte() | static_cast<std::size_t>(in.Byte()) << 8;
        std::uint64_t claimed = length;
        if (head & 0x40) claimed = (static_cast<std::uint64_t>(in.Byte()) << 56) | in.Byte();
        const std::size_t take = std::min(length, in.size);
        // A buffer of exactly the bytes that arrived, so a read past it trips the sanitizer.
        std::unique_ptr<unsigned char[]> bytes(take ? new unsigned char[take] : nullptr);
        if (take) std::memcpy(bytes.get(), in.data, take);
        in.data += take;
        in.size -= take;
        p.data = bytes.get();
        p.size = take;
        p.items = claimed;
        const auto step = first ? reader.Begin(p) : reader.Next(p);
        if (step != SelectionReader::Step::Failed && p.format == 8 && p.type != SelectionType::Incr)
            expected.append(reinterpret_cast<const char*>(p.data), static_cast<std::size_t>(p.items));
        FUZZ_CHECK(reader.Text().bytes.size() <= limit);
        if (step == SelectionReader::Step::Failed) break;
        if (step == SelectionReader::Step::Done)
        {
            FUZZ_CHECK(reader.Text().bytes == expected);
            break;
        }
        first = false;
    }
    return 0;
}
