// The file globals for scripts. The reading ones mark their call as a script's, so that
// restricted packages with a password stay hidden.
#include "Core/Buffer.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"FileType", "path [, usepackages]",
             "0 when nothing is there, 1 for a file, 2 for a folder; the loaded packages are asked too unless usepackages is false."},
            {"FileSize", "path",
             "The file's size in bytes; 0 when there is no such file."},
            {"FileTime", "path",
             "The file's modification time in seconds since 1970-01-01 UTC (a package entry gives its archive's); 0 when there is no such file."},
            {"ReadFile", "path [, usepackages]",
             "A stream for reading the file (from disk, a loaded package unless usepackages is false, or the IO systems); nil when it cannot be opened."},
            {"LoadDir", "path [, usepackages]",
             "The names of a folder's entries from every source (disk and packages), sorted by their lower-cased text; an empty table for a missing folder."},
            {"WriteFile", "path",
             "A stream writing a new disk file (created or emptied); nil when it cannot be created."},
            {"OpenFile", "path",
             "A stream for reading and writing a disk file, created empty when missing; nil when it cannot be opened."},
            {"CreateFile", "path",
             "Creates or empties a disk file; false when it cannot."},
            {"LoadString", "path",
             "The whole file's bytes as a string (NUL bytes kept); \"\" when it cannot be read."},
            {"CasedPath", "path",
             "The path spelled as the folders list their entries (each part matched exactly, else ignoring letter case); \"\" when a part does not exist."},
            {"LoadBuffer", "path [, usepackages]",
             "A buffer holding the whole file; nil when it cannot be read. Packages are asked only when usepackages is non-zero."},
        };
        const Lua::ApiDocs registered{docs};
    }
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
