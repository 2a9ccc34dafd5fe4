// "FileSystemWatcherClass" and CreateFileSystemWatcher for scripts.
#include <optional>

#include "Files/FileSystemWatcher.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void FileSystemWatcher::BindClass(lua_State* L)
    {
        Lua::Class<FileSystemWatcher>(L, "FileSystemWatcherClass", Lua::Bases<Object>());
        Lua::SetGlobal(L, "CreateFileSystemWatcher", [](const WString& path, std::optional<bool> recursive) {
            return CreateFileSystemWatcher(path, recursive.value_or(true));
        });
    }
}
