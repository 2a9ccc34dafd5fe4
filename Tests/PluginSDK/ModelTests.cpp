// The GMF2 model container: layout, records, building operations and reading back.
#include <cstring>
#include <fstream>

#include "PluginSDK/Memory.h"
#include "PluginSDK/Model.h"

using namespace Korvelund::PluginSDK;

namespace
{
    // Copies the value out because it may be unaligned: the table starts at byte 13. The offset is
    // not checked, so it has to leave 8 bytes before the end of the image.
    std::uint64_t U64(const MemWriter& w, std::uint64_t at)
    {
        std::uint64_t v;
        std::memcpy(&v, static_cast<const char*>(const_cast<MemWriter&>(w).Data()) + at, 8);
        return v;
    }

    // The image with every byte from offset replaced by the patch.
    std::vector<std::uint8_t> Patched(MemWriter& w, std::uint64_t at, const void* patch, std::size_t n)
    {
        // Works on a copy, so the writer keeps a sound image for the next case. The patch has to
        // lie inside the image; its end is not checked.
        auto* d = static_cast<std::uint8_t*>(w.Data());
        std::vector<std::uint8_t> bytes(d, d + w.GetSize());
        std::memcpy(bytes.data() + at, patch, n);
        return bytes;
    }
}

TEST(SdkModel, AnEmptyContainerHasFourEqualOffsets)
{
    GMFFile f;
    MemWriter w;
    ASSERT_TRUE(f.Save(w));
    const std::uint64_t table = 8 + 5; // "GMF2", 200, "null" and its 0 byte
    // The table is four pairs of an 8-byte count and an 8-byte offset, 64 bytes, which brings an
    // empty container to 77.
    ASSERT_EQ(w.GetSize(), table + 64);
    EXPECT_EQ(std::memcmp(w.Data(), "GMF2\xC8\0\0\0null\0", 13), 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(U64(w, table + 16 * i), 0u);
        // A section without records still has an offset, and with nothing after the table each one
        // is the end of the image.
        EXPECT_EQ(U64(w, table + 16 * i + 8), w.GetSize());
    }
}

TEST(SdkModel, RecordLengths)
{
    GMFFile f;
    // Passing the file to the constructor enters the record in that file's list, so the pointer is
    // not added anywhere by hand.
    auto* material = new GMFMaterial(&f);
    material->path = u"abc";
    // Nine digits and the terminating 0 fill the 10 bytes, and the whole array is stored, the 0
    // included.
    char data[10] = "012345678";
    material->data = data;
    material->size = 10;
    auto* mesh = new GMFMesh(&f, 3);
    for (int i = 0; i < 3; ++i) mesh->AddVertex(float(i), 0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(mesh->AddTriangle(0, 1, 2), 0);
    mesh->SetMaterial(material);
    auto* node = new GMFNode(&f, 1);
    // The same mesh goes into both levels, and twice into the second. The node stores indices, so
    // this repeats a number and not the mesh.
    node->AddLod()->AddMesh(mesh);
    auto* lod = node->AddLod();
    lod->AddMesh(mesh);
    lod->AddMesh(mesh);
    MemWriter w;
    ASSERT_TRUE(f.Save(w));
    const std::uint64_t table = 13;
    // Offsets are the second half of each 16-byte pair: pair 1 has its offset at 16 + 8 = 24, pair
    // 2 at 40 and pair 3 at 56.
    std::uint64_t materials = U64(w, table + 24), meshes = U64(w, table + 40), nodes = U64(w, table + 56);
    EXPECT_EQ(U64(w, materials), 34u);
    // The distance to the next section equals the stored length, so a record's length counts its
    // own 8 bytes.
    EXPECT_EQ(meshes - materials, 34u);
    EXPECT_EQ(U64(w, meshes), 444u);
    EXPECT_EQ(nodes - meshes, 444u);
    // The node ends with 2 lists: 1 mesh, then 2 meshes (all index 1).
    std::int32_t tail[6];
    std::memcpy(tail, static_cast<char*>(w.Data()) + w.GetSize() - 24, 24);
    // Read in order: 2 levels; 1 mesh, index 1; 2 meshes, indices 1 and 1. Six 32-bit values make
    // the 24 bytes taken from the end.
    EXPECT_EQ(std::vector<std::int32_t>(tail, tail + 6), (std::vector<std::int32_t>{2, 1, 1, 2, 1, 1}));

    MemReader r(w.Data(), w.GetSize());
    GMFFile back;
    ASSERT_TRUE(back.Load(r));
    ASSERT_EQ(back.materials.size(), 1u);
    EXPECT_EQ(back.materials[0]->path, u"abc");
    EXPECT_EQ(std::string(static_cast<char*>(back.materials[0]->data), 10), std::string(data, 10));
    ASSERT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(back.meshes[0]->vertices.size(), 3u);
    EXPECT_EQ(back.meshes[0]->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // Indices in the records start at 1, so 1 means materials[0].
    EXPECT_EQ(back.meshes[0]->material, 1);
    // The vertices lie at x = 0, 1 and 2, so 2 is the largest x. The test makes no UpdateBounds
    // call, so the bounds have to be brought up to date without one.
    EXPECT_EQ(back.meshes[0]->bounds[3], 2.0f);
    ASSERT_EQ(back.nodes.size(), 1u);
    ASSERT_EQ(back.nodes[0]->lods.size(), 2u);
    EXPECT_EQ(back.nodes[0]->lods[1]->meshes, (std::vector<std::int32_t>{1, 1}));
}

TEST(SdkModel, NodesKeepTheirTransformsAndKind0HasNoLists)
{
    GMFFile f;
    auto* root = new GMFNode(&f, 0);
    root->name = u"root";
    // A node of kind 0 takes no levels and answers with null, so chaining AddMesh onto AddLod
    // needs a node of another kind.
    EXPECT_EQ(root->AddLod(), nullptr);
    auto* child = new GMFNode(&f, 0);
    child->SetParent(root);
    child->SetPosition(1.0, 2.0, 3.0);
    child->SetRotation(0.f, 0.f, 0.f, 1.f);
    child->SetScale(2, 2, 2);
    child->SetColor(0.5f, 0.5f, 0.5f, 1);
    f.header = {{"generator", "test"}};
    MemWriter w;
    f.Save(w);
    std::int32_t last;
    // The last node's record ends with its level count, so a final 0 shows that no list follows.
    std::memcpy(&last, static_cast<char*>(w.Data()) + w.GetSize() - 4, 4);
    EXPECT_EQ(last, 0);
    MemReader r(w.Data(), w.GetSize());
    GMFFile back;
    ASSERT_TRUE(back.Load(r));
    EXPECT_EQ(back.header["generator"], "test");
    ASSERT_EQ(back.nodes.size(), 2u);
    EXPECT_EQ(back.nodes[0]->name, u"root");
    // Parents are numbered from 1 as well: this is nodes[0], the root.
    EXPECT_EQ(back.nodes[1]->parent, 1);
    // The sum is 13: the bit of value 2 stays clear although four setters ran on the child.
    EXPECT_EQ(back.nodes[1]->flags, 1 | 4 | 8);
    EXPECT_EQ(back.nodes[1]->position[2], 3.0);
    EXPECT_EQ(back.nodes[1]->color[0], 0.5f);
}

TEST(SdkModel, BadImagesFailWithoutReadingOutside)
{
    GMFFile f;
    auto* mesh = new GMFMesh(&f, 3);
    mesh->AddVertex(0, 0, 0, 0, 0, 1, 0, 0);
    MemWriter w;
    f.Save(w);
    // The offset half of the third pair, where the mesh section begins; the patches below are
    // placed from it.
    const std::uint64_t meshes = U64(w, 13 + 40);
    GMFFile back;
    {
        auto bytes = Patched(w, 0, "GMF3", 4);
        MemReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(back.Load(r));
        // Loads in this test go into the same object, and a refused image leaves no meshes behind
        // in it.
        EXPECT_TRUE(back.meshes.empty());
    }
    {
        std::int32_t v = 201;
        auto bytes = Patched(w, 4, &v, 4);
        MemReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(back.Load(r));
    }
    {
        // A header that is not JSON is a failed load, not an escaping exception.
        auto bytes = Patched(w, 8, "nul!", 4);
        MemReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(back.Load(r));
    }
    {
        // A header nested without bound is refused; one within the limit is read.
        for (int depth : {GMFHeaderDepth, GMFHeaderDepth + 1, 100000})
        {
            GMFFile deep;
            deep.header = nlohmann::json::array();
            // The brackets balance, so the text is valid JSON and its depth alone decides the
            // result.
            std::string text = std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
            std::vector<std::uint8_t> bytes = {'G', 'M', 'F', '2', 200, 0, 0, 0};
            bytes.insert(bytes.end(), text.begin(), text.end());
            bytes.push_back(0);
            // The 64 zero bytes stand for a table of four empty sections, so an accepted header
            // leads to a load that succeeds.
            bytes.resize(bytes.size() + 64, 0);
            MemReader r(bytes.data(), bytes.size());
            EXPECT_EQ(back.Load(r), depth <= GMFHeaderDepth) << depth;
        }
    }
    {
        // A vertex count beyond the image: the reader's bounds error.
        std::uint32_t count = 1000;
        // The vertex count lies 8 + 4 + 4 + 52 = 68 bytes into the mesh record. The image holds
        // one vertex, so a count of 1000 runs past its end.
        auto bytes = Patched(w, meshes + 8 + 4 + 4 + 52, &count, 4);
        MemReader r(bytes.data(), bytes.size());
        testing::internal::CaptureStdout();
        // This case throws where the others return false, so a caller of Load has to handle both.
        // The capture keeps the printed message out of the test output.
        EXPECT_THROW(back.Load(r), const char*);
        testing::internal::GetCapturedStdout();
    }
    {
        // A record length of 0 would read the same record again and again.
        std::uint64_t length = 0;
        // Overwrites the 8-byte length at the start of the mesh record.
        auto bytes = Patched(w, meshes, &length, 8);
        MemReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(back.Load(r));
    }
    {
        // A record count that the image cannot hold.
        std::uint64_t count = ~std::uint64_t(0) / 4;
        // Byte 13 + 32 is the count half of the mesh pair. The value is 2^62 - 1, so the count has
        // to be checked before room is made for the records.
        auto bytes = Patched(w, 13 + 32, &count, 8);
        MemReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(back.Load(r));
    }
}

TEST(SdkModel, TextureAddressesFromOutsideTheProcessAreDropped)
{
    static const std::uint8_t pixels[4] = {1, 2, 3, 4};
    GMFFile f;
    GTFTexture t;
    t.width = t.height = 1;
    t.format = 37;
    t.mipmaplist.resize(1);
    t.mipmaplist[0].size = 4;
    t.mipmaplist[0].data = pixels;
    f.AddTexture(t);
    MemWriter w;
    f.Save(w);
    GMFFile trusted, untrusted;
    // Each load needs a reader of its own, since reading moves the position on.
    MemReader a(w.Data(), w.GetSize()), b(w.Data(), w.GetSize());
    ASSERT_TRUE(trusted.Load(a, {}, {}, true));
    // Without the last argument the image counts as coming from outside.
    ASSERT_TRUE(untrusted.Load(b));
    EXPECT_EQ(trusted.textures[0].mipmaplist[0].data, pixels);
    EXPECT_EQ(untrusted.textures[0].mipmaplist[0].data, nullptr);
    // The size survives when the address is dropped, so code using a loaded texture has to test
    // the pointer and not the size.
    EXPECT_EQ(untrusted.textures[0].mipmaplist[0].size, 4);
}

TEST(SdkModel, MeshOperations)
{
    GMFFile f;
    auto* tri = new GMFMesh(&f, 3);
    // The bits of i give the corners (0,0), (1,0), (0,1) and (1,1), and the texture coordinates
    // equal the positions. The texture's u therefore grows along x, which makes the expected
    // tangent (1, 0, 0).
    for (int i = 0; i < 4; ++i) tri->AddVertex(float(i & 1), float(i >> 1), 0, 0, 0, 1, float(i & 1), float(i >> 1));
    EXPECT_EQ(tri->AddTriangle(0, 1, 2), 0);
    EXPECT_EQ(tri->AddTriangle(1, 3, 2), 1);
    // A triangle that uses a corner twice is accepted and gets index 2, but it has no area to
    // derive a tangent from, so UpdateTangents(2) fails below.
    EXPECT_EQ(tri->AddTriangle(0, 0, 2), 2);
    EXPECT_TRUE(tri->UpdateTangents(0));
    EXPECT_FLOAT_EQ(tri->vertices[0].tangent[0], 1.0f);
    EXPECT_FLOAT_EQ(tri->vertices[3].tangent[0], 1.0f);
    EXPECT_FALSE(tri->UpdateTangents(2));
    auto* lines = new GMFMesh(&f, 2);
    // A mesh of two-corner primitives has no triangles to take tangents from.
    EXPECT_FALSE(lines->UpdateTangents(0));
    EXPECT_FALSE(lines->UpdateBounds());
    // The mesh has no vertices yet: indices are not checked against the vertex list when they are
    // added.
    EXPECT_EQ(lines->AddLine(0, 1), 0);
    EXPECT_TRUE(tri->UpdateBounds());
    // The corners span a unit square, so half its diagonal is 0.5 · √2, about 0.707.
    EXPECT_FLOAT_EQ(tri->bounds[12], 0.5f * std::sqrt(2.0f));
    EXPECT_EQ(f.meshes.size(), 2u);
    EXPECT_EQ(lines->index, 2);
}

TEST(SdkModel, SavesToAFile)
{
    GMFFile f;
    new GMFMesh(&f, 3);
    std::string path = testing::TempDir() + "sdk-model.gmf";
    ASSERT_TRUE(f.Save(path));
    // Binary mode matters for the comparison below, as text mode may translate line ends on some
    // platforms.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    MemWriter w;
    f.Save(w);
    // Saving to a path and saving to a writer have to give the same bytes.
    EXPECT_EQ(bytes, std::string(static_cast<char*>(w.Data()), w.GetSize()));
    EXPECT_FALSE(f.Save(std::u16string(u"/no/such/folder/x.gmf")));
}
