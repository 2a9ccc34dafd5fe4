// What the script API reference says of each function, method, property and value: kept beside
// the registrations in each module's Bindings/ folder as static tables, gathered at start-up
// without any work per state, and read only when the reference is written.
#pragma once
#include <cstddef>
#include <string_view>

namespace Korvelund::Lua
{
    struct ApiDoc
    {
        // "Name" for a global; "Class.Name" for a member of a class ("Class.new" for its
        // constructor, "Class.__add" for a metamethod, "Class.[]" and "Class.[]=" for integer
        // keys); "*.Name" for that member of every class that has no text of its own; a class's
        // name ("ButtonClass") for a text under its heading.
        const char* key;
        // The arguments' names in the order of the argument forms, optional ones in brackets:
        // "width, height [, format]"; forms that differ are separated by " | ". Empty for
        // properties, values and functions without arguments.
        const char* params;
        // What it does, with units, defaults and what a failure gives (nil, false, an "Error: "
        // line or a raised error).
        const char* text;
        // The prefix of the global constants it takes ("PIXMAP_"), listed under it; or null.
        const char* constants = nullptr;
    };

    // One table of a module's entries. Define it at namespace scope in the file that registers
    // the bindings: `const Lua::ApiDocs docs{table};`.
    class ApiDocs
    {
    public:
        template <std::size_t N> explicit ApiDocs(const ApiDoc (&table)[N]) : ApiDocs(table, N) {}
        ApiDocs(const ApiDoc* table, std::size_t count);
        ApiDocs(const ApiDocs&) = delete;
        ApiDocs& operator=(const ApiDocs&) = delete;

        const ApiDoc* table;
        std::size_t count;
        const ApiDocs* next;
    };

    // The entry of a key, or null; the first table that has it wins.
    const ApiDoc* FindApiDoc(std::string_view key);
    // Every table, in no set order.
    const ApiDocs* FirstApiDocs();
}
