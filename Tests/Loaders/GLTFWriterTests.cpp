// glTF and GLB export of entity hierarchies: the document (node order, transforms, extras,
// materials, textures), the geometry of models (attributes, indices, winding), the GLB
// container, files read back by the engine's reader and by outside readers (tinygltf always;
// the reference validator and `assimp info` where installed), and failed saves that must
// leave the old files as they were.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/BufferStream.h"
#include "Files/TempFolder.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

using namespace Korvelund;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

namespace
{
    // Folder of sample models from an installed package. Sample returns null for a path that is
    // not there, so a machine without the package runs the same tests with fewer models.
    const std::string samples = "/usr/share/assimp/models/glTF2/";

    // Reads four bytes in the host's byte order, which matches the little-endian GLB fields on a
    // little-endian host. memcpy is used because the offset may be unaligned for a uint32. The
    // offset is not checked, so at + 4 must not pass the end of the string.
    std::uint32_t U32(const std::string& s, std::size_t at)
    {
        std::uint32_t v;
        std::memcpy(&v, s.data() + at, 4);
        return v;
    }

    // A GLB file taken apart by ReadGlb. jsontext is the JSON chunk exactly as stored, padding
    // included, which the parsed doc can no longer show. hasbin tells an empty BIN chunk from a
    // file without one, as bin is empty in both cases.
    struct Glb
    {
        std::string file, jsontext, bin;
        json doc;
        bool hasbin = false;
    };

    // A mesh of the given kind from positions (normal up, texture coordinates from x and z).
    std::shared_ptr<Mesh> MakeMesh(MeshPrimitives kind, const std::vector<Vec3>& positions, const std::vector<std::uint32_t>& indices,
                                   bool normals = true, bool uvs = true)
    {
        std::vector<Vertex> vertices;
        for (const Vec3& p : positions)
        {
            Vertex v;
            v.position = p;
            // With normals false the vertex keeps its default normal, which the attribute cases
            // below count as a zero normal.
            if (normals) v.normal = Vec3(0.0f, 1.0f, 0.0f);
            if (uvs) v.texcoords = Vec4(p.x, p.z, 0.0f, 0.0f);
            vertices.push_back(v);
        }
        return CreateMesh(kind, vertices, indices);
    }

    // The meshes go into LOD 0 in list order, so a test can expect the k-th mesh as primitives[k]
    // of the written glTF mesh. None gets a material here; a test that needs one sets it on the
    // mesh first.
    std::shared_ptr<Model> ModelOf(std::initializer_list<std::shared_ptr<Mesh>> meshes, const char16_t* name = u"")
    {
        auto model = CreateModel(nullptr);
        model->name = name;
        for (const auto& m : meshes) model->AddMesh(m, 0);
        return model;
    }

    // Fixture for the export tests. Files live in the temporary folder of the base class, and
    // names given to its helpers are relative to that folder. Most tests save an entity through
    // Save or Document, then read the bytes back with Slurp or ReadGlb and compare them with
    // literal values.
    class GltfWriter : public KorvelundTest::TempFolderTest
    {
    protected:
        // SaveGltf's result; printed gets what it printed.
        bool Save(const std::shared_ptr<Entity>& e, const std::string& name, std::string* printed = nullptr)
        {
            ::testing::internal::CaptureStdout();
            // The capture spans just this call, so the text holds the export's own messages.
            // googletest allows one stdout capture at a time, so Save must not be called while
            // another capture is open.
            const bool ok = e->SaveGltf(WString(Abs(name)), 0);
            const std::string out = ::testing::internal::GetCapturedStdout();
            // The string is replaced, not appended to, so a test that passes the same one to
            // several saves sees only the lines of the last.
            if (printed) *printed = out;
            return ok;
        }
        json Document(const std::shared_ptr<Entity>& e, const std::string& name = "out.gltf")
        {
            std::string printed;
            // EXPECT, not ASSERT, because the ASSERT macros return without a value and do not
            // compile in a function that returns json.
            EXPECT_TRUE(Save(e, name, &printed)) << printed;
            return json::parse(Slurp(Abs(name)));
        }
        Glb ReadGlb(const std::string& name)
        {
            Glb g;
            g.file = Slurp(Abs(name));
            // 20 bytes are the 12-byte file header plus the 8-byte header of the JSON chunk. A
            // shorter file gives an empty Glb, which the callers' size and hasbin checks then
            // report.
            if (g.file.size() < 20) return g;
            // The JSON length n is at 12 and its text starts at 20. The next chunk has its length
            // at 20 + n, its type at 24 + n and its data at 28 + n; with n = 100 these are 120,
            // 124 and 128.
            const std::uint32_t n = U32(g.file, 12);
            g.jsontext = g.file.substr(20, n);
            g.doc = json::parse(g.jsontext);
            if (g.file.size() >= 28 + n)
            {
                g.hasbin = U32(g.file, 24 + n) == 0x004E4942;
                // substr cuts a stated length that runs past the end of the file, so a wrong
                // length shows up as a short bin and not as an exception.
                g.bin = g.file.substr(28 + n, U32(g.file, 20 + n));
            }
            return g;
        }
        // The bytes of an accessor's view in the side file.
        template <class T>
        std::vector<T> Values(const json& doc, const std::string& bin, int accessor)
        {
            // Takes the view's whole byte range and does not look at the accessor's own
            // byteOffset, count or component type. It therefore fits accessors that have a packed
            // view to themselves, with T matching the component type: a view of 6 bytes read as
            // uint16 gives 3 values. The view must lie inside bin.
            const json& a = doc["accessors"][accessor];
            const json& v = doc["bufferViews"][a["bufferView"].get<int>()];
            const std::size_t offset = v["byteOffset"], length = v["byteLength"];
            std::vector<T> out(length / sizeof(T));
            std::memcpy(out.data(), bin.data() + offset, length);
            return out;
        }
        // A textured, coloured box with a PNG beside it.
        std::shared_ptr<Model> Box(MeshPrimitives kind = MESH_TRIANGLES)
        {
            auto box = CreateBox(nullptr, 1.0f, 2.0f, 3.0f, 1, 1, 1, kind);
            auto material = CreateMaterial();
            material->name = u"Crate";
            material->SetColor(0.5f, 0.25f, 1.0f, 0.75f);
            auto pixmap = CreatePixmap(4, 4);
            pixmap->Fill(Vec4(1.0f, 0.5f, 0.0f, 1.0f));
            auto png = CreateBufferStream();
            EXPECT_TRUE(pixmap->Save(png, u"png"));
            std::filesystem::create_directories(Abs("textures"));
            Put("textures/crate.png", std::string(reinterpret_cast<const char*>(png->data->Data()), png->data->GetSize()));
            auto texture = CreateTexture(TEXTURE_2D, 4, 4, TEXTURE_RGBA, {pixmap});
            // The texture now has both pixels and a path to a real PNG of the same image, so the
            // writer can refer to the file, or embed its bytes, without encoding anything.
            texture->SetPath(WString(Abs("textures/crate.png")), WString());
            material->SetTexture(texture, 0);
            box->SetMaterial(material);
            box->GetMesh(0, 0)->UpdateTangents();
            return box;
        }
        // Each loaded sample, or null when the package is absent.
        std::shared_ptr<Model> Sample(const std::string& relative)
        {
            if (!std::filesystem::exists(samples + relative)) return nullptr;
            return LoadModel(nullptr, WString(samples + relative), LOAD_QUIET);
        }
        // The box, a skinned model and the two-cylinder engine, each as .gltf and .glb.
        std::vector<std::string> WriteReferenceFiles()
        {
            // The box needs no package, so the list has at least two files and the loops of the
            // outside readers never run empty. With both samples present it has six.
            std::vector<std::pair<std::string, std::shared_ptr<Model>>> models = {{"box", Box()}};
            if (auto skin = Sample("simple_skin/simple_skin.gltf")) models.push_back({"skin", skin});
            if (auto engine = Sample("2CylinderEngine-glTF-Binary/2CylinderEngine.glb")) models.push_back({"engine", engine});
            std::vector<std::string> files;
            for (auto& [name, model] : models)
                for (const char* ext : {".gltf", ".glb"})
                {
                    const std::string file = "ref/" + name + ext;
                    std::filesystem::create_directories(Abs("ref"));
                    std::string printed;
                    // A failed save is reported here but its path is still listed, so the reader
                    // tests go on to the other files.
                    EXPECT_TRUE(Save(model, file, &printed)) << file << printed;
                    files.push_back(Abs(file));
                }
            return files;
        }
        // Standard output of a command.
        static std::string Run(const std::string& command)
        {
            std::string out;
            // If the command cannot be started the result is empty, and the exit status from
            // pclose is dropped, so callers judge by the text alone. The pipe carries standard
            // output only, which is why they add 2>&1 to the command.
            if (FILE* p = popen(command.c_str(), "r"))
            {
                char buffer[4096];
                std::size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
                pclose(p);
            }
            return out;
        }
    };

    // Triangles of a mesh by centre, with the mesh's own face normal (quads as their two
    // triangles 0, 2, 1 and 0, 3, 2).
    std::vector<std::pair<Vec3, Vec3>> Faces(Mesh& m)
    {
        std::vector<std::pair<Vec3, Vec3>> out;
        // The centre does not depend on the order of the corners but the normal does: (0,0,0),
        // (1,0,0), (0,0,1) gives (0,-1,0), and the same corners in reverse give (0,1,0). Together
        // they tell a moved triangle from one that was turned round.
        const auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            const Vec3 pa = m.vertices[a].position, pb = m.vertices[b].position, pc = m.vertices[c].position;
            out.push_back({(pa + pb + pc) / 3.0f, (pb - pa).Cross(pc - pa).Normalize()});
        };
        for (int p = 0; p < m.CountPrimitives(); ++p)
        {
            const auto v = [&](int k) { return m.GetPrimitiveVertex(p, k); };
            // The cut has to run along the diagonal 0-2, as in the written indices 0, 1, 2, 3, 0,
            // 2; along 1-3 the centres would differ from those of the triangles read back. Turning
            // the written triples round gives 2, 1, 0 and 2, 0, 3, the same windings as the 0, 2,
            // 1 and 0, 3, 2 added here.
            if (m.type == MESH_QUADS)
            {
                add(v(0), v(2), v(1));
                add(v(0), v(3), v(2));
            }
            else
                add(v(0), v(1), v(2));
        }
        return out;
    }

    // Every read triangle lies where a written one did and faces the same way.
    void ExpectSameFacing(Mesh& written, Mesh& read)
    {
        const auto a = Faces(written), b = Faces(read);
        // The counts come first because the loop below runs over the read faces only, so a file
        // that lost a triangle would otherwise pass. ASSERT leaves just this helper, not the test
        // that called it.
        ASSERT_EQ(a.size(), b.size());
        for (const auto& [centre, normal] : b)
        {
            // The search goes through all written faces, so the order of the triangles is free. A
            // reversed face has a dot product near -1 and is not accepted, even with the right
            // centre.
            bool found = false;
            for (const auto& [c, n] : a)
                if ((c - centre).Length() < 1e-4f && n.Dot(normal) > 0.99f) found = true;
            EXPECT_TRUE(found) << centre.x << " " << centre.y << " " << centre.z;
        }
    }
}

TEST_F(GltfWriter, NodesFollowDepthFirstOrderWithTransformsAndExtras)
{
    // A lone default entity is a single node with empty extras and nothing else.
    auto lone = CreateModel(nullptr);
    json doc = Document(lone);
    // Comparing the whole array makes an extra key on the node, such as a name or a translation,
    // fail too.
    EXPECT_EQ(doc["nodes"], json::parse(R"([{"extras": {"morva": null}}])"));
    EXPECT_EQ(doc["scene"], 0);
    EXPECT_EQ(doc["scenes"], json::parse(R"([{"nodes": [0]}])"));
    EXPECT_EQ(doc["asset"]["version"], "2.0");
    for (const char* key : {"materials", "textures", "images", "meshes", "buffers"}) EXPECT_FALSE(doc.contains(key)) << key;

    // A with kids B and D, B with kid E: A, B, E, D.
    auto a = CreateModel(nullptr), b = CreateModel(nullptr), d = CreateModel(nullptr), e = CreateModel(nullptr);
    a->name = u"A", b->name = u"B", d->name = u"D", e->name = u"E";
    // E is attached before D, yet must come before it for another reason: B's whole subtree is
    // numbered before A's next kid.
    b->SetParent(a, false);
    e->SetParent(b, false);
    d->SetParent(a, false);
    a->SetPosition(1.0f, 2.0f, 3.0f);
    b->SetScale(2.0f, 2.0f, 2.0f);
    d->SetRotation(0.0f, 90.0f, 0.0f);
    e->SetColor(0.5f, 0.5f, 0.5f, 1.0f);
    e->SetMass(2.5f);
    e->SetHidden(true);
    e->extras["note"] = "kept";
    doc = Document(a);
    const json& nodes = doc["nodes"];
    ASSERT_EQ(nodes.size(), 4u);
    const char* order[] = {"A", "B", "E", "D"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(nodes[k]["name"], order[k]);
    // Indices are places in the flat node array, not places among siblings. B is 1, its kid E
    // takes 2, so A's second kid D is 3.
    EXPECT_EQ(nodes[0]["children"], json::parse("[1, 3]"));
    EXPECT_EQ(nodes[1]["children"], json::parse("[2]"));
    EXPECT_FALSE(nodes[2].contains("children"));
    // The engine and glTF differ in handedness, and the writer bridges this by mirroring x: 1
    // becomes -1 while y and z stay. The vertices must be mirrored the same way, or meshes would
    // no longer fit their nodes.
    EXPECT_EQ(nodes[0]["translation"], json::parse("[-1.0, 2.0, 3.0]"));
    EXPECT_FALSE(nodes[0].contains("rotation"));
    EXPECT_EQ(nodes[1]["scale"], json::parse("[2.0, 2.0, 2.0]"));
    ASSERT_TRUE(nodes[3].contains("rotation"));
    // For 90 degrees about y, the y and w parts are about 0.7071 in size and x is near 0, so this
    // case mainly pins y and w. The read-back test below turns about all three axes.
    const Quat q = d->GetQuaternion();
    EXPECT_NEAR(nodes[3]["rotation"][0].get<float>(), -q.x, 1e-6f);
    EXPECT_NEAR(nodes[3]["rotation"][1].get<float>(), q.y, 1e-6f);
    EXPECT_NEAR(nodes[3]["rotation"][3].get<float>(), q.w, 1e-6f);
    // Engine properties go under "morva" and the entity's own extras table under "user", so a key
    // in that table cannot clash with an engine one.
    const json& morva = nodes[2]["extras"]["morva"];
    EXPECT_EQ(morva["color"], json::parse("[0.5, 0.5, 0.5, 1.0]"));
    EXPECT_EQ(morva["mass"], 2.5);
    EXPECT_EQ(morva["hidden"], true);
    EXPECT_EQ(nodes[2]["extras"]["user"]["note"], "kept");

    // A rotation whose Euler angles are all 0 writes none, even with another quaternion.
    auto turned = CreateModel(nullptr);
    turned->SetRotation(Quat(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    // The field is set directly, after SetRotation, to reach a state where the angles and the
    // quaternion disagree.
    turned->localrotation = Vec3(0.0f);
    EXPECT_FALSE(Document(turned)["nodes"][0].contains("rotation"));
}

TEST_F(GltfWriter, MeshesWriteMirroredAttributesAndWindingKeepingIndices)
{
    // One vertex at (1, 2, 3): written (-1, 2, 3), and so are its bounds.
    auto one = ModelOf({MakeMesh(MESH_TRIANGLES, {{1, 2, 3}}, {0, 0, 0})});
    json doc = Document(one);
    std::string bin = Slurp(Abs("out.bin"));
    const json& p = doc["meshes"][0]["primitives"][0];
    EXPECT_EQ(p["mode"], 4);
    const int position = p["attributes"]["POSITION"];
    EXPECT_EQ(Values<float>(doc, bin, position), (std::vector<float>{-1, 2, 3}));
    // The bounds have to be taken from the mirrored positions: a mesh with x from 0 to 1 is
    // written with x from -1 to 0. Mirroring min and max one by one would leave them swapped.
    EXPECT_EQ(doc["accessors"][position]["min"], json::parse("[-1.0, 2.0, 3.0]"));
    EXPECT_EQ(doc["accessors"][position]["max"], json::parse("[-1.0, 2.0, 3.0]"));
    EXPECT_EQ(doc["buffers"][0]["uri"], "out.bin");
    EXPECT_EQ(doc["buffers"][0]["byteLength"], bin.size());

    // A triangle is written 2, 1, 0 and a quad 0, 1, 2, 3, 0, 2, in one mesh of two primitives.
    auto both = ModelOf({MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}),
                         MakeMesh(MESH_QUADS, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2, 3})},
                        u"pair");
    doc = Document(both);
    // Each Document call with the default name replaces out.gltf and out.bin, so the side file
    // must be read again before offsets of the new document are used on it.
    bin = Slurp(Abs("out.bin"));
    ASSERT_EQ(doc["meshes"].size(), 1u);
    EXPECT_EQ(doc["meshes"][0]["name"], "pair");
    EXPECT_EQ(doc["nodes"][0]["mesh"], 0);
    const json& prims = doc["meshes"][0]["primitives"];
    ASSERT_EQ(prims.size(), 2u);
    // Mirroring x turns each triangle's facing round, and reversing the corner order turns it
    // back.
    EXPECT_EQ(Values<std::uint16_t>(doc, bin, prims[0]["indices"]), (std::vector<std::uint16_t>{2, 1, 0}));
    const int quad = prims[1]["indices"];
    EXPECT_EQ(doc["accessors"][quad]["count"], 6);
    // A quad's faces are 0, 2, 1 and 0, 3, 2 (see Faces). Reversed for the mirror these are 0, 1,
    // 2 and 3, 0, 2, so four indices become six and the corner order looks unreversed.
    EXPECT_EQ(Values<std::uint16_t>(doc, bin, quad), (std::vector<std::uint16_t>{0, 1, 2, 3, 0, 2}));
    for (const json& v : doc["bufferViews"])
    {
        EXPECT_EQ(v["buffer"], 0);
        // Three 16-bit indices take 6 bytes, so a view that follows them needs 2 bytes of padding
        // to start at a multiple of 4. Without a byteStride the elements are tightly packed, which
        // Values relies on.
        EXPECT_EQ(v["byteOffset"].get<int>() % 4, 0);
        EXPECT_FALSE(v.contains("byteStride"));
    }

    // Which attributes a mesh gets.
    struct Case
    {
        const char* what;
        bool normals, uvs;
        std::vector<const char*> present, absent;
    };
    // TANGENT goes with NORMAL and TEXCOORD_0: it is expected only when both are there, so it is
    // absent in the last two cases although all three have tangents set.
    const Case cases[] = {
        {"everything", true, true, {"POSITION", "NORMAL", "TEXCOORD_0", "TANGENT"}, {}},
        {"zero normals", false, true, {"POSITION", "TEXCOORD_0"}, {"NORMAL", "TANGENT"}},
        {"no texture coordinates", true, false, {"POSITION", "NORMAL"}, {"TEXCOORD_0", "TANGENT"}},
    };
    for (const auto& c : cases)
    {
        auto mesh = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2}, c.normals, c.uvs);
        // The mesh exposes its vertices as const, hence the cast. Giving the tangents to each case
        // means a missing TANGENT is the writer's choice and not a lack of data.
        for (std::uint32_t v = 0; v < 3; ++v) const_cast<Vertex&>(mesh->vertices[v]).tangent = Vec3(1, 0, 0);
        // Held by value because Document returns a temporary; a reference to an element inside it
        // would dangle after this statement.
        const json attributes = Document(ModelOf({mesh}))["meshes"][0]["primitives"][0]["attributes"];
        for (const char* name : c.present) EXPECT_TRUE(attributes.contains(name)) << c.what << " " << name;
        for (const char* name : c.absent) EXPECT_FALSE(attributes.contains(name)) << c.what << " " << name;
    }

    // 16-bit indices below 65536 vertices, 32-bit from there.
    for (const auto& [vertices, type] : {std::pair{65535, 5123}, std::pair{65536, 5125}})
    {
        // The limit follows from the highest index. 65535 vertices need indices up to 65534, which
        // fit 16 bits; one more vertex needs 65535, which glTF reserves in 16-bit indices as the
        // primitive restart value.
        std::vector<Vec3> positions(std::size_t(vertices), Vec3(0.0f));
        for (int k = 0; k < vertices; ++k) positions[std::size_t(k)] = Vec3(float(k), 0.0f, 0.0f);
        // Using the last vertex makes an index type that is too narrow show up as a wrong value.
        // The triangle comes back reversed, with that index first.
        auto mesh = MakeMesh(MESH_TRIANGLES, positions, {0, 1, std::uint32_t(vertices - 1)});
        doc = Document(ModelOf({mesh}));
        bin = Slurp(Abs("out.bin"));
        const int indices = doc["meshes"][0]["primitives"][0]["indices"];
        EXPECT_EQ(doc["accessors"][indices]["componentType"], type) << vertices;
        if (type == 5125)
            EXPECT_EQ(Values<std::uint32_t>(doc, bin, indices), (std::vector<std::uint32_t>{65535, 1, 0}));
        else
            EXPECT_EQ(Values<std::uint16_t>(doc, bin, indices), (std::vector<std::uint16_t>{65534, 1, 0}));
    }

    // An empty LOD 0, or one of points only, writes only the node.
    for (const auto& model : {CreateModel(nullptr), ModelOf({MakeMesh(MESH_POINTS, {{1, 2, 3}}, {0})})})
    {
        doc = Document(model);
        EXPECT_FALSE(doc["nodes"][0].contains("mesh"));
        EXPECT_FALSE(doc.contains("meshes"));
        EXPECT_FALSE(doc.contains("buffers"));
    }
}

TEST_F(GltfWriter, GlbChunksArePaddedAndTheBinChunkIsAlwaysThere)
{
    // Names of four lengths give every JSON padding from 0 to 3.
    for (const char16_t* name : {u"a", u"ab", u"abc", u"abcd"})
    {
        auto pivot = CreateModel(nullptr);
        pivot->name = name;
        std::string printed;
        ASSERT_TRUE(Save(pivot, "empty.GLB", &printed)) << printed;
        const Glb g = ReadGlb("empty.GLB");
        // The smallest valid size here: 12 bytes of file header and two chunk headers of 8 bytes,
        // as the BIN chunk is written even when it has no data.
        ASSERT_GE(g.file.size(), 28u);
        EXPECT_EQ(U32(g.file, 0), 0x46546C67u);
        EXPECT_EQ(U32(g.file, 4), 2u);
        EXPECT_EQ(U32(g.file, 8), g.file.size());
        EXPECT_EQ(U32(g.file, 12) % 4, 0u);
        EXPECT_EQ(U32(g.file, 16), 0x4E4F534Au);
        // A JSON parser takes spaces after the last brace as readily as before it, so only the raw
        // text can show where the padding went.
        std::string trimmed = g.jsontext;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        EXPECT_EQ(trimmed, g.jsontext) << "padding goes before the final brace";
        EXPECT_EQ(g.jsontext.back(), '}');
        EXPECT_TRUE(g.hasbin);
        EXPECT_EQ(g.bin.size(), 0u);
        EXPECT_EQ(g.file.size(), 28 + g.jsontext.size());
    }
    // With geometry: one buffer without uri, as long as the BIN data.
    std::string printed;
    ASSERT_TRUE(Save(Box(), "box.glb", &printed)) << printed;
    const Glb g = ReadGlb("box.glb");
    ASSERT_TRUE(g.hasbin);
    EXPECT_EQ(g.bin.size() % 4, 0u);
    ASSERT_EQ(g.doc["buffers"].size(), 1u);
    EXPECT_FALSE(g.doc["buffers"][0].contains("uri"));
    // The buffer states its length without the chunk's padding, so the chunk may be longer by 0 to
    // 3 bytes. A buffer of 861 bytes, for example, sits in a chunk of 864.
    EXPECT_LE(g.doc["buffers"][0]["byteLength"].get<std::size_t>(), g.bin.size());
    EXPECT_GT(g.doc["buffers"][0]["byteLength"].get<std::size_t>() + 4, g.bin.size());
    // The PNG is embedded byte for byte.
    ASSERT_EQ(g.doc["images"].size(), 1u);
    const json& image = g.doc["images"][0];
    EXPECT_EQ(image["mimeType"], "image/png");
    const json& view = g.doc["bufferViews"][image["bufferView"].get<int>()];
    // View offsets count from the start of the chunk's data. The source file is a real PNG, so its
    // bytes are copied and not encoded anew; a later test covers a file that only claims to be
    // one.
    EXPECT_EQ(g.bin.substr(view["byteOffset"], view["byteLength"]), Slurp(Abs("textures/crate.png")));
}

TEST_F(GltfWriter, MaterialsAreWrittenOnceWithTheirColourAsItIs)
{
    auto shared = CreateMaterial();
    shared->name = u"Shared";
    // Values such as 0.25, 0.5 and 0.75 are exact in both float and double, so the JSON numbers
    // can be compared with ==. A colour space conversion on the way out would change 0.25 and fail
    // the check.
    shared->SetColor(0.5f, 0.25f, 1.0f, 0.5f);
    shared->SetMetalness(0.25f);
    shared->SetRoughness(0.75f);
    shared->SetBackFaceCullMode(false);
    shared->SetAlphaMask(true);
    shared->SetAlphaCutoff(0.25f);
    auto first = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    auto second = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    first->SetMaterial(shared, 0);
    second->SetMaterial(shared, 0);
    auto parent = ModelOf({first, second});
    auto kid = ModelOf({MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2})});
    kid->SetParent(parent, false);
    const json doc = Document(parent);
    ASSERT_EQ(doc["materials"].size(), 1u);
    const json& m = doc["materials"][0];
    EXPECT_EQ(m["name"], "Shared");
    EXPECT_EQ(m["pbrMetallicRoughness"]["baseColorFactor"], json::parse("[0.5, 0.25, 1.0, 0.5]"));
    EXPECT_EQ(m["pbrMetallicRoughness"]["metallicFactor"], 0.25);
    EXPECT_EQ(m["pbrMetallicRoughness"]["roughnessFactor"], 0.75);
    EXPECT_EQ(m["doubleSided"], true);
    // The colour's alpha of 0.5 does not turn the material into a blended one: the mask set on it
    // decides the mode, and the cutoff is written with it.
    EXPECT_EQ(m["alphaMode"], "MASK");
    EXPECT_EQ(m["alphaCutoff"], 0.25);
    const json& prims = doc["meshes"][0]["primitives"];
    EXPECT_EQ(prims[0]["material"], 0);
    EXPECT_EQ(prims[1]["material"], 0);
    EXPECT_FALSE(prims[0].contains("materialID"));
    // The kid's mesh was given no material, so the key is left out and the shared material's index
    // 0 is not repeated here.
    EXPECT_FALSE(doc["meshes"][1]["primitives"][0].contains("material"));
    // Only the first model with geometry made the buffer.
    EXPECT_EQ(doc["buffers"].size(), 1u);
    EXPECT_EQ(doc["meshes"].size(), 2u);
    EXPECT_EQ(doc["nodes"][1]["mesh"], 1);
    // The colour reads back as it was written.
    auto loaded = LoadModel(nullptr, WString(Abs("out.gltf")), LOAD_QUIET);
    ASSERT_TRUE(loaded);
    const Vec4 c = loaded->GetMesh(0, 0)->GetMaterial(0)->GetColor();
    EXPECT_FLOAT_EQ(c.x, 0.5f);
    EXPECT_FLOAT_EQ(c.y, 0.25f);
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    EXPECT_FLOAT_EQ(c.w, 0.5f);
}

TEST_F(GltfWriter, TexturesAreReferencedOnlyOnceWritten)
{
    // Base colour cannot be had (no file, no pixels); emission can: the only texture is the
    // emission one, at index 0, and nothing names a texture that is not there.
    auto material = CreateMaterial();
    // No pixmaps are passed and the path below names a file that does not exist, so neither source
    // of an image is left.
    auto missing = CreateTexture(TEXTURE_2D, 4, 4);
    missing->SetPath(WString(Abs("gone.png")), WString());
    auto pixels = CreatePixmap(2, 2);
    pixels->Fill(Vec4(0.0f, 1.0f, 0.0f, 1.0f));
    auto glow = CreateTexture(TEXTURE_2D, 2, 2, TEXTURE_RGBA, {pixels});
    material->SetTexture(missing, 0);
    material->SetTexture(glow, 4);
    // The same texture sits in two slots, 4 (emission) and 1 (normal map). It must give one entry
    // in textures and one in images, with both slots pointing at index 0.
    material->SetTexture(glow, 1);
    auto mesh = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    mesh->SetMaterial(material, 0);
    for (const char* name : {"tex.gltf", "tex.glb"})
    {
        std::string printed;
        ASSERT_TRUE(Save(ModelOf({mesh}), name, &printed)) << printed;
        const bool glb = std::string(name).ends_with("glb");
        const json doc = glb ? ReadGlb(name).doc : json::parse(Slurp(Abs(name)));
        ASSERT_EQ(doc["textures"].size(), 1u) << name;
        ASSERT_EQ(doc["images"].size(), 1u) << name;
        const json& m = doc["materials"][0];
        EXPECT_FALSE(m["pbrMetallicRoughness"].contains("baseColorTexture")) << name;
        EXPECT_EQ(m["emissiveTexture"]["index"], 0) << name;
        EXPECT_EQ(m["normalTexture"]["index"], 0) << name;
        if (!glb)
        {
            // A texture without a file is written as a PNG named after the output.
            EXPECT_EQ(doc["images"][0]["uri"], "tex_texture0.png");
            EXPECT_TRUE(std::filesystem::exists(Abs("tex_texture0.png")));
        }
    }
}

TEST_F(GltfWriter, GlbEmbedsOnlyImageBytesThatAreWhatTheirNameSays)
{
    // A ".png" file that holds no PNG: the texture's pixels are encoded instead.
    Put("fake.png", "not a PNG at all");
    auto pixels = CreatePixmap(2, 2);
    pixels->Fill(Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    auto texture = CreateTexture(TEXTURE_2D, 2, 2, TEXTURE_RGBA, {pixels});
    texture->SetPath(WString(Abs("fake.png")), WString());
    auto material = CreateMaterial();
    material->SetTexture(texture, 0);
    auto mesh = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    mesh->SetMaterial(material, 0);
    std::string printed;
    ASSERT_TRUE(Save(ModelOf({mesh}), "fake.glb", &printed)) << printed;
    const Glb g = ReadGlb("fake.glb");
    ASSERT_EQ(g.doc["images"].size(), 1u);
    EXPECT_EQ(g.doc["images"][0]["mimeType"], "image/png");
    const json& view = g.doc["bufferViews"][g.doc["images"][0]["bufferView"].get<int>()];
    // These eight bytes are the signature that starts a PNG file. The text in fake.png would fail
    // here if it had been embedded as it is.
    EXPECT_EQ(g.bin.substr(view["byteOffset"], 8), std::string("\x89PNG\r\n\x1A\n", 8));
}

TEST_F(GltfWriter, DdsTexturesGetTheirFileBesideAPngImage)
{
    // A DDS texture in the output's folder with a PNG of its name beside it: both images.
    Put("out/tex.dds", "DDS bytes");
    Put("out/tex.png", "PNG bytes");
    Put("far/away.dds", "far DDS");
    // A file inside makes away.dds a non-empty folder, which a copied file cannot replace.
    Put("out/away.dds/blocker", "x");
    const auto dds = [&](const std::string& path) {
        // The textures have pixels too, so the one whose copy fails could have been encoded as a
        // PNG. The checks at the end show that it is left out instead and that no away.png
        // appears.
        auto t = CreateTexture(TEXTURE_2D, 2, 2, TEXTURE_RGBA, {CreatePixmap(2, 2)});
        t->SetPath(WString(Abs(path)), WString());
        return t;
    };
    auto near = CreateMaterial(), far = CreateMaterial();
    near->SetTexture(dds("out/tex.dds"), 0);
    far->SetTexture(dds("far/away.dds"), 0);
    auto a = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    auto b = MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    a->SetMaterial(near, 0);
    b->SetMaterial(far, 0);
    std::string printed;
    // The second texture's copy cannot be made (a folder has its name): it is left out with a
    // line, and the export goes on.
    ASSERT_TRUE(Save(ModelOf({a, b}), "out/scene.gltf", &printed)) << printed;
    EXPECT_THAT(printed, HasSubstr("Error: Failed to copy file \"" + Abs("out/away.dds") + "\"."));
    const json doc = json::parse(Slurp(Abs("out/scene.gltf")));
    // The failed texture must not leave an image entry behind, as later indices would then be off.
    EXPECT_EQ(doc["images"], json::parse(R"([{"uri": "tex.png"}, {"uri": "tex.dds"}])"));
    ASSERT_EQ(doc["textures"].size(), 1u);
    EXPECT_EQ(doc["textures"][0]["source"], 0);
    // The plain source is the PNG, so a reader that does not know the extension still finds an
    // image. That is why the extension is listed as used but not as required.
    EXPECT_EQ(doc["textures"][0]["extensions"]["MSFT_texture_dds"]["source"], 1);
    EXPECT_EQ(doc["extensionsUsed"], json::parse(R"(["MSFT_texture_dds"])"));
    EXPECT_FALSE(doc.contains("extensionsRequired"));
    ASSERT_EQ(doc["materials"].size(), 2u);
    EXPECT_EQ(doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    EXPECT_FALSE(doc["materials"][1]["pbrMetallicRoughness"].contains("baseColorTexture"));
    EXPECT_EQ(Slurp(Abs("out/tex.png")), "PNG bytes");
    EXPECT_FALSE(std::filesystem::exists(Abs("out/away.png")));
}

TEST_F(GltfWriter, FilesReadBackWithThePositionsAndFacingWritten)
{
    for (MeshPrimitives kind : {MESH_TRIANGLES, MESH_QUADS})
        for (const char* name : {"round.gltf", "round.glb"})
        {
            auto box = Box(kind);
            box->SetPosition(1.0f, 2.0f, 3.0f);
            box->SetRotation(10.0f, 20.0f, 30.0f);
            box->SetScale(1.0f, 2.0f, 3.0f);
            box->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
            box->SetMass(3.0f);
            std::string printed;
            ASSERT_TRUE(Save(box, name, &printed)) << printed;
            auto loaded = LoadModel(nullptr, WString(Abs(name)), LOAD_QUIET);
            ASSERT_TRUE(loaded) << name;
            EXPECT_NEAR(loaded->GetPosition().x, 1.0f, 1e-6f);
            EXPECT_NEAR(loaded->GetPosition().z, 3.0f, 1e-6f);
            const Quat q = box->GetQuaternion(), r = loaded->GetQuaternion();
            // A quaternion and its negative are the same rotation, so the dot product may be 1 or
            // -1 and its absolute value is compared.
            EXPECT_NEAR(std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w), 1.0f, 1e-5f) << name;
            const Vec3 rotation = loaded->GetRotation();
            EXPECT_NEAR(rotation.x, 10.0f, 1e-3f) << name;
            EXPECT_NEAR(rotation.y, 20.0f, 1e-3f) << name;
            EXPECT_NEAR(rotation.z, 30.0f, 1e-3f) << name;
            EXPECT_NEAR(loaded->GetScale().y, 2.0f, 1e-6f) << name;
            EXPECT_NEAR(loaded->GetScale().z, 3.0f, 1e-6f) << name;
            EXPECT_FLOAT_EQ(loaded->GetColor().x, 0.5f);
            EXPECT_FLOAT_EQ(loaded->GetMass(), 3.0f);
            ASSERT_EQ(loaded->CountMeshes(0), 1);
            auto written = box->GetMesh(0, 0), read = loaded->GetMesh(0, 0);
            ASSERT_EQ(read->CountVertices(), written->CountVertices());
            for (int v = 0; v < written->CountVertices(); ++v)
            {
                const Vec3 a = written->GetVertexPosition(std::uint32_t(v)), b = read->GetVertexPosition(std::uint32_t(v));
                // Vertices keep their order, so they are compared index by index. Writing and
                // reading each flip the sign of x, which is exact, so the positions need no wider
                // tolerance.
                EXPECT_FLOAT_EQ(a.x, b.x);
                EXPECT_FLOAT_EQ(a.y, b.y);
                EXPECT_FLOAT_EQ(a.z, b.z);
                const Vec3 na = written->GetVertexNormal(std::uint32_t(v)), nb = read->GetVertexNormal(std::uint32_t(v));
                EXPECT_NEAR(na.Dot(nb), 1.0f, 1e-5f);
            }
            // The indices cannot be compared directly, because quads come back as triangles; the
            // facing is compared by geometry instead.
            ExpectSameFacing(*written, *read);
            EXPECT_TRUE(read->GetMaterial(0) && read->GetMaterial(0)->GetTexture(0)) << name;
        }
}

TEST_F(GltfWriter, NamesWithAnyCharactersArePercentEncodedAndReadBack)
{
    auto box = Box();
    std::string printed;
    ASSERT_TRUE(Save(box, "caixa ü #1.gltf", &printed)) << printed;
    const json doc = json::parse(Slurp(Abs("caixa ü #1.gltf")));
    // The name is encoded byte by byte in UTF-8: a space is %20 and ü is the two bytes C3 BC. A
    // bare # would start a URI fragment and cut the name short. The file on disk keeps the plain
    // name.
    EXPECT_EQ(doc["buffers"][0]["uri"], "caixa%20%C3%BC%20%231.bin");
    EXPECT_TRUE(std::filesystem::exists(Abs("caixa ü #1.bin")));
    auto loaded = LoadModel(nullptr, WString(Abs("caixa ü #1.gltf")), LOAD_QUIET);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetMesh(0, 0)->CountVertices(), box->GetMesh(0, 0)->CountVertices());

    // Broken text in a name or a script table still gives a document that parses.
    box->name = WString(u"half \xD800 pair");
    // FF and FE never occur in UTF-8, and the half surrogate above has no valid UTF-8 form.
    // nlohmann's dump throws on such text by default, so the writer has to deal with it before or
    // while dumping. Only the type is checked below, not the text put in its place.
    box->extras["bytes"] = std::string("\xFF\xFE");
    for (const char* name : {"broken.gltf", "broken.glb"})
    {
        ASSERT_TRUE(Save(box, name, &printed)) << printed;
        const json doc = std::string(name).ends_with("glb") ? ReadGlb(name).doc : json::parse(Slurp(Abs(name)));
        EXPECT_TRUE(doc["nodes"][0]["name"].is_string()) << name;
        EXPECT_TRUE(doc["nodes"][0]["extras"]["user"]["bytes"].is_string()) << name;
    }
}

TEST_F(GltfWriter, AFailedSaveLeavesTheOldFilesWhole)
{
    // A non-empty folder where the side file goes.
    const std::string oldgltf = "{\"old\": true}";
    Put("keep.gltf", oldgltf);
    Put("keep.bin/blocker", "x");
    std::string printed;
    EXPECT_FALSE(Save(Box(), "keep.gltf", &printed));
    EXPECT_THAT(printed, HasSubstr("Error: "));
    // The document must not be replaced before the side file is in place, or the new text would
    // refer to data that was never written.
    EXPECT_EQ(Slurp(Abs("keep.gltf")), oldgltf);
    EXPECT_EQ(Slurp(Abs("keep.bin/blocker")), "x");
    for (const auto& e : std::filesystem::directory_iterator(root))
        EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".new"))) << "left behind";

    // A kind whose writer leaves a key of the wrong type: the library's type error becomes a
    // failed save with its line, the old files whole.
    struct Hostile : public Model
    {
        bool AddGltfNode(json& document, int flags, std::shared_ptr<Stream> side, json& root) override
        {
            // Model's own writer then calls push_back on a JSON string, which throws a type_error
            // naming push_back. The checks below look for that word, so the library's message has
            // to reach the printed line.
            document["meshes"] = "not an array";
            return Model::AddGltfNode(document, flags, side, root);
        }
    };
    auto hostile = std::make_shared<Hostile>();
    hostile->AddMesh(MakeMesh(MESH_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}), 0);
    auto parent = CreateModel(nullptr);
    // The broken entity is a kid, so the error arises below the root that is being saved and has
    // to pass up through the parent's export.
    hostile->SetParent(parent, false);
    const std::string oldglb = "old glb bytes", oldbin = "old bin bytes";
    Put("bad.glb", oldglb);
    Put("bad.gltf", oldgltf);
    Put("bad.bin", oldbin);
    for (const char* name : {"bad.glb", "bad.gltf"})
    {
        EXPECT_FALSE(Save(parent, name, &printed)) << name;
        EXPECT_THAT(printed, HasSubstr("Error: Failed to write file")) << name;
        EXPECT_THAT(printed, HasSubstr("push_back")) << name;
    }
    EXPECT_EQ(Slurp(Abs("bad.glb")), oldglb);
    EXPECT_EQ(Slurp(Abs("bad.gltf")), oldgltf);
    EXPECT_EQ(Slurp(Abs("bad.bin")), oldbin);
}

TEST_F(GltfWriter, ModelSaveTakesTheGltfWriterByExtension)
{
    auto box = CreateBox(nullptr, 1.0f);
    std::string printed;
    ::testing::internal::CaptureStdout();
    // Capitals in the extension must not matter: .GLB and .Gltf both choose this writer. The
    // capture is done by hand as the fixture's Save calls SaveGltf directly and would go past the
    // choice under test.
    EXPECT_TRUE(box->Save(WString(Abs("BOX.GLB"))));
    EXPECT_TRUE(box->Save(WString(Abs("box.Gltf"))));
    printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, Not(HasSubstr("Error")));
    EXPECT_EQ(U32(Slurp(Abs("BOX.GLB")), 0), 0x46546C67u);
    EXPECT_TRUE(json::parse(Slurp(Abs("box.Gltf"))).contains("buffers"));
    EXPECT_TRUE(std::filesystem::exists(Abs("box.bin")));
}

TEST_F(GltfWriter, TinyGltfLoadsOurFiles)
{
    for (const std::string& file : WriteReferenceFiles())
    {
        tinygltf::TinyGLTF loader;
        // The stb decoders are switched off by the defines at the top, so a loader that accepts
        // any image stands in for them. Pixels are therefore not checked here, only the structure
        // of the file.
        loader.SetImageLoader(
            [](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) { return true; },
            nullptr);
        tinygltf::Model model;
        std::string error, warning;
        const bool ok = file.ends_with(".glb") ? loader.LoadBinaryFromFile(&model, &error, &warning, file)
                                               : loader.LoadASCIIFromFile(&model, &error, &warning, file);
        ASSERT_TRUE(ok) << file << ": " << error;
        EXPECT_EQ(error, "") << file;
        ASSERT_FALSE(model.meshes.empty()) << file;
        // Every accessor lies inside its view and every view inside the buffer.
        for (const auto& a : model.accessors)
        {
            const auto& v = model.bufferViews[std::size_t(a.bufferView)];
            const std::size_t element = std::size_t(tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType)) *
                                                    tinygltf::GetNumComponentsInType(std::uint32_t(a.type)));
            // count * element is the full size only for packed data, which holds as the writer
            // sets no byteStride. 24 VEC3 floats, for example, need 24 * 12 = 288 bytes from the
            // accessor's offset.
            EXPECT_LE(a.byteOffset + a.count * element, v.byteLength) << file;
            EXPECT_LE(v.byteOffset + v.byteLength, model.buffers[std::size_t(v.buffer)].data.size()) << file;
        }
    }
}

TEST_F(GltfWriter, TheReferenceValidatorFindsNoErrors)
{
    const std::string node = KORVELUND_NODE, modules = KORVELUND_GLTF_VALIDATOR_MODULES;
    // An empty path counts as not installed. The test is then skipped, not failed, as the
    // validator is optional on a machine.
    if (node.empty() || !std::filesystem::exists(node)) GTEST_SKIP() << "node is not installed";
    if (!std::filesystem::exists(modules + "/gltf-validator")) GTEST_SKIP() << "gltf-validator is not installed";
    for (const std::string& file : WriteReferenceFiles())
    {
        const std::string out = Run("'" + node + "' '" KORVELUND_GLTF_VALIDATOR_SCRIPT "' '" + modules + "' '" + file + "' 2>&1");
        // The report is the one line of JSON; node may print notes of its own around it.
        json report;
        // The last line that starts with a brace is taken, so notes printed before it do not reach
        // the parser. With no such line break the report is expected at the very start and the
        // whole output is parsed.
        const std::size_t at = out.rfind("\n{");
        ASSERT_NO_THROW(report = json::parse(at == std::string::npos ? out : out.substr(at + 1))) << file << ": " << out;
        EXPECT_EQ(report["issues"]["numErrors"], 0) << file << ": " << report["issues"]["messages"].dump(1);
    }
}

TEST_F(GltfWriter, AssimpReadsOurFiles)
{
    const std::string assimp = KORVELUND_ASSIMP_TOOL;
    if (assimp.empty() || !std::filesystem::exists(assimp)) GTEST_SKIP() << "assimp-utils is not installed";
    for (const std::string& file : WriteReferenceFiles())
    {
        const std::string out = Run("'" + assimp + "' info '" + file + "' 2>&1");
        // The pattern needs a first digit from 1 to 9, so a file that loads but gives no meshes
        // fails as well. The tool's exit status is not seen by Run, hence the second check on its
        // message.
        EXPECT_THAT(out, ::testing::ContainsRegex("Meshes: +[1-9]")) << file << ": " << out;
        EXPECT_THAT(out, Not(HasSubstr("Failed to load"))) << file << ": " << out;
    }
}
