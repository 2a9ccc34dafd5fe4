// The path globals for scripts.
#include "Files/Paths.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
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
