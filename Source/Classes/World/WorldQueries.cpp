// Entity queries of a world: the field filter, the area, the name and the tag.
#include <cmath>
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
        // The order matches the operators table in ParseFilter, whose index becomes the operator.
        // Equality must stay ahead of ordering, because the tests against OP_NE and OP_GT split
        // the two groups there.
        enum Operator
        {
            OP_EQ,
            OP_NE,
            OP_GT,
            OP_LT,
            OP_GE,
            OP_LE
        };

        // One name, operator and value triple. Numbers are copied out, while other values are read
        // from their stack slot, so the arguments must stay in place for the whole query.
        struct Condition
        {
            std::string name;
            std::size_t hash = 0;
            int op = OP_EQ;
            int value = 0; // stack slot
            bool nilvalue = false;
            // The value is a number (compared raw: numbers have no metamethods).
            bool numeric = false;
            bool isinteger = false;
            long long integer = 0;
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
            // Arguments come in threes with an optional mode at the end: 6 and 7 are good counts,
            // while 5 leaves 2 over.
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
                // A lone mode gives count 1 and no conditions: Accept then takes every entity for
                // "and" and none for "or".
                filter.any = mode == "or";
            }
            static const char* const operators[] = {"==", "~=", ">", "<", ">=", "<="};
            for (int i = 0; i < count / 3; ++i)
            {
                // With start 2 the third triple has its name in slot 8, operator in 9 and value in
                // 10. The start must be an absolute index, since Holds uses the value's slot after
                // pushing onto the stack.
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
                c.hash = Object::FieldHash(c.name);
                if (c.numeric)
                {
                    c.isinteger = lua_isinteger(L, at + 2);
                    if (c.isinteger) c.integer = lua_tointeger(L, at + 2);
                    c.number = lua_tonumber(L, at + 2);
                }
                // Ordering takes real numbers only: the string "5" is refused although Lua could
                // convert it. Holds relies on this and does not check the condition's value again.
                if (c.op >= OP_GT)
                {
                    if (lua_type(L, at + 2) != LUA_TNUMBER)
                    {
                        Print("Error: In World:GetEntities, property value " + index + " is not numeric");
                        return false;
                    }
                }
                filter.conditions.push_back(std::move(c));
            }
            return true;
        }

        // Called through lua_pcall, so the operands are its arguments 1 and 2, and an error raised
        // by __eq unwinds to Equal.
        int CompareEqual(lua_State* L)
        {
            lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPEQ));
            return 1;
        }

        // Lua equality of the two top values (popped); __eq can raise, so it runs protected.
        bool Equal(lua_State* L, Filter& filter)
        {
            const int a = lua_type(L, -2), b = lua_type(L, -1);
            // Only two tables or two userdata can reach an __eq metamethod; other pairs are
            // settled by raw equality, which cannot raise.
            if (a != b || (a != LUA_TTABLE && a != LUA_TUSERDATA))
            {
                const bool r = lua_rawequal(L, -2, -1);
                lua_pop(L, 2);
                return r;
            }
            lua_pushcfunction(L, &CompareEqual);
            // lua_pcall wants the function below its arguments, so a, b, function becomes
            // function, a, b. The call removes all three and leaves one value, the result or the
            // error.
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
                // A failed comparison counts as unequal, so in Holds an == condition fails and a
                // ~= condition is met.
                return false;
            }
            const bool r = lua_toboolean(L, -1);
            lua_pop(L, 1);
            return r;
        }

        // Lua's raw equality of two numbers: an integer equals a float only when the float
        // holds exactly that integer.
        bool NumbersEqual(bool ai, long long a, double af, bool bi, long long b, double bf)
        {
            if (ai && bi) return a == b;
            if (!ai && !bi) return af == bf;
            const long long i = ai ? a : b;
            const double f = ai ? bf : af;
            // The range is tested before the cast, which is undefined for a float that long long
            // cannot hold; the negated form also turns away NaN.
            if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) return false;
            const long long fi = static_cast<long long>(f);
            // Casting back catches fractions: 2.5 becomes 2, then 2.0, which differs. Comparing as
            // integers keeps large values apart: 9007199254740993 as a double would round to
            // 9007199254740992.0 and seem equal to it.
            return static_cast<double>(fi) == f && fi == i;
        }

        // A number as Lua holds it.
        struct Number
        {
            bool isinteger;
            long long integer;
            double number;
        };

        // Whether a float holds an integer value in range, rounded down (floor) or up.
        bool FloatToInteger(double f, bool up, long long& out)
        {
            const double r = up ? std::ceil(f) : std::floor(f);
            if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
            out = static_cast<long long>(r);
            return true;
        }

        // A double holds each integer up to 2^53 in size exactly, so Less can convert these
        // without rounding.
        bool Fits(long long i) { return i >= -(1LL << 53) && i <= (1LL << 53); }

        // a < b (orequal: a <= b) exactly as Lua orders mixed integers and floats.
        bool Less(const Number& a, const Number& b, bool orequal)
        {
            if (a.isinteger && b.isinteger) return orequal ? a.integer <= b.integer : a.integer < b.integer;
            if (!a.isinteger && !b.isinteger) return orequal ? a.number <= b.number : a.number < b.number;
            long long fi;
            if (a.isinteger)
            {
                if (Fits(a.integer)) return orequal ? double(a.integer) <= b.number : double(a.integer) < b.number;
                // For a whole number a, a < 2.5 is the same as a < 3, and a <= 2.5 the same as a
                // <= 2. So the strict test rounds the float up and the other rounds it down.
                if (FloatToInteger(b.number, !orequal, fi)) return orequal ? a.integer <= fi : a.integer < fi;
                // The float lies outside the integer range, so its sign decides; NaN gives false.
                return b.number > 0;
            }
            if (Fits(b.integer)) return orequal ? a.number <= double(b.integer) : a.number < double(b.integer);
            // With the float on the left the rounding is reversed: 2.5 < b means 2 < b, and 2.5 <=
            // b means 3 <= b.
            if (FloatToInteger(a.number, orequal, fi)) return orequal ? fi <= b.integer : fi < b.integer;
            return a.number < 0;
        }

        // Tests one condition on one entity and leaves the Lua stack at the height it had. A field
        // with a usable plain copy is settled in C++; the rest are pushed and compared by Lua.
        bool Holds(lua_State* L, Entity& e, const Condition& c, Filter& filter)
        {
            // Read in place: a copy would make a registry reference per test.
            const ObjectField* field = e.FindField(c.name, c.hash);
            // Numbers, booleans and nil compare from the field's own copy, without Lua; a value
            // whose state has closed reads as nil.
            if (field && field->type >= 0 && field->value.IsNil() == (field->type == LUA_TNIL))
            {
                const int type = field->type;
                if (c.op <= OP_NE)
                {
                    bool equal;
                    if (type == LUA_TNIL)
                        equal = c.nilvalue;
                    else if (c.nilvalue)
                        equal = false;
                    else if (type == LUA_TNUMBER && c.numeric)
                        equal = NumbersEqual(field->isinteger, field->integer, field->number, c.isinteger, c.integer, c.number);
                    else if (type == LUA_TBOOLEAN && lua_type(L, c.value) == LUA_TBOOLEAN)
                        equal = (field->integer != 0) == (lua_toboolean(L, c.value) != 0);
                    else
                        equal = false; // a number or boolean never equals a value of another type
                    return c.op == OP_EQ ? equal : !equal;
                }
                // Ordering a nil or boolean field does not raise as it would in Lua; the condition
                // just fails.
                if (type != LUA_TNUMBER) return false;
                const Number v{field->isinteger, field->integer, field->number};
                const Number w{c.isinteger, c.integer, c.number};
                // Greater-than is less-than with the sides swapped: a field of 5 against > 3 asks
                // Less(3, 5). Negating the opposite test instead would let a NaN field pass.
                switch (c.op)
                {
                case OP_GT: return Less(w, v, false);
                case OP_LT: return Less(v, w, false);
                case OP_GE: return Less(w, v, true);
                default: return Less(v, w, true);
                }
            }
            const Lua::Value* f = field ? &field->value : nullptr;
            // One read of the value: an absent field and a stored nil read alike.
            int type = LUA_TNIL;
            if (f)
            {
                f->Push(L);
                type = lua_type(L, -1);
                // Popped at once, so from here a field value is on the stack only when type is not
                // LUA_TNIL, and each later path has to remove it.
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
                    // Equal pops both operands, so it gets a copy of the condition's value and the
                    // argument slot is left alone.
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
            // Numbers have no metamethods: the comparison cannot raise.
            bool r;
            // lua_compare offers less-than and less-or-equal but no greater-than, so > and >= swap
            // the operands here too.
            switch (c.op)
            {
            case OP_GT: r = lua_compare(L, c.value, -1, LUA_OPLT); break;
            case OP_LT: r = lua_compare(L, -1, c.value, LUA_OPLT); break;
            case OP_GE: r = lua_compare(L, c.value, -1, LUA_OPLE); break;
            default: r = lua_compare(L, -1, c.value, LUA_OPLE); break;
            }
            lua_pop(L, 1);
            return r;
        }

        // Stops at the first condition that decides the answer, so later ones, and any __eq they
        // would run, are skipped for that entity.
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

    // Filters the live entities by the count stack slots from start. No arguments gives the
    // unfiltered list, while a bad filter gives an empty one, which looks the same to the caller
    // as no match.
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

    // The filter is parsed before the area is searched, so a bad one costs no search; matches keep
    // the order of the area's result.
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

    // The tag is lowered before the lookup, so "Enemy" and "enemy" find the same list.
    std::vector<std::shared_ptr<Entity>> World::GetTaggedEntities(const WString& tag)
    {
        std::vector<std::shared_ptr<Entity>> out;
        auto it = entitiesbytag.find(tag.Lower());
        if (it == entitiesbytag.end()) return out;
        // Walks from back to front, so the last entry comes first in the result; expired entries
        // are skipped but stay in the list.
        for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
            if (auto live = e->lock()) out.push_back(std::move(live));
        return out;
    }
}
