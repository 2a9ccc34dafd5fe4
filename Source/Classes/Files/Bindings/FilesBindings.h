// The file module's script registrations: streams, the console, message boxes, dialogs, paths, packages, the file functions, the file-system watcher, table files, the shell and the web.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterFilesBindings(lua_State* L);
}
