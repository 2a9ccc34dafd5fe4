// Components, script tables and files poured into the field table, the enabled test and uuids.
#include <stdexcept>

#include "Entities/Entity.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Shell.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Scripting/VirtualMachine.h"
#include "World/World.h"

namespace Korvelund
{
    void Entity::JoinUpdateSet()
    {
        // Does nothing while the entity has no living world.
        if (auto w = world.lock()) w->updateset.insert(std::static_pointer_cast<Entity>(SharedFromThis()));
    }

    void Entity::NotifyComponentsOfTransform()
    {
        if (components.empty()) return;
        // A hook may change the list.
        auto list = components;
        for (auto& c : list) c->TransformChanged();
    }

    // A null component is ignored. The back pointer is set before Start runs, so Start can already
    // reach its entity, and `firstcomponent` changes only when the list was empty.
    void Entity::AddComponent(std::shared_ptr<Component> component, bool start)
    {
        if (!component) return;
        if (components.empty()) firstcomponent = component;
        components.push_back(component);
        component->entity = std::static_pointer_cast<Entity>(SharedFromThis());
        if (start) component->Start();
        if (world.lock())
        {
            JoinUpdateSet();
            SetCollisionReporting(true);
        }
    }

    // Wraps the callbacks and user data in a CComponent, which is returned so the caller can keep
    // hold of it.
    std::shared_ptr<Component> Entity::AddComponent(const ComponentCallbacks& callbacks, void* userdata, bool start)
    {
        auto c = std::make_shared<CComponent>(callbacks, userdata);
        if (components.empty()) firstcomponent = c;
        components.push_back(c);
        if (world.lock())
        {
            JoinUpdateSet();
            SetCollisionReporting(true);
        }
        c->entity = std::static_pointer_cast<Entity>(SharedFromThis());
        if (start) c->Start();
        return c;
    }

    // Creates no Component object: the table's string-keyed pairs become fields of the entity
    // through SetField. The result is therefore null on success too, and callers can't use it to
    // detect failure.
    std::shared_ptr<Component> Entity::AddComponent(const Lua::Table& table, bool)
    {
        lua_State* L = table.State();
        if (!L || table.Type() != LUA_TTABLE) return nullptr;
        // The pairs are gathered first: a field write may run script code that changes the table.
        std::vector<std::pair<std::string, Lua::Value>> pairs;
        const int top = lua_gettop(L);
        table.Push(L);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            // Only string keys are taken: {speed = 2, "a"} yields just `speed`. The type is tested
            // before lua_tolstring because that call converts a number key in place, which would
            // confuse lua_next.
            if (lua_type(L, -2) == LUA_TSTRING)
            {
                std::size_t n = 0;
                const char* k = lua_tolstring(L, -2, &n);
                pairs.emplace_back(std::string(k, n), Lua::Value(L, -1));
            }
            // Pops the value but leaves the key, which lua_next needs to find the following pair.
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        for (auto& [k, v] : pairs) SetField(k, std::move(v));
        return nullptr;
    }

    // Runs a script file and pours the table it returns into the entity's fields. An empty or
    // unread file gives null, and a load or run error is thrown as runtime_error.
    std::shared_ptr<Component> Entity::AddComponent(const WString& path, bool start)
    {
        const WString real = RealPath(path);
        const String code = LoadString(real);
        if (code.empty()) return nullptr;
        lua_State* L = GetLuaState();
        const int top = lua_gettop(L);
        // The leading "@" makes Lua treat the chunk name as a file name in its error messages.
        const std::string chunk = "@" + std::string(real.ToUtf8String());
        const std::string& text = code;
        if (luaL_loadbuffer(L, text.data(), text.size(), chunk.c_str()) != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
        {
            // The message is copied into a std::string before the stack is cut back, since Lua may
            // collect the original once it is popped.
            std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error in script";
            lua_settop(L, top);
            throw std::runtime_error(message);
        }
        std::shared_ptr<Component> result;
        // LUA_MULTRET keeps every returned value, so the growth of the stack is their number.
        const int n = lua_gettop(L) - top;
        if (n >= 1)
        {
            const int first = lua_type(L, top + 1);
            // The first result must be a table or userdata and the last a table; the last supplies
            // the fields. With a single result both tests look at the same value.
            if ((first == LUA_TTABLE || first == LUA_TUSERDATA) && lua_type(L, -1) == LUA_TTABLE)
            {
                Lua::Table t(L, -1);
                lua_pushstring(L, "path");
                const std::string cased = CasedPath(path).ToUtf8String();
                lua_pushlstring(L, cased.data(), cased.size());
                // With key and value pushed, the table sits at -3. A raw write stores `path`
                // without running any metamethod.
                lua_rawset(L, -3);
                lua_settop(L, top);
                return AddComponent(t, start);
            }
        }
        lua_settop(L, top);
        return result;
    }

    // Removes only the first component with this name; an unknown name changes nothing.
    void Entity::RemoveComponent(const std::string& name)
    {
        const WString wname(name);
        for (auto it = components.begin(); it != components.end(); ++it)
        {
            if ((*it)->name == wname)
            {
                components.erase(it);
                return;
            }
        }
    }

    void Entity::ClearComponents()
    {
        // Others may still hold these components, so their back pointers are cleared before the
        // list lets go of them.
        for (auto& c : components) c->entity.reset();
        components.clear();
        firstcomponent.reset();
    }

    // Passing null simply leaves the entity without components.
    void Entity::ReplaceComponents(std::shared_ptr<Component> component)
    {
        ClearComponents();
        AddComponent(std::move(component), true);
    }

    // Calls a field of the entity as a method. False means either that the field is no function or
    // that the call failed; only the second is counted as a script error.
    bool Entity::CallScriptFunction(const std::string& name, const std::vector<Lua::Value>& arguments,
                                    std::vector<Lua::Value>& results)
    {
        Lua::Value f = GetField(name);
        if (f.Type() != LUA_TFUNCTION) return false;
        lua_State* L = f.State();
        std::vector<Lua::Value> args;
        args.reserve(arguments.size() + 1);
        // The entity goes first as self, so arguments {5} reach the script as f(entity, 5).
        args.push_back(Lua::Value::From(L, std::static_pointer_cast<Entity>(SharedFromThis())));
        args.insert(args.end(), arguments.begin(), arguments.end());
        if (CallLuaFunction(Lua::Function(f), args, results)) return true;
        CountUncaughtScriptError();
        return false;
    }

    bool Entity::GetEnabled()
    {
        std::vector<Lua::Value> r;
        // A script's GetEnabled overrides the member only if its first result is a boolean; a
        // missing function, an error or another type falls back to `enabled`.
        if (CallScriptFunction("GetEnabled", {}, r) && !r.empty() && r[0].Type() == LUA_TBOOLEAN) return r[0].As<bool>();
        return enabled;
    }

    void Entity::CallStart()
    {
        std::vector<Lua::Value> r;
        CallScriptFunction("Start", {}, r);
    }

    String Entity::GetUuid()
    {
        // The uuid is made on first request and then kept. The world's map is written on each
        // call, so an entity that gains a world later is registered by the next one.
        if (uuid.empty()) uuid = Uuid();
        if (auto w = world.lock()) w->entitiesbyuuid[uuid] = std::static_pointer_cast<Entity>(SharedFromThis());
        return uuid;
    }

    // Returns Lua's type name for the field, such as "number", and "nil" when the lookup raises an
    // error.
    std::string Entity::GetFieldTypeName(std::string name)
    {
        lua_State* L = GetLuaState();
        const int top = lua_gettop(L);
        Lua::Value self = Lua::Value::From(L, std::static_pointer_cast<Entity>(SharedFromThis()));
        std::string result = "nil";
        // Indexing goes through the class's handlers, which may raise: protected.
        lua_pushcfunction(L, [](lua_State* S) -> int {
            lua_gettable(S, 1);
            return 1;
        });
        self.Push(L);
        lua_pushlstring(L, name.data(), name.size());
        if (lua_pcall(L, 2, 1, 0) == LUA_OK) result = luaL_typename(L, -1);
        // Drops the value or, after a failed call, the error message.
        lua_settop(L, top);
        return result;
    }
}
