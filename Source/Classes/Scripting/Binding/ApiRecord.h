// What a state registers through the binding layer, kept while the state records it: the class
// tables with their bases, and every function, method, property and constant with its argument
// forms. The engine's script API reference is made from it (Scripting/LuaApi.h).
#pragma once
#include <string>
#include <vector>

struct lua_State;

namespace Korvelund::Lua
{
    enum class ApiKind
    {
        Function,    // a global function
        Value,       // a global that is not a function (a constant)
        Constructor, // "new" of a class table
        Static,      // a function of the class table
        Constant,    // a value of the class table
        Method,      // called on values, obj:Name(...)
        Property,    // read and written, obj.name
        ReadOnly,    // read only
        Meta,        // a metamethod
        Index,       // integer keys, obj[i]
    };

    // One argument form as text, "(string, number) -> PixmapClass", made when the listing is:
    // by then every class has its name.
    using ApiForm = std::string (*)();

    struct ApiEntry
    {
        std::string owner; // the class's name, empty for globals
        std::string name;
        ApiKind kind = ApiKind::Function;
        // Argument forms of functions, in the order they are tried; of properties, the value's type.
        std::vector<ApiForm> forms;
    };

    struct ApiClass
    {
        std::string name;
        std::vector<std::string> bases;
    };

    struct ApiRecord
    {
        std::vector<ApiClass> classes;
        std::vector<ApiEntry> entries;
    };

    // Records what is registered in L's state from now on (null stops).
    void RecordApi(lua_State* L, ApiRecord* record);
    // The reference of what was recorded, as Markdown: globals (functions, then other values with
    // their values), then each class (bases, constructors, statics, constants, methods, properties,
    // metamethods). Names the state holds that were set without the layer (globals that were not
    // there in a bare state, fields of recorded class tables) are listed too, with their Lua type.
    // bare: the global names of a state before registration. Each entry is followed by its text
    // from the modules' documentation tables (Scripting/Binding/ApiDocs.h); the keys of listed
    // entries that have none go to missing when it is given.
    std::string ApiMarkdown(lua_State* L, const ApiRecord& record, const std::vector<std::string>& bare,
                            std::vector<std::string>* missing = nullptr);
}
