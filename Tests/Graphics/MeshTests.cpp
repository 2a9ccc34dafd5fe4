// The mesh's data model: creation, primitives, edge flags, vertex access, transforms, the
// vertex lookup and the vertex order.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ErrorSupport.h"
#include "Graphics/Material.h"
#include "Graphics/MeshState.h"
#include "Graphics/VertexHash.h"
#include "MeshTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(Mesh, CreateMeshRefusesIndicesThatBreakTheRules)
{
    // The number of vertices and the index list are given apart, so each case breaks one rule: the
    // type, whole primitives, or the range of an index.
    struct Case
    {
        MeshPrimitives type;
        int vertices;
        std::vector<std::uint32_t> indices;
        bool made;
    } cases[] = {
        {MESH_TRIANGLES, 3, {0, 1}, false},       // not a multiple of 3
        {MESH_TRIANGLES, 3, {0, 1, 3}, false},    // 3 is out of range
        {MESH_TRIANGLES, 3, {0, 1, 2}, true},
        {MESH_TRIANGLES, 5, {}, true},            // no indices: any vertex count
        {MESH_TRIANGLES, 0, {}, true},
        {MESH_QUADS, 4, {0, 1, 2, 3, 0}, false},
        {MESH_LINES, 2, {0, 1, 1}, false},
        {MESH_LINES, 2, {0, 1, 1, 0}, true},
        {MeshPrimitives(0), 3, {}, false},        // a type outside 1..4
        {MeshPrimitives(5), 5, {}, false},
    };
    for (const Case& c : cases)
    {
        // Default vertices all lie at the same place. That does not matter here, because creation
        // looks at how many there are and not at where they are.
        std::vector<Vertex> vertices(std::size_t(c.vertices));
        auto mesh = CreateMesh(c.type, vertices, c.indices);
        // A refused mesh comes back as null; nothing is thrown.
        EXPECT_EQ(mesh != nullptr, c.made) << int(c.type) << " " << c.vertices << " " << c.indices.size();
        if (mesh)
        {
            EXPECT_EQ(mesh->type, c.type);
            EXPECT_EQ(mesh->indices, c.indices);
            EXPECT_EQ(mesh->CountVertices(), c.vertices);
        }
    }
}

TEST(Mesh, CreateMeshQueuesAnUploadOnlyWhenThereAreVertices)
{
    auto& pending = Core::MeshState::Get().pendingupload;
    // The pending list is shared by the whole process, so meshes left by earlier tests would upset
    // the size check below.
    pending.clear();
    auto empty = CreateMesh(MESH_TRIANGLES);
    EXPECT_EQ(pending.count(empty), 0u);
    auto filled = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}, {0, 1, 2});
    EXPECT_EQ(pending.count(filled), 1u);
    // Edits before the next frame keep it there once.
    filled->SetVertexNormal(0, 0, 0, 1);
    // Each edit asks for an upload again, but the mesh is already listed, so the size stays 1.
    filled->SetVertexColor(1, 1, 0, 0, 1);
    EXPECT_EQ(pending.size(), 1u);
    // The test lets go of its mesh before the submit, which must cope with that and still leave
    // the list empty.
    filled.reset();
    SubmitPendingMeshes();
    EXPECT_TRUE(pending.empty());
}

TEST(Mesh, BoundsFollowTheVertices)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(1, 2, 3), At(-1, 5, 0), At(0, 0, 9)});
    // x runs over 1, -1, 0, y over 2, 5, 0 and z over 3, 0, 9, so the center is (0, 2.5, 4.5).
    EXPECT_EQ(mesh->bounds.min, Vec3(-1, 0, 0));
    EXPECT_EQ(mesh->bounds.max, Vec3(1, 5, 9));
    EXPECT_EQ(mesh->bounds.center, Vec3(0, 2.5f, 4.5f));
    auto grown = CreateMesh(MESH_TRIANGLES);
    // The first vertex sets both corners of the bounds. If they started from the origin, the
    // minimum would wrongly be (0, 0, 0).
    grown->AddVertex(Vec3(2, 2, 2), Vec3(), Vec2(), 1);
    EXPECT_EQ(grown->bounds.min, Vec3(2, 2, 2));
    EXPECT_EQ(grown->bounds.max, Vec3(2, 2, 2));
    // Later vertices only widen the box: x = -1 lowers the minimum and y = 3 raises the maximum.
    grown->AddVertex(Vec3(-1, 3, 2), Vec3(), Vec2(), 1);
    EXPECT_EQ(grown->bounds.min, Vec3(-1, 2, 2));
    EXPECT_EQ(grown->bounds.max, Vec3(2, 3, 2));
    // SetVertexPosition leaves the bounds alone; UpdateBounds catches up.
    grown->SetVertexPosition(0, 10, 10, 10);
    EXPECT_EQ(grown->bounds.max, Vec3(2, 3, 2));
    grown->UpdateBounds();
    EXPECT_EQ(grown->bounds.max, Vec3(10, 10, 10));
}

TEST(Mesh, EveryVertexOfAPointMeshIsItsOwnPrimitive)
{
    auto mesh = CreateMesh(MESH_POINTS);
    EXPECT_EQ(mesh->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 1), 0u);
    EXPECT_EQ(mesh->AddVertex(1, 0, 0, 0, 0, 0, 0, 0, 1), 1u);
    EXPECT_EQ(mesh->AddVertex(2, 0, 0, 0, 0, 0, 0, 0, 1), 2u);
    // AddVertex appended the matching index each time, so a point mesh needs no AddPrimitive.
    EXPECT_THAT(Indices(mesh), ElementsAre(0u, 1u, 2u));
    EXPECT_EQ(mesh->CountPrimitives(), 3);
}

TEST(Mesh, AddPrimitiveChecksItsFormAndRepeatedVertices)
{
    auto quads = CreateMesh(MESH_QUADS, std::vector<Vertex>(4));
    // Errors come in two kinds here: ErrorOf takes the message of a raised one, Captured the text
    // of a printed one.
    EXPECT_EQ(ErrorOf([&] { quads->AddPrimitive(0, 1, 2); }), "Wrong number of primtive indices.");
    EXPECT_EQ(ErrorOf([&] { quads->AddPrimitive(0, 1); }), "Wrong number of primtive indices.");
    EXPECT_EQ(quads->AddPrimitive(0, 1, 2, 3), 0u);

    auto triangles = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(3));
    std::uint32_t result = 0;
    // A repeated corner is printed, not raised. The caller learns of it from the result
    // 0xFFFFFFFF, and no index is added.
    EXPECT_EQ(Captured([&] { result = triangles->AddPrimitive(0, 1, 1); }),
              "Error: Primtive uses same vertex multiple times\n");
    EXPECT_EQ(result, 0xFFFFFFFFu);
    EXPECT_TRUE(triangles->indices.empty());
    EXPECT_EQ(triangles->AddPrimitive(0, 1, 2), 0u);
    // The same three vertices in another order count as a new primitive; only a repeat inside one
    // primitive is refused.
    EXPECT_EQ(triangles->AddPrimitive(2, 1, 0), 1u);
    // The unsigned corners and the std::uint8_t pick the overload with four corners plus flags,
    // which a triangle mesh refuses.
    EXPECT_EQ(ErrorOf([&] { triangles->AddPrimitive(0u, 1u, 2u, 3u, std::uint8_t(15)); }), "Wrong number of primtive indices.");
    // Four plain numbers on a triangle mesh are corners and edge flags.
    EXPECT_EQ(triangles->AddPrimitive(0, 2, 1, 5), 2u);
    EXPECT_EQ(triangles->GetPrimitiveEdgeFlags(2), 5);
}

TEST(Mesh, EdgeFlagsStayEmptyAt15AndFillOnceAnotherValueComes)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(4));
    mesh->AddPrimitive(0, 1, 2);
    // 15 is the default, so giving it explicitly stores nothing more than leaving it out.
    mesh->AddPrimitive(1, 2, 3, 15);
    EXPECT_TRUE(mesh->GetEdgeFlags().empty());
    // While the list is empty there is nothing to read, even for a primitive that exists.
    EXPECT_EQ(ErrorOf([&] { mesh->GetPrimitiveEdgeFlags(0); }), "Index out of range");
    mesh->SetPrimitiveEdgeFlags(1, 15);
    EXPECT_TRUE(mesh->GetEdgeFlags().empty());
    // The first value other than 15 creates the list and fills in 15 for the two primitives
    // already there, which keeps one entry per primitive: 15, 15, 4.
    mesh->AddPrimitive(0, 2, 3, 4);
    EXPECT_THAT(mesh->GetEdgeFlags(), ElementsAre(15, 15, 4));
    mesh->SetPrimitiveEdgeFlags(0, 1);
    EXPECT_EQ(mesh->GetPrimitiveEdgeFlags(0), 1);
    EXPECT_EQ(mesh->GetPrimitiveEdgeFlags(2), 4);
    // A primitive the mesh does not have writes nothing.
    EXPECT_EQ(ErrorOf([&] { mesh->SetPrimitiveEdgeFlags(3, 2); }), "Index out of range");
    EXPECT_EQ(mesh->GetEdgeFlags().size(), 3u);
}

TEST(Mesh, PrimitiveCornersAndEdges)
{
    // Without indices the vertices are taken three at a time in order, so corner 2 of primitive 1
    // is vertex 1 * 3 + 2 = 5, and six vertices make two triangles.
    auto plain = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(6));
    EXPECT_EQ(plain->GetPrimitiveVertex(1, 2), 5u);
    EXPECT_EQ(plain->CountPrimitives(), 2);
    EXPECT_EQ(ErrorOf([&] { plain->GetPrimitiveVertex(0, 3); }), "Index out of range");
    // Without indices there is nothing to write.
    EXPECT_EQ(ErrorOf([&] { plain->SetPrimitiveVertex(0, 0, 1); }), "Index out of range");

    auto mesh = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(4), {3, 1, 2, 0, 2, 1});
    EXPECT_EQ(mesh->GetPrimitiveVertex(1, 0), 0u);
    EXPECT_EQ(ErrorOf([&] { mesh->GetPrimitiveVertex(2, 0); }), "Index out of range");
    // Each triangle has three edges of its own; the edge between vertices 1 and 2 is used by both
    // triangles and counts twice.
    EXPECT_EQ(mesh->CountEdges(), 6u);
    // Edge e belongs to triangle e / 3 and starts at corner e % 3; end 1 is the next corner, going
    // back to corner 0 after the last. Edge 2 runs from corner 2, vertex 2, to corner 0, vertex 3.
    // Edge 5 is the last of the second triangle and ends at its first corner, vertex 0.
    struct Edge
    {
        std::uint32_t edge, end, vertex;
    } edges[] = {{0, 0, 3}, {0, 1, 1}, {1, 1, 2}, {2, 0, 2}, {2, 1, 3}, {5, 1, 0}};
    for (const Edge& e : edges) EXPECT_EQ(mesh->GetEdgeVertex(e.edge, e.end), e.vertex) << e.edge << " " << e.end;
    EXPECT_EQ(ErrorOf([&] { mesh->GetEdgeVertex(6, 0); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { mesh->GetEdgeVertex(0, 2); }), "Index out of range.");
    // A line mesh has a primitive but no edges in this sense.
    EXPECT_EQ(CreateMesh(MESH_LINES, std::vector<Vertex>(2), {0, 1})->CountEdges(), 0u);

    // Corner 2 of primitive 1 is index 1 * 3 + 2 = 5, so only the last entry changes, from 1 to 3.
    mesh->SetPrimitiveVertex(1, 2, 3);
    EXPECT_THAT(Indices(mesh), ElementsAre(3u, 1u, 2u, 0u, 2u, 3u));
    EXPECT_EQ(ErrorOf([&] { mesh->SetPrimitiveVertex(2, 0, 0); }), "Index out of range");
}

TEST(Mesh, RangeChecksRaiseTheirMessagesAndChangeNothing)
{
    // One vertex and no indices: vertex 1 is the first number out of range, and index 0 does not
    // exist either.
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(1, 2, 3)});
    // The valid ranges are 0 and 1 for texture sets and 0 to 3 for channels and material slots,
    // and the cases step just outside them. The last two cases hand over arrays longer than the
    // mesh's own, which the modify calls can't grow. The wording differs between methods and is
    // compared exactly.
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"GetVertexPosition", [&] { mesh->GetVertexPosition(1); }, "Vertex index out of range"},
        {"GetVertexDisplacement", [&] { mesh->GetVertexDisplacement(1); }, "Vertex index out of range"},
        {"GetVertexNormal", [&] { mesh->GetVertexNormal(1); }, "Index out of range"},
        {"GetVertexColor", [&] { mesh->GetVertexColor(7); }, "Index out of range"},
        {"GetVertexTangent", [&] { mesh->GetVertexTangent(1); }, "Index out of range"},
        {"GetVertexTexCoords set", [&] { mesh->GetVertexTexCoords(0, 2); }, "Index out of range"},
        {"SetVertexTexCoords set", [&] { mesh->SetVertexTexCoords(0, 1, 1, -1); }, "Index out of range"},
        {"SetVertexPosition", [&] { mesh->SetVertexPosition(1, Vec3(9)); }, "Index out of range"},
        {"SetVertexChannel channel", [&] { mesh->SetVertexChannel(0, 1, 4); }, "Index out of range"},
        {"GetVertexChannel", [&] { mesh->GetVertexChannel(2, 0); }, "Index out of range"},
        {"SetMaterial slot", [&] { mesh->SetMaterial(nullptr, 4); }, "Index out of range"},
        {"GetMaterial slot", [&] { mesh->GetMaterial(-1); }, "Index out of range"},
        {"SetIndex", [&] { mesh->SetIndex(0, 0); }, "Index out of range"},
        {"ModifyIndices", [&] { mesh->ModifyIndices({0}); }, "Indice array too big"},
        {"ModifyVertices", [&] { mesh->ModifyVertices(std::vector<Vertex>(2)); }, "Vertex array too big"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;
    // Checked after the whole table has run, so a write made before a failed range check would
    // show here.
    EXPECT_EQ(mesh->GetVertexPosition(0), Vec3(1, 2, 3));
    EXPECT_EQ(mesh->GetVertexTexCoords(0, 0), Vec2(0, 0));
}

TEST(Mesh, VertexFieldsReadBackAsSet)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(1));
    mesh->SetVertexTexCoords(0, Vec2(0.25f, 0.5f), 0);
    mesh->SetVertexTexCoords(0, 0.75f, 1.0f, 1);
    // Set 0 is stored in x and y, set 1 in z and w of the same vector, so neither write may touch
    // the other pair.
    EXPECT_EQ(mesh->vertices[0].texcoords, Vec4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(mesh->GetVertexTexCoords(0, 1), Vec2(0.75f, 1.0f));
    mesh->SetVertexChannel(0, 2.0f, 1);
    mesh->SetVertexChannel(0, -1.0f, 2);
    mesh->SetVertexChannel(0, 0.5f, 3);
    // Channel values are held to 0..1: 2 becomes 1, -1 becomes 0 and 0.5 stays. Channel 0 was not
    // written and is still 0.
    EXPECT_EQ(mesh->vertices[0].channels, Vec4(0, 1, 0, 0.5f));
    mesh->SetVertexEdgeNormal(0, 0, 1, 0);
    mesh->SetVertexTextureScale(0, 3);
    mesh->SetVertexDisplacement(0, 0.25f);
    EXPECT_EQ(mesh->vertices[0].edgenormal, Vec3(0, 1, 0));
    EXPECT_EQ(mesh->GetVertexTextureScale(0), 3.0f);
    EXPECT_EQ(mesh->GetVertexDisplacement(0), 0.25f);
}

TEST(Mesh, RecenterMovesTheFlaggedAxesOnly)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(2, 2, 2), At(4, 4, 4), At(3, 2, 4)});
    // The extents are 2 to 4 on each axis, so the center is 3. x and z move by -3 and y stays,
    // which takes vertex 2 from (3, 2, 4) to (0, 2, 1).
    mesh->Recenter(true, false, true);
    EXPECT_EQ(mesh->bounds.min, Vec3(-1, 2, -1));
    EXPECT_EQ(mesh->bounds.max, Vec3(1, 4, 1));
    EXPECT_EQ(mesh->GetVertexPosition(2), Vec3(0, 2, 1));
}

TEST(Mesh, TransformsMoveVerticesAndTheirFrames)
{
    std::vector<Vertex> vertices = {At(1, 0, 0), At(0, 1, 0), At(0, 0, 1)};
    for (Vertex& v : vertices)
    {
        v.normal = Vec3(0, 0, 1);
        v.tangent = Vec3(1, 0, 0);
        v.bitangent = Vec3(0, 1, 0);
    }
    auto mesh = CreateMesh(MESH_TRIANGLES, vertices);
    mesh->Scale(2, 2, 2);
    EXPECT_EQ(mesh->GetVertexPosition(0), Vec3(2, 0, 0));
    // Scaling goes through to the normal, tangent and bitangent, and they are not brought back to
    // length 1: unit vectors scaled by 2 have length 2.
    EXPECT_FLOAT_EQ(mesh->GetVertexNormal(0).Length(), 2.0f);
    EXPECT_FLOAT_EQ(mesh->GetVertexTangent(1).Length(), 2.0f);
    EXPECT_FLOAT_EQ(mesh->GetVertexBitangent(2).Length(), 2.0f);
    EXPECT_EQ(mesh->bounds.max, Vec3(2, 2, 2));
    // Vertex 1 goes from (0, 2, 0) to (1, 2, -1). The box becomes (1, 0, -1) to (3, 2, 1), with
    // its center at (2, 1, 0).
    mesh->Translate(1, 0, -1);
    EXPECT_EQ(mesh->GetVertexPosition(1), Vec3(1, 2, -1));
    EXPECT_EQ(mesh->bounds.min, Vec3(1, 0, -1));
    EXPECT_EQ(mesh->bounds.center, Vec3(2, 1, 0));
    mesh->Rotate(0, 90, 0);
    // A quarter turn only swaps extents, and all three are 2, so the size stays. It is compared
    // with a tolerance because the sines and cosines are rounded.
    ExpectNear(mesh->bounds.size, Vec3(2, 2, 2));
}

TEST(Mesh, ModifyKeepsTheCounts)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(5, 5, 5)}, {0, 1, 2, 1, 2, 3});
    // The six index places stay; the new values go in front and the rest become 0.
    mesh->ModifyIndices({3, 2});
    EXPECT_THAT(Indices(mesh), ElementsAre(3u, 2u, 0u, 0u, 0u, 0u));
    // Vertices are treated differently: those past the new array keep their values, so vertex 3 is
    // still (5, 5, 5). The bounds are brought up to date.
    mesh->ModifyVertices({At(-1, -1, -1)});
    EXPECT_EQ(mesh->GetVertexPosition(0), Vec3(-1, -1, -1));
    EXPECT_EQ(mesh->GetVertexPosition(3), Vec3(5, 5, 5));
    EXPECT_EQ(mesh->bounds.min, Vec3(-1, -1, -1));
}

TEST(Mesh, ValidateNamesTheFirstFault)
{
    // The checks are told apart by their messages: two indices do not fill a triangle, 7 is no
    // vertex among three, and 2 appears twice in one triangle.
    struct Case
    {
        std::vector<std::uint32_t> indices;
        const char* printed;
    } cases[] = {
        {{0, 1, 2}, ""},
        {{0, 1}, "Error: Invalid mesh indices array size.\n"},
        {{0, 1, 7}, "Error: Indice out of range.\n"},
        {{0, 2, 2}, "Error: Polygon uses vertex more than once.\n"},
    };
    for (const Case& c : cases)
    {
        auto mesh = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(3));
        // AddIndex takes the number unchecked, which makes it possible to build the lists that
        // CreateMesh would refuse.
        for (std::uint32_t i : c.indices) mesh->AddIndex(i);
        bool valid = false;
        EXPECT_EQ(Captured([&] { valid = mesh->Validate(); }), c.printed);
        // Valid must go together with no output, and a fault with exactly one message.
        EXPECT_EQ(valid, std::string(c.printed).empty());
    }
}

TEST(Mesh, CopyCarriesGeometryAndSkinningButNotTheName)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(1, 1, 0)}, {0, 1, 2});
    // The flags 6 differ from the default 15, so the mesh has a filled list of edge flags to copy.
    mesh->AddPrimitive(1, 3, 2, 6);
    mesh->SetSkinned(true);
    mesh->SetMaterial(CreateMaterial(), 0);
    // Slots 0 and 3 are filled and 1 and 2 left empty, so a copy that stopped at the first empty
    // slot would be caught.
    mesh->SetMaterial(CreateMaterial(), 3);
    mesh->name = u"rock";
    mesh->SetRenderLayers(2);
    auto copy = mesh->Copy();
    EXPECT_TRUE(copy->GetSkinned());
    EXPECT_EQ(copy->indices, mesh->indices);
    EXPECT_EQ(copy->GetEdgeFlags(), mesh->GetEdgeFlags());
    EXPECT_EQ(copy->CountVertices(), 4);
    EXPECT_EQ(copy->bounds.max, Vec3(1, 1, 0));
    EXPECT_TRUE(copy->name.empty());
    // The render layers are not copied either; the copy has the default with all bits set, not 2.
    EXPECT_EQ(copy->GetRenderLayers(), 0xFFFFFFFFu);
    // The pointers are compared, so the copy shares its materials with the source.
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(copy->GetMaterial(slot), mesh->GetMaterial(slot)) << slot;
    EXPECT_NE(copy->GetMaterial(3), nullptr);
}

TEST(Mesh, FindOrAddVertexReturnsTheFirstCloseEnoughVertex)
{
    auto mesh = CreateMesh(MESH_TRIANGLES);
    const Vec3 up(0, 1, 0);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), up, Vec2(0.5f, 0.5f)), 0u);
    // A match needs a position at most 0.01 away, a normal with a dot product of at least 0.99 and
    // texture coordinates at most 0.01 apart. 1.005 is close enough; the next calls break one
    // condition each, with x 0.02 away, a dot product of 0 and u 0.02 apart, and each adds a
    // vertex.
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1.005f, 1, 1), up, Vec2(0.5f, 0.5f)), 0u);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1.02f, 1, 1), up, Vec2(0.5f, 0.5f)), 1u);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), Vec3(1, 0, 0), Vec2(0.5f, 0.5f)), 2u);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), up, Vec2(0.52f, 0.5f)), 3u);
    // A vertex added this way gets displacement 1.
    EXPECT_EQ(mesh->GetVertexDisplacement(3), 1.0f);
    // Between the first two: both match, the first wins.
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1.01f, 1, 1), up, Vec2(0.5f, 0.5f)), 0u);
    EXPECT_EQ(mesh->CountVertices(), 4);
}

// Many vertices, most of them near others: the grid gives the answer of a plain scan of the
// list, also after the positions move.
TEST(Mesh, FindOrAddVertexOnManyVerticesAnswersAsAScanOfTheList)
{
    std::mt19937 random(7);
    // The box is small for 4000 points, and the jitter reaches a little past 0.01, so near pairs
    // fall on both sides of the limit.
    std::uniform_real_distribution<float> coordinate(-0.1f, 0.1f), jitter(-0.012f, 0.012f);
    std::uniform_int_distribution<int> pick(0, 3);
    // The first two normals have a dot product of 0.995 and match each other; the other two match
    // only themselves. So the normal decides some of the queries.
    const Vec3 normals[] = {Vec3(0, 1, 0), Vec3(0, 0.995f, 0.0998f), Vec3(1, 0, 0), Vec3(0, -1, 0)};
    // Returns the first match in list order, or the size of the list, which is the number a newly
    // added vertex gets.
    auto scan = [](const std::shared_ptr<Mesh>& mesh, const Vec3& p, const Vec3& n, const Vec2& t) {
        for (int i = 0; i < mesh->CountVertices(); ++i)
            if (VertexHash::Matches(mesh->vertices[std::size_t(i)], p, n, t)) return std::uint32_t(i);
        return std::uint32_t(mesh->CountVertices());
    };
    auto mesh = CreateMesh(MESH_TRIANGLES);
    std::vector<Vec3> placed;
    for (int i = 0; i < 4000; ++i)
    {
        Vec3 p(coordinate(random), coordinate(random), coordinate(random));
        // After the first round, three in four queries are placed near an earlier one, because
        // pick gives 0 to 3.
        if (!placed.empty() && pick(random) != 0)
            p = placed[std::size_t(random() % placed.size())] + Vec3(jitter(random), jitter(random), jitter(random));
        const Vec3 n = normals[pick(random)];
        const Vec2 t(jitter(random), 0.0f);
        // Worked out before the call, since the call may add the vertex and the scan would then
        // find it.
        const std::uint32_t expected = scan(mesh, p, n, t);
        ASSERT_EQ(mesh->FindOrAddVertex(p, n, t), expected) << i;
        placed.push_back(p);
        // Moves the stored vertices but not the list of placed points. Stale cells in the lookup
        // would give wrong answers in the rounds that follow.
        if (i == 2000) mesh->Translate(0.003f, 0, 0);
    }
    // Fewer vertices than queries shows that some queries did find a vertex.
    EXPECT_LT(mesh->CountVertices(), 4000);
    // NaN and huge positions match nothing and break nothing.
    const int before = mesh->CountVertices();
    mesh->FindOrAddVertex(Vec3(NAN, 0, 0), normals[0], Vec2());
    // NaN compares as false with everything, itself included, so the vertex added by the line
    // before is not found and a second one is added.
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(NAN, 0, 0), normals[0], Vec2()), std::uint32_t(before + 1));
    const std::uint32_t far = mesh->FindOrAddVertex(Vec3(3e38f, -3e38f, 1e30f), normals[0], Vec2());
    // A huge position equal to a stored one differs from it by exactly 0 and is found.
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(3e38f, -3e38f, 1e30f), normals[0], Vec2()), far);
    // The number far + 1 also shows that the repeated huge query added nothing.
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(INFINITY, 0, 0), normals[0], Vec2()), far + 1);
}

// The rule read literally, roots and all: the grid must answer as this scan does.
namespace
{
    // Every condition is written so that it must hold for a match. A NaN in any of them makes the
    // comparison false and so gives no match.
    bool PlainMatch(const Vertex& v, const Vec3& p, const Vec3& n, const Vec2& t)
    {
        const float dx = v.position.x - p.x, dy = v.position.y - p.y, dz = v.position.z - p.z;
        const float du = v.texcoords.x - t.x, dv = v.texcoords.y - t.y;
        return std::sqrt(dx * dx + dy * dy + dz * dz) <= 0.01f && v.normal.Dot(n) >= 0.99f &&
               std::sqrt(du * du + dv * dv) <= 0.01f;
    }

    std::uint32_t PlainFind(const std::vector<Vertex>& vertices, const Vec3& p, const Vec3& n, const Vec2& t)
    {
        // Goes from the front and stops at the first match, even if a later vertex is nearer.
        for (std::size_t i = 0; i < vertices.size(); ++i)
            if (PlainMatch(vertices[i], p, n, t)) return std::uint32_t(i);
        return std::uint32_t(vertices.size());
    }

    // A mesh holding the vertices after `filler` far-away ones (enough of them put the lookup on
    // the grid rather than a scan).
    std::shared_ptr<Mesh> MeshAfterFiller(const std::vector<Vertex>& vertices, int filler)
    {
        // The fillers stand 1 apart around (500, -500, 0), so they match neither each other nor
        // the vertices and queries of the tests.
        auto mesh = CreateMesh(MESH_TRIANGLES);
        for (int i = 0; i < filler; ++i) mesh->AddVertex(Vec3(500.0f + float(i), -500.0f, 0), Vec3(0, 1, 0), Vec2(), 1);
        for (const Vertex& v : vertices)
        {
            const std::uint32_t at = mesh->AddVertex(v.position, v.normal, Vec2(v.texcoords.x, v.texcoords.y), 1);
            // AddVertex takes one pair of texture coordinates, so the second pair and the colour
            // are set afterwards.
            mesh->SetVertexTexCoords(at, v.texcoords.z, v.texcoords.w, 1);
            mesh->SetVertexColor(at, v.color);
        }
        return mesh;
    }
}

TEST(Mesh, FindOrAddVertexCasesAtTheEdgesOfTheRule)
{
    const Vec3 up(0, 1, 0);
    auto at = [&](Vec3 p, Vec3 n = Vec3(0, 1, 0), Vec2 t = Vec2()) { return Vertex(p, n, t, 1.0f); };
    // Differs from the query only in fields the rule does not read, so it must still be found.
    Vertex otherfields = at(Vec3(2, 2, 2));
    otherfields.texcoords.z = 0.75f;
    otherfields.texcoords.w = -3.0f;
    otherfields.color = Vec4(0, 0, 0, 0);
    // Around 100000 neighbouring floats are 0.0078125 apart, so one step is within 0.01 and two,
    // 0.015625, are not. Around 100000000 they are 8 apart, so there only an equal position can
    // match.
    const float big = 1.0e5f, huge = 1.0e8f;
    // Pairs of cases sit on either side of each limit, with std::nextafter giving the first float
    // beyond it. In the diagonal case each axis is off by only 0.006, but the distance is 0.006 *
    // sqrt(3), about 0.0104, which is too far; a check axis by axis would accept it.
    struct Case
    {
        const char* name;
        std::vector<Vertex> vertices;
        Vec3 position, normal;
        Vec2 texcoords;
        int expected;  // index into vertices, or -1 for a new vertex
    } cases[] = {
        {"same position, normal turned away", {at(Vec3(1, 1, 1), Vec3(1, 0, 0))}, Vec3(1, 1, 1), up, Vec2(), -1},
        {"same position, the second normal fits", {at(Vec3(1, 1, 1), Vec3(1, 0, 0)), at(Vec3(1, 1, 1))}, Vec3(1, 1, 1), up, Vec2(), 1},
        {"same position, texture coordinates apart", {at(Vec3(1, 1, 1), up, Vec2(0.5f, 0))}, Vec3(1, 1, 1), up, Vec2(0.52f, 0), -1},
        {"same position, the second set-0 pair fits", {at(Vec3(1, 1, 1), up, Vec2(0.5f, 0)), at(Vec3(1, 1, 1), up, Vec2(0.52f, 0))}, Vec3(1, 1, 1), up, Vec2(0.52f, 0), 1},
        {"texture set 1 and colour do not count", {otherfields}, Vec3(2, 2, 2), up, Vec2(), 0},
        {"normal dot exactly 0.99", {at(Vec3(0, 0, 0), Vec3(0, 0.99f, 0))}, Vec3(0, 0, 0), up, Vec2(), 0},
        {"normal dot just under 0.99", {at(Vec3(0, 0, 0), Vec3(0, std::nextafter(0.99f, 0.0f), 0))}, Vec3(0, 0, 0), up, Vec2(), -1},
        {"texture coordinates exactly 0.01 apart", {at(Vec3(0, 0, 0), up, Vec2(0.01f, 0))}, Vec3(0, 0, 0), up, Vec2(0, 0), 0},
        {"texture coordinates just over 0.01 apart", {at(Vec3(0, 0, 0), up, Vec2(std::nextafter(0.01f, 1.0f), 0))}, Vec3(0, 0, 0), up, Vec2(0, 0), -1},
        {"position exactly 0.01 away", {at(Vec3(0, 0, 0.01f))}, Vec3(0, 0, 0), up, Vec2(), 0},
        {"position just over 0.01 away", {at(Vec3(0, 0, std::nextafter(0.01f, 1.0f)))}, Vec3(0, 0, 0), up, Vec2(), -1},
        {"0.01 away along a diagonal is too far", {at(Vec3(0.006f, 0.006f, 0.006f))}, Vec3(0, 0, 0), up, Vec2(), -1},
        {"+0 finds -0", {at(Vec3(-0.0f, 0.0f, -0.0f), Vec3(-0.0f, 1, -0.0f), Vec2(-0.0f, 0))}, Vec3(0.0f, -0.0f, 0.0f), up, Vec2(0, -0.0f), 0},
        {"a NaN position is never found", {at(Vec3(NAN, 0, 0))}, Vec3(NAN, 0, 0), up, Vec2(), -1},
        {"a NaN coordinate is never found", {at(Vec3(0, 0, NAN))}, Vec3(0, 0, 0), up, Vec2(), -1},
        {"a NaN query finds nothing", {at(Vec3(0, 0, 0))}, Vec3(0, NAN, 0), up, Vec2(), -1},
        {"a NaN normal matches nothing", {at(Vec3(0, 0, 0), Vec3(NAN, 1, 0))}, Vec3(0, 0, 0), up, Vec2(), -1},
        {"NaN texture coordinates match nothing", {at(Vec3(0, 0, 0), up, Vec2(NAN, 0))}, Vec3(0, 0, 0), up, Vec2(), -1},
        {"a NaN vertex before a match", {at(Vec3(NAN, NAN, NAN)), at(Vec3(0, 0, 0))}, Vec3(0, 0, 0), up, Vec2(), 1},
        {"far out, one float step apart", {at(Vec3(big, 0, 0))}, Vec3(std::nextafter(big, 0.0f), 0, 0), up, Vec2(), 0},
        {"far out, two float steps apart", {at(Vec3(big, 0, 0))}, Vec3(big - 0.015625f, 0, 0), up, Vec2(), -1},
        {"beyond the outermost cells, same position", {at(Vec3(huge, -huge, huge + 8))}, Vec3(huge, -huge, huge + 8), up, Vec2(), 0},
        {"beyond the outermost cells, one float step apart", {at(Vec3(huge, -huge, huge))}, Vec3(huge, -huge, huge + 8), up, Vec2(), -1},
        {"infinity finds nothing", {at(Vec3(INFINITY, 0, 0))}, Vec3(INFINITY, 0, 0), up, Vec2(), -1},
        {"the first of two matches, the nearer second", {at(Vec3(0.009f, 0, 0)), at(Vec3(0.001f, 0, 0))}, Vec3(0, 0, 0), up, Vec2(), 0},
    };
    for (const Case& c : cases)
        for (int filler : {0, 40})
        {
            SCOPED_TRACE(std::string(c.name) + (filler ? ", on the grid" : ", scanned"));
            auto mesh = MeshAfterFiller(c.vertices, filler);
            const std::uint32_t n = std::uint32_t(mesh->CountVertices());
            // The fillers come first, so a vertex of the case moves up by their number: index 1 is
            // 41 behind 40 fillers. For -1 the answer is the number of the vertex to be added.
            const std::uint32_t expected = c.expected < 0 ? n : std::uint32_t(filler + c.expected);
            // Checks the table itself against the literal rule, before the mesh's lookup has a
            // chance to add a vertex.
            EXPECT_EQ(PlainFind(mesh->vertices, c.position, c.normal, c.texcoords), expected);
            EXPECT_EQ(mesh->FindOrAddVertex(c.position, c.normal, c.texcoords), expected);
            // The mesh may grow only when no match was expected.
            EXPECT_EQ(mesh->CountVertices(), int(n) + (c.expected < 0 ? 1 : 0));
        }
}

// Vertices and queries a little under the distance apart, swept in small steps over a stretch
// that crosses many cell borders on each axis, near 0 and far out: whichever cells the two fall
// in, the vertex is found, and of two matching vertices the first is.
TEST(Mesh, FindOrAddVertexFindsAcrossCellBorders)
{
    const Vec3 up(0, 1, 0);
    // The last axis is a diagonal of about unit length, so a step along it can cross cell borders
    // on all three axes at once.
    const Vec3 axes[] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0.57735f, -0.57735f, 0.57735f)};
    for (float origin : {0.0f, -3.0f, 1000.0f})
        for (const Vec3& axis : axes)
        {
            // Starts with 40 fillers so that the queries go through the grid from the first one.
            auto mesh = MeshAfterFiller({}, 40);
            std::vector<std::pair<Vec3, std::uint32_t>> placed;
            for (int step = 0; step < 200; ++step)
            {
                // Along the axis in steps of 0.0017, each vertex 0.3 off to the side of the one
                // before so that they never meet each other.
                const Vec3 p = Vec3(origin, origin, origin) + axis * (float(step) * 0.0017f - 0.17f) +
                               Vec3(0, 0, 0.3f * float(step % 7)) + Vec3(0.3f * float(step / 7), 0, 0);
                placed.emplace_back(p, mesh->FindOrAddVertex(p, up, Vec2()));
            }
            // A total of 240 means that each of the 200 calls added a vertex, so the placed points
            // really are apart and each index belongs to one point.
            ASSERT_EQ(mesh->CountVertices(), 40 + 200);
            for (const auto& [p, index] : placed)
                for (float along : {0.0099f, -0.0099f, 0.005f})
                {
                    // 0.0099 leaves 0.0001 for rounding, which is needed near 1000, where
                    // neighbouring floats are about 0.00006 apart.
                    const Vec3 q = p + axis * along;
                    SCOPED_TRACE(::testing::Message() << "at " << p.x << " " << p.y << " " << p.z << " by " << along);
                    ASSERT_EQ(mesh->FindOrAddVertex(q, up, Vec2()), index);
                }
            // A second vertex close by, after the first: the first stays the answer for a
            // query that both match, the second for one only it matches.
            for (const auto& [p, index] : placed)
            {
                // The second vertex is 0.008 along the axis. A query at 0.004 is as close to one
                // as to the other, so the first wins. At 0.0175 the first is too far away, and the
                // second is 0.0095 off and matches.
                const std::uint32_t second = mesh->AddVertex(p + axis * 0.008f, up, Vec2(), 1.0f);
                ASSERT_EQ(mesh->FindOrAddVertex(p + axis * 0.004f, up, Vec2()), index);
                ASSERT_EQ(mesh->FindOrAddVertex(p + axis * 0.0175f, up, Vec2()), second);
            }
        }
}

TEST(Mesh, FindOrAddVertexFollowsEditsOfTheVertices)
{
    const Vec3 up(0, 1, 0), side(1, 0, 0);
    auto mesh = MeshAfterFiller({}, 40);
    // The first call adds the vertex and the second finds it, so the lookup is in use before the
    // edits begin.
    const std::uint32_t a = mesh->FindOrAddVertex(Vec3(1, 1, 1), up, Vec2());
    ASSERT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), up, Vec2()), a);
    // Other fields change without the positions: the lookup reads them as they are now.
    mesh->SetVertexNormal(a, side);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), side, Vec2()), a);
    mesh->SetVertexTexCoords(a, 0.5f, 0.5f, 0);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), side, Vec2(0.5f, 0.5f)), a);
    // The position and the normal fit vertex a, but its texture coordinates are now (0.5, 0.5), so
    // a second vertex is added at the same place.
    const std::uint32_t b = mesh->FindOrAddVertex(Vec3(1, 1, 1), side, Vec2());
    EXPECT_EQ(b, a + 1);
    mesh->SetVertexNormal(b, -side);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), -side, Vec2()), b);
    // Moved vertices are found where they are now, not where they were.
    mesh->SetVertexPosition(a, 5, 5, 5);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(5, 5, 5), side, Vec2(0.5f, 0.5f)), a);
    // Moves both vertices: a goes from (5, 5, 5) to (5, 6, 5) and b from (1, 1, 1) to (1, 2, 1).
    mesh->Translate(0, 1, 0);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(5, 6, 5), side, Vec2(0.5f, 0.5f)), a);
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 2, 1), -side, Vec2()), b);
    const int before = mesh->CountVertices();
    // b left this place and is now 1 away, so the query adds a vertex instead of finding the old
    // cell's entry.
    EXPECT_EQ(mesh->FindOrAddVertex(Vec3(1, 1, 1), -side, Vec2()), std::uint32_t(before));
}

TEST(VertexHash, TheSquaredThresholdIsExactlyTheDistance)
{
    // The threshold must be the largest float whose rounded root is still at most the distance:
    // its own root passes and that of the next float up does not. Then comparing squares gives the
    // same answer as comparing roots.
    EXPECT_LE(std::sqrt(VertexHash::squared), VertexHash::distance);
    EXPECT_GT(std::sqrt(std::nextafter(VertexHash::squared, 1.0f)), VertexHash::distance);
    // And the rule itself, on lengths on both sides of the distance.
    std::mt19937 random(11);
    // The lengths lie within 1% of 0.01 on either side, where a difference in rounding would
    // change the answer.
    std::uniform_real_distribution<float> length(0.0099f, 0.0101f), unit(-1.0f, 1.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const Vec3 d = Vec3(unit(random), unit(random), unit(random)).Normalize() * length(random);
        // The factors 0.6 and 0.8 make a 3-4-5 triangle, so the texture offset is also between
        // 0.0099 and 0.0101 long.
        const Vec2 t(length(random) * 0.6f, length(random) * 0.8f);
        Vertex v(Vec3(0.25f, -0.5f, 1.0f) + d, Vec3(0, 1, 0), Vec2(0.5f, 0.5f) + t, 1.0f);
        const Vec3 p(0.25f, -0.5f, 1.0f);
        ASSERT_EQ(VertexHash::Matches(v, p, Vec3(0, 1, 0), Vec2(0.5f, 0.5f)), PlainMatch(v, p, Vec3(0, 1, 0), Vec2(0.5f, 0.5f))) << i;
        // With equal texture coordinates the position alone decides, so a difference there can't
        // hide behind a texture mismatch.
        v.texcoords = Vec4(0.5f, 0.5f, 0, 0);
        ASSERT_EQ(VertexHash::Matches(v, p, Vec3(0, 1, 0), Vec2(0.5f, 0.5f)), PlainMatch(v, p, Vec3(0, 1, 0), Vec2(0.5f, 0.5f))) << i;
    }
}

TEST(Vertex, TheRecordKeepsItsDefaults)
{
    Vertex v;
    EXPECT_EQ(v.color, Vec4(1, 1, 1, 1));
    EXPECT_EQ(v.displacement, 1.0f);
    EXPECT_EQ(v.texturescale, 1.0f);
    Vertex made(Vec3(1, 2, 3), Vec3(0, 1, 0), Vec2(0.5f, 0.25f), 0.0f);
    // The constructor's pair goes to set 0, and set 1 starts at zero.
    EXPECT_EQ(made.texcoords, Vec4(0.5f, 0.25f, 0, 0));
    made.texturescale = 4;
    made.channels = Vec4(0.5f);
    made.color = Vec4(0);
    // Reset puts back the position, colour and displacement but leaves the texture scale and
    // channels as they were.
    made.Reset();
    EXPECT_EQ(made.position, Vec3());
    EXPECT_EQ(made.color, Vec4(1, 1, 1, 1));
    EXPECT_EQ(made.displacement, 1.0f);
    EXPECT_EQ(made.texturescale, 4.0f);
    EXPECT_EQ(made.channels, Vec4(0.5f));
}

TEST(Vertex, OrderGoesFieldByField)
{
    // Each vertex starts from the defaults and has only the named fields changed, so the fields in
    // a case are the only difference.
    auto with = [](auto change) {
        Vertex v;
        change(v);
        return v;
    };
    // The first vertex must come before the second. In the "before" cases the first has the larger
    // value in the later field, so it can win only if the earlier field is compared first. Weights
    // and bone indices go the other way round: the larger value comes first.
    struct Case
    {
        const char* what;
        Vertex first, second;
    } cases[] = {
        {"position before normal", with([](Vertex& v) { v.normal = Vec3(9); }), with([](Vertex& v) { v.position.z = 1; })},
        {"normal before displacement", with([](Vertex& v) { v.displacement = 9; }), with([](Vertex& v) { v.normal.x = 1; })},
        {"displacement before texcoords", with([](Vertex& v) { v.texcoords.w = 9; v.displacement = 0; }), with([](Vertex& v) { v.displacement = 1; })},
        {"texcoords w", Vertex(), with([](Vertex& v) { v.texcoords.w = 1; })},
        {"tangent before bitangent", with([](Vertex& v) { v.bitangent = Vec3(9); }), with([](Vertex& v) { v.tangent.y = 1; })},
        {"heavier weights first", with([](Vertex& v) { v.boneweights.x = 1; }), Vertex()},
        {"larger bone index first", with([](Vertex& v) { v.boneindices[0] = 2; }), with([](Vertex& v) { v.boneindices[0] = 1; })},
        {"NaN after every number", with([](Vertex& v) { v.position.x = 1e30f; }), with([](Vertex& v) { v.position.x = NAN; })},
        {"NaN displacement last", Vertex(), with([](Vertex& v) { v.displacement = NAN; })},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.first < c.second) << c.what;
        // Checked both ways, because an order that answers true in both directions would pass the
        // first check.
        EXPECT_FALSE(c.second < c.first) << c.what;
    }
    const Vertex nan = with([](Vertex& v) { v.normal.y = NAN; });
    // Two NaNs in the same field count as equal, so a vertex does not come before itself.
    EXPECT_FALSE(nan < nan);
    EXPECT_FALSE(Vertex() < Vertex());
}

// With NaNs among them, vertices still sort and fill ordered sets consistently.
TEST(Vertex, OrderIsStrictAndWeakWithNaN)
{
    // Seven values in two fields give 49 vertices. 0.0 and -0.0 compare as equal, so there are
    // also different vertices that the order must treat as the same.
    const float values[] = {NAN, -1.0f, 0.0f, -0.0f, 1.0f, INFINITY, -INFINITY};
    std::vector<Vertex> all;
    for (float a : values)
        for (float b : values)
        {
            Vertex v;
            v.position.x = a;
            v.displacement = b;
            all.push_back(v);
        }
    for (const Vertex& a : all)
    {
        EXPECT_FALSE(a < a);
        for (const Vertex& b : all)
        {
            if (a < b) { EXPECT_FALSE(b < a); }
            // Neither before the other means equivalent. This must carry over from a and b, and b
            // and c, to a and c. With plain < on floats, NaN would be equivalent to both -1 and 1,
            // although -1 comes before 1.
            const bool equivalent = !(a < b) && !(b < a);
            for (const Vertex& c : all)
            {
                if (a < b && b < c) { EXPECT_TRUE(a < c); }
                const bool bc = !(b < c) && !(c < b);
                if (equivalent && bc) { EXPECT_TRUE(!(a < c) && !(c < a)); }
            }
        }
    }
    // std::sort needs a strict weak order; with any other its behaviour is undefined, which is why
    // the triples are checked first.
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // NaN comes after every number, infinity included, so the vertex with NaN in both fields ends
    // up last.
    EXPECT_TRUE(std::isnan(all.back().position.x) && std::isnan(all.back().displacement));
}
