// The file and folder operation globals for scripts.
#include "Files/Console.h"
#include "Files/FileOperations.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"CreateDir", "path [, recursive]",
             "Creates a folder (and its missing parents when recursive is true, default false); true when the folder exists afterwards."},
            {"DeleteDir", "path",
             "Removes an empty folder; false when it is not there, not empty, or cannot be removed."},
            {"DeleteFile", "path",
             "Removes a file (never a folder); false when it cannot."},
            {"RenameFile", "from, to",
             "Renames or moves a file or folder; never replaces what exists at the new path (false then)."},
            {"CopyFile", "source, destination",
             "Copies a file's bytes and permission mode (a URL source is downloaded); false when it fails. The same file as both raises an error."},
            {"CopyDir", "source, destination [, recursive]",
             "Copies a folder's files, and its folders too when recursive is true (default false); false when it fails."},
            {"FileHidden", "path",
             "Whether the file is hidden: its name starts with \".\" or its folder's .hidden list names it; a missing path reads as hidden."},
            {"HideFile", "path",
             "Hides the file (adds it to its folder's .hidden list); false when it cannot."},
            {"ShowFile", "path",
             "Shows a hidden file again (takes it off its folder's .hidden list); false when it cannot."},
        };
        const Lua::ApiDocs registered{docs};
    }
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
