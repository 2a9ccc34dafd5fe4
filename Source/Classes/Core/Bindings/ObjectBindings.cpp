// "ObjectClass", the global "Object" and the hook constants for scripts.
#include "Core/Object.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"ObjectClass.__index", "",
             "obj.name for a name the class does not bind: the script field of that name (any Lua value), nil when unset."},
            {"ObjectClass.__newindex", "",
             "obj.name = value for a name the class does not bind: sets the object's script field (nil keeps the entry until it is removed); a non-string key raises \"object field names must be strings\"."},
            {"ObjectClass.__len", "",
             "#obj: the number of script fields."},
            {"ObjectClass.CallHooks", "id, source",
             "Runs the hooks of that id in the order they were added, each with the source and its extra value; an error in a Lua hook is reported and the other hooks still run.", "HOOK_"},
            {"ObjectClass.AddHook", "id, function [, extra]",
             "Adds a function to the hooks of that id, with an optional extra value passed to it.", "HOOK_"},
            {"Object", "object",
             "The object as an \"ObjectClass\" value, or nil."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void Object::BindClass(lua_State* L)
    {
        Lua::Class<Object> t(L, "ObjectClass");
        t.Method("debug", &Object::debug);
        // Names the class does not bind: the key is at 2 and the value at 3.
        t.Fallback(
            [](Object& o, Lua::ThisState ts) -> Lua::Value {
                if (lua_type(ts, 2) != LUA_TSTRING) return {};
                size_t n = 0;
                const char* k = lua_tolstring(ts, 2, &n);
                return o.GetField(std::string(k, n));
            },
            [](Object& o, Lua::ThisState ts) {
                if (lua_type(ts, 2) != LUA_TSTRING) throw std::runtime_error("object field names must be strings");
                size_t n = 0;
                const char* k = lua_tolstring(ts, 2, &n);
                o.SetField(std::string(k, n), Lua::Value(ts, 3));
            });
        t.Meta("__len", [](const Object& o) { return o.CountFields(); });
        t.Method("CallHooks", [](Object& o, int id, std::shared_ptr<Object> source) {
            o.CallHooks(static_cast<HookID>(id), std::move(source));
        });
        t.Method("AddHook", Lua::Overload(
                                [](Object& o, int id, Lua::Function f) { o.AddHook(static_cast<HookID>(id), std::move(f)); },
                                [](Object& o, int id, Lua::Function f, Lua::Value extra) {
                                    o.AddHook(static_cast<HookID>(id), std::move(f), std::move(extra));
                                }));
        Lua::SetGlobal(L, "Object", [](std::shared_ptr<Object> o) -> std::shared_ptr<Object> { return o; });
        Lua::SetGlobal(L, "HOOK_RENDER", static_cast<int>(HOOK_RENDER));
        Lua::SetGlobal(L, "HOOK_UPDATE", static_cast<int>(HOOK_UPDATE));
    }
}
