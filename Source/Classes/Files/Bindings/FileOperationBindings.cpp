// The file and folder operation globals for scripts.
#include "Files/Console.h"
#include "Files/FileOperations.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void BindFileOperations(lua_State* L)
    {
        Lua::SetGlobal(L, "CreateDir", [](const WString& p, std::optional<bool> recursive) {
            return CreateDir(p, recursive.value_or(false));
        });
        // Never recursive; a failure says why.
        Lua::SetGlobal(L, "DeleteDir", [](const WString& p) {
            if (DeleteDir(p, false)) return true;
            Print(u"Error: DeleteDir failed for \"" + p + u"\": " + WString(DeleteDirFailure(p)));
            return false;
        });
        Lua::SetGlobal(L, "DeleteFile", [](const WString& p) { return DeleteFile(p); });
        Lua::SetGlobal(L, "RenameFile", [](const WString& a, const WString& b) { return RenameFile(a, b); });
        Lua::SetGlobal(L, "CopyFile", [](const WString& a, const WString& b) { return CopyFile(a, b); });
        Lua::SetGlobal(L, "CopyDir", [](const WString& a, const WString& b, std::optional<bool> recursive) {
            return CopyDir(a, b, recursive.value_or(false));
        });
        Lua::SetGlobal(L, "FileHidden", [](const WString& p) { return FileHidden(p); });
        Lua::SetGlobal(L, "HideFile", [](const WString& p) { return HideFile(p); });
        Lua::SetGlobal(L, "ShowFile", [](const WString& p) { return ShowFile(p); });
    }
}
