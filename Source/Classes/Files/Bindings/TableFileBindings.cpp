// The JSON and table file globals for scripts.
#include "Files/TableFiles.h"
#include "Core/Table.h"
#include "Core/TableLua.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"LoadTable", "path | stream",
             "A table value read from a JSON file (or a stream); an argument of the form \"{...}\" or \"[...]\" is parsed as JSON text. An empty table for a missing file or bad JSON."},
            {"ParseTable", "text",
             "A table value from JSON text; the whole text must parse (trailing text or a 0 byte fails). An empty table for bad JSON."},
            {"SaveTable", "value, path",
             "Writes a table value (or a plain Lua table) as tab-indented JSON; false when the file cannot be written."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindTableFiles(lua_State* L)
    {
        Lua::SetGlobal(L, "LoadTable",
                       Lua::Overload(
                           [](Lua::ThisState ts, const WString& path) {
                               ScriptFileAccessScope access;
                               return LoadTable(path).to_lua_table(ts.L);
                           },
                           [](Lua::ThisState ts, std::shared_ptr<Stream> stream) {
                               ScriptFileAccessScope access;
                               return LoadTable(std::move(stream)).to_lua_table(ts.L);
                           }));
        Lua::SetGlobal(L, "ParseTable",
                       [](Lua::ThisState ts, const String& text) { return ParseTable(text).to_lua_table(ts.L); });
        Lua::SetGlobal(L, "SaveTable",
                       Lua::Overload([](const lumetra::table& value, const WString& path) { return SaveTable(value, path); },
                                     [](Lua::ThisState ts, Lua::VariadicArgs args) {
                                         // (any value, path): a plain Lua table by the Lua-to-table rule,
                                         // anything else an empty object.
                                         if (args.Count() != 2 || args.Type(1) != LUA_TSTRING)
                                             Lua::Detail::NoMatch(ts.L, "SaveTable");
                                         lumetra::table value = lumetra::detail::from_lua(ts.L, args.Start());
                                         return SaveTable(value, Lua::Stack<WString>::Get(ts.L, args.Start() + 1));
                                     }));
    }
}
