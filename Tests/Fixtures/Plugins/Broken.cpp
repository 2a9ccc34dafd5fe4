// Libraries that are no proper plug-ins, one per definition.
#include <cstring>
#include <string>

#include "PluginSDK/Exports.h"

namespace
{
    // Builds one of several test libraries, chosen by the macro defined at compile time. Answer
    // copies the given info text, cut at capacity, and returns its full length, which lets a
    // caller see that it must ask again with more room.
    int Answer(char* buffer, int capacity, const std::string& info)
    {
        std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
        return static_cast<int>(info.size());
    }
}

#if defined(BROKEN_NO_INFO)
KORVELUND_PLUGIN_EXPORT int SomethingElse() { return 1; }
#elif defined(BROKEN_BAD_JSON)
KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity) { return Answer(buffer, capacity, "{\"plugin\": {"); }
#elif defined(BROKEN_ARRAY)
// Valid JSON, but an array at the top instead of an object.
KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity) { return Answer(buffer, capacity, "[1, 2]"); }
#elif defined(BROKEN_NO_READSTREAM)
// The info is acceptable JSON and packages can be loaded and freed, but no ReadStream is exported.
KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity) { return Answer(buffer, capacity, "{\"plugin\": {}}"); }
KORVELUND_PLUGIN_EXPORT void* LoadPackage(const char16_t*) { return nullptr; }
KORVELUND_PLUGIN_EXPORT void FreePackage(void*) {}
#elif defined(LONG_INFO)
// 1500 bytes of info: the engine asks twice. The calls are recorded.
namespace
{
    std::string calls;
}
KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    calls += std::to_string(capacity) + ";";
    // The text around the filler is 69 characters, 66 before and 3 after, so 1431 letters bring
    // the total to 1500.
    std::string info = "{\"plugin\": {\"title\": \"long\", \"threadSafe\": \"yes\", \"description\": \"" +
                       std::string(1500 - 69, 'd') + "\"}}";
    return Answer(buffer, capacity, info);
}
KORVELUND_PLUGIN_EXPORT const char* InfoCalls() { return calls.c_str(); }
#endif
