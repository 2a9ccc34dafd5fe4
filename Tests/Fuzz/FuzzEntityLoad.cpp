// Entity objects from arbitrary bytes: JSON text, then after a 0 byte the side stream, through
// Load, then saved and loaded again.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Core/Buffer.h"
#include "Core/Table.h"
#include "Entities/Entity.h"
#include "Files/BufferStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Korvelund;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textsize = zero ? std::size_t(zero - data) : size;
    lumetra::table object;
    if (!lumetra::table::parse_json(std::string_view(reinterpret_cast<const char*>(data), textsize), object)) return 0;
    auto side = CreateBuffer(zero ? size - textsize - 1 : 0);
    if (side->GetSize() > 0) std::memcpy(side->Data(), zero + 1, side->GetSize());
    auto stream = CreateBufferStream(side);
    auto e = std::make_shared<Entity>();
    e->Load(object, stream, nullptr, 0, nullptr);
    lumetra::table saved;
    if (e->Save(saved, stream, nullptr, 0, nullptr))
    {
        auto again = std::make_shared<Entity>();
        again->Load(saved, stream, nullptr, 0, nullptr);
    }
    return 0;
}
