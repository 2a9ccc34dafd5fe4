/*
 * Routes an entity's start, update, collision, event and enable calls into C callbacks or Lua
 * functions, with neutral answers where no handler exists. CComponent calls through its callback
 * record and hands its userdata to each callback, while LuaComponent sends its script calls
 * through Forward, which finds the function in the component's table. Both set the inherited
 * enabled flag in Enable and Disable, and GetEnabled falls back to that flag when the handler
 * gives no usable answer. Copy builds a separate component whose entity link is left empty.
 */
#include "Entities/Component.h"

#include "Entities/Entity.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund
{
    bool Component::Collide(const std::shared_ptr<Entity>&, const Vec3&, const Vec3&, float) { return false; }
    bool Component::ProcessEvent(const Lua::Value&) { return true; }
    bool Component::Save(lumetra::table&, Stream*, int) { return true; }
    bool Component::Load(const lumetra::table&, Stream*, int) { return true; }

    void CComponent::Start()
    {
        if (callbacks.start) callbacks.start(userdata);
    }

    void CComponent::Update()
    {
        if (callbacks.update) callbacks.update(userdata);
    }

    bool CComponent::Collide(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal, float speed)
    {
        if (!callbacks.collide) return false;
        // The arrays live on this stack frame and the other entity goes over as a bare pointer
        // without ownership, so the callback must copy whatever it wants to keep.
        const float p[3] = {position.x, position.y, position.z};
        const float n[3] = {normal.x, normal.y, normal.z};
        callbacks.collide(userdata, other.get(), p, n, speed);
        return true;
    }

    bool CComponent::ProcessEvent(const Lua::Value&)
    {
        return callbacks.processevent ? callbacks.processevent(userdata, 0) != 0 : true;
    }

    bool CComponent::GetEnabled() { return callbacks.getenabled ? callbacks.getenabled(userdata) != 0 : enabled; }

    void CComponent::Enable()
    {
        // The flag changes before the callback runs, so code reached from the callback already
        // sees the new state. Nothing tests the old value, so enabling twice calls back twice.
        enabled = true;
        if (callbacks.enable) callbacks.enable(userdata, 1);
    }

    void CComponent::Disable()
    {
        enabled = false;
        if (callbacks.enable) callbacks.enable(userdata, 0);
    }

    // The copy shares the callback functions but gets its own userdata from the copy callback. The
    // enabled flag is assigned directly, so copying triggers no enable callback.
    std::shared_ptr<Component> CComponent::Copy()
    {
        if (!callbacks.copy) return nullptr;
        auto c = std::make_shared<CComponent>(callbacks, callbacks.copy(userdata));
        c->name = name;
        c->enabled = enabled;
        return c;
    }

    bool LuaComponent::Forward(const char* fname, std::vector<Lua::Value> arguments, std::vector<Lua::Value>& results)
    {
        if (table.Type() != LUA_TTABLE) return false;
        lua_State* L = GetLuaState();
        // Looked up on each call, so a function the script replaces at run time takes effect at
        // the next call.
        Lua::Value f = table.Get<Lua::Value>(fname);
        if (f.Type() != LUA_TFUNCTION) return false;
        arguments.insert(arguments.begin(), Lua::Value(table));
        (void)L;
        return CallLuaFunction(Lua::Function(f), arguments, results);
    }

    std::shared_ptr<Component> LuaComponent::Copy()
    {
        auto c = std::make_shared<LuaComponent>();
        c->name = name;
        c->path = path;
        c->enabled = enabled;
        lua_State* L = table.State();
        if (!L || table.Type() != LUA_TTABLE) return c;
        const int top = lua_gettop(L);
        lua_newtable(L);
        const int copy = lua_gettop(L);
        table.Push(L);
        lua_pushnil(L);
        // lua_next leaves key, value on the stack. Duplicating the key and moving it below the
        // value gives key, key, value; lua_rawset takes the upper two and the remaining key drives
        // the next step. Values are copied shallowly, so nested tables stay shared with the
        // source.
        while (lua_next(L, -2) != 0)
        {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, copy);
        }
        // The source's class, when it has one.
        if (lua_getmetatable(L, copy + 1)) lua_setmetatable(L, copy);
        c->table = Lua::Table(L, copy);
        lua_settop(L, top);
        return c;
    }

    void LuaComponent::Start()
    {
        std::vector<Lua::Value> r;
        Forward("Start", {}, r);
    }

    void LuaComponent::Update()
    {
        std::vector<Lua::Value> r;
        Forward("Update", {}, r);
    }

    bool LuaComponent::Collide(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal, float speed)
    {
        // Tested before forwarding because the result reports whether a handler exists: a handler
        // that fails while running still yields true.
        if (table.Type() != LUA_TTABLE || table.Get<Lua::Value>("Collide").Type() != LUA_TFUNCTION) return false;
        lua_State* L = table.State();
        std::vector<Lua::Value> r;
        Forward("Collide",
                {Lua::Value::From(L, other), Lua::Value::From(L, position), Lua::Value::From(L, normal),
                 Lua::Value::From(L, speed)},
                r);
        return true;
    }

    bool LuaComponent::ProcessEvent(const Lua::Value& event)
    {
        std::vector<Lua::Value> r;
        if (!Forward("ProcessEvent", {event}, r)) return true;
        // Only a boolean false as the first result consumes the event; nil, a number or no result
        // at all passes it on.
        return !(r.size() > 0 && r[0].Type() == LUA_TBOOLEAN && !r[0].As<bool>());
    }

    bool LuaComponent::GetEnabled()
    {
        std::vector<Lua::Value> r;
        if (Forward("GetEnabled", {}, r) && !r.empty() && r[0].Type() == LUA_TBOOLEAN) return r[0].As<bool>();
        return enabled;
    }

    void LuaComponent::Enable()
    {
        enabled = true;
        std::vector<Lua::Value> r;
        Forward("Enable", {}, r);
    }

    void LuaComponent::Disable()
    {
        enabled = false;
        std::vector<Lua::Value> r;
        Forward("Disable", {}, r);
    }
}
