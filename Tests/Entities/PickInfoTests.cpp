#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Events/Event.h"
#include "Graphics/Mesh.h"
#include "LuaTestSupport.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    std::vector<std::string>& printed = PrintedLines();

    // One triangle: (0,0,0) at (0,0), (2,0,0) at (1,0), (0,0,2) at (0,1) in set 0; set 1 all zero.
    std::shared_ptr<Mesh> OneTriangle()
    {
        auto m = CreateMesh(MESH_TRIANGLES);
        m->AddVertex(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec2(0, 0), 1.0f);
        m->AddVertex(Vec3(2, 0, 0), Vec3(0, 1, 0), Vec2(1, 0), 1.0f);
        m->AddVertex(Vec3(0, 0, 2), Vec3(0, 1, 0), Vec2(0, 1), 1.0f);
        m->AddPrimitive(0u, 1u, 2u);
        return m;
    }
}

TEST(PickInfo, NewResultHasItsDefaults)
{
    PickInfo p;
    EXPECT_FALSE(p.success);
    EXPECT_EQ(p.fraction, -1.0f);
    EXPECT_EQ(p.faceindex, -1);
    EXPECT_EQ(p.meshlayer, -1);
    EXPECT_EQ(p.meshlayerinstance, iVec2(-1, -1));
    EXPECT_EQ(p.meshLayerindex, iVec2(0, 0));
    EXPECT_EQ(p.hitmatrix, Mat4());
    EXPECT_FALSE(p.entity);
    EXPECT_FALSE(p.mesh);
    EXPECT_TRUE(p.face.expired());
}

// The hit point is taken into the hit entity's frame; a set whose coordinates are degenerate
// stops the operation there, keeping what texcoords held.
TEST(PickInfo, TexCoordsInTheEntitysFrame)
{
    auto entity = Make<Entity>(nullptr, Vec3(10, 0, 0));
    PickInfo p;
    p.mesh = OneTriangle();
    p.faceindex = 0;
    p.entity = entity;
    p.position = Vec3(11, 0, 0.5f);
    p.texcoords[1] = Vec2(7, 7);
    p.UpdateTexCoords();
    EXPECT_NEAR(p.texcoords[0].x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.texcoords[0].y, 0.25f, 1e-6f);
    EXPECT_EQ(p.texcoords[1], Vec2(7, 7));

    // With a second set that is not degenerate, both are filled (set 1 mirrored here).
    for (std::uint32_t v = 0; v < 3; ++v)
    {
        Vec2 t = p.mesh->GetVertexTexCoords(v, 0);
        p.mesh->SetVertexTexCoords(v, Vec2(t.y, t.x), 1);
    }
    p.UpdateTexCoords();
    EXPECT_NEAR(p.texcoords[1].x, 0.25f, 1e-6f);
    EXPECT_NEAR(p.texcoords[1].y, 0.5f, 1e-6f);

    // Set 0 all equal: neither set changes.
    PickInfo flat;
    flat.mesh = CreateMesh(MESH_TRIANGLES);
    for (const Vec3& at : {Vec3(0), Vec3(1, 0, 0), Vec3(0, 0, 1)}) flat.mesh->AddVertex(at, Vec3(), Vec2(0.5f, 0.5f), 1.0f);
    flat.mesh->AddPrimitive(0u, 1u, 2u);
    flat.faceindex = 0;
    flat.texcoords[0] = Vec2(3, 3);
    flat.texcoords[1] = Vec2(4, 4);
    flat.UpdateTexCoords();
    EXPECT_EQ(flat.texcoords[0], Vec2(3, 3));
    EXPECT_EQ(flat.texcoords[1], Vec2(4, 4));

    // No triangle of that number, or no mesh: untouched.
    for (int face : {1, -1})
    {
        PickInfo q;
        q.mesh = OneTriangle();
        q.faceindex = face;
        q.texcoords[0] = Vec2(9, 9);
        q.UpdateTexCoords();
        EXPECT_EQ(q.texcoords[0], Vec2(9, 9));
    }
    PickInfo none;
    none.faceindex = 0;
    none.UpdateTexCoords();
    EXPECT_EQ(none.texcoords[0], Vec2());
}

// A script filter passes only on true; errors and answers that are not booleans count as false
// and are reported once for the wrapper, whatever the number of entities it is asked about.
TEST(PickInfo, ScriptFilterAnswers)
{
    CatchPrints();
    lua_State* L = GetLuaState();
    auto entity = Make<Entity>(nullptr);
    struct Case
    {
        const char* code;
        bool answer;
        const char* report;
    } cases[] = {
        {"return function(e, x) return e ~= nil and x == 5 end", true, nullptr},
        {"return function(e, x) return false end", false, nullptr},
        {"return function(e, x) end", false, "boolean was expected"},
        {"return function(e, x) return 1 end", false, "number where a boolean"},
        {"return function(e, x) error('no way') end", false, "no way"},
        {"return function(e, x) return e:debug().success end", false, ""},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.code);
        ASSERT_EQ(luaL_dostring(L, k.code), 0);
        auto wrapper = std::make_shared<PickInfo::SolPickWrapper>();
        wrapper->function = Lua::Function(Lua::Value(L, -1));
        lua_pop(L, 1);
        lua_pushinteger(L, 5);
        wrapper->extra = Lua::Value(L, -1);
        lua_pop(L, 1);
        const int top = lua_gettop(L);
        printed.clear();
        EXPECT_EQ(SolPickFilter(entity, wrapper), k.answer);
        EXPECT_EQ(SolPickFilter(entity, wrapper), k.answer);
        EXPECT_EQ(lua_gettop(L), top);
        if (k.report)
        {
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_NE(printed[0].find(k.report), std::string::npos) << printed[0];
        }
        else
            EXPECT_TRUE(printed.empty());
    }
    // Any other extra object is no wrapper.
    EXPECT_FALSE(SolPickFilter(entity, std::make_shared<Object>()));
}

TEST(PickInfo, ScriptSide)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    EXPECT_EQ(LuaRun(L, R"(
        local p = PickInfo()
        assert(p.success == false and p.entity == nil and p.mesh == nil)
        p.position = Vec3(1, 2, 3)
        p.success = true
        p.texcoords = {Vec2(1, 2), Vec2(3, 4)}
        assert(p.texcoords[2].x == 3)
        local d = p:debug()
        assert(d.success == true and d.position.y == 2 and d.meshlayer == -1)
        assert(d.meshlayerinstance.x == -1 and d.texcoords[1].y == 2)
        local q = PickInfoClass.new()
        assert(q.position.x == 0)
    )"), "");
    EXPECT_NE(LuaFails(L, "PickInfo().position = 'x'"), "no error");
}
