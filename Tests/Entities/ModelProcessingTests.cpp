// A model's scene entry and the mesh operations over a whole model: winding, transforms,
// primitive conversion, colliders, and the displacement directions with their edge flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Flags of a primitive, an empty list standing for 15 on every one.
    int Flags(Mesh& m, int p) { return m.GetEdgeFlags().empty() ? 15 : m.GetPrimitiveEdgeFlags(std::uint32_t(p)); }

    // A unit cube of six quads, each with four vertices of its own and its face's normal; all in
    // one mesh, or one mesh per face.
    std::vector<std::shared_ptr<Mesh>> Cube(bool separate)
    {
        // With separate faces the list holds six meshes, otherwise one mesh of 24 vertices.
        // Neighbouring faces share positions but no vertices in both forms, so edges have to be
        // matched by position.
        std::vector<std::shared_ptr<Mesh>> out;
        const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const Vec3& n : normals)
        {
            if (separate || out.empty()) out.push_back(CreateMesh(MESH_QUADS));
            auto& m = out.back();
            // Two axes across the face.
            const Vec3 u = n.x != 0 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
            // Taking v as n cross u makes u cross v equal n, so the corners below run around the
            // face with the cross product of its first edges along the normal. For n = (0,0,1), u
            // is (1,0,0), v is (0,1,0) and the first corner is (-0.5,-0.5,0.5).
            const Vec3 v = n.Cross(u);
            // In the joined mesh the second face starts at vertex 4, so the quad's indices must be
            // offset. In a mesh of its own this is 0.
            const std::uint32_t first = std::uint32_t(m->vertices.size());
            for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
                m->AddVertex((n + u * float(a) + v * float(b)) * 0.5f, n, Vec2(0, 0), 1.0f);
            m->AddPrimitive(first, first + 1, first + 2, first + 3);
        }
        for (auto& m : out) m->UpdateBounds();
        return out;
    }

    std::shared_ptr<Mesh> OneTriangle()
    {
        auto m = CreateMesh(MESH_TRIANGLES);
        m->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, -1), Vec2(0, 0), 1.0f);
        m->AddVertex(Vec3(0, 1, 0), Vec3(0, 0, -1), Vec2(0, 1), 1.0f);
        m->AddVertex(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec2(1, 0), 1.0f);
        // The flags start at 3, a value that neither a reset (15) nor an update of this triangle
        // (16) leaves behind, so the tests can tell that the flags were written.
        m->AddPrimitive(0u, 1u, 2u, std::uint8_t(3));
        m->UpdateBounds();
        return m;
    }

    class ModelProcessing : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
    };
}

TEST_F(ModelProcessing, TheSceneEntryHoldsTheLimbFlagAndTheBasePath)
{
    auto m = CreateModel(world);
    lumetra::table object;
    ASSERT_TRUE(m->Save(object, nullptr, nullptr, 0, nullptr));
    ASSERT_NE(object.find("model"), object.end());
    lumetra::table& model = object["model"];
    ASSERT_TRUE(model.is_object());
    // A model without a base has no path to save, so the key is left out rather than written
    // empty.
    EXPECT_EQ(model.get_map()->size(), 1u) << "only islimb";
    EXPECT_TRUE(model["islimb"] == false);
    EXPECT_NE(object.find("position"), object.end()) << "the entity's keys follow";

    auto base = std::make_shared<ModelBase>();
    base->model = CreateModel(nullptr);
    // The path is set in full but saved relative to the current directory, which keeps the scene
    // entry valid when the project folder moves.
    base->SetPath(CurrentDir() + WString(u"/Models/tree.mdl"));
    auto instance = base->Instantiate(world);
    instance->islimb = true;
    lumetra::table saved;
    ASSERT_TRUE(instance->Save(saved, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(std::string(saved["model"]["path"]), "Models/tree.mdl");
    EXPECT_TRUE(saved["model"]["islimb"] == true);

    // Loading takes the entity's keys and leaves the side stream where it was.
    auto back = CreateModel(world);
    auto side = CreateBufferStream();
    side->WriteInt(7);
    // Position 2 lies inside the four bytes written, so both a read and a rewind by Load would
    // show as a changed position.
    side->Seek(2);
    EXPECT_TRUE(back->Load(saved, side, nullptr, 0, nullptr));
    EXPECT_EQ(side->GetPosition(), 2u);
}

TEST_F(ModelProcessing, ResetGivesEveryTriangle15AndNoDirections)
{
    auto m = CreateModel(world);
    auto t = OneTriangle();
    // Gives one vertex a direction beforehand. Without it the check for a zero direction would
    // pass even if the reset did nothing.
    t->SetVertexEdgeNormal(1, Vec3(0, 1, 0));
    m->AddMesh(t, 0);
    auto kid = CreateModel(world);
    auto k = OneTriangle();
    // The child's mesh sits in its third LOD, so a reset that stopped at the first level or at the
    // parent would leave its flags at 3.
    kid->AddMesh(k, 2);
    kid->SetParent(m);
    m->ResetDisplacementNormals(true);
    EXPECT_EQ(Flags(*t, 0), 15);
    EXPECT_EQ(t->vertices[1].edgenormal, Vec3());
    EXPECT_EQ(Flags(*k, 0), 15) << "child models too, every LOD";
}

TEST_F(ModelProcessing, EveryCornerOfAHardEdgedCubeGetsADirection)
{
    // Both layouts must give the same result. With one mesh per face, the neighbour across an edge
    // is always in another mesh of the model.
    for (bool separate : {false, true})
    {
        auto m = CreateModel(world);
        for (auto& mesh : Cube(separate)) m->AddMesh(mesh, 0);
        m->UpdateDisplacementNormals(0.01f, 0.1f, true);
        for (int i = 0; i < m->CountMeshes(0); ++i)
        {
            auto mesh = m->GetMesh(i, 0);
            for (std::uint32_t v = 0; v < mesh->vertices.size(); ++v)
            {
                EXPECT_NE(mesh->vertices[v].edgenormal, Vec3()) << separate << " mesh " << i << " vertex " << v;
                EXPECT_EQ(mesh->vertices[v].edgenormal, mesh->vertices[v].normal) << "a corner of a cube stays on its face normal";
            }
            // The mask drops the bits above the low four, which hold the edges. Any higher bit may
            // be set or not.
            for (int p = 0; p < mesh->CountPrimitives(); ++p) EXPECT_EQ(Flags(*mesh, p) & 15, 15) << "every edge is hard";
        }
    }
    // A lone flat triangle has no hard edge; its directions lie in no plane but are zero.
    auto flat = CreateModel(world);
    auto t = OneTriangle();
    flat->AddMesh(t, 0);
    flat->UpdateDisplacementNormals(0.01f, 0.1f, false);
    // None of the four low bits is set, so no edge counts as hard, although the triangle's edges
    // have no neighbour at all.
    EXPECT_EQ(Flags(*t, 0), 16);
}

TEST_F(ModelProcessing, EdgesMatchStrictlyWithinTheTolerance)
{
    auto a = OneTriangle();
    auto b = OneTriangle();
    // Moves both ends of each edge by exactly 0.5, a distance that floats hold without rounding. A
    // tolerance of 0.5 must therefore fail and 0.51 must pass.
    b->Translate(0.5f, 0, 0);
    // Edge 2 of a runs (1,0,0) to (0,0,0); edge 2 of b (1.5,0,0) to (0.5,0,0).
    EXPECT_FALSE(Model::EdgesMatch(*a, 2, *b, 2, 0.5f));
    EXPECT_TRUE(Model::EdgesMatch(*a, 2, *b, 2, 0.51f));
    EXPECT_TRUE(Model::EdgesMatch(*a, 0, *a, 0, 0.01f));
    // A triangle has no edge 9. The answer is false even with a wide tolerance, so an index out of
    // range does not raise an error here.
    EXPECT_FALSE(Model::EdgesMatch(*a, 9, *b, 0, 1.0f));
}

TEST_F(ModelProcessing, TransformsScaleTheBoundsAndConversionKeepsMeshesOfTheKind)
{
    auto m = CreateModel(world);
    auto quads = Cube(false)[0];
    // The same mesh goes into two LODs. An operation that walks the LODs without remembering what
    // it has visited would treat it twice.
    m->AddMesh(quads, 0);
    m->AddMesh(quads, 1);
    m->AddMesh(OneTriangle(), 0);
    m->UpdateBounds();
    const Aabb before = m->GetBounds(BOUNDS_LOCAL);
    m->ScaleMeshes(2, 2, 2);
    // The cube and triangle together span (-0.5,-0.5,-0.5) to (1,1,0.5), so doubling gives a
    // maximum of (2,2,1). Scaling the cube twice would put the minimum at -2 instead of -1.
    EXPECT_EQ(m->GetBounds(BOUNDS_LOCAL).min, before.min * 2.0f);
    EXPECT_EQ(m->GetBounds(BOUNDS_LOCAL).max, before.max * 2.0f) << "a mesh in two LODs is scaled once";
    m->TranslateMeshes(1, 0, 0);
    EXPECT_EQ(m->GetBounds(BOUNDS_LOCAL).max.x, before.max.x * 2.0f + 1.0f);

    m->ConvertPrimitives(MESH_TRIANGLES, false);
    ASSERT_EQ(m->CountMeshes(0), 2);
    EXPECT_EQ(m->GetMesh(0, 0)->type, MESH_TRIANGLES);
    // Six quads split into two triangles each. The converted mesh keeps its index, so the triangle
    // mesh is still at index 1.
    EXPECT_EQ(m->GetMesh(0, 0)->CountPrimitives(), 12);
    EXPECT_EQ(m->GetMesh(1, 0)->CountPrimitives(), 1) << "the triangle mesh stays";
    EXPECT_EQ(m->CountMeshes(1), 1);

    auto t = m->GetMesh(1, 0);
    const Vec3 n = t->vertices[0].normal;
    const std::uint32_t first = t->GetPrimitiveVertex(0, 0);
    m->FlipNormals(false);
    EXPECT_EQ(t->vertices[0].normal, -n);
    // Flipping turns the winding along with the normals: the index that was at corner 0 is now at
    // corner 2. Normals alone would leave the triangle facing the old way.
    EXPECT_EQ(t->GetPrimitiveVertex(0, 2), first);

    m->BuildMeshColliders();
    auto collider = t->GetCollider();
    EXPECT_TRUE(collider);
    // The second call must not replace the collider, as other code may already hold the first one.
    m->BuildMeshColliders();
    EXPECT_EQ(t->GetCollider(), collider) << "an existing collider stays";
}
