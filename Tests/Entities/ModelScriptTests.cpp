// Models from scripts: 1-based LODs and meshes, the builder globals with their defaults and nil
// forms, and the cast global.
#include <gtest/gtest.h>

#include "Scripting/VirtualMachine.h"
#include "LuaTestSupport.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

// Scripts pass the mesh before the LOD, as in GetMesh(1, 2) for the first mesh of the second
// level, and both count from 1 while the C++ calls count from 0.
TEST(ModelScript, LodsAndMeshesCountFromOne)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // The asserts run in order on one model. Adding the existing mesh returns nil, while adding by
    // kind returns the new mesh and grows the list to the level asked for. A kind of 0 gives nil,
    // not an error.
    EXPECT_EQ(LuaRun(L, R"(
        local m = CreateModel(nil)
        assert(#m.lods == 1)
        assert(m:AddLod() == 2)
        assert(m:CountMeshes() == 0 and m:CountMeshes(5) == 0)
        local mesh = m:AddMesh()
        assert(mesh.type == MESH_TRIANGLES and m:CountMeshes(1) == 1)
        assert(m:GetMesh(1) == mesh)
        assert(m:AddMesh(mesh, 2) == nil)
        assert(m:GetMesh(1, 2) == mesh)
        assert(m:AddMesh(MESH_QUADS, 3).type == MESH_QUADS and m:CountLods() == 3)
        assert(m:AddMesh(0) == nil)
        local d = m:GetLodDistance()
        assert(d.x == 16 and d.y == 32 and d.z == 64)
        assert(#m:debug().lods == 3)
        m:Clear()
        assert(m:CountLods() == 1)
        assert(Model(m) == m and Model(mesh) == nil)
        assert(m.base == nil and m:GetBase() == nil)
        local b = ModelBaseClass.new()
        assert(ModelBase(b) == b and ModelBase(m) == nil and b.model == nil)
        assert(LoadModel(nil, "no such file.tmdl", LOAD_QUIET) == nil)
    )"), "");
    // Index 0 is the first mesh in C++ but lies before the first one in a script, so it must raise
    // an error and not return a neighbour.
    EXPECT_EQ(LuaFails(L, "CreateModel(nil):GetMesh(0)").find("Index out of range") != std::string::npos, true);
}

// The box, plane and cube sphere accept nil as their world, while the cylinder has to fail with an
// error when given it.
TEST(ModelScript, BuildersTakeTheirDefaultsAndNilWorlds)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // Left-out arguments take defaults that show in the counts. The plain cube sphere has 6 * 9 *
    // 9 = 486 vertices, so its default is 8 segments, and the plain box has one segment per side.
    EXPECT_EQ(LuaRun(L, R"(
        local b = CreateBox(nil)
        assert(b:GetMesh(1):CountVertices() == 24)
        assert(CreateBox(nil, 2, 3, 4, 2, 3, 4, MESH_QUADS):GetMesh(1):CountPrimitives() == 52)
        assert(CreateBox(nil, 1, 1, 1, 1, 1, 1, MESH_POINTS) == nil)
        assert(CreatePlane(nil, 2, 3, 4, 5):GetMesh(1):CountVertices() == 30)
        assert(CreateCubeSphere(nil):GetMesh(1):CountVertices() == 486)
    )"), "");
    // The cylinder, cone and sphere take a world.
    EXPECT_NE(LuaFails(L, "CreateCylinder(nil)"), "no error");
}
