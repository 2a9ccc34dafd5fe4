// "FileSystemWatcherClass" and CreateFileSystemWatcher for scripts.
#include <optional>

#include "Files/FileSystemWatcher.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"CreateFileSystemWatcher", "path [, recursive]",
             "Watches a folder (and its subfolders unless recursive is false) and reports `EVENT_FILECREATE`, `EVENT_FILEDELETE`, `EVENT_FILECHANGE` and renames (event 42) with the watcher as source; nil for a missing path or a file."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void FileSystemWatcher::BindClass(lua_State* L)
    {
        Lua::Class<FileSystemWatcher>(L, "FileSystemWatcherClass", Lua::Bases<Object>());
        Lua::SetGlobal(L, "CreateFileSystemWatcher", [](const WString& path, std::optional<bool> recursive) {
            return CreateFileSystemWatcher(path, recursive.value_or(true));
        });
    }
}
