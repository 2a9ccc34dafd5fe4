// World picks through the octree with native and script filters, and the script area walk.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "World/WorldFilterInfo.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class WorldPick : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        lua_State* L = GetLuaState();

        std::shared_ptr<TestBox> Box(const Vec3& at)
        {
            auto e = Make<TestBox>(world, at);
            e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            return e;
        }
        // A filter record for the Lua function the code returns.
        std::shared_ptr<WorldFilterInfo> Filter(const char* code)
        {
            EXPECT_EQ(luaL_dostring(L, code), 0);
            auto info = std::make_shared<WorldFilterInfo>();
            info->function = Lua::Function(Lua::Value(L, -1));
            lua_pop(L, 1);
            return info;
        }
    };
}

TEST_F(WorldPick, NearestWithClosestAndFirstWithout)
{
    auto far = Box(Vec3(0, 0, 20));
    auto near = Box(Vec3(0, 0, 5));
    PickInfo best = world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0.0f, true, nullptr, nullptr);
    ASSERT_TRUE(best.success);
    EXPECT_EQ(best.entity, near);
    PickInfo any = world->Pick(0, 0, -10, 0, 0, 50, 0.0f, false, nullptr, nullptr);
    ASSERT_TRUE(any.success);
    EXPECT_TRUE(any.entity == near || any.entity == far);
    PickInfo miss = world->Pick(Vec3(5, 5, -10), Vec3(5, 5, 50), 0.0f, true, nullptr, nullptr);
    EXPECT_FALSE(miss.success);
}

TEST_F(WorldPick, ScriptFilters)
{
    auto near = Box(Vec3(0, 0, 5));
    auto far = Box(Vec3(0, 0, 20));
    // Refusing the near box lets the pick pass through to the far one.
    auto refuse = Filter("return function(e) return e ~= nearbox end");
    Lua::Push(L, std::shared_ptr<Object>(near));
    lua_setglobal(L, "nearbox");
    PickInfo through = world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0.0f, true, &WorldPickFilter, refuse);
    ASSERT_TRUE(through.success);
    EXPECT_EQ(through.entity, far);

    // Nothing, a number or an error accepts; the error is reported once for the pick.
    for (const char* code : {"return function(e) end", "return function(e) return 1 end",
                             "return function(e) error('bad filter') end"})
    {
        SCOPED_TRACE(code);
        auto f = Filter(code);
        PickInfo hit = world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0.0f, true, &WorldPickFilter, f);
        ASSERT_TRUE(hit.success);
        EXPECT_EQ(hit.entity, near);
    }
    // The extra value is the second argument only when one was given.
    auto withextra = Filter("return function(e, x) return x == 7 end");
    lua_pushinteger(L, 7);
    withextra->extra = Lua::Value(L, -1);
    lua_pop(L, 1);
    withextra->hasextra = true;
    EXPECT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0.0f, true, &WorldPickFilter, withextra).success);
    withextra->hasextra = false;
    EXPECT_FALSE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0.0f, true, &WorldPickFilter, withextra).success);
    lua_pushnil(L);
    lua_setglobal(L, "nearbox");
}

TEST_F(WorldPick, ScriptAreaWalkVisitsAndLetsGo)
{
    auto inside = Box(Vec3(1, 0, 0));
    auto outside = Box(Vec3(50, 0, 0));
    const long before = inside.use_count();
    ASSERT_EQ(luaL_dostring(L, R"(
        visited = {}
        return function(e, extra) visited[#visited + 1] = e; assert(extra == nil) end)"),
              0);
    Lua::Function f(Lua::Value(L, -1));
    lua_pop(L, 1);
    world->ForEachEntityInArea(Aabb(Vec3(-5), Vec3(5)), f, nullptr);
    ASSERT_EQ(luaL_dostring(L, "local n = #visited; visited = nil; collectgarbage(); collectgarbage(); return n"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_EQ(inside.use_count(), before);
    // A failing callback is reported and the walk goes on.
    ASSERT_EQ(luaL_dostring(L, "count = 0 return function(e) count = count + 1 error('x') end"), 0);
    Lua::Function failing(Lua::Value(L, -1));
    lua_pop(L, 1);
    world->ForEachEntityInArea(Aabb(Vec3(-100), Vec3(100)), failing, nullptr);
    lua_getglobal(L, "count");
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
}

// The script forms: a filter that refuses the near box lets the pick reach the far one; the
// entity queries are methods of the same class.
TEST_F(WorldPick, FromScripts)
{
    auto near = Box(Vec3(0, 0, 5));
    auto far = Box(Vec3(0, 0, 20));
    near->name = "near";
    // The script classes are registered on first use of their names.
    ASSERT_EQ(luaL_dostring(L, "assert(WorldClass and PickInfoClass)"), 0) << lua_tostring(L, -1);
    Lua::Push(L, std::shared_ptr<Object>(world));
    lua_setglobal(L, "pickworld");
    Lua::Push(L, std::shared_ptr<Object>(near));
    lua_setglobal(L, "nearbox");
    ASSERT_EQ(luaL_dostring(L, R"(
        local w = pickworld
        local hit = w:Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0, true)
        assert(hit.success and hit.entity == nearbox)
        local through = w:Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0, true, function(e) return e ~= nearbox end)
        assert(through.success and through.entity ~= nearbox)
        local extra = w:Pick(Vec3(0, 0, -10), Vec3(0, 0, 50), 0, true, function(e, x) return x == 3 end, 3)
        assert(extra.success)
        local miss = w:Pick(Vec3(9, 9, -10), Vec3(9, 9, 50))
        assert(not miss.success)
        assert(type(w.GetEntities) == "function")
        pickworld, nearbox = nil, nil
    )"),
              0)
        << lua_tostring(L, -1);
}
