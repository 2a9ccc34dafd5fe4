// The JSON and table file globals for scripts.
#include "Files/TableFiles.h"
#include "Core/Table.h"
#include "Core/TableLua.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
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
