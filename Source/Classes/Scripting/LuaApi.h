// The reference of the engine's script API: every global, class table, method, property and
// constant that the bindings register, made from the binding layer's record of a state that
// registers them (Scripting/Binding/ApiRecord.h). Docs/LuaAPI.md is this text.
#pragma once
#include <string>
#include <vector>

namespace Korvelund
{
    // The reference as Markdown; the keys of listed entries without a text of their own go to
    // missing when it is given (Scripting/Binding/ApiDocs.h).
    std::string LuaApiReference(std::vector<std::string>* missing = nullptr);
    // How Docs/LuaAPI.md is made anew, for messages.
    inline constexpr const char* LuaApiCommand = "cmake --build build --target LuaAPI";
}
