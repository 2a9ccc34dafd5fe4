// The message-box globals for scripts.
#include "Files/MessageBox.h"
#include "Core/WString.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"Notify", "text [, title [, warning]]",
             "Shows a message box with OK (a warning icon when warning is true); returns when it is closed. With no display, or KORVELUND_NO_DIALOGS=1, it returns at once."},
            {"Confirm", "text [, title [, warning]]",
             "A box with OK and Cancel: true for OK; false when cancelled, with no display or with KORVELUND_NO_DIALOGS=1."},
            {"Proceed", "text [, title [, warning]]",
             "A box with Yes, No and Cancel: 1 for yes, -1 for no, 0 for cancel (also with no display or KORVELUND_NO_DIALOGS=1)."},
        };
        const Lua::ApiDocs registered{docs};
    }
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
