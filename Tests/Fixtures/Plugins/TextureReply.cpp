// A texture plug-in that answers with whatever GTF2 record its input describes, so that tests
// and the fuzzer can hand the engine any reply. Input: "GTFR", the record count, the reply
// length to announce (0: the whole reply), a 44-byte GTF2 header, that many 24-byte mip
// records whose address field holds an offset into the payload, then the payload. Offsets are
// turned into addresses inside the plug-in's own copy of the payload; one that does not fit
// (offset plus size beyond the payload) becomes a null address.
#include <cstring>
#include <string>
#include <vector>

#include "PluginSDK/Exports.h"
#include "PluginSDK/Memory.h"
#include "PluginSDK/Texture.h"

using namespace Korvelund::PluginSDK;

namespace
{
    struct Context
    {
        std::vector<std::uint8_t> payload;
        std::vector<std::uint8_t> reply;
    };
    int contexts = 0;
}

KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    const std::string info = R"({"plugin": {"title": "Texture replies", "author": "Tests", "description": "Answers with the GTF2 record it is given"}})";
    std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
    return static_cast<int>(info.size());
}

KORVELUND_PLUGIN_EXPORT void* CreateContext()
{
    ++contexts;
    return new Context;
}

KORVELUND_PLUGIN_EXPORT void FreeContext(void* context)
{
    --contexts;
    delete static_cast<Context*>(context);
}

KORVELUND_PLUGIN_EXPORT int TextureReplyContexts() { return contexts; }

KORVELUND_PLUGIN_EXPORT void* LoadTexture(void* c, const void* data, std::uint64_t size, const char16_t*, std::uint64_t* outsize)
{
    auto* context = static_cast<Context*>(c);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!context || size < 12 + GTFHeaderSize || std::memcmp(bytes, "GTFR", 4) != 0) return nullptr;
    std::uint32_t count = 0, announce = 0;
    std::memcpy(&count, bytes + 4, 4);
    std::memcpy(&announce, bytes + 8, 4);
    const std::uint64_t recordsat = 12 + GTFHeaderSize;
    if (count > (size - recordsat) / GTFMipmapSize) return nullptr;
    const std::uint64_t payloadat = recordsat + std::uint64_t(count) * GTFMipmapSize;
    context->payload.assign(bytes + payloadat, bytes + size);
    context->reply.assign(bytes + 12, bytes + payloadat);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint8_t* record = context->reply.data() + GTFHeaderSize + std::uint64_t(i) * GTFMipmapSize;
        std::int32_t length = 0;
        std::uint64_t offset = 0;
        std::memcpy(&length, record + 12, 4);
        std::memcpy(&offset, record + 16, 8);
        const std::uint64_t have = context->payload.size();
        const void* address = nullptr;
        if (length >= 0 && offset <= have && std::uint64_t(length) <= have - offset)
            address = context->payload.data() + offset;
        std::memcpy(record + 16, &address, sizeof address);
    }
    *outsize = announce > 0 && announce < context->reply.size() ? announce : context->reply.size();
    return context->reply.data();
}
