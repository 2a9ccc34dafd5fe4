// The dialog globals for scripts.
#include <climits>

#include "Files/Dialogs.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"RequestFile", "title [, path [, filter [, index [, save]]]]",
             "Asks for a file to open (or to save when save is true) through the desktop's dialog; filter is like \"Images:png,jpg;All Files:*\" (the default \"All Files:*\"), index the type shown first, counted from 1. \"\" when cancelled or when no dialog program is there."},
            {"RequestDir", "[title [, path]]",
             "Asks for a folder through the desktop's dialog (title default \"Open Folder\"); \"\" when cancelled or when no dialog program is there."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindDialogs(lua_State* L)
    {
        // Scripts count the file types from 1.
        Lua::SetGlobal(L, "RequestFile",
                       [](const WString& title, std::optional<WString> path, std::optional<WString> filter,
                          std::optional<int> index, std::optional<bool> save) {
                           const int first = index.value_or(1);
                           return RequestFile(title, path.value_or(WString()), filter.value_or(WString(u"All Files:*")),
                                              first == INT_MIN ? INT_MIN : first - 1, save.value_or(false));
                       });
        Lua::SetGlobal(L, "RequestDir", [](std::optional<WString> title, std::optional<WString> path) {
            return RequestDir(title.value_or(WString(u"Open Folder")), path.value_or(WString()));
        });
    }
}
