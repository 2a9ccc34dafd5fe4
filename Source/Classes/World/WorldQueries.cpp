// Entity queries of a world: the field filter, the area, the name and the tag.
#include <cstdio>
#include <string>
#include <vector>

#include "Core/String.h"
#include "Files/Console.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        enum Operator
        {
            OP_EQ,
            OP_NE,
            OP_GT,
            OP_LT,
            OP_GE,
            OP_LE
        };

        struct Condition
        {
            std::string name;
            int op = OP_EQ;
            int value = 0; // stack slot
            bool nilvalue = false;
            // The value is a number (compared raw: numbers have no metamethods).
            bool numeric = false;
            double number = 0.0;
        };

        struct Filter
        {
            std::vector<Condition> conditions;
            bool any = false;
            // A comparison raised: reported once per query.
            bool reported = false;
        };

        // False (with its line printed) for a bad filter.
        bool ParseFilter(lua_State* L, int start, int count, Filter& filter)
        {
            if (count % 3 == 2)
            {
                Print("Error: Illegal number of arguments (" + std::to_string(count) + ") passed to World:GetEntities");
                return false;
            }
            if (count % 3 == 1)
            {
                const int last = start + count - 1;
                if (lua_type(L, last) != LUA_TSTRING)
                {
                    Print(std::string("Error: Invalid final argument passed to World:GetEntities"));
                    return false;
                }
                std::size_t n = 0;
                const char* s = lua_tolstring(L, last, &n);
                const std::string mode(s, n);
                if (mode != "and" && mode != "or")
                {
                    Print("Error: Invalid final argument \"" + mode + "\" passed to World:GetEntities");
                    return false;
                }
                filter.any = mode == "or";
            }
            static const char* const operators[] = {"==", "~=", ">", "<", ">=", "<="};
            for (int i = 0; i < count / 3; ++i)
            {
                const int at = start + i * 3;
                const std::string index = std::to_string(i);
                if (lua_type(L, at) != LUA_TSTRING)
                {
                    Print("Error: In World:GetEntities, property name " + index + " is not a string");
                    return false;
                }
                if (lua_type(L, at + 1) != LUA_TSTRING)
                {
                    Print("Error: In World:GetEntities, property operator " + index + " is not a string");
                    return false;
                }
                std::size_t n = 0;
                const char* s = lua_tolstring(L, at, &n);
                Condition c;
                c.name.assign(s, n);
                if (c.name.empty())
                {
                    Print("Error: In World:GetEntities, property name " + index + " is an empty string");
                    return false;
                }
                s = lua_tolstring(L, at + 1, &n);
                const std::string op(s, n);
                c.op = -1;
                for (int k = 0; k < 6; ++k)
                    if (op == operators[k]) c.op = k;
                if (c.op < 0)
                {
                    Print("Error: In World:GetEntities, property operator " + index + " is not a known type (" + op + ")");
                    return false;
                }
                c.value = at + 2;
                c.nilvalue = lua_isnoneornil(L, at + 2);
                c.numeric = lua_type(L, at + 2) == LUA_TNUMBER;
                if (c.op >= OP_GT)
                {
                    if (lua_type(L, at + 2) != LUA_TNUMBER)
                    {
                        Print("Error: In World:GetEntities, property value " + index + " is not numeric");
                        return false;
                    }
                    c.number = lua_tonumber(L, at + 2);
                }
                filter.conditions.push_back(std::move(c));
            }
            return true;
        }

        int CompareEqual(lua_State* L)
        {
            lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPEQ));
            return 1;
        }

        // Lua equality of the two top values (popped); __eq can raise, so it runs protected.
        bool Equal(lua_State* L, Filter& filter)
        {
            const int a = lua_type(L, -2), b = lua_type(L, -1);
            if (a != b || (a != LUA_TTABLE && a != LUA_TUSERDATA))
            {
                const bool r = lua_rawequal(L, -2, -1);
                lua_pop(L, 2);
                return r;
            }
            lua_pushcfunction(L, &CompareEqual);
            lua_insert(L, -3);
            if (lua_pcall(L, 2, 1, 0) != LUA_OK)
            {
                if (!filter.reported)
                {
                    const char* m = lua_tostring(L, -1);
                    Print(std::string("Error: In World:GetEntities, a comparison failed: ") + (m ? m : "error"));
                    filter.reported = true;
                }
                lua_pop(L, 1);
                return false;
            }
            const bool r = lua_toboolean(L, -1);
            lua_pop(L, 1);
            return r;
        }

        bool Holds(lua_State* L, Entity& e, const Condition& c, Filter& filter)
        {
            // Read in place: a copy would make a registry reference per test.
            const Lua::Value* f = e.FindField(c.name);
            // One read of the value: an absent field and a stored nil read alike.
            int type = LUA_TNIL;
            if (f)
            {
                f->Push(L);
                type = lua_type(L, -1);
                if (type == LUA_TNIL) lua_pop(L, 1);
            }
            if (c.op <= OP_NE)
            {
                bool equal;
                if (type == LUA_TNIL)
                    equal = c.nilvalue;
                else if (c.nilvalue)
                {
                    equal = false;
                    lua_pop(L, 1);
                }
                else if (type == LUA_TNUMBER && c.numeric)
                {
                    // Numbers compare as Lua compares them, without the value's copy.
                    equal = lua_rawequal(L, -1, c.value);
                    lua_pop(L, 1);
                }
                else
                {
                    lua_pushvalue(L, c.value);
                    equal = Equal(L, filter);
                }
                return c.op == OP_EQ ? equal : !equal;
            }
            if (type == LUA_TNIL) return false;
            if (type != LUA_TNUMBER)
            {
                lua_pop(L, 1);
                return false;
            }
            const double v = lua_tonumber(L, -1);
            lua_pop(L, 1);
            switch (c.op)
            {
            case OP_GT: return v > c.number;
            case OP_LT: return v < c.number;
            case OP_GE: return v >= c.number;
            default: return v <= c.number;
            }
        }

        bool Accept(lua_State* L, Entity& e, Filter& filter)
        {
            if (filter.any)
            {
                for (const Condition& c : filter.conditions)
                    if (Holds(L, e, c, filter)) return true;
                return false;
            }
            for (const Condition& c : filter.conditions)
                if (!Holds(L, e, c, filter)) return false;
            return true;
        }
    }

    std::vector<std::shared_ptr<Entity>> World::GetEntities(lua_State* L, int start, int count)
    {
        if (count <= 0) return GetEntities();
        Filter filter;
        if (!ParseFilter(L, start, count, filter)) return {};
        lua_checkstack(L, 8);
        std::vector<std::shared_ptr<Entity>> out;
        for (const auto& weak : entities)
        {
            auto e = weak.lock();
            if (e && Accept(L, *e, filter)) out.push_back(std::move(e));
        }
        return out;
    }

    std::vector<std::shared_ptr<Entity>> World::GetEntitiesInArea(const Vec3& lower, const Vec3& upper)
    {
        return GetEntitiesInArea(Aabb(lower, upper));
    }

    std::vector<std::shared_ptr<Entity>> World::GetEntitiesInArea(const Vec3& lower, const Vec3& upper, lua_State* L, int start,
                                                                  int count)
    {
        if (count <= 0) return GetEntitiesInArea(lower, upper);
        Filter filter;
        if (!ParseFilter(L, start, count, filter)) return {};
        lua_checkstack(L, 8);
        std::vector<std::shared_ptr<Entity>> out;
        for (auto& e : GetEntitiesInArea(lower, upper))
            if (e && Accept(L, *e, filter)) out.push_back(e);
        return out;
    }

    std::shared_ptr<Entity> World::GetEntity(const String& name)
    {
        auto it = entitiesbyname.find(name);
        return it == entitiesbyname.end() ? nullptr : it->second.lock();
    }

    std::vector<std::shared_ptr<Entity>> World::GetTaggedEntities(const WString& tag)
    {
        std::vector<std::shared_ptr<Entity>> out;
        auto it = entitiesbytag.find(tag.Lower());
        if (it == entitiesbytag.end()) return out;
        for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
            if (auto live = e->lock()) out.push_back(std::move(live));
        return out;
    }
}
