// What a drag source sends: arbitrary client-message fields, type lists and dropped data
// with any type, format and length claims. The readers refuse what does not add up and
// every path they give is absolute and holds no 0 byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/DragDrop.h"

using namespace Korvelund::Platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 48) return 0;
    // The five fields of a message.
    long fields[5];
    for (int i = 0; i < 5; ++i)
    {
        std::uint32_t v;
        std::memcpy(&v, data + i * 4, 4);
        fields[i] = static_cast<long>(static_cast<std::int32_t>(v));
    }
    if (auto e = Dnd::ParseEnter(fields))
    {
        FUZZ_CHECK(e->source != 0);
        FUZZ_CHECK(e->version >= Dnd::OldestVersion && e->types.size() <= 3);
    }
    Dnd::ParsePosition(fields);
    Dnd::ParseDrop(fields);
    Dnd::ParseLeave(fields);

    // A property: its claims, then its bytes (the block is exactly the bytes left).
    std::uint32_t type, items, after;
    std::memcpy(&type, data + 20, 4);
    std::memcpy(&items, data + 24, 4);
    std::memcpy(&after, data + 28, 4);
    const int formats[] = {0, 8, 16, 32};
    Dnd::RawProperty p;
    p.type = type % 4;
    p.format = formats[data[32] % 4];
    p.items = items % 4096;
    p.after = after % 2;
    std::vector<unsigned char> block(data + 48, data + size);
    p.data = block.empty() ? nullptr : block.data();
    p.databytes = block.size();
    if (auto list = Dnd::ReadAtomList(p, 1, 1024)) FUZZ_CHECK(list->size() * sizeof(long) <= block.size());
    if (auto text = Dnd::ReadText(p, 2, 1 << 20))
    {
        FUZZ_CHECK(text->size() <= block.size());
        for (const auto& path : Dnd::ParseUriList(*text, "host"))
        {
            FUZZ_CHECK(!path.empty() && path[0] == '/');
            FUZZ_CHECK(path.find('\0') == std::string::npos);
        }
    }
    // The list reader on the raw bytes too.
    std::string raw(reinterpret_cast<const char*>(data + 48), size - 48);
    for (const auto& path : Dnd::ParseUriList(raw))
    {
        FUZZ_CHECK(!path.empty() && path[0] == '/');
        FUZZ_CHECK(path.find('\0') == std::string::npos);
    }
    return 0;
}
