// glTF documents built by the tests: container detection, accessors, materials, geometry in
// the engine's space, primitive modes, the engine's own keys, and broken documents.
#include <gmock/gmock.h>

#include <functional>

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Files/TempFolder.h"
#include "GLTFTestSupport.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"
#include "Loaders/GLTFModelLoader.h"

using namespace Korvelund;
using KorvelundTest::GltfBuilder;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

namespace
{
    // Each call to Load or LoadFile replaces base, printed and loaded, so a test that loads
    // several documents must fetch meshes and materials again after each one. Tests for broken
    // input read printed, since the loader reports its errors on stdout.
    class GLTFLoaderTest : public KorvelundTest::TempFolderTest
    {
    protected:
        std::shared_ptr<ModelBase> base;
        std::string printed;
        bool loaded = false;

        // Loads the bytes written to name through the glTF loader; printed holds its output.
        bool Load(const std::string& name, const std::string& bytes, int flags = 0)
        {
            Put(name, bytes);
            return LoadFile(name, flags);
        }
        // Reads a file already in the temporary folder, with a new loader each time, so no loader
        // state passes between calls. Stdout is captured only around the load itself. The capture
        // must be ended on every path, because gtest allows one stdout capture at a time.
        bool LoadFile(const std::string& name, int flags = 0)
        {
            // A new base for each load keeps the material and texture counts that tests check down
            // to that one document.
            base = std::make_shared<ModelBase>();
            auto stream = ReadFile(WString(name));
            EXPECT_NE(stream, nullptr);
            Core::GLTFModelLoader loader;
            ::testing::internal::CaptureStdout();
            // The expectation above does not stop the function, so a missing stream is tested
            // again here and gives false instead of a call with null.
            loaded = stream && loader.Load(stream, base, flags);
            printed = ::testing::internal::GetCapturedStdout();
            return loaded;
        }
        // Needs a load first, since base is dereferenced without a check. Gives null when the
        // loaded model is not a Model.
        std::shared_ptr<Model> Root() const { return std::dynamic_pointer_cast<Model>(base->model); }
        // The first mesh of the model or of its first descendant that has one.
        static std::shared_ptr<Mesh> FirstMesh(const std::shared_ptr<Entity>& e)
        {
            // Depth first, the entity before its kids. An entity that is not a Model gives null
            // here, yet its kids are still searched. The entity itself must not be null, which
            // Mesh0 checks before calling.
            auto m = std::dynamic_pointer_cast<Model>(e);
            if (m && m->CountMeshes(0) > 0) return m->GetMesh(0, 0);
            for (const auto& k : e->kids)
                if (auto found = FirstMesh(k)) return found;
            return nullptr;
        }
        // Null after a load that made no model, and also when no entity in the tree has a mesh.
        std::shared_ptr<Mesh> Mesh0() const { return base && base->model ? FirstMesh(base->model) : nullptr; }
        // Copies the indices into a plain vector of 32-bit values, so tests can compare them with
        // a literal list and gtest can print both.
        static std::vector<std::uint32_t> Indices(const std::shared_ptr<Mesh>& m) { return {m->indices.begin(), m->indices.end()}; }
        // Needs MakeTexture("t.dds") beforehand: the stream is used without a null check.
        static std::string Dds()
        {
            auto stream = ReadFile(WString("t.dds"));
            std::string s(stream->GetSize(), '\0');
            stream->Read(s.data(), s.size());
            return s;
        }
        // ASSERT_TRUE returns from this helper only. The calling test runs on after a failed save,
        // with the failure recorded.
        void MakeTexture(const std::string& name)
        {
            ASSERT_TRUE(SaveTexture(WString(Abs(name)), TEXTURE_2D, {CreatePixmap(4, 4)}, 1, SAVE_QUIET));
        }
    };

    // Counter-clockwise corners, one on each axis, facing (1, 1, 1). Only the first has a nonzero
    // x, so mirroring x changes that vertex alone, to (-1, 0, 0), and turns the facing to (-1, 1,
    // 1). All three positions differ, so a changed corner order can be seen.
    const std::vector<float> triangle = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

TEST_F(GLTFLoaderTest, IsInTheModelLoaderList)
{
    // Counting matches, and not stopping at the first, makes a second registration of the loader
    // fail the test as well.
    int found = 0;
    for (const auto& l : Core::GetLoaders(Core::LoaderKind::Model))
        if (auto g = std::dynamic_pointer_cast<Core::GLTFModelLoader>(l))
        {
            ++found;
            EXPECT_EQ(g->extensions, (std::vector<WString>{u"gltf", u"glb"}));
        }
    EXPECT_EQ(found, 1);
}

TEST_F(GLTFLoaderTest, ContainerDetection)
{
    GltfBuilder b;
    b.Triangles(triangle);
    const std::string text = b.Text();
    struct Case
    {
        const char* name;
        // The GLB cases are cut from a valid file: 12 bytes of header, the JSON length at byte 12,
        // its type at byte 16, the JSON itself from byte 20. Only the low two length bytes are
        // read, which holds while the JSON is under 65536 bytes. Bytes 0x90 and 0x01 give 144 +
        // 256 = 400, so the JSON ends at 420 and the type of the next chunk starts at 424.
        std::string bytes;
        bool loads;
        // Null on a failing case means the loader must print nothing at all: the bytes were not
        // taken for glTF 2. Null on a loading case leaves the output unchecked.
        const char* message;
    } cases[] = {
        {"plain.gltf", text, true, nullptr},
        {"blank.gltf", "\n\n  \t\r\n" + text, true, nullptr},
        {"array.gltf", "[" + text + "]", false, nullptr},
        {"letter.gltf", "x" + text, false, nullptr},
        {"bom.gltf", "\xEF\xBB\xBF" + text, false, nullptr},
        {"short.gltf", "{}", false, nullptr},
        {"noasset.gltf", "{\"meshes\": []}", false, nullptr},
        {"v21.gltf", json({{"asset", {{"version", "2.1"}}}}).dump(), false, "Error: "},
        {"broken.gltf", text.substr(0, text.size() / 2), false, "Error: "},
        {"glb.glb", b.Glb(), true, nullptr},
        {"nobin.glb", [&] { std::string g = b.Glb(); return g.substr(0, 20 + std::size_t(std::uint8_t(g[12])) + 256 * std::uint8_t(g[13])); }(), false,
         "Error: Binary chunk ID missing from file."},
        {"notbin.glb", [&] { std::string g = b.Glb(); g[20 + std::size_t(std::uint8_t(g[12])) + 256 * std::uint8_t(g[13]) + 4] = 'X'; return g; }(), false,
         "Error: Binary chunk ID missing from file."},
        {"badjson.glb", [&] { std::string g = b.Glb(); g[20] = '#'; return g; }(), false, "Error: "},
        {"tiny.glb", "glTF\x02\0\0\0", false, nullptr},
    };
    // Expectations, not assertions, so one failing container does not hide the cases after it. The
    // trace names the case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.name, c.bytes), c.loads);
        if (c.message)
            EXPECT_THAT(printed, HasSubstr(c.message));
        else if (!c.loads)
            EXPECT_EQ(printed, "");
    }
}

TEST_F(GLTFLoaderTest, RequiredExtensionsWarnAndLoad)
{
    GltfBuilder b;
    b.Triangles(triangle);
    // Two plain strings in braces make a JSON array here. nlohmann builds an object only when
    // every element is itself a pair that starts with a string, which is why an array holding one
    // object needs the extra braces in other tests.
    b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression", "EXT_unknown"};
    EXPECT_TRUE(Load("a.gltf", b.Text()));
    EXPECT_THAT(printed, HasSubstr("Warning: glTF extension EXT_unknown is required by the file but not supported by the loader"));
    EXPECT_THAT(printed, Not(HasSubstr("KHR_draco_mesh_compression")));
}

TEST_F(GLTFLoaderTest, BufferAndImageUrisArePercentDecoded)
{
    // The files on disk have a real space in their names while the URIs say %20, so both lookups
    // fail unless the loader decodes the URI first.
    MakeTexture("my image.dds");
    GltfBuilder b;
    b.Triangles(triangle);
    b.doc["images"] = {{{"uri", "my%20image.dds"}}};
    b.doc["textures"] = {{{"source", 0}}};
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
    // The mesh that Triangles adds has no material, so it is linked by hand.
    b.doc["meshes"][0]["primitives"][0]["material"] = 0;
    // Written after the last change to the builder, so the file holds all the bytes the document's
    // views refer to.
    Put("my data.bin", b.bin);
    ASSERT_TRUE(Load("a.gltf", b.TextWithFile("my%20data.bin"))) << printed;
    EXPECT_EQ(Mesh0()->CountVertices(), 3);
    ASSERT_EQ(base->materials.size(), 1u);
    EXPECT_NE(base->materials[0]->GetTexture(0), nullptr);
}

TEST_F(GLTFLoaderTest, NormalisedComponentsAndUnknownTypes)
{
    GltfBuilder b;
    // A signed byte divides by 127: 127 gives 1, and -128 gives about -1.008, which must be
    // clamped to the -1 expected below. The unsigned short 65535 divides by 65535 and gives 1.
    const int bytes = b.Accessor(b.View(GltfBuilder::Bytes(std::vector<std::int8_t>{-128, 127, 0, 0, 0, 0})), 5120, 3, "VEC2");
    const int shorts = b.Accessor(b.View(GltfBuilder::Bytes(std::vector<std::uint16_t>{65535, 0, 0, 0, 0, 0})), 5123, 3, "VEC2");
    // The component type is not one that glTF defines. The bytes are all zero, so a colour of 1
    // after the load shows that they were never used and the default stayed.
    const int bad = b.Accessor(b.View(std::string(24, '\0')), 5130, 3, "VEC2");
    json p = {{"attributes", {{"POSITION", b.Floats(triangle, "VEC3", 3)}, {"TEXCOORD_0", bytes}, {"TEXCOORD_1", shorts}, {"COLOR_0", bad}}}};
    b.Scene({b.Node({{"mesh", b.Mesh(p)}})});
    ASSERT_TRUE(Load("a.gltf", b.Text()));
    auto m = Mesh0();
    EXPECT_FLOAT_EQ(m->vertices[0].texcoords.x, -1.0f);
    EXPECT_FLOAT_EQ(m->vertices[0].texcoords.y, 1.0f);
    // The first texture coordinate set fills x and y, the second fills z and w.
    EXPECT_FLOAT_EQ(m->vertices[0].texcoords.z, 1.0f);
    EXPECT_FLOAT_EQ(m->vertices[0].color.x, 1.0f);
    const std::string line = "Error: Unknown component type.";
    EXPECT_THAT(printed, HasSubstr(line));
    // Together with the check above, equal first and last positions mean that the line is printed
    // once, not once for each of the three vertices.
    EXPECT_EQ(printed.find(line), printed.rfind(line));
}

TEST_F(GLTFLoaderTest, InterleavedAttributesReadToTheLastElement)
{
    // Positions and normals interleaved with a stride of 24: the normals' accessor starts 12
    // bytes into a view that ends with the last normal.
    std::vector<float> data;
    // Each vertex is six floats: a position from the triangle and then the normal (0, 0, 1). Three
    // vertices take 72 bytes.
    for (int k = 0; k < 3; ++k)
    {
        for (int c = 0; c < 3; ++c) data.push_back(triangle[3 * k + c]);
        data.insert(data.end(), {0.0f, 0.0f, 1.0f});
    }
    // The last normal ends at 12 + 2 * 24 + 12 = 72, exactly the size of the full view. A check
    // that counted whole strides would ask for 12 + 3 * 24 = 84 and refuse a valid file. With four
    // bytes cut off, the view has 68 and the load must fail, although the positions end at 60 and
    // still fit.
    for (bool shortview : {false, true})
    {
        SCOPED_TRACE(shortview);
        GltfBuilder b;
        std::string bytes = GltfBuilder::Bytes(data);
        if (shortview) bytes.resize(bytes.size() - 4);
        const int view = b.View(bytes, 24);
        json p = {{"attributes", {{"POSITION", b.Accessor(view, 5126, 3, "VEC3")}, {"NORMAL", b.Accessor(view, 5126, 3, "VEC3", 12)}}}};
        b.Scene({b.Node({{"mesh", b.Mesh(p)}})});
        EXPECT_EQ(Load("a.gltf", b.Text()), !shortview);
        if (shortview)
        {
            EXPECT_THAT(printed, HasSubstr("Error: Accessor reads past the end of its buffer view."));
            // A failed load leaves no mesh to look at.
            continue;
        }
        auto m = Mesh0();
        EXPECT_EQ(m->vertices[2].normal, Vec3(0, 0, 1));
        EXPECT_EQ(m->vertices[2].position, Vec3(0, 0, 1));
    }
}

TEST_F(GLTFLoaderTest, MaterialFactorsAndModes)
{
    MakeTexture("t.dds");
    GltfBuilder b;
    b.Triangles(triangle);
    // The second image does not exist. Texture 1 therefore comes out null, while the load as a
    // whole still succeeds.
    b.doc["images"] = {{{"uri", "t.dds"}}, {{"uri", "missing.dds"}}};
    b.doc["textures"] = {{{"source", 0}}, {{"source", 1}}};
    // Used by two materials, so that the check at the end can tell one warning for the load from
    // one for each material.
    const json rotation = {{"KHR_texture_transform", {{"rotation", 0.5}}}};
    b.doc["materials"] = {
        {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}}}},
        {{"alphaMode", "MASK"},
         {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"extensions", rotation}}}, {"metallicFactor", 0}, {"metallicRoughnessTexture", {{"index", 0}}}}},
         {"occlusionTexture", {{"index", 0}}}},
        {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"extensions", rotation}}}}},
         {"emissiveTexture", {{"index", 1}}},
         {"emissiveFactor", {1, 1, 1}}},
        {{"alphaMode", "BLEND"}, {"extras", {{"morva", {{"shadow", false}}}, {"mine", 3}}}},
        {{"extensions", {{"KHR_materials_transmission", {{"transmissionFactor", 0.5}}}}}},
    };
    ASSERT_TRUE(Load("a.gltf", b.Text(), 0)) << printed;
    ASSERT_EQ(base->materials.size(), 5u);
    const auto& m = base->materials;
    EXPECT_EQ(m[0]->GetColor(), Vec4(0.5f, 0.5f, 0.5f, 1.0f));
    // The document gives neither factor, and glTF's default for both is 1.
    EXPECT_FLOAT_EQ(m[0]->GetMetalness(), 1.0f);
    EXPECT_FLOAT_EQ(m[0]->GetRoughness(), 1.0f);
    EXPECT_FALSE(m[0]->GetAlphaMask());
    EXPECT_TRUE(m[1]->GetAlphaMask());
    // The document has no alphaCutoff, so this is glTF's default for MASK.
    EXPECT_FLOAT_EQ(m[1]->GetAlphaCutoff(), 0.5f);
    // Occlusion becomes 1 for the material with an occlusionTexture. Material 0 has none and stays
    // at 0.
    EXPECT_FLOAT_EQ(m[1]->GetOcclusion(), 1.0f);
    EXPECT_FLOAT_EQ(m[1]->GetMetalness(), 0.0f);
    EXPECT_FLOAT_EQ(m[0]->GetOcclusion(), 0.0f);
    ASSERT_NE(m[1]->GetTexture(0), nullptr);
    // Textures are shared by index: two materials, and two slots of one material, that name
    // texture 0 hold the same object.
    EXPECT_EQ(m[1]->GetTexture(0), m[2]->GetTexture(0));
    EXPECT_EQ(m[1]->GetTexture(2), m[1]->GetTexture(0));
    EXPECT_EQ(m[2]->GetTexture(4), nullptr);
    // The emissive factor is (1, 1, 1), but its texture could not be loaded, so the emission is
    // black, as it is for a material that never mentions emission.
    EXPECT_EQ(m[2]->GetEmission(), Vec3(0, 0, 0));
    EXPECT_EQ(m[0]->GetEmission(), Vec3(0, 0, 0));
    EXPECT_FALSE(m[3]->GetShadow());
    EXPECT_TRUE(m[3]->GetTransparent());
    EXPECT_TRUE(m[0]->GetShadow());
    // The whole table is compared, so this also shows that the "morva" key, which turned the
    // shadow off, is not copied into the user's properties.
    EXPECT_EQ(m[3]->properties.to_json_string(), lumetra::table(json{{"mine", 3}}).to_json_string());
    // A transmission of 0.5 takes the default white from 1 to 0.5 in all four channels. The alpha
    // below 1 does not make the material transparent, which only the BLEND material is here.
    EXPECT_EQ(m[4]->GetColor(), Vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(m[4]->GetTransparent());
    const std::string line = "Rotation in KHR_texture_transform glTF extension is not supported";
    EXPECT_THAT(printed, HasSubstr(line));
    EXPECT_EQ(printed.find(line), printed.rfind(line));
    EXPECT_EQ(Mesh0()->GetMaterial(0), nullptr);
}

TEST_F(GLTFLoaderTest, EmbeddedAndBinaryImagesAreTheAssetsTextures)
{
    MakeTexture("t.dds");
    const std::string dds = Dds();
    GltfBuilder b;
    b.Triangles(triangle);
    const int view = b.View(dds);
    // The same DDS bytes reach the loader in three ways: as a data URI, through a buffer view, and
    // as a file beside the document.
    b.doc["images"] = {{{"uri", "data:image/vnd-ms.dds;base64," + Base64Encode(dds.data(), std::uint32_t(dds.size()))}},
                       {{"bufferView", view}, {"mimeType", "image/vnd-ms.dds"}},
                       {{"uri", "t.dds"}}};
    b.doc["textures"] = {{{"source", 0}}, {{"source", 1}, {"name", "packed"}}, {{"source", 2}}};
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"metallicRoughnessTexture", {{"index", 1}}}}},
                           {"normalTexture", {{"index", 2}}}}};
    // One builder serves both containers, so the results must not depend on whether the buffer is
    // text or a binary chunk.
    for (bool glb : {false, true})
    {
        SCOPED_TRACE(glb);
        ASSERT_TRUE(Load(glb ? "a.glb" : "a.gltf", glb ? b.Glb() : b.Text())) << printed;
        // Only the two images carried inside the document are listed in the base. The one read
        // from t.dds is set on the material but is not counted here.
        ASSERT_EQ(base->textures.size(), 2u);
        const auto& m = base->materials[0];
        EXPECT_EQ(m->GetTexture(0), base->textures[0]);
        EXPECT_EQ(m->GetTexture(2), base->textures[1]);
        // The name comes from the texture entry and the MIME type from the image entry.
        EXPECT_EQ(m->GetTexture(2)->name, WString(u"packed"));
        EXPECT_EQ(std::string(m->GetTexture(2)->properties["mimeType"]), "image/vnd-ms.dds");
        EXPECT_NE(m->GetTexture(1), nullptr);
    }
}

TEST_F(GLTFLoaderTest, GeometryIsMirroredIntoTheEnginesSpace)
{
    {
        GltfBuilder b;
        b.Triangles(triangle, {0, 1, 2});
        ASSERT_TRUE(Load("a.gltf", b.Text()));
        auto m = Mesh0();
        // An indexed triangle has its three corners reversed. Negating x alone would turn the face
        // over, and the reversal turns it back.
        EXPECT_EQ(Indices(m), (std::vector<std::uint32_t>{2, 1, 0}));
        EXPECT_EQ(m->vertices[0].position, Vec3(-1, 0, 0));
        EXPECT_EQ(m->vertices[1].position, Vec3(0, 1, 0));
        EXPECT_EQ(m->vertices[2].position, Vec3(0, 0, 1));
        // Computed normals face out of the engine's triangle.
        const Vec3 n = m->vertices[0].normal;
        // The reversed corners (0, 0, 1), (0, 1, 0), (-1, 0, 0) give the cross product (-1, 1, 1).
        // A normal computed before the mirror or from the old winding would not point that way.
        EXPECT_GT(n.Dot(Vec3(-1, 1, 1)), 0.0f);
    }
    {
        GltfBuilder b;
        b.Triangles({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1});
        ASSERT_TRUE(Load("a.gltf", b.Text()));
        // Without indices the loader makes its own and swaps the last two corners, so 0, 1, 2
        // becomes 0, 2, 1. This differs from the full reversal of indexed triangles, but the
        // winding is the same.
        EXPECT_EQ(Indices(Mesh0()), (std::vector<std::uint32_t>{0, 2, 1, 3, 5, 4}));
    }
}

TEST_F(GLTFLoaderTest, IndicesOfEveryWidthAndStrideAreRewoundAndChecked)
{
    // Four vertices; seven corners: two triangles and one left over, which is dropped but
    // must still name a vertex.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Packs the values at the given width and stride; a stride of 0 means tightly packed. The gaps
    // hold 0x55, so a reader that ignores the stride picks up 85 or more, which is out of range
    // for four vertices. With one-byte indices and a stride of 2, the values 0, 1 become 00 55 01
    // 55.
    const auto indices = [](GltfBuilder& b, int type, int stride, const std::vector<std::uint32_t>& v) {
        const int size = type == 5121 ? 1 : type == 5123 ? 2 : 4;
        const int step = stride ? stride : size;
        std::string bytes(v.size() * std::size_t(step), '\x55');
        // Copies the low bytes of each 32-bit value, which relies on a little-endian host and on
        // values that fit the width.
        for (std::size_t k = 0; k < v.size(); ++k) std::memcpy(bytes.data() + k * std::size_t(step), &v[k], std::size_t(size));
        return b.Accessor(b.View(bytes, stride), type, v.size(), "SCALAR");
    };
    struct Case
    {
        int type, stride, mode;
        std::vector<std::uint32_t> corners;
        // Corners 0, 1, 2 reverse to 2, 1, 0 and corners 1, 3, 2 to 2, 3, 1, while the seventh is
        // dropped. In the strip 0, 1, 2, 3 the second triangle is 2, 1, 3, because every other one
        // swaps its first two corners, and it reverses to 3, 1, 2.
        std::vector<std::uint32_t> expected; // empty: the load fails
    } cases[] = {
        {5121, 0, 4, {0, 1, 2, 1, 3, 2, 3}, {2, 1, 0, 2, 3, 1}},
        {5123, 0, 4, {0, 1, 2, 1, 3, 2, 3}, {2, 1, 0, 2, 3, 1}},
        {5123, 4, 4, {0, 1, 2, 1, 3, 2, 3}, {2, 1, 0, 2, 3, 1}},
        {5125, 0, 4, {0, 1, 2, 1, 3, 2, 3}, {2, 1, 0, 2, 3, 1}},
        {5125, 8, 4, {0, 1, 2, 1, 3, 2, 3}, {2, 1, 0, 2, 3, 1}},
        {5121, 2, 4, {0, 1, 2, 1, 3, 2, 3}, {2, 1, 0, 2, 3, 1}},
        // A bad corner in a triangle, in the corner left over, and in a strip.
        {5123, 0, 4, {0, 1, 2, 1, 4, 2}, {}},
        {5125, 0, 4, {0, 1, 2, 1, 3, 2, 4}, {}},
        {5123, 0, 5, {0, 1, 2, 4}, {}},
        {5125, 0, 5, {0, 1, 2, 3}, {2, 1, 0, 3, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " stride " + std::to_string(c.stride) + " mode " + std::to_string(c.mode) + " corners " +
                     std::to_string(c.corners.size()));
        GltfBuilder b;
        // The index view goes in before the positions. The accessor number returned here keeps the
        // link right whatever the order.
        const int ix = indices(b, c.type, c.stride, c.corners);
        b.Scene({b.Node({{"mesh", b.Mesh({{"attributes", {{"POSITION", b.Floats(square, "VEC3", 3)}}}, {"indices", ix}, {"mode", c.mode}})}})});
        const bool ok = Load("a.gltf", b.Text());
        if (c.expected.empty())
        {
            EXPECT_FALSE(ok);
            EXPECT_THAT(printed, HasSubstr("Error: Primitive index out of range."));
            continue;
        }
        ASSERT_TRUE(ok) << printed;
        EXPECT_EQ(Indices(Mesh0()), c.expected);
    }
}

TEST_F(GLTFLoaderTest, WeightsAreNormalisedAndMakeTheMeshSkinned)
{
    for (bool zero : {false, true})
    {
        GltfBuilder b;
        // The weights 2, 2, 0, 0 sum to 4 and must be scaled to 0.5, 0.5, 0, 0. All-zero weights
        // have no sum to divide by: they must stay zero, and the mesh must not count as skinned.
        const std::vector<float> w = zero ? std::vector<float>(12, 0.0f) : std::vector<float>{2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0};
        json p = {{"attributes", {{"POSITION", b.Floats(triangle, "VEC3", 3)}, {"WEIGHTS_0", b.Floats(w, "VEC4", 4)}}}};
        b.Scene({b.Node({{"mesh", b.Mesh(p)}})});
        ASSERT_TRUE(Load("a.gltf", b.Text()));
        EXPECT_EQ(Mesh0()->vertices[1].boneweights, zero ? Vec4(0, 0, 0, 0) : Vec4(0.5f, 0.5f, 0, 0));
        EXPECT_EQ(Mesh0()->GetSkinned(), !zero);
    }
}

TEST_F(GLTFLoaderTest, NodesTransformsAndMirroredCopies)
{
    GltfBuilder b;
    // Shared by nodes a, c and d. The first two mirror it with a negative scale and the third does
    // not, so one glTF mesh has to become two engine meshes.
    const int mesh = b.Mesh({{"attributes", {{"POSITION", b.Floats(triangle, "VEC3", 3)}}}, {"indices", b.Indices({0, 1, 2})}});
    const int quads = b.Mesh({{"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3)}}},
                             {"extensions", {{"MORVA_primitive_quads", {{"indices", b.Indices({1, 2, 3, 0, 1, 3, 2, 3, 0, 1, 2, 0})}}}}}});
    const int a = b.Node({{"name", "a"}, {"mesh", mesh}, {"scale", {-1, 1, 1}}});
    const int c = b.Node({{"name", "c"}, {"mesh", mesh}, {"scale", {-1, 1, 1}}});
    // glTF matrices are stored by column, so the last four numbers hold the translation (1, 2, 3).
    // It arrives as (-1, 2, 3) in the engine's space.
    const int d = b.Node({{"name", "d"}, {"mesh", mesh}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}});
    const int q = b.Node({{"name", "q"}, {"mesh", quads}, {"scale", {1, 1, -1}}});
    b.Scene({a, c, d, q});
    ASSERT_TRUE(Load("a.gltf", b.Text())) << printed;
    auto root = Root();
    // A scene with four roots gets an unnamed model above them. That model is no limb, while the
    // nodes below it are.
    EXPECT_EQ(root->name, WString());
    EXPECT_FALSE(root->islimb);
    ASSERT_EQ(root->kids.size(), 4u);
    const auto meshOf = [&](int k) { return std::dynamic_pointer_cast<Model>(root->kids[k])->GetMesh(0, 0); };
    EXPECT_TRUE(root->kids[0]->islimb);
    // Nodes a and c share one mirrored copy, so the copy is made once and not for each node. Node
    // d keeps the mesh with the usual winding.
    EXPECT_EQ(meshOf(0), meshOf(1));
    EXPECT_NE(meshOf(0), meshOf(2));
    // The negative scale turns the faces over once more, so the reversal done at load is undone:
    // 2, 1, 0 becomes 0, 1, 2.
    EXPECT_EQ(Indices(meshOf(0)), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(Indices(meshOf(2)), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(root->kids[2]->GetPosition(false), Vec3(-1, 2, 3));
    // Quads (a3, a0, a1, a2) from each run of six, reversed by four in the mirrored copy.
    EXPECT_EQ(meshOf(3)->type, MESH_QUADS);
    // The first run 1, 2, 3, 0, 1, 3 gives the quad 0, 1, 2, 3, stored here as 3, 2, 1, 0. The
    // second run 2, 3, 0, 1, 2, 0 gives 1, 2, 3, 0, stored as 0, 3, 2, 1.
    EXPECT_EQ(Indices(meshOf(3)), (std::vector<std::uint32_t>{3, 2, 1, 0, 0, 3, 2, 1}));
    EXPECT_EQ(meshOf(3)->CountPrimitives(), 2);
}

TEST_F(GLTFLoaderTest, OneRootIsTheModelAndDumpInfoPrintsTheTree)
{
    GltfBuilder b;
    json p = {{"attributes", {{"POSITION", b.Floats(triangle, "VEC3", 3)}}}};
    b.doc["meshes"] = {{{"primitives", {p, p}}}};
    const int child = b.Node({{"name", "child"}, {"mesh", 0}});
    // With a single root no extra model is added: the node itself becomes the model, keeps its
    // name and is not a limb.
    b.Scene({b.Node({{"name", "root"}, {"children", {child}}})});
    ASSERT_TRUE(Load("a.gltf", b.Text(), LOAD_DUMP_INFO));
    EXPECT_EQ(Root()->name, WString(u"root"));
    EXPECT_FALSE(Root()->islimb);
    // Compared in full, so any other output fails the test. Each level of the tree indents by two
    // spaces, and the two primitives of the one glTF mesh count as two meshes.
    EXPECT_EQ(printed, "Node: \"root\"\n  Node: \"child\"\n    2 meshes\n");
}

TEST_F(GLTFLoaderTest, PrimitiveModes)
{
    // Four vertices of a square in z = 0, facing +z in glTF, and +z after the mirror too.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    struct Case
    {
        int mode;
        // Empty means that the primitive has no indices and its vertices are taken in order.
        std::vector<std::uint32_t> indices;
        MeshPrimitives kind;
        // Always a plain list. The line loop adds the closing pair 3, 0, and the line strip does
        // not. The triangle strip 0, 1, 3, 2 yields 0, 1, 3 and 3, 1, 2, each then reversed. The
        // fan keeps its centre first and swaps the other two corners. Points and lines have no
        // facing, so their order is kept.
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {0, {}, MESH_POINTS, {0, 1, 2, 3}},
        {1, {}, MESH_LINES, {0, 1, 2, 3}},
        {2, {}, MESH_LINES, {0, 1, 1, 2, 2, 3, 3, 0}},
        {3, {0, 1, 2, 3}, MESH_LINES, {0, 1, 1, 2, 2, 3}},
        {5, {0, 1, 3, 2}, MESH_TRIANGLES, {3, 1, 0, 2, 1, 3}},
        {6, {}, MESH_TRIANGLES, {0, 2, 1, 0, 3, 2}},
        {4, {0, 1, 2, 0, 2, 3}, MESH_TRIANGLES, {2, 1, 0, 3, 2, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        GltfBuilder b;
        json p = {{"attributes", {{"POSITION", b.Floats(square, "VEC3", 3)}}}, {"mode", c.mode}};
        if (!c.indices.empty()) p["indices"] = b.Indices(c.indices);
        b.Scene({b.Node({{"mesh", b.Mesh(p)}})});
        ASSERT_TRUE(Load("a.gltf", b.Text())) << printed;
        auto m = Mesh0();
        EXPECT_EQ(m->type, c.kind);
        EXPECT_EQ(Indices(m), c.expected);
        // Points and lines have no winding to check.
        if (c.kind != MESH_TRIANGLES) continue;
        // Every triangle faces the way the triangle list does.
        for (int t = 0; t < m->CountPrimitives(); ++t)
        {
            const Vec3 a = m->vertices[m->indices[3 * t]].position, bb = m->vertices[m->indices[3 * t + 1]].position,
                       cc = m->vertices[m->indices[3 * t + 2]].position;
            // For the list's first triangle, 2, 1, 0, the mirrored corners are (-1, 1), (-1, 0),
            // (0, 0) and the z of the cross product is 1. Checking the sign catches a wrong
            // winding even if the expected indices above were edited to match it.
            EXPECT_GT((bb - a).Cross(cc - a).z, 0.0f) << t;
        }
    }
}

TEST_F(GLTFLoaderTest, EngineKeys)
{
    GltfBuilder b;
    const int quads = b.Mesh({{"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3)}}},
                             {"extensions", {{"MORVA_primitive_quads", json::object()}}}});
    // The quad extension has no indices of its own here and neither has the primitive, so there is
    // nothing to build quads from.
    const int noindices = b.Mesh({{"attributes", {{"POSITION", b.Floats(triangle, "VEC3", 3)}}},
                                 {"extensions", {{"MORVA_primitive_quads", json::object()}}}});
    // The extension object is empty, so the primitive's own indices are read in runs of six:
    // twelve of them make two quads.
    b.doc["meshes"][quads]["primitives"][0]["indices"] = b.Indices({0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3});
    // The two keys go separate ways: "user" becomes the property table, without the key itself,
    // and "morva" sets fields of the entity, here hidden.
    const int n0 = b.Node({{"mesh", quads}, {"extras", {{"user", {{"speed", 5}}}, {"morva", {{"hidden", true}}}}}});
    const int n1 = b.Node({{"mesh", noindices}});
    b.Scene({n0, n1});
    ASSERT_TRUE(Load("a.gltf", b.Text())) << printed;
    auto first = std::dynamic_pointer_cast<Model>(Root()->kids[0]);
    EXPECT_EQ(first->GetMesh(0, 0)->CountPrimitives(), 2);
    EXPECT_EQ(first->GetMesh(0, 0)->type, MESH_QUADS);
    EXPECT_EQ(first->propertytable.to_json_string(), lumetra::table(json{{"speed", 5}}).to_json_string());
    EXPECT_TRUE(first->hidden);
    // A quad primitive that cannot be built is reported and left out. The node stays, without a
    // mesh, and the load succeeds.
    EXPECT_EQ(std::dynamic_pointer_cast<Model>(Root()->kids[1])->CountMeshes(0), 0);
    EXPECT_THAT(printed, HasSubstr("Error: Quad primitive"));
}

TEST_F(GLTFLoaderTest, BrokenDocumentsFailWithAnErrorLine)
{
    // Starts from a document that loads and applies one edit before the text is made, so the
    // failure can only come from that edit.
    const auto build = [](const std::function<void(GltfBuilder&)>& edit) {
        GltfBuilder b;
        b.Triangles(triangle, {0, 1, 2});
        edit(b);
        return b.Text();
    };
    struct Case
    {
        const char* name;
        std::string text;
        // Looked for anywhere in the output. A bare "Error: " accepts any error line, for cases
        // where the exact wording is not pinned down.
        const char* message;
    } cases[] = {
        {"index", build([](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["indices"] = b.Indices({0, 1, 7}); }),
         "Error: Primitive index out of range."},
        {"accessor", build([](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 40; }),
         "Error: Accessor index out of range."},
        {"view", build([](GltfBuilder& b) { b.doc["accessors"][0]["bufferView"] = 9; }), "Error: Buffer view index out of range."},
        {"viewrange", build([](GltfBuilder& b) { b.doc["bufferViews"][0]["byteOffset"] = 1000; }), "Error: Buffer view lies outside its buffer."},
        {"count", build([](GltfBuilder& b) { b.doc["accessors"][0]["count"] = 1000000; }), "Error: Accessor reads past"},
        {"cycle", build([](GltfBuilder& b) { b.doc["nodes"][0]["children"] = {0}; }), "appears more than once"},
        {"child", build([](GltfBuilder& b) { b.doc["nodes"][0]["children"] = {5}; }), "Error: Node index out of range."},
        {"mesh", build([](GltfBuilder& b) { b.doc["nodes"][0]["mesh"] = 3; }), "Error: Node mesh index out of range."},
        {"scene", build([](GltfBuilder& b) { b.doc["scene"] = 2; }), "Error: Default scene index out of range."},
        {"noscene", build([](GltfBuilder& b) { b.doc.erase("scenes"); b.doc.erase("scene"); }), "Error: "},
        {"noroot", build([](GltfBuilder& b) { b.doc["scenes"][0]["nodes"] = json::array(); }), "Error: "},
        {"mode", build([](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["mode"] = 9; }), "Error: Unknown primitive mode."},
        {"type", build([](GltfBuilder& b) { b.doc["accessors"][0].erase("type"); }), "Error: Accessor componentType"},
        {"skin", build([](GltfBuilder& b) { b.doc["nodes"][0]["skin"] = 4; }), "Error: Node skin index out of range."},
        {"draco", build([](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["extensions"] = {{"KHR_draco_mesh_compression", {{"bufferView", 0}}}}; }),
         "Error: Invalid KHR_draco_mesh_compression extension."},
        {"dracodata", build([](GltfBuilder& b) {
             // The extension is well formed here, unlike in the case before it, but the view holds
             // plain geometry, so it is the Draco decoding that has to fail.
             b.doc["meshes"][0]["primitives"][0]["extensions"] = {{"KHR_draco_mesh_compression", {{"bufferView", 0}, {"attributes", json::object()}}}};
         }),
         "Error: "},
        {"datauri", [] {
             GltfBuilder b;
             b.Triangles(triangle);
             // The buffer's URI is replaced in the finished text and not through build, whose
             // edits run before Text writes the document out.
             json d = json::parse(b.Text());
             d["buffers"][0]["uri"] = "data:text/plain;base64,AAAA";
             return d.dump();
         }(),
         "Error: Unsupported data URI in glTF buffer."},
        {"missingfile", [] {
             GltfBuilder b;
             b.Triangles(triangle);
             // Names a buffer file that the test never writes.
             return b.TextWithFile("nothere.bin");
         }(),
         "Error: Failed to read glTF buffer \"nothere.bin\"."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Load(std::string(c.name) + ".gltf", c.text));
        EXPECT_THAT(printed, HasSubstr(c.message));
        EXPECT_EQ(base->materials.size(), 0u);
    }
}

TEST_F(GLTFLoaderTest, LoadModelReadsGlbThroughTheEnginesList)
{
    GltfBuilder b;
    b.Triangles(triangle, {0, 1, 2});
    Put("a.glb", b.Glb());
    // Goes through the engine's own loader choice and not through the fixture, so it fails if the
    // list does not lead a .glb file to this loader.
    auto model = LoadModel(nullptr, WString(Abs("a.glb")), LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetBase(), nullptr);
    // The base records the loader that read it, which shows that no other loader in the list took
    // the file.
    EXPECT_NE(std::dynamic_pointer_cast<Core::GLTFModelLoader>(model->GetBase()->loader), nullptr);
}

TEST_F(GLTFLoaderTest, DracoPrimitivesAreMirroredLikeTheRest)
{
    draco::TriangleSoupMeshBuilder builder;
    builder.Start(1);
    const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const float a[3] = {1, 0, 0}, b_[3] = {0, 1, 0}, c[3] = {0, 0, 1};
    builder.SetAttributeValuesForFace(position, draco::FaceIndex(0), a, b_, c);
    auto mesh = builder.Finalize();
    draco::Encoder encoder;
    // Quantising to 14 bits makes the decoded positions inexact. Over a range of 1 the step is
    // about 1/16383, or 0.00006, well inside the 0.001 allowed below.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    draco::EncoderBuffer encoded;
    ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());

    GltfBuilder b;
    const int view = b.View(std::string(encoded.data(), encoded.size()));
    // The accessor has no buffer view, since the values come from the compressed data. It gives
    // only the type and the count.
    b.doc["accessors"] = {{{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}};
    // The two zeros differ in meaning: the primitive's POSITION is an accessor index, while the
    // extension's is the id of the attribute inside the Draco data. There are no indices, so the
    // triangle's corners also come from the decoder.
    b.Scene({b.Node({{"mesh", b.Mesh({{"attributes", {{"POSITION", 0}}},
                                       {"extensions", {{"KHR_draco_mesh_compression", {{"bufferView", view}, {"attributes", {{"POSITION", 0}}}}}}}})}})});
    ASSERT_TRUE(Load("a.glb", b.Glb())) << printed;
    auto m = Mesh0();
    ASSERT_EQ(m->CountPrimitives(), 1);
    int mirrored = 0;
    // Draco may reorder the vertices, so the mirrored corner is searched for and not expected at
    // index 0. Each comparison adds 0 or 1.
    for (const auto& v : m->vertices) mirrored += (v.position - Vec3(-1, 0, 0)).Length() < 0.001f;
    EXPECT_EQ(mirrored, 1);
    // Wound as the plain triangle (1, 0, 0), (0, 1, 0), (0, 0, 1) is: facing (-1, 1, 1).
    const Vec3 p0 = m->vertices[m->indices[0]].position, p1 = m->vertices[m->indices[1]].position,
               p2 = m->vertices[m->indices[2]].position;
    // The cross product is the same whichever corner comes first, so this checks the winding
    // without fixing the decoder's corner order.
    EXPECT_GT((p1 - p0).Cross(p2 - p0).Dot(Vec3(-1, 1, 1)), 0.0f);
}

TEST_F(GLTFLoaderTest, CollectedMessagesBelongToOneLoad)
{
    // A load that fails after collecting a message leaves nothing for the next load to print.
    GltfBuilder b;
    b.Triangles(triangle, {0, 1, 2});
    // A texture without a source is enough here: the material only has to reach the rotation
    // warning.
    b.doc["textures"] = {json::object()};
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"rotation", 1}}}}}}}}}}};
    json failing = b.doc;
    // Makes node 0 its own child, so this load must fail, while its material still asks for the
    // unsupported rotation.
    failing["nodes"][0]["children"] = {0};
    // One loader for both loads. The fixture's Load makes a new one each time and could not show a
    // message carried over.
    Core::GLTFModelLoader loader;
    // The edit goes into a copy of the builder, which keeps the binary data that the document's
    // views point to.
    Put("fail.gltf", [&] { GltfBuilder f = b; f.doc = failing; return f.Text(); }());
    GltfBuilder plain;
    plain.Triangles(triangle);
    Put("plain.gltf", plain.Text());
    ::testing::internal::CaptureStdout();
    // The failing document has to come first, since only then could its message turn up in the
    // second load.
    EXPECT_FALSE(loader.Load(ReadFile(WString("fail.gltf")), std::make_shared<ModelBase>(), 0));
    EXPECT_TRUE(loader.Load(ReadFile(WString("plain.gltf")), std::make_shared<ModelBase>(), 0));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The plain document has no materials, so a rotation warning could only come from the failed
    // load.
    EXPECT_THAT(out, Not(HasSubstr("Rotation in KHR_texture_transform")));
    // Shows that the first load failed because of the repeated node, and not earlier for some
    // other reason.
    EXPECT_THAT(out, HasSubstr("appears more than once"));
}
