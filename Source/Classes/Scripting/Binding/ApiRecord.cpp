/*
 * Writes the script API reference as Markdown from three sources: the record of registrations, the
 * live Lua state and the static documentation tables. ApiMarkdown sorts the recorded entries into
 * maps, adds the names that only the state's tables hold, and then prints global functions, global
 * values and classes in name order. The table of globals stays on the Lua stack throughout, and
 * the helpers work on whatever is at the top, so each step must pop exactly what it pushed. Keys
 * without documentation are collected for the caller along the way.
 */
#include "Scripting/Binding/ApiRecord.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund::Lua
{
    namespace
    {
        // Members by (name, kind): a later registration of the same name replaces the earlier one.
        using Members = std::map<std::pair<std::string, ApiKind>, ApiEntry>;

        // The value at the top of the stack as a constant's text.
        std::string ValueText(lua_State* L)
        {
            // Leaves the stack as it found it; the callers pop the value themselves.
            switch (lua_type(L, -1))
            {
            case LUA_TNUMBER:
            case LUA_TBOOLEAN:
            {
                size_t n = 0;
                // luaL_tolstring pushes a converted copy, which also works for booleans and leaves
                // the value itself unchanged. The copy is popped only after its bytes are in text,
                // since the pointer belongs to it.
                const char* s = luaL_tolstring(L, -1, &n);
                std::string text(s, n);
                lua_pop(L, 1);
                return text;
            }
            case LUA_TSTRING:
            {
                size_t n = 0;
                const char* s = lua_tolstring(L, -1, &n);
                // Built with the length, so a string with zero bytes inside is not cut short.
                return "\"" + std::string(s, n) + "\"";
            }
            case LUA_TUSERDATA:
                // A userdata that the binding layer knows is shown by its type's name, any other
                // by the general text.
                if (const Detail::UdHeader* h = Detail::AnyHeader(L, -1)) return std::string("a ") + Detail::NameOf(*h->type);
                return "a userdata";
            default: return std::string("a ") + luaL_typename(L, -1);
            }
        }

        // The string keys of the table at the top of the stack.
        std::vector<std::string> Keys(lua_State* L)
        {
            std::vector<std::string> keys;
            // A nil key starts the traversal. lua_next pops the key and pushes the next pair, and
            // at the end pushes nothing, so the stack is level again after the loop.
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                // Drops the value and keeps the key, which the next lua_next call needs.
                lua_pop(L, 1);
                // The type is tested before lua_tostring, because that call would turn a numeric
                // key into a string in place and confuse lua_next. Keys come in no set order, so
                // callers sort them or put them in a map.
                if (lua_type(L, -1) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -1));
            }
            return keys;
        }

        // The documentation of listed entries: their text, and the keys that have none.
        struct Docs
        {
            // Null when the caller does not want the list.
            std::vector<std::string>* missing;
            // "Class.Name", else the text for that member of any class, "*.Name".
            const ApiDoc* Find(const std::string& key) const
            {
                // For "A.Draw" the exact key is tried first, then "*.Draw", as substr keeps the
                // dot. A key without a dot, such as a global's name, has no second try. What goes
                // into missing is the full key, not the starred one.
                const ApiDoc* d = FindApiDoc(key);
                if (const std::size_t dot = key.find('.'); !d && dot != std::string::npos)
                    d = FindApiDoc("*" + key.substr(dot));
                if (!d && missing) missing->push_back(key);
                return d;
            }
        };

        // "width, height | v" as "`Name(width, height)` or `Name(v)`".
        std::string Calls(const std::string& prefix, std::string_view params)
        {
            std::string out;
            for (;;)
            {
                // With "w, h | v", bar is 4: the first pass writes `Name(w, h)` and removes 4 + 3
                // characters, leaving "v". The second finds no bar, and substr with npos takes all
                // that is left, so the last form needs no case of its own.
                const std::size_t bar = params.find(" | ");
                out += "`" + prefix + "(" + std::string(params.substr(0, bar)) + ")`";
                if (bar == std::string_view::npos) break;
                out += " or ";
                params.remove_prefix(bar + 3);
            }
            return out;
        }

        // The global values whose names begin with the prefix, as one line.
        std::string ConstantsLine(lua_State* L, const char* prefix)
        {
            std::string line;
            lua_pushglobaltable(L);
            std::vector<std::string> names;
            // rfind from position 0 can match only at the start, so this is a plain prefix test.
            for (const auto& key : Keys(L))
                if (key.rfind(prefix, 0) == 0) names.push_back(key);
            std::sort(names.begin(), names.end());
            for (const auto& name : names)
            {
                lua_getfield(L, -1, name.c_str());
                // Functions that share the prefix are left out. The value must still be at the top
                // here, as ValueText reads it from there.
                if (lua_type(L, -1) != LUA_TFUNCTION) line += (line.empty() ? "`" : ", `") + name + "` = " + ValueText(L);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            return line;
        }

        // Adds the text of d as a sub-item, or nothing when d is null. With call set, the argument
        // forms go before the text, each written with prefix; constants and properties pass false
        // and an empty prefix.
        void DocText(lua_State* L, std::string& out, const std::string& prefix, const ApiDoc* d, bool call)
        {
            if (!d) return;
            out += "  - ";
            if (call && d->params && *d->params) out += Calls(prefix, d->params) + ": ";
            out += d->text;
            out += "\n";
            if (d->constants)
            {
                // The values are read from the state at the time of writing; when no global has
                // the prefix, the line is dropped.
                const std::string line = ConstantsLine(L, d->constants);
                if (!line.empty()) out += "  - Constants: " + line + "\n";
            }
        }

        // One item per recorded form, then the documentation once for all of them. prefix is what
        // gets printed and key what gets looked up; they differ for methods, printed as "obj:Draw"
        // but documented under "Class.Draw".
        void Forms(lua_State* L, std::string& out, const std::string& prefix, const ApiEntry& e, const Docs& docs,
                   const std::string& key)
        {
            // The entries that ApiMarkdown adds from the state itself have no forms and end up
            // here.
            if (e.forms.empty())
                out += "- `" + prefix + "` (a function set without the binding layer: its forms are not recorded)\n";
            else
                for (ApiForm form : e.forms) out += "- `" + prefix + form() + "`\n";
            DocText(L, out, prefix, docs.Find(key), true);
        }

        // A list of one kind of member under its title.
        template <class Line> void Section(std::string& out, const char* title, const Members& members, ApiKind kind, Line line)
        {
            // The title waits for the first member of the kind, so a class without any gets no
            // empty section.
            bool any = false;
            for (const auto& [key, e] : members)
            {
                if (key.second != kind) continue;
                if (!any) out += std::string("\n") + title + ":\n\n";
                any = true;
                line(e);
            }
        }
    }

    // bare holds names of globals to leave out unless they were recorded; missing may be null. The
    // Lua stack is back at its old height on return.
    std::string ApiMarkdown(lua_State* L, const ApiRecord& record, const std::vector<std::string>& bare,
                            std::vector<std::string>* missing)
    {
        const Docs docs{missing};
        const int top = lua_gettop(L);
        const std::set<std::string> before(bare.begin(), bare.end());

        std::map<std::string, ApiClass> classes;
        // A class recorded twice keeps its last record, and the map gives the order in which
        // classes are printed.
        for (const auto& c : record.classes) classes[c.name] = c;
        Members globals;
        std::map<std::string, Members> members;
        for (const auto& e : record.entries)
        {
            if (e.owner.empty())
            {
                // A global is a function or a value, whichever was registered last.
                globals.erase({e.name, ApiKind::Function});
                globals.erase({e.name, ApiKind::Value});
                globals[{e.name, e.kind}] = e;
            }
            else
                members[e.owner][{e.name, e.kind}] = e;
        }
        // Matches a name of any kind, so a recorded property is not added again as a constant.
        auto recorded = [](const Members& m, const std::string& name) {
            for (const auto& [key, e] : m)
                if (key.first == name) return true;
            return false;
        };

        // Globals set without the layer, and class tables' fields set without it.
        lua_pushglobaltable(L);
        // From here to the end the table of globals lies at the top of the stack between steps,
        // and the lua_getfield calls with index -1 rely on it.
        for (const auto& name : Keys(L))
        {
            // Class names are skipped because their tables get a section of their own further
            // down.
            if (before.count(name) || recorded(globals, name) || classes.count(name)) continue;
            lua_getfield(L, -1, name.c_str());
            globals[{name, lua_type(L, -1) == LUA_TFUNCTION ? ApiKind::Function : ApiKind::Value}] =
                ApiEntry{"", name, lua_type(L, -1) == LUA_TFUNCTION ? ApiKind::Function : ApiKind::Value, {}};
            lua_pop(L, 1);
        }
        // Whether the class or one of its bases records the name (a class table holds the
        // members it inherits too).
        std::function<bool(const std::string&, const std::string&, int)> inherits =
            [&](const std::string& cls, const std::string& key, int depth) {
                // Ends the search if the recorded bases form a cycle.
                if (depth > 64) return false;
                // The lookup may insert an empty map for a class without entries; that is
                // harmless, as std::map keeps references to its other elements valid.
                if (recorded(members[cls], key)) return true;
                auto it = classes.find(cls);
                if (it == classes.end()) return false;
                // If B has base A and only A records Draw, B's table still holds Draw; the search
                // finds it through A, and B does not list it again.
                for (const auto& base : it->second.bases)
                    if (inherits(base, key, depth + 1)) return true;
                return false;
            };
        for (auto& [name, c] : classes)
        {
            // lua_getfield pushes a value whatever the global is, nil included, so the pop after
            // the block is needed in either case.
            if (lua_getfield(L, -1, name.c_str()) == LUA_TTABLE)
            {
                for (const auto& key : Keys(L))
                {
                    if (inherits(name, key, 0)) continue;
                    auto& m = members[name];
                    // Only the live value tells the kind here: a function goes among the functions
                    // of the class table, anything else among its constants.
                    lua_getfield(L, -1, key.c_str());
                    ApiKind kind = lua_type(L, -1) == LUA_TFUNCTION ? ApiKind::Static : ApiKind::Constant;
                    m[{key, kind}] = ApiEntry{name, key, kind, {}};
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }

        std::string out;
        out += "\n## Global functions\n\n";
        for (const auto& [key, e] : globals)
            if (key.second == ApiKind::Function) Forms(L, out, e.name, e, docs, e.name);
        // Values that a function's text lists among the constants it takes need no text of their own.
        std::vector<std::string> prefixes;
        for (const ApiDocs* d = FirstApiDocs(); d; d = d->next)
            for (std::size_t i = 0; i < d->count; ++i)
                if (d->table[i].constants) prefixes.emplace_back(d->table[i].constants);
        // A value covered by a prefix is still printed with its value; it is only kept out of
        // missing. With the prefix "PIXMAP_", any global whose name starts that way counts as
        // listed.
        auto listed = [&](const std::string& name) {
            for (const auto& p : prefixes)
                if (name.rfind(p, 0) == 0) return true;
            return false;
        };
        out += "\n## Global values\n\n";
        for (const auto& [key, e] : globals)
        {
            if (key.second != ApiKind::Value) continue;
            lua_getfield(L, -1, e.name.c_str());
            // A recorded value that is nil in this state is neither printed nor reported as
            // missing.
            if (!lua_isnil(L, -1))
            {
                out += "- `" + e.name + "` = " + ValueText(L);
                // Looked up directly and not through docs.Find, which would report the name before
                // listed could excuse it.
                const ApiDoc* d = FindApiDoc(e.name);
                if (d) out += std::string(": ") + d->text;
                else if (missing && !listed(e.name)) missing->push_back(e.name);
                out += "\n";
            }
            lua_pop(L, 1);
        }
        out += "\n## Classes\n";
        for (const auto& [classname, c] : classes)
        {
            const std::string& name = classname; // lambdas cannot capture a structured binding in C++20
            out += "\n### " + name + "\n";
            // A class's own text, when its key is the class name.
            if (const ApiDoc* d = FindApiDoc(name)) out += std::string("\n") + d->text + "\n";
            if (!c.bases.empty())
            {
                out += "\nBases:";
                for (std::size_t i = 0; i < c.bases.size(); ++i) out += (i ? ", `" : " `") + c.bases[i] + "`";
                out += "\n";
            }
            const Members& m = members[name];
            // The class table stays on the stack until the end of this pass, because the
            // constants' lambda reads its fields at index -1. When the global is no table,
            // constants show "?" instead.
            const bool table = lua_getfield(L, -1, name.c_str()) == LUA_TTABLE;
            Section(out, "Constructors", m, ApiKind::Constructor,
                    [&](const ApiEntry& e) { Forms(L, out, name + ".new", e, docs, name + ".new"); });
            Section(out, "Functions of the class table", m, ApiKind::Static,
                    [&](const ApiEntry& e) { Forms(L, out, name + "." + e.name, e, docs, name + "." + e.name); });
            Section(out, "Constants", m, ApiKind::Constant, [&](const ApiEntry& e) {
                std::string value = "?";
                if (table)
                {
                    lua_getfield(L, -1, e.name.c_str());
                    value = ValueText(L);
                    lua_pop(L, 1);
                }
                out += "- `" + name + "." + e.name + "` = " + value + "\n";
                DocText(L, out, "", docs.Find(name + "." + e.name), false);
            });
            Section(out, "Methods", m, ApiKind::Method,
                    [&](const ApiEntry& e) { Forms(L, out, "obj:" + e.name, e, docs, name + "." + e.name); });
            // Shared by writable and read-only properties. The first form supplies the type's
            // text; without one, the name stands alone.
            auto property = [&](const ApiEntry& e) {
                std::string type = e.forms.empty() ? std::string() : e.forms.front()();
                out += "- `obj." + e.name + "`" + (type.empty() ? "" : ": " + type) + "\n";
                DocText(L, out, "", docs.Find(name + "." + e.name), false);
            };
            Section(out, "Properties", m, ApiKind::Property, property);
            Section(out, "Read-only properties", m, ApiKind::ReadOnly, property);
            // The name "[]" marks reading and any other name writing; it also completes the
            // documentation key, as in "Class.[]".
            Section(out, "Integer keys", m, ApiKind::Index, [&](const ApiEntry& e) {
                const char* use = e.name == "[]" ? "- reading `obj[key]`: `" : "- writing `obj[key] = value`: `";
                for (ApiForm form : e.forms) out += use + form() + "`\n";
                DocText(L, out, "", docs.Find(name + "." + e.name), false);
            });
            // Printed under the bare metamethod name, such as "__add", but looked up with the
            // class in front.
            Section(out, "Metamethods", m, ApiKind::Meta,
                    [&](const ApiEntry& e) { Forms(L, out, e.name, e, docs, name + "." + e.name); });
            lua_pop(L, 1);
        }
        // Removes the table of globals.
        lua_settop(L, top);
        return out;
    }
}
