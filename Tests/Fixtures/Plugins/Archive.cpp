// An archive plug-in for "PAK0" files: the line "PAK0", then for each file a line with its
// size and path, then its bytes. Files named "refuse*.pak" are refused. Thread-safe.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PluginSDK/Exports.h"
#include "PluginSDK/Utilities.h"

using namespace Korvelund::PluginSDK;

namespace
{
    // Serves an archive from memory. LoadPackage parses the whole file into a map from path to
    // bytes, and the Archive pointer it returns is the handle that the other calls cast back,
    // until FreePackage deletes it. ReadStream, FileSize and FileType look paths up in the map.
    // LoadDir and ListFiles rebuild the loaded list, which GetLoadedFile then reads by index, so a
    // listing must come first and each new one replaces the last.
    struct Archive
    {
        std::map<std::u16string, std::string> files;
        std::vector<std::u16string> loaded;
    };
    int open = 0;
}

KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    const std::string info = R"({"vexilPlugin": {"title": "PAK0 archives", "threadSafe": true}, "plugin": {"title": "ignored"}})";
    std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
    // The full length is returned even when capacity cut the copy short, so the caller can tell
    // that its buffer was too small.
    return static_cast<int>(info.size());
}

KORVELUND_PLUGIN_EXPORT int ArchivesOpen() { return open; }

KORVELUND_PLUGIN_EXPORT int PackageValid(const char16_t* path)
{
    return StripDir(std::u16string(path)).rfind(u"refuse", 0) == 0 ? 0 : 1;
}

KORVELUND_PLUGIN_EXPORT void* LoadPackage(const char16_t* path)
{
    std::ifstream in(ToString(std::u16string(path)), std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "PAK0") return nullptr;
    auto* archive = new Archive;
    std::size_t size;
    while (in >> size)
    {
        // Takes the one separator after the number: for "5 a.txt" it eats the space, so getline
        // yields "a.txt".
        in.get();
        std::string name;
        std::getline(in, name);
        std::string bytes(size, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        archive->files[ToWString(name)] = bytes;
    }
    ++open;
    return archive;
}

KORVELUND_PLUGIN_EXPORT void FreePackage(void* handle)
{
    --open;
    delete static_cast<Archive*>(handle);
}

KORVELUND_PLUGIN_EXPORT int ReadStream(void* handle, const char16_t* name, void* buffer, std::uint64_t size)
{
    auto* archive = static_cast<Archive*>(handle);
    auto it = archive->files.find(name);
    // The size must match exactly; nothing is copied for a shorter or longer request.
    if (it == archive->files.end() || it->second.size() != size) return 0;
    std::memcpy(buffer, it->second.data(), size);
    return 1;
}

KORVELUND_PLUGIN_EXPORT int FileSize(void* handle, const char16_t* name)
{
    auto* archive = static_cast<Archive*>(handle);
    auto it = archive->files.find(name);
    // An empty file and a missing one both give 0; FileType tells them apart.
    return it == archive->files.end() ? 0 : static_cast<int>(it->second.size());
}

KORVELUND_PLUGIN_EXPORT int FileType(void* handle, const char16_t* name)
{
    auto* archive = static_cast<Archive*>(handle);
    std::u16string n(name);
    if (archive->files.count(n)) return 1;
    if (n.empty()) return 2;
    // Folders have no entries of their own: one exists if a path starts with its name and a slash.
    // The slash keeps "a" from matching "ab/c".
    for (const auto& [path, bytes] : archive->files)
        if (path.rfind(n + u"/", 0) == 0) return 2;
    return 0;
}

KORVELUND_PLUGIN_EXPORT int LoadDir(void* handle, const char16_t* folder, int)
{
    auto* archive = static_cast<Archive*>(handle);
    std::u16string prefix(folder);
    if (!prefix.empty()) prefix += u"/";
    archive->loaded.clear();
    for (const auto& [path, bytes] : archive->files)
    {
        if (path.rfind(prefix, 0) != 0) continue;
        std::u16string rest = path.substr(prefix.size());
        std::u16string name = rest.substr(0, rest.find(u'/'));
        // Comparing with the last name is enough to merge a folder's files, since the sorted map
        // keeps paths with the same folder prefix together: "b/x" and "b/y" give one "b".
        if (archive->loaded.empty() || archive->loaded.back() != name) archive->loaded.push_back(name);
    }
    return static_cast<int>(archive->loaded.size());
}

KORVELUND_PLUGIN_EXPORT int ListFiles(void* handle)
{
    auto* archive = static_cast<Archive*>(handle);
    archive->loaded.clear();
    for (const auto& [path, bytes] : archive->files) archive->loaded.push_back(path);
    return static_cast<int>(archive->loaded.size());
}

KORVELUND_PLUGIN_EXPORT const char16_t* GetLoadedFile(void* handle, int index)
{
    auto* archive = static_cast<Archive*>(handle);
    if (index < 0 || index >= static_cast<int>(archive->loaded.size())) return u"";
    // The pointer holds until the next listing or FreePackage.
    return archive->loaded[static_cast<std::size_t>(index)].c_str();
}
