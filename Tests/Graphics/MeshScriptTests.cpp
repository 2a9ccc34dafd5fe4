// Meshes, vertices and levels of detail from scripts: 1-based numbers, the forms of the
// functions and their errors.
#include <gmock/gmock.h>

#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "LuaTestSupport.h"
#include "MeshTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using ::testing::HasSubstr;

namespace
{
    // googletest builds a new fixture object for each test, so every test starts with its own
    // State.
    class MeshScriptTest : public ::testing::Test
    {
    protected:
        // Runs before each test body, since the scripts use the bound functions and classes from
        // their first line.
        void SetUp() override { Core::InitLuaBindings(L); }
        Lua::State L;
    };
}

TEST_F(MeshScriptTest, VerticesAndPrimitivesCountFromOne)
{
    std::string printed;
    // The capture wraps the whole script because AddPrimitive(1, 1, 2) prints its message and
    // returns 0 instead of raising an error, so the script runs on.
    printed = Captured([&] {
        // Numbers given to and returned by the functions count from 1, while debug() shows the
        // stored indices, which count from 0: primitive (1, 2, 3) is stored as 0, 1, 2. The 0
        // returned for a refused primitive can't be mistaken for a real one. The bounds cover
        // (0,0,0), (1,0,0) and (0,1,0), hence a maximum of (1,1,0).
        EXPECT_EQ(LuaRun(L, R"(
            assert(MESH_POINTS == 1 and MESH_LINES == 2 and MESH_TRIANGLES == 3 and MESH_QUADS == 4)
            local mesh = CreateMesh()
            assert(mesh.type == MESH_TRIANGLES and mesh:CountVertices() == 0)
            assert(mesh:AddVertex(0, 0, 0) == 1)
            assert(mesh:AddVertex(1, 0, 0, 0, 0, 1) == 2)
            assert(mesh:AddVertex(Vec3(0, 1, 0), Vec3(0, 0, 1), Vec2(0.5, 0.25), 0.5) == 3)
            assert(mesh:AddPrimitive(1, 1, 2) == 0)
            assert(mesh:AddPrimitive(1, 2, 3) == 1)
            assert(mesh:CountPrimitives() == 1)
            assert(mesh:GetPrimitiveVertex(1, 3) == 3)
            local indices = mesh:debug().indices
            assert(#indices == 3 and indices[1] == 0 and indices[3] == 2)
            mesh:SetPrimitiveVertex(1, 1, 2)
            assert(mesh:GetPrimitiveVertex(1, 1) == 2)
            assert(mesh:GetVertexDisplacement(3) == 0.5)
            assert(mesh:GetVertexNormal(2) == Vec3(0, 0, 1))
            assert(mesh:GetVertexPosition(2) == Vec3(1, 0, 0))
            assert(mesh.bounds.max == Vec3(1, 1, 0))
        )"), "");
    });
    EXPECT_THAT(printed, HasSubstr("Error: Primtive uses same vertex multiple times"));
}

TEST_F(MeshScriptTest, TexCoordsColoursAndSets)
{
    // Texture sets count from 1 here and default to 1: set 1 is x and y of the stored vector, set
    // 2 is z and w. The set number follows the coordinates in both forms, two numbers or a Vec2,
    // so the last write changes only z and w to 0.1 and 0.2.
    EXPECT_EQ(LuaRun(L, R"(
        local mesh = CreateMesh()
        local v = mesh:AddVertex(0, 0, 0)
        mesh:SetVertexTexCoords(v, 0.25, 0.5)
        mesh:SetVertexTexCoords(v, 0.75, 1, 2)
        assert(mesh:GetVertexTexCoords(v) == Vec2(0.25, 0.5))
        assert(mesh:GetVertexTexCoords(v, 1) == Vec2(0.25, 0.5))
        assert(mesh:GetVertexTexCoords(v, 2) == Vec2(0.75, 1))
        mesh:SetVertexTexCoords(v, Vec2(0.1, 0.2), 2)
        assert(mesh:debug().vertices[1].texcoords == Vec4(0.25, 0.5, 0.1, 0.2))
        mesh:SetVertexColor(v, 1, 0, 0)
        mesh:SetVertexPosition(v, Vec3(2, 3, 4))
        mesh:SetVertexNormal(v, 0, 1, 0)
        assert(mesh:GetVertexPosition(v) == Vec3(2, 3, 4))
        assert(mesh:GetVertexNormal(v) == Vec3(0, 1, 0))
        mesh:SetVertexDisplacement(v, 0)
        assert(mesh:GetVertexDisplacement(v) == 0)
    )"), "");
    // The position getter has a message of its own; the other getters here say "Index out of
    // range".
    EXPECT_EQ(LuaFails(L, "CreateMesh():GetVertexPosition(1)"), "Vertex index out of range");
    // The vertex exists, so it is set 3 that fails: there are two sets.
    EXPECT_EQ(LuaFails(L, "local m = CreateMesh() m:AddVertex(0, 0, 0) m:GetVertexTexCoords(1, 3)"), "Index out of range");
    // Vertex 0 comes before the first one, even though the mesh has a vertex.
    EXPECT_EQ(LuaFails(L, "local m = CreateMesh() m:AddVertex(0, 0, 0) m:GetVertexNormal(0)"), "Index out of range");
    EXPECT_EQ(LuaFails(L, "CreateMesh():GetPrimitiveVertex(1, 4)"), "Index out of range");
}

TEST_F(MeshScriptTest, PropertiesTransformsAndCopies)
{
    // The x and z extents are 2 to 4, so recentring takes 3 from both and leaves y alone: the
    // minimum becomes (-1, 2, -1). Vertex 1 then has x = -1 + 1 = 0, which doubling keeps at 0.
    // The copy takes over the skinned flag but not the name. Writing the type raises an error, and
    // pcall catches it so that the script can check for it.
    EXPECT_EQ(LuaRun(L, R"(
        local mesh = CreateMesh()
        mesh.name = "Kiviä ja ööliä"
        assert(mesh.name == "Kiviä ja ööliä")
        mesh.extra = mesh
        assert(mesh.extra == mesh)
        mesh:AddVertex(2, 2, 2) mesh:AddVertex(4, 4, 4) mesh:AddVertex(4, 2, 2)
        mesh:Recenter(true, false, true)
        assert(mesh.bounds.min == Vec3(-1, 2, -1))
        mesh:Translate(1, 0, 0)
        mesh:Scale(2, 1, 1)
        assert(mesh:GetVertexPosition(1) == Vec3(0, 2, -1))
        mesh:Transform(Mat4())
        mesh:Rotate(0, 0, 0)
        mesh:UpdateBounds()
        mesh:AddPrimitive(1, 2, 3)
        mesh:UpdateNormals()
        assert(mesh:UpdateTangents() == true)
        mesh:SetSkinned(true)
        assert(mesh:GetSkinned())
        mesh:SetRenderLayers(6)
        assert(mesh:GetRenderLayers() == 6)
        local copy = mesh:Copy()
        assert(copy ~= mesh and copy:CountVertices() == 3 and copy:GetSkinned() and copy.name == "")
        local ok = pcall(function() mesh.type = 4 end)
        assert(not ok)
    )"), "");
}

TEST_F(MeshScriptTest, CreateMeshFromArraysTakesIndicesAsTheyAre)
{
    // Unlike the numbers given to the methods, the index array counts from 0, so index 1 is read
    // back as vertex 2. With three vertices, index 3 is out of range; two indices do not make a
    // triangle; 7 is no mesh type. Each of these gives nil and raises nothing.
    EXPECT_EQ(LuaRun(L, R"(
        local a, b, c = VertexClass.new(), VertexClass.new(), VertexClass.new()
        b.position = Vec3(1, 0, 0)
        c.position = Vec3(0, 1, 0)
        local mesh = CreateMesh(MESH_TRIANGLES, {a, b, c}, {0, 1, 2})
        assert(mesh:CountPrimitives() == 1 and mesh:GetPrimitiveVertex(1, 2) == 2)
        assert(CreateMesh(MESH_TRIANGLES, {a, b, c}, {0, 1, 3}) == nil)
        assert(CreateMesh(MESH_TRIANGLES, {a, b, c}, {0, 1}) == nil)
        assert(CreateMesh(7, {a}, {}) == nil)
    )"), "");
}

TEST_F(MeshScriptTest, VertexFieldsDebugAndOrder)
{
    // The z coordinate is compared with the vertex's own value and not with 0.3, because a float
    // does not hold 0.3 exactly and would differ from the script's double. The bone index table
    // runs from 1 to 4, with nothing at 0 or 5. The order is decided by z, 3 against 4, and a
    // vertex does not come before itself.
    EXPECT_EQ(LuaRun(L, R"(
        local v = VertexClass.new()
        v.position = Vec3(1, 2, 3)
        v.normal = Vec3(0, 1, 0)
        v.texcoords = Vec4(0.1, 0.2, 0.3, 0.4)
        local d = v:debug()
        assert(d.position == Vec3(1, 2, 3) and d.normal == Vec3(0, 1, 0))
        assert(d.texcoords.z == v.texcoords.z and d.displacement == 1)
        assert(d.boneweights == Vec4(0, 0, 0, 0) and d.tangent == Vec3(0, 0, 0) and d.bitangent == Vec3(0, 0, 0))
        for k = 1, 4 do assert(d.boneindices[k] == 0) end
        assert(d.boneindices[5] == nil and d.boneindices[0] == nil)
        local w = VertexClass.new()
        w.position = Vec3(1, 2, 4)
        assert(v < w and not (w < v) and not (v < v))
    )"), "");
}

TEST_F(MeshScriptTest, LevelsOfDetailListTheirMeshes)
{
    auto lod = std::make_shared<Lod>();
    // Two different types, so the script can tell that the list keeps its order.
    lod->meshes.push_back(CreateMesh(MESH_QUADS));
    lod->meshes.push_back(CreateMesh(MESH_LINES));
    Lua::SetGlobal(L, "lod", lod);
    EXPECT_EQ(LuaRun(L, R"(
        assert(#lod.meshes == 2 and lod.meshes[1].type == MESH_QUADS and lod.meshes[2].type == MESH_LINES)
        assert(#lod:debug().meshes == 2)
        assert(LodClass ~= nil and MeshClass ~= nil and VertexClass ~= nil)
    )"), "");
}

TEST_F(MeshScriptTest, HostileArgumentsRaiseErrors)
{
    // These must raise an error, not return nil. 2^40 does not fit in 32 bits, and -1 can't be an
    // unsigned index, so it fails harder than the too large index 3 in the array test, which gives
    // nil.
    const char* calls[] = {
        "CreateMesh():GetVertexPosition(0)",
        "CreateMesh():GetVertexPosition(-1)",
        "CreateMesh():GetVertexPosition(2^40)",
        "CreateMesh():SetVertexPosition(0, 1, 2, 3)",
        "CreateMesh():SetPrimitiveVertex(0, 0, 0)",
        "CreateMesh():GetPrimitiveVertex(-5, 1)",
        "CreateMesh():AddVertex('a')",
        "CreateMesh():GetVertexTexCoords(1, 0)",
        "CreateMesh(MESH_QUADS, {}, {}):AddPrimitive(1, 2, 3)",
        "CreateMesh(MESH_TRIANGLES, {1, 2}, {})",
        "CreateMesh(MESH_TRIANGLES, {}, {-1})",
    };
    // LuaFails is compared with "no error", so the exact message does not matter in this loop.
    for (const char* call : calls) EXPECT_NE(LuaFails(L, call), "no error") << call;
    // A quad mesh needs four corners, and the script gets the same message as C++ callers.
    EXPECT_EQ(LuaFails(L, "CreateMesh(MESH_QUADS, {}, {}):AddPrimitive(1, 2, 3)"), "Wrong number of primtive indices.");
}
