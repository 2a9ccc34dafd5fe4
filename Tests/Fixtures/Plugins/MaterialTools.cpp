// Material helpers for the tests: a BC7 converter that writes mode-6 blocks of each block's
// first pixel (colour endpoints only, index 0), and a material reader that answers "PLUGMAT"
// followed by a material file with that file, and "PLUGECHO" input with the input unchanged.
#include <cstring>
#include <string>
#include <vector>

#include "PluginSDK/Exports.h"

namespace
{
    struct Context
    {
        std::vector<std::uint8_t> reply;
    };
    int calls = 0;

    // Mode 6: bit 6 set, then 7-bit R0 R1 G0 G1 B0 B1 A0 A1, two p-bits and 4-bit indices.
    void SolidBlock(const std::uint8_t* rgba, std::uint8_t* block)
    {
        std::uint64_t low = 0x40, high = 0;
        int bit = 7;
        auto put = [&](std::uint64_t value, int bits) {
            for (int i = 0; i < bits; ++i, ++bit)
                if ((value >> i) & 1) (bit < 64 ? low : high) |= std::uint64_t(1) << (bit & 63);
        };
        for (int c = 0; c < 4; ++c)
        {
            put(rgba[c] >> 1, 7);
            put(rgba[c] >> 1, 7);
        }
        std::memcpy(block, &low, 8);
        std::memcpy(block + 8, &high, 8);
    }
}

KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    const std::string info = R"({"plugin": {"title": "Material tools", "author": "Tests", "description": "BC7 blocks and material replies"}})";
    std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
    return static_cast<int>(info.size());
}

KORVELUND_PLUGIN_EXPORT void* CreateContext() { return new Context; }
KORVELUND_PLUGIN_EXPORT void FreeContext(void* context) { delete static_cast<Context*>(context); }
KORVELUND_PLUGIN_EXPORT int MaterialToolsCalls() { return calls; }

KORVELUND_PLUGIN_EXPORT int ConvertPixmap(int width, int height, int sourceformat, const void* source, std::uint64_t sourcesize,
                                          int targetformat, void* target, std::uint64_t targetsize)
{
    if (sourceformat != 37 || targetformat != 145 || width < 4 || height < 4) return 0;
    if (!target) return 1;
    const std::uint64_t bw = std::uint64_t(width + 3) / 4, bh = std::uint64_t(height + 3) / 4;
    if (sourcesize < std::uint64_t(width) * height * 4 || targetsize < bw * bh * 16) return 0;
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(target);
    for (std::uint64_t y = 0; y < bh; ++y)
        for (std::uint64_t x = 0; x < bw; ++x)
            SolidBlock(s + (y * 4 * std::uint64_t(width) + x * 4) * 4, d + (y * bw + x) * 16);
    return 1;
}

KORVELUND_PLUGIN_EXPORT void* LoadMaterial(void* c, const void* data, std::uint64_t size, const char16_t*, std::uint64_t* outsize)
{
    ++calls;
    auto* context = static_cast<Context*>(c);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!context || size < 8) return nullptr;
    if (std::memcmp(bytes, "PLUGMAT", 7) == 0)
        context->reply.assign(bytes + 7, bytes + size);
    else if (std::memcmp(bytes, "PLUGECHO", 8) == 0)
        context->reply.assign(bytes, bytes + size);
    else
        return nullptr;
    *outsize = context->reply.size();
    return context->reply.data();
}
