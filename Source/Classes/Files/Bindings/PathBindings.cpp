// The path globals for scripts.
#include "Files/Paths.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"RealPath", "path",
             "The absolute form of the path (\"\\\\\" read as \"/\") without \".\", \"..\" or doubled separators and without a trailing \"/\"; URLs come back unchanged; a path that climbs above the root gives \"\"."},
            {"RelativePath", "path [, base]",
             "The path with the base (default: the current directory) and the \"/\" after it taken off the front; a path outside the base keeps its absolute form."},
            {"CurrentDir", "",
             "The current folder (or the URL a `ChangeDir` to a URL set)."},
            {"ChangeDir", "path",
             "Makes the folder (relative to the current one) the current folder; a URL becomes the current location for relative paths. False when the folder does not exist."},
            {"AppDir", "",
             "The folder of the running program."},
            {"AppPath", "",
             "The full path of the running program."},
            {"GetPath", "kind",
             "A special folder: desktop and documents from the XDG user directories, program data from $XDG_DATA_HOME (default ~/.local/share); \"\" for another kind.", "PATH_"},
            {"ExtractDir", "path",
             "The folder part of a path, without the last \"/\" (\"\" when there is none)."},
            {"ExtractExt", "path",
             "The extension after the last \".\" of the file name, as spelled (\"\" when there is none)."},
            {"StripDir", "path",
             "The file name without its folder."},
            {"StripExt", "path",
             "The path without the file name's extension."},
            {"StripAll", "path",
             "The file name without its folder and its extension."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindPathFunctions(lua_State* L)
    {
        Lua::SetGlobal(L, "RealPath", [](const WString& p) { return RealPath(p); });
        Lua::SetGlobal(L, "RelativePath", [](const WString& p, std::optional<WString> base) {
            return RelativePath(p, base ? *base : WString());
        });
        Lua::SetGlobal(L, "CurrentDir", []() { return CurrentDir(); });
        Lua::SetGlobal(L, "ChangeDir", [](const WString& p) { return ChangeDir(p); });
        Lua::SetGlobal(L, "AppDir", []() { return AppDir(); });
        Lua::SetGlobal(L, "AppPath", []() { return AppPath(); });
        // The kind is rounded in single precision, halves away from zero.
        Lua::SetGlobal(L, "GetPath", [](double kind) {
            float k = std::round(static_cast<float>(kind));
            if (!(k >= -2147483648.0f && k < 2147483648.0f)) return WString();
            return GetPath(static_cast<int>(k));
        });
        Lua::SetGlobal(L, "PATH_DESKTOP", static_cast<int>(PATH_DESKTOP));
        Lua::SetGlobal(L, "PATH_DOCUMENTS", static_cast<int>(PATH_DOCUMENTS));
        Lua::SetGlobal(L, "PATH_PROGRAMDATA", static_cast<int>(PATH_PROGRAMDATA));
        Lua::SetGlobal(L, "ExtractDir", [](const std::string& p) { return ExtractDir(p); });
        Lua::SetGlobal(L, "ExtractExt", [](const WString& p) { return ExtractExt(p); });
        Lua::SetGlobal(L, "StripDir", [](const WString& p) { return StripDir(p); });
        Lua::SetGlobal(L, "StripExt", [](const WString& p) { return StripExt(p); });
        Lua::SetGlobal(L, "StripAll", [](const WString& p) { return StripAll(p); });
    }
}
