// The file globals for scripts. The reading ones mark their call as a script's, so that
// restricted packages with a password stay hidden.
#include "Core/Buffer.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void BindFileFunctions(lua_State* L)
    {
        Lua::SetGlobal(L, "FileType", [](const WString& p, std::optional<bool> usepackages) {
            return FileType(p, usepackages.value_or(true));
        });
        Lua::SetGlobal(L, "FileSize", [](const WString& p) { return static_cast<lua_Integer>(FileSize(p, true)); });
        Lua::SetGlobal(L, "FileTime", [](const WString& p) { return static_cast<lua_Integer>(FileTime(p, true)); });
        Lua::SetGlobal(L, "ReadFile", [](const WString& p, std::optional<bool> usepackages) {
            ScriptFileAccessScope scope;
            return ReadFile(p, usepackages.value_or(true));
        });
        Lua::SetGlobal(L, "LoadDir", [](const WString& p, std::optional<bool> usepackages) {
            return LoadDirUtf8(p, usepackages.value_or(true));
        });
        Lua::SetGlobal(L, "WriteFile", [](const WString& p) { return WriteFile(p); });
        Lua::SetGlobal(L, "OpenFile", [](const WString& p) {
            ScriptFileAccessScope scope;
            return OpenFile(p);
        });
        Lua::SetGlobal(L, "CreateFile", [](const WString& p) { return CreateFile(p); });
        Lua::SetGlobal(L, "LoadString", [](const WString& p) {
            ScriptFileAccessScope scope;
            return LoadString(p);
        });
        Lua::SetGlobal(L, "CasedPath", [](const WString& p) { return CasedPath(p); });
        Lua::SetGlobal(L, "LoadBuffer", Lua::Overload(
                                            [](const WString& p) {
                                                ScriptFileAccessScope scope;
                                                return LoadBuffer(p, false);
                                            },
                                            [](const WString& p, lua_Integer usepackages) {
                                                ScriptFileAccessScope scope;
                                                return LoadBuffer(p, usepackages != 0);
                                            }));
        BindFileOperations(L);
    }
}
