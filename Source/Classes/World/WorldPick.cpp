/*
 * Funnels the by-value and by-coordinate picks into the Pick form that fills a PickInfo, and lets
 * Lua functions visit the entities of an area or filter a pick. Both Lua paths run on the state
 * held by the function itself and pass the entity as first argument. The pick filter finds its
 * function in the extra object and lets the entity through unless the call returns a boolean
 * false.
 */
#include <lua.hpp>

#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "World/OctreeNode.h"
#include "World/World.h"
#include "World/WorldFilterInfo.h"

namespace Korvelund
{
    PickInfo World::Pick(const Vec3& p0, const Vec3& p1, float radius, bool closest, const PickFilter& filter,
                         const std::shared_ptr<Object>& extra)
    {
        PickInfo result;
        Pick(p0, p1, result, radius, closest, filter, extra);
        return result;
    }

    PickInfo World::Pick(float x0, float y0, float z0, float x1, float y1, float z1, float radius, bool closest,
                         const PickFilter& filter, const std::shared_ptr<Object>& extra)
    {
        return Pick(Vec3(x0, y0, z0), Vec3(x1, y1, z1), radius, closest, filter, extra);
    }

    void World::ForEachEntityInArea(const Aabb& area, const Lua::Function& function, const std::shared_ptr<Object>& extra)
    {
        // Each walk holds its own function, so a callback may start another walk.
        Lua::Function f = function;
        ForEachEntityInArea(
            area,
            [&f](const std::shared_ptr<Entity>& e, const std::shared_ptr<Object>& x) {
                std::vector<Lua::Value> results;
                lua_State* L = f.State();
                if (!L) return;
                CallLuaFunction(f, {Lua::Value::From(L, std::shared_ptr<Object>(e)), Lua::Value::From(L, x)}, results);
            },
            extra);
    }

    bool WorldPickFilter(const std::shared_ptr<Entity>& entity, const std::shared_ptr<Object>& extra)
    {
        auto info = std::dynamic_pointer_cast<WorldFilterInfo>(extra);
        if (!info) return true;
        lua_State* L = info->function.State();
        if (!L || info->function.Type() != LUA_TFUNCTION) return true;
        if (!lua_checkstack(L, 5)) return true;
        const int base = lua_gettop(L);
        // The handler sits at base + 1, so the first result is read at base + 2: with 3 values on
        // the stack at entry, slots 4 and 5.
        lua_pushcfunction(L, &Lua::MessageHandler);
        info->function.Push(L);
        Lua::Push(L, std::shared_ptr<Object>(entity));
        int args = 1;
        if (info->hasextra)
        {
            info->extra.Push(L);
            ++args;
        }
        Lua::CallResult r = Lua::Detail::ProtectedCall(L, args, base);
        bool answer = true;
        if (!r.ok)
        {
            if (!info->reported) ReportLuaError("sol: runtime error: " + r.error);
            // The flag lives in the filter info, so one failing function is reported once, not for
            // every entity tested.
            info->reported = true;
        }
        else if (lua_gettop(L) >= base + 2 && lua_type(L, base + 2) == LUA_TBOOLEAN)
            answer = lua_toboolean(L, base + 2) != 0;
        // Drops the handler and any results, whether the call succeeded or failed.
        lua_settop(L, base);
        return answer;
    }
}
