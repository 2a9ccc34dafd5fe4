// A model saver for the "xyz" extension: the file it returns is "XYZ", the size of the data
// block, a line feed and the JSON text it was given. Paths ending in "none.xyz" get no bytes.
// Not thread-safe, so the engine holds its lock; the context count shows every one is freed.
#include <cstring>
#include <string>

#include "PluginSDK/Exports.h"

namespace
{
    int contexts = 0;
}

KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    const std::string info = R"({"plugin": {"title": "Model Saver", "author": "Tests", "description": "Writes XYZ models",
        "saveModelExtensions": ["xyw", "xyz"]}})";
    std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
    return static_cast<int>(info.size());
}

KORVELUND_PLUGIN_EXPORT void* CreateContext()
{
    ++contexts;
    return new std::string;
}

KORVELUND_PLUGIN_EXPORT void FreeContext(void* context)
{
    --contexts;
    delete static_cast<std::string*>(context);
}

KORVELUND_PLUGIN_EXPORT int ModelSaverContexts() { return contexts; }

KORVELUND_PLUGIN_EXPORT void* SaveModel(void* c, const void* text, std::uint64_t textsize, const void*, std::uint64_t datasize,
                                        const char16_t* path, std::uint64_t* outsize, int)
{
    auto* out = static_cast<std::string*>(c);
    std::u16string p(path);
    if (!out || (p.size() >= 8 && p.compare(p.size() - 8, 8, u"none.xyz") == 0)) return nullptr;
    *out = "XYZ" + std::to_string(datasize) + "\n" + std::string(static_cast<const char*>(text), textsize);
    *outsize = out->size();
    return out->data();
}
