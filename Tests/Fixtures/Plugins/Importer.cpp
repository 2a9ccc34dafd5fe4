// A texture plug-in for the "QTEX" format the engine does not know: magic, width, height,
// level count, then RGBA8 levels. It also saves textures in that format and converts RGBA to
// BGRA. Not thread-safe, so the engine holds its lock; its counters show the context protocol.
#include <cstring>
#include <string>
#include <vector>

#include "PluginSDK/Exports.h"
#include "PluginSDK/Memory.h"
#include "PluginSDK/Texture.h"
#include "PluginSDK/Utilities.h"

using namespace Korvelund::PluginSDK;

namespace
{
    // Converts between QTEX bytes and the engine's texture forms, keeping results in a Context so
    // that they outlive the call. LoadTexture checks the header, copies the pixels into the
    // context and writes a texture record to its output; SaveTexture writes the header and levels
    // to that output. Both return pointers into the context, valid only while it lives and its
    // buffers are unchanged. The counters and lastsave are shared by the whole library, and
    // ConvertPixmap needs no context.
    struct Context
    {
        MemWriter output;
        std::vector<std::uint8_t> pixels;
    };
    int contexts = 0;  // alive
    int made = 0;      // ever
    std::string lastsave;
}

KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    // The last extension, "QUP", is announced although SaveTexture refuses it, which gives a save
    // that fails after being offered.
    const std::string info = R"({"plugin": {"title": "Qtex Importer \u00e9", "author": "Tests", "description": "Reads and writes QTEX textures",
        "saveTextureExtensions": [{"extension": "qtex,qtx", "formats": [37]}, {"extension": "qtm", "mipmaps": true, "formats": [44, 37]}, {"extension": "QUP", "formats": [37]}]}})";
    std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
    return static_cast<int>(info.size());
}

KORVELUND_PLUGIN_EXPORT void* CreateContext()
{
    ++contexts;
    ++made;
    return new Context;
}

KORVELUND_PLUGIN_EXPORT void FreeContext(void* context)
{
    --contexts;
    delete static_cast<Context*>(context);
}

KORVELUND_PLUGIN_EXPORT int ImporterContexts() { return contexts; }
KORVELUND_PLUGIN_EXPORT int ImporterContextsMade() { return made; }
// The pointer is good until the next SaveTexture call replaces the text.
KORVELUND_PLUGIN_EXPORT const char* ImporterLastSave() { return lastsave.c_str(); }

KORVELUND_PLUGIN_EXPORT void* LoadTexture(void* c, const void* data, std::uint64_t size, const char16_t* path, std::uint64_t* outsize)
{
    auto* context = static_cast<Context*>(c);
    // 16 bytes is the whole header: the 4-byte magic and three 32-bit integers.
    if (!context || size < 16) return nullptr;
    MemReader reader(data, size);
    char magic[4];
    reader.Read(magic, 4);
    if (std::memcmp(magic, "QTEX", 4) != 0) return nullptr;
    int width = reader.ReadValue<std::int32_t>(), height = reader.ReadValue<std::int32_t>();
    int levels = reader.ReadValue<std::int32_t>();
    if (width <= 0 || height <= 0 || levels <= 0 || levels > 16) return nullptr;
    GTFTexture texture;
    texture.width = width;
    texture.height = height;
    texture.format = 37;
    texture.mipmaps = levels;
    std::uint64_t total = 0;
    // Each level halves both sides, but neither drops below 1. A 4x2 texture with three levels has
    // 4x2, 2x1 and 1x1, so 32 + 8 + 4 = 44 bytes.
    for (int i = 0, w = width, h = height; i < levels; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
        total += std::uint64_t(w) * h * 4;
    // Checked before the resize, so a header that claims more pixels than the input holds causes
    // no allocation.
    if (reader.Remaining() < total) return nullptr;
    context->pixels.resize(total);
    reader.Read(context->pixels.data(), total);
    std::uint64_t at = 0;
    for (int i = 0, w = width, h = height; i < levels; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        GTFMipmap m;
        m.width = w;
        m.height = h;
        m.size = w * h * 4;
        // The vector already has its final size, so these pointers stay valid while the list is
        // built. In the 4x2 example the levels start at offsets 0, 32 and 40.
        m.data = context->pixels.data() + at;
        at += std::uint64_t(m.size);
        texture.mipmaplist.push_back(m);
    }
    texture.Write(context->output);
    *outsize = context->output.GetSize();
    return context->output.Data();
}

KORVELUND_PLUGIN_EXPORT void* SaveTexture(void* c, const char16_t* extension, int type, int width, int height, int format,
                                          const void* const* leveldata, const int* levelsizes, int levelcount, int layers,
                                          std::uint64_t* outsize, int flags)
{
    auto* context = static_cast<Context*>(c);
    std::string ext = ToString(std::u16string(extension));
    // Recorded before the extension is checked, so refused saves show up too. A 4x2 save with one
    // level and no flags reads "qtex 4x2 37 1 0".
    lastsave = ext + " " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(format) + " " +
               std::to_string(levelcount) + " " + std::to_string(flags);
    if (ext != "qtex" && ext != "qtx" && ext != "qtm") return nullptr;
    context->output.Write("QTEX", 4);
    context->output.WriteValue(std::int32_t(width));
    context->output.WriteValue(std::int32_t(height));
    context->output.WriteValue(std::int32_t(levelcount));
    // Levels follow each other without padding, largest first if the caller passes them so, which
    // is the order LoadTexture expects.
    for (int i = 0; i < levelcount; ++i) context->output.Write(leveldata[i], std::uint64_t(levelsizes[i]));
    *outsize = context->output.GetSize();
    return context->output.Data();
}

// RGBA8 (37) to BGRA8 (44) only.
KORVELUND_PLUGIN_EXPORT int ConvertPixmap(int width, int height, int sourceformat, const void* source, std::uint64_t sourcesize,
                                          int targetformat, void* target, std::uint64_t targetsize)
{
    if (sourceformat != 37 || targetformat != 44) return 0;
    // A null target only asks whether the format pair is supported; the sizes are not looked at
    // and nothing is written.
    if (!target) return 1;
    // Rows are taken as tightly packed. Widening width first keeps the product in 64 bits.
    std::uint64_t n = std::uint64_t(width) * height * 4;
    if (sourcesize < n || targetsize < n) return 0;
    auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(target);
    for (std::uint64_t i = 0; i < n; i += 4)
    {
        // Red and blue trade places and the source alpha is dropped: 10 20 30 40 becomes 30 20 10
        // 127.
        d[i] = s[i + 2];
        d[i + 1] = s[i + 1];
        d[i + 2] = s[i];
        d[i + 3] = 0x7F; // marks the plug-in's work
    }
    return 1;
}
