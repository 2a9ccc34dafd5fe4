// The world's entity queries from scripts: the field filter and its errors, names and tags.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <string>

#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "World/Bindings/WorldQueryBindings.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Each test gets a fresh world with four entities, published to Lua as the globals w and e1 to
    // e4; queries run as script text, and their answers come back as strings of those entity
    // numbers. Nothing clears the globals afterwards; the next SetUp writes over them.
    class WorldQueries : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        lua_State* L = GetLuaState();
        // These pointers keep the entities alive, since the world lists an entity no longer once
        // its last holder lets go. e[0] is the script's e1; tests that need more entities append
        // after the first four.
        std::vector<std::shared_ptr<Entity>> e;

        void SetUp() override
        {
            // The class is the frame module's; a bare one serves where it is not registered.
            if (!Lua::Class<World>::Existing(L)) Lua::Class<World>(L, "WorldClass", Lua::Bases<Object>());
            BindWorldQueries(L);
            Lua::Value::From(L, world).Push(L);
            lua_setglobal(L, "w");
            // e1: team 1, health 5; e2: team 2, health 0; e3: no fields; e4: team "1", health "9".
            for (int i = 0; i < 4; ++i)
            {
                e.push_back(Make<Entity>(world));
                Lua::Value::From(L, e.back()).Push(L);
                lua_setglobal(L, ("e" + std::to_string(i + 1)).c_str());
            }
            // Stored as strings, e4's values look like numbers but must neither equal 1 nor pass
            // an ordering test. With no fields, e3 reads as nil for every name.
            Run("e1.team = 1 e1.health = 5 e2.team = 2 e2.health = 0 e4.team = '1' e4.health = '9'");
        }
        // Returns an empty string on success. A script error is recorded as a test failure without
        // stopping the test, so an error the query itself prints must not surface here as a Lua
        // error. The chunks passed in return no values, which keeps the Lua stack level.
        std::string Run(const std::string& code)
        {
            if (luaL_dostring(L, code.c_str()) == LUA_OK) return {};
            // Copied before the pop, because Lua may free the string once it is off the stack.
            std::string err = lua_tostring(L, -1);
            lua_pop(L, 1);
            ADD_FAILURE() << err;
            return err;
        }
        // The numbers of the entities the query gives, in order ("1 3"), and what it printed.
        std::pair<std::string, std::string> Query(const std::string& args)
        {
            ::testing::internal::CaptureStdout();
            // The arguments are pasted in as Lua source, so strings need their own quotes. Each
            // result is matched against the globals e1 to e4; other entities leave no trace in the
            // answer. For example, "'team', '==', 1" gives "1".
            Run("local r = w:GetEntities(" + args + ") local names = {} "
                "for i, x in ipairs(r) do for k = 1, 4 do if x == _G['e' .. k] then names[#names + 1] = tostring(k) end end end "
                "result = table.concat(names, ' ')");
            std::string printed = ::testing::internal::GetCapturedStdout();
            lua_getglobal(L, "result");
            std::string r = lua_tostring(L, -1);
            lua_pop(L, 1);
            return {r, printed};
        }
    };
}

// With no conditions 'and' gives every entity and 'or' gives none. A malformed call prints one
// line and gives an empty list instead of raising. The positions in the messages count conditions
// from 0: a bad name in the second triple is "property name 1".
TEST_F(WorldQueries, Filters)
{
    struct Case
    {
        // Lua source for the argument list. A trailing nil still counts as an argument, so
        // "'team', '==', nil" is a full condition and finds e3, the one entity without a team.
        const char* args;
        const char* result;
        // The whole expected output, newline included; empty means the query must print nothing.
        const char* printed;
    } cases[] = {
        {"", "1 2 3 4", ""},
        {"'and'", "1 2 3 4", ""},
        {"'or'", "", ""},
        {"'team', '=='", "", "Error: Illegal number of arguments (2) passed to World:GetEntities\n"},
        {"'xor'", "", "Error: Invalid final argument \"xor\" passed to World:GetEntities\n"},
        {"5", "", "Error: Invalid final argument passed to World:GetEntities\n"},
        {"'health', '>', '10'", "", "Error: In World:GetEntities, property value 0 is not numeric\n"},
        {"'team', '=', 1", "", "Error: In World:GetEntities, property operator 0 is not a known type (=)\n"},
        {"'team', '==', 1, 4, '==', 1", "", "Error: In World:GetEntities, property name 1 is not a string\n"},
        {"'team', 1, 1", "", "Error: In World:GetEntities, property operator 0 is not a string\n"},
        {"'', '==', 1", "", "Error: In World:GetEntities, property name 0 is an empty string\n"},
        {"'team', '==', nil", "3", ""},
        {"'team', '~=', nil", "1 2 4", ""},
        {"'team', '==', 1", "1", ""},
        {"'team', '~=', 1", "2 3 4", ""},
        {"'team', '==', 1.0", "1", ""},
        {"'health', '>', 0", "1", ""},
        {"'health', '>=', 0", "1 2", ""},
        {"'health', '<', 5", "2", ""},
        {"'health', '<=', 5", "1 2", ""},
        {"'team', '==', 1, 'health', '>', 0, 'or'", "1", ""},
        {"'team', '==', 2, 'health', '>', 0, 'or'", "1 2", ""},
        {"'team', '==', 2, 'health', '>', 0, 'and'", "", ""},
        {"'team', '==', 2, 'health', '>=', 0", "2", ""},
    };
    for (const Case& c : cases)
    {
        auto [r, printed] = Query(c.args);
        EXPECT_EQ(r, c.result) << c.args;
        EXPECT_EQ(printed, c.printed) << c.args;
    }
}

TEST_F(WorldQueries, RaisingComparisonsDoNotHold)
{
    // Three separate tables share the metatable because Lua calls __eq only for two tables that
    // are not the same one. The strings and nils of e4 and e3 compare unequal without calling it.
    Run("local mt = {__eq = function() error('no compare') end} e1.team = setmetatable({}, mt) e2.team = setmetatable({}, mt) "
        "probe = setmetatable({}, mt)");
    auto [r, printed] = Query("'team', '==', probe, 'team', '==', probe, 'or'");
    EXPECT_EQ(r, "");
    // Reported once for the query.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("Error: "), std::string::npos);
    // An equality that raises counts as not equal, so '~=' holds for e1 and e2 as well as for the
    // entities whose team is no table.
    auto [r2, printed2] = Query("'team', '~=', probe");
    EXPECT_EQ(r2, "1 2 3 4");
}

TEST_F(WorldQueries, ExpiredEntitiesAreNeverGiven)
{
    // Both holders have to go: this pointer, and the script value, which lets go only when it is
    // collected. The slot stays in the vector as null, so the other indices keep their meaning.
    e[1].reset();
    lua_pushnil(L);
    lua_setglobal(L, "e2");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // e2 has health 0 and would pass '>= 0' if it were still listed; e4 is left out because its
    // health is a string.
    EXPECT_EQ(Query("'health', '>=', 0").first, "1");
    EXPECT_EQ(world->GetEntities().size(), 3u);
}

TEST_F(WorldQueries, AreasNamesAndTags)
{
    e[0]->SetPosition(10, 0, 0);
    e[3]->SetPosition(10, 0, 0);
    // The field filter follows the two corners and narrows the area's result: e1 and e4 both stand
    // at x = 10, inside 9 to 11, but e4's team is the string '1'.
    Run("area = w:GetEntitiesInArea(Vec3(9, -1, -1), Vec3(11, 1, 1)) "
        "filtered = w:GetEntitiesInArea(Vec3(9, -1, -1), Vec3(11, 1, 1), 'team', '==', 1)");
    Run("assert(#area == 2) assert(#filtered == 1 and filtered[1] == e1)");
    auto direct = world->GetEntitiesInArea(Vec3(9, -1, -1), Vec3(11, 1, 1));
    EXPECT_EQ(direct.size(), 2u);

    // The name table is filled directly, and its lookup is case sensitive: 'Door' must not find
    // "door".
    world->entitiesbyname[String(std::string("door"))] = e[2];
    Run("assert(w:GetEntity('door') == e3) assert(w:GetEntity('Door') == nil)");
    // Tags, unlike names, are found whatever the case of the query, and an unknown tag gives an
    // empty table, not nil.
    world->entitiesbytag[WString(std::string("red"))].insert(e[0]);
    Run("local r = w:GetTaggedEntities('RED') assert(#r == 1 and r[1] == e1) assert(#w:GetTaggedEntities('blue') == 0)");
}

// The filter compares numbers and booleans from the fields' own copies; every answer must be the
// one Lua's own operators give, integers and floats mixed at the edges of both included.
TEST_F(WorldQueries, ComparisonsAgreeWithLua)
{
    lua_newtable(L);
    // One entity for each entry of the script's values list; the script asserts that the counts
    // agree, so a value added there needs this bound raised too.
    for (int i = 1; i <= 23; ++i)
    {
        e.push_back(Make<Entity>(world));
        Lua::Value::From(L, e.back()).Push(L);
        lua_rawseti(L, -2, i);
    }
    lua_setglobal(L, "things");
    const std::string mismatches = [&] {
        // Each value is stored on its own entity, then every query answer is checked against Lua's
        // operator. Converting both sides to double would fail here: math.maxinteger < 2.0^63 is
        // true, though the integer rounds to 2^63 as a double. 0/0 equals nothing, itself
        // included. Orderings skip right operands that are not numbers, which the query refuses,
        // and expect false for such left operands, where Lua might raise.
        Run(R"(
local values = {0, 1, -1, 1.0, 1.5, -0.0, 2^53 // 1, 2^53 // 1 + 1, 2.0^53, 2.0^53 + 2, math.maxinteger, math.mininteger,
                2.0^63, -2.0^63, math.maxinteger + 0.0, math.huge, -math.huge, 0/0, true, false, '1', 'a', {}}
assert(#things == #values)
for i, v in ipairs(values) do
  -- A value stored over another type must replace its copy.
  local x = things[i]
  x.f = {} x.f = 2 x.f = v
end
local function has(list, x) for _, y in ipairs(list) do if y == x then return true end end return false end
local out = {}
for _, b in ipairs(values) do
  for _, op in ipairs({'==', '~=', '>', '<', '>=', '<='}) do
    if (op == '==' or op == '~=') or type(b) == 'number' then
      local got = w:GetEntities('f', op, b)
      for i, a in ipairs(values) do
        local want
        if op == '==' then want = a == b elseif op == '~=' then want = a ~= b
        elseif type(a) ~= 'number' then want = false
        elseif op == '>' then want = a > b elseif op == '<' then want = a < b
        elseif op == '>=' then want = a >= b else want = a <= b end
        if has(got, things[i]) ~= want then out[#out + 1] = tostring(a) .. ' ' .. op .. ' ' .. tostring(b) end
      end
    end
  end
end
mismatches = table.concat(out, '; ')
)");
        lua_getglobal(L, "mismatches");
        // Turns a missing result into a visible mismatch instead of building a string from null.
        std::string r = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not run)";
        lua_pop(L, 1);
        return r;
    }();
    EXPECT_EQ(mismatches, "");
}

// Past a couple of dozen fields lookups go through an index; removals keep it right.
TEST_F(WorldQueries, ManyFieldsAndRemovals)
{
    Run("for i = 1, 100 do e1['k' .. i] = i end");
    EXPECT_EQ(Query("'k77', '==', 77").first, "1");
    e[0]->RemoveField("k10");
    EXPECT_EQ(Query("'k10', '==', nil").first, "1 2 3 4");
    // k99 was added after the removed k10, so its lookup must still reach its own value once a
    // field before it has gone.
    EXPECT_EQ(Query("'k99', '>', 98").first, "1");
    Run("assert(e1.k100 == 100 and e1.k10 == nil and e1.team == 1)");
    // Team and health plus 100 numbered fields make 102, less the removed k10.
    EXPECT_EQ(e[0]->CountFields(), 101);
}

// Long lists: every filter gives exactly the entities, in joining order, that testing each live
// entity in turn gives, with expired entries among them (at the ends of runs of 16 and last).
TEST_F(WorldQueries, LongListsGiveWhatTestingEachEntityInTurnGives)
{
    constexpr int Count = 75;
    lua_newtable(L);
    for (int i = 1; i <= Count; ++i)
    {
        e.push_back(Make<Entity>(world));
        Lua::Value::From(L, e.back()).Push(L);
        lua_rawseti(L, -2, i);
    }
    lua_setglobal(L, "crowd");
    // The values of a cycle through seven kinds, integer, float, boolean, string and table among
    // them. Every fifth entity gets no b, which gives the nil conditions something to separate.
    Run(R"(
kinds = {1, 2, 2.5, true, 'x', {}, false}
for i, x in ipairs(crowd) do
  x.a = kinds[i % 7 + 1]
  if i % 5 ~= 0 then x.b = i % 3 end
end
)");
    // The four entities from SetUp joined first, so crowd[12] and crowd[13] are the 16th and 17th
    // to join, on either side of an edge between runs of 16.
    for (int i : {3, 12, 13, 16, 17, 32, 33, 48, Count})
    {
        // False instead of nil leaves no hole, so ipairs still reaches the later entries.
        Run("crowd[" + std::to_string(i) + "] = false");
        // crowd[1] is e[4], hence the offset of 3.
        e[std::size_t(3 + i)].reset();
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The n in each filter is its argument count, needed because a trailing nil is lost to the
    // length operator; unpacking up to n passes it on. A filter that matches nobody or everybody
    // is reported as well, since agreement there would prove little.
    Run(R"(
local everyone = {e1, e2, e3, e4}
for _, x in ipairs(crowd) do if x then everyone[#everyone + 1] = x end end
local function holds(x, name, op, v)
  local a = x[name]
  if op == '==' then return a == v elseif op == '~=' then return a ~= v end
  if type(a) ~= 'number' then return false end
  if op == '>' then return a > v elseif op == '<' then return a < v elseif op == '>=' then return a >= v end
  return a <= v
end
local function where(list, x) for i, y in ipairs(list) do if y == x then return i end end return 0 end
local filters = {
  {n = 3, 'a', '==', 1}, {n = 3, 'a', '~=', 2}, {n = 3, 'a', '>', 1}, {n = 3, 'a', '==', 'x'}, {n = 3, 'a', '==', nil},
  {n = 3, 'a', '==', true}, {n = 3, 'b', '~=', nil}, {n = 6, 'b', '<=', 1, 'a', '>=', 2},
  {n = 7, 'b', '==', 0, 'a', '==', 2.5, 'or'}, {n = 3, 'b', '>', 1}, {n = 3, 'a', '==', kinds[6]},
  {n = 7, 'a', '==', crowd[1], 'b', '==', 2, 'or'},
}
local out = {}
for k, f in ipairs(filters) do
  local any = f[f.n] == 'or'
  local want = {}
  for _, x in ipairs(everyone) do
    local ok = not any
    for c = 1, f.n - 2, 3 do
      local h = holds(x, f[c], f[c + 1], f[c + 2])
      if any then ok = ok or h else ok = ok and h end
    end
    if ok then want[#want + 1] = tostring(where(everyone, x)) end
  end
  local got = {}
  for _, x in ipairs(w:GetEntities(table.unpack(f, 1, f.n))) do got[#got + 1] = tostring(where(everyone, x)) end
  local a, b = table.concat(want, ' '), table.concat(got, ' ')
  if a ~= b then out[#out + 1] = 'filter ' .. k .. ': want ' .. a .. ', got ' .. b end
  if #want == 0 or #want == #everyone then out[#out + 1] = 'filter ' .. k .. ' separates nothing' end
end
mismatches = table.concat(out, '\n')
)");
    lua_getglobal(L, "mismatches");
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 1);
}
