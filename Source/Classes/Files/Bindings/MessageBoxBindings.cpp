// The message-box globals for scripts.
#include "Files/MessageBox.h"
#include "Core/WString.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void BindMessageBoxes(lua_State* L)
    {
        Lua::SetGlobal(L, "Notify", [](const std::string& text, std::optional<std::string> title, std::optional<bool> warning) {
            Notify(WString(text), WString(title.value_or("")), warning.value_or(false));
        });
        Lua::SetGlobal(L, "Confirm", [](const std::string& text, std::optional<std::string> title, std::optional<bool> warning) {
            return Confirm(WString(text), WString(title.value_or("")), warning.value_or(false));
        });
        Lua::SetGlobal(L, "Proceed", [](const std::string& text, std::optional<std::string> title, std::optional<bool> warning) {
            return Proceed(WString(text), WString(title.value_or("")), warning.value_or(false));
        });
    }
}
