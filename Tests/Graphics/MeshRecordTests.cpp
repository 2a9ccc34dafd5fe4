// The mesh's JSON record: inline arrays, side-stream records, and records that must fail.
#include <gmock/gmock.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Graphics/SceneMaterials.h"
#include "MeshTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    // A scene of the test's own: its list and an AddMaterial that appends.
    class TestScene : public SceneMaterials
    {
    public:
        // Answers the new material's position in the list counted from 1, so the first add gives 1
        // and the second 2. That leaves 0 free to mean that the scene took nothing.
        int AddMaterial(std::shared_ptr<Material> material, std::shared_ptr<Stream> stream, int flags) override
        {
            // Counted before the refusal check, so a refused add counts as well.
            ++added;
            if (refuse) return 0;
            materials.push_back(std::move(material));
            return int(materials.size());
        }
        int added = 0;
        bool refuse = false;
    };

    // Each call makes a new stream over a zero-length buffer of its own, which grows as a record
    // is written to it.
    std::shared_ptr<BufferStream> Side() { return CreateBufferStream(CreateBuffer(0)); }

    // Vertices with every byte of every field set from the generator.
    std::vector<Vertex> Scrambled(int n)
    {
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(11);
        std::vector<Vertex> vertices(static_cast<std::size_t>(n));
        for (Vertex& v : vertices)
        {
            // Writing through unsigned char may set any bit pattern in the object, so float fields
            // can come out as NaN.
            auto* bytes = reinterpret_cast<unsigned char*>(&v);
            for (std::size_t i = 0; i < sizeof(Vertex); ++i) bytes[i] = static_cast<unsigned char>(random());
        }
        return vertices;
    }

    // One triangle whose vertices share out the fields: vertex 0 has texture coordinates and no
    // bones, vertex 1 a normal and bones, and vertex 2 sets the fields that the inline form does
    // not bring back.
    std::shared_ptr<Mesh> Sample()
    {
        std::vector<Vertex> v = {At(0, 0, 0, 0.25f, 0.5f), At(1, 0, 0), At(0, 1, 0)};
        v[1].normal = Vec3(0, 0, 1);
        v[1].boneindices[2] = 7;
        v[1].boneweights = Vec4(0.5f, 0.5f, 0, 0);
        v[2].color = Vec4(1, 0, 0, 1);
        v[2].displacement = 0.25f;
        v[2].texturescale = 3;
        v[2].texcoords.z = 0.75f;
        v[2].channels = Vec4(0.5f);
        v[2].edgenormal = Vec3(1, 0, 0);
        v[2].tangent = Vec3(1, 0, 0);
        return CreateMesh(MESH_TRIANGLES, v, {0, 1, 2});
    }
}

TEST(MeshRecord, TheSideStreamRoundTripsEveryVertexField)
{
    // Nine vertices make 8 the highest valid index, and the list uses it.
    auto mesh = CreateMesh(MESH_TRIANGLES, Scrambled(9), {0, 1, 2, 8, 7, 6});
    auto stream = Side();
    stream->WriteInt(12345); // the record need not start the stream
    json record;
    auto scene = std::make_shared<TestScene>();
    ASSERT_TRUE(mesh->SaveJson(record, stream, scene, 0));
    // Positions are bytes from the start of the stream. The leading int fills 0 to 3, so the
    // vertices start at 4; nine of 136 bytes take 1224, the indices start at 1228, and six of 4
    // bytes end at 1252.
    EXPECT_EQ(record["vertexStride"], 136);
    EXPECT_EQ(record["vertexCount"], 9);
    EXPECT_EQ(record["vertices"], 4);
    EXPECT_EQ(record["indiceSize"], 4);
    EXPECT_EQ(record["indiceCount"], 6);
    EXPECT_EQ(record["indices"], 4 + 9 * 136);
    // A mesh without a material is written as 0, which the reader takes as no material.
    EXPECT_EQ(record["material"], 0);
    EXPECT_EQ(record["polygonVertices"], 3);
    EXPECT_EQ(stream->GetSize(), 4u + 9 * 136 + 6 * 4);

    auto loaded = CreateMesh(MESH_TRIANGLES);
    ASSERT_TRUE(loaded->LoadJson(record, stream, scene));
    ASSERT_EQ(loaded->CountVertices(), 9);
    // Compared as memory because a NaN field would differ from itself under ==.
    EXPECT_EQ(std::memcmp(loaded->vertices.data(), mesh->vertices.data(), 9 * sizeof(Vertex)), 0);
    EXPECT_EQ(loaded->indices, mesh->indices);
    EXPECT_EQ(loaded->GetMaterial(0), nullptr);
}

TEST(MeshRecord, TheInlineFormKeepsPositionsNormalsTexCoordsAndBones)
{
    auto mesh = Sample();
    json record;
    // With no stream to write to, the arrays go into the record itself.
    ASSERT_TRUE(mesh->SaveJson(record, nullptr, nullptr, 0));
    ASSERT_TRUE(record["vertices"].is_array());
    EXPECT_EQ(record["indices"], json({0, 1, 2}));
    const json& first = record["vertices"][0];
    EXPECT_EQ(first["texCoords"], json({0.25, 0.5}));
    // Vertex 0 has only zero bone values, so neither key is written; vertex 1 has both.
    EXPECT_FALSE(first.contains("boneIndices"));
    EXPECT_FALSE(first.contains("boneWeights"));
    EXPECT_EQ(record["vertices"][1]["boneIndices"], json({0, 0, 7, 0}));
    EXPECT_EQ(record["vertices"][1]["boneWeights"], json({0.5, 0.5, 0.0, 0.0}));
    // The tangent is written under "tangent" while the reader takes "tangents", as the next test
    // shows, so vertex 2 comes back with a zero tangent below.
    EXPECT_EQ(record["vertices"][2]["tangent"], json({1.0, 0.0, 0.0}));

    auto loaded = CreateMesh(MESH_TRIANGLES);
    // The trip through text makes the reader work on parsed numbers and not on the values the
    // writer stored.
    ASSERT_TRUE(loaded->LoadJson(json::parse(record.dump()), nullptr, nullptr));
    ASSERT_EQ(loaded->CountVertices(), 3);
    EXPECT_EQ(loaded->indices, mesh->indices);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(loaded->GetVertexPosition(i), mesh->GetVertexPosition(i));
        EXPECT_EQ(loaded->GetVertexNormal(i), mesh->GetVertexNormal(i));
        EXPECT_EQ(loaded->GetVertexTexCoords(i, 0), mesh->GetVertexTexCoords(i, 0));
        EXPECT_EQ(std::memcmp(loaded->vertices[i].boneindices, mesh->vertices[i].boneindices, 4), 0);
    }
    EXPECT_EQ(loaded->vertices[1].boneweights, Vec4(0.5f, 0.5f, 0, 0));
    // What the inline form does not write comes back as the defaults.
    const Vertex& back = loaded->vertices[2];
    EXPECT_EQ(back.color, Vec4(1, 1, 1, 1));
    EXPECT_EQ(back.displacement, 1.0f);
    EXPECT_EQ(back.texturescale, 1.0f);
    EXPECT_EQ(back.texcoords.z, 0.0f);
    EXPECT_EQ(back.channels, Vec4());
    EXPECT_EQ(back.edgenormal, Vec3());
    EXPECT_EQ(back.tangent, Vec3());
    EXPECT_EQ(back.bitangent, Vec3());
}

TEST(MeshRecord, TheInlineReaderTakesItsOwnKeys)
{
    auto mesh = CreateMesh(MESH_TRIANGLES);
    // Numbers are converted, not refused: bone indices are cut to whole numbers and held to
    // 0..255, so 1.9, 300, -4 and 2 become 1, 255, 0 and 2. In the index list true counts as 1 and
    // 2.9 as 2. The third vertex, a bare 7, becomes a default vertex but still counts, which keeps
    // index 2 in range.
    const json record = json::parse(R"({"vertices": [
        {"position": [1, 2, 3], "displacement": 0.5, "tangents": [0, 1, 0, -1], "boneIndices": [1.9, 300, -4, 2]},
        {"normal": [0, 0, 1], "texCoords": [0.5, 1]}, 7],
        "indices": [0, true, 2.9]})");
    ASSERT_TRUE(mesh->LoadJson(record, nullptr, nullptr));
    EXPECT_THAT(Indices(mesh), ElementsAre(0u, 1u, 2u));
    EXPECT_EQ(mesh->GetVertexPosition(0), Vec3(1, 2, 3));
    EXPECT_EQ(mesh->GetVertexDisplacement(0), 0.5f);
    EXPECT_EQ(mesh->GetVertexTangent(0), Vec3(0, 1, 0));
    EXPECT_THAT(std::vector<int>(mesh->vertices[0].boneindices, mesh->vertices[0].boneindices + 4), ElementsAre(1, 255, 0, 2));
    EXPECT_EQ(mesh->GetVertexTexCoords(1, 0), Vec2(0.5f, 1));
    EXPECT_EQ(mesh->GetVertexPosition(2), Vec3());
}

TEST(MeshRecord, AMissingKeyLeavesItsListAlone)
{
    auto mesh = Sample();
    // Neither list has a key here, so the load succeeds and the three vertices stay.
    ASSERT_TRUE(mesh->LoadJson(json::parse(R"({"material": null})"), nullptr, nullptr));
    EXPECT_EQ(mesh->CountVertices(), 3);
    // Indices that come alone are checked against the vertices the mesh already has; with three of
    // them, 2 is the highest allowed.
    ASSERT_TRUE(mesh->LoadJson(json::parse(R"({"indices": [2, 1, 0]})"), nullptr, nullptr));
    EXPECT_THAT(Indices(mesh), ElementsAre(2u, 1u, 0u));
    EXPECT_EQ(mesh->GetVertexNormal(1), Vec3(0, 0, 1));
}

// Every bad record prints its "Error: " line, answers false and leaves the mesh as it was.
TEST(MeshRecord, BadRecordsFailAndChangeNothing)
{
    // The good record puts four vertices of 136 bytes at 0 and three indices at 544, 556 bytes in
    // all. A vertex count of 5 would need 680 bytes and 300 indices 1200, so both run past the
    // end.
    auto source = CreateMesh(MESH_TRIANGLES, Scrambled(4), {0, 1, 2});
    auto stream = Side();
    json good;
    ASSERT_TRUE(source->SaveJson(good, stream, nullptr, 0));
    // Returns a copy of the good record with one key changed, so a case can fail only for that
    // key. A discarded value stands for removing the key, since null would be a value of its own.
    auto with = [&](const char* key, json value) {
        json j = good;
        if (value.is_discarded())
            j.erase(key);
        else
            j[key] = std::move(value);
        return j;
    };
    const json gone(json::value_t::discarded);
    struct Case
    {
        const char* what;
        json record;
        // True hands the loader the stream the good record was saved to, false hands it none.
        bool stream;
    } cases[] = {
        {"stride 84", with("vertexStride", 84), true},
        {"index size 2", with("indiceSize", 2), true},
        {"no vertex count", with("vertexCount", gone), true},
        {"vertex count as text", with("vertexCount", "4"), true},
        {"no index count", with("indiceCount", gone), true},
        {"no stream", good, false},
        {"more vertices than the stream holds", with("vertexCount", 5), true},
        {"a count that overflows", with("vertexCount", 1.0e15), true},
        {"a negative count", with("indiceCount", -3), true},
        {"a fractional position", with("vertices", 0.5), true},
        {"a position past the end", with("indices", 1 << 30), true},
        {"more indices than the stream holds", with("indiceCount", 300), true},
        {"an index count that is no multiple of 3", with("indiceCount", 2), true},
        {"an out-of-range index", json::parse(R"({"indices": [0, 1, 9]})"), false},
        {"a negative index", json::parse(R"({"indices": [0, 1, -1]})"), false},
        {"indices past fewer vertices", json::parse(R"({"vertices": [{}, {}], "indices": [0, 1, 2]})"), false},
        {"an index as text", json::parse(R"({"indices": [0, "1", 2]})"), false},
        {"a position as text", json::parse(R"({"vertices": [{"position": [0, "a", 0]}]})"), false},
        {"a short position", json::parse(R"({"vertices": [{"position": [0, 1]}]})"), false},
        {"a record that is no object", json::parse("[1, 2]"), false},
    };
    for (const Case& c : cases)
    {
        // A fresh mesh for each case keeps one case from hiding damage done by another.
        auto mesh = Sample();
        const std::vector<Vertex> before = mesh->vertices;
        // Starts as true so that the false checked below must come from LoadJson.
        bool loaded = true;
        EXPECT_THAT(Captured([&] { loaded = mesh->LoadJson(c.record, c.stream ? stream : nullptr, nullptr); }),
                    StartsWith("Error: "))
            << c.what;
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_EQ(mesh->CountVertices(), 3) << c.what;
        EXPECT_EQ(std::memcmp(mesh->vertices.data(), before.data(), 3 * sizeof(Vertex)), 0) << c.what;
        EXPECT_THAT(Indices(mesh), ElementsAre(0u, 1u, 2u)) << c.what;
    }
    // The good record still loads.
    auto mesh = Sample();
    // The failed loads used this same stream, so this also shows that they did not disturb what a
    // later load reads from it.
    EXPECT_TRUE(mesh->LoadJson(good, stream, nullptr));
    EXPECT_EQ(mesh->CountVertices(), 4);
}

TEST(MeshRecord, NumberedMaterialsOutsideTheSceneListChangeNothing)
{
    auto scene = std::make_shared<TestScene>();
    // Two empty slots: 3 lies past the list, 0 and -1 lie before its first number, and 1 is a
    // valid number whose slot holds no material. The load succeeds each time, because a material
    // that can't be found is not an error in the record.
    scene->materials.resize(2);
    auto mesh = Sample();
    for (const char* text : {R"({"material": 3})", R"({"material": 0})", R"({"material": -1})", R"({"material": 1})"})
    {
        EXPECT_TRUE(mesh->LoadJson(json::parse(text), nullptr, scene)) << text;
        EXPECT_EQ(mesh->GetMaterial(0), nullptr) << text;
    }
    // With no scene there is no list to look the number up in, and the load still succeeds.
    EXPECT_TRUE(mesh->LoadJson(json::parse(R"({"material": 1})"), nullptr, nullptr));
}
