// Model::Save by extension: OBJ and MTL read back by an independent reader, the number text
// under a foreign locale, the engine's own file round trip, unknown extensions, and a failed
// save that must leave the old files as they were.
#include <gmock/gmock.h>

#include <clocale>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#if KORVELUND_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

#include "Engine/Plugin.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/TempFolder.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Texture.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    // Save keeps the engine's console output away from the test log and hands it to the caller,
    // TexturedBox supplies a model that exercises the material and texture path, and Lines cuts
    // the written text up for whole-line comparison.
    class ModelSave : public KorvelundTest::TempFolderTest
    {
    protected:
        // Save's result; printed gets what it printed.
        bool Save(const std::shared_ptr<Model>& model, const std::string& name, std::string* printed = nullptr, int flags = 0)
        {
            ::testing::internal::CaptureStdout();
            const bool ok = model->Save(WString(Abs(name)), flags);
            const std::string out = ::testing::internal::GetCapturedStdout();
            // The string is replaced, not appended to, so one variable can serve several saves and
            // holds the output of the latest.
            if (printed) *printed = out;
            return ok;
        }
        // A box with a named material that has a diffuse and a normal map beside it.
        std::shared_ptr<Model> TexturedBox()
        {
            auto box = CreateBox(nullptr, 1.0f);
            auto material = CreateMaterial();
            material->name = u"Crate Wood";
            material->SetColor(0.5f, 0.25f, 1.0f, 0.5f);
            // The picture files hold plain words. The textures are made in memory and merely
            // pointed at these paths, so the export has to copy the files as bytes and cannot
            // decode them.
            Put("textures/crate.png", "diffuse");
            Put("textures/crate_n.png", "normal");
            auto diffuse = CreateTexture(TEXTURE_2D, 4, 4);
            diffuse->SetPath(WString(Abs("textures/crate.png")), WString());
            auto normal = CreateTexture(TEXTURE_2D, 4, 4);
            normal->SetPath(WString(Abs("textures/crate_n.png")), WString());
            material->SetTexture(diffuse, 0);
            // Slot 0 comes out as the diffuse map of the MTL and slot 1 as its bump map.
            material->SetTexture(normal, 1);
            box->SetMaterial(material);
            return box;
        }
        // Splits at CR LF alone, so a lone line feed stays inside its line. A final CR LF adds no
        // empty entry, while an empty line in the middle does: "a", CR LF, CR LF, "b" gives "a",
        // "" and "b".
        static std::vector<std::string> Lines(const std::string& text)
        {
            std::vector<std::string> lines;
            std::size_t at = 0;
            while (at < text.size())
            {
                std::size_t end = text.find("\r\n", at);
                // Text without a final line ending still yields its last line; the position then
                // moves past the size and ends the loop.
                if (end == std::string::npos) end = text.size();
                lines.push_back(text.substr(at, end - at));
                at = end + 2;
            }
            return lines;
        }
    };
}

TEST_F(ModelSave, ObjAndMtlReadBackWithThePositionsFacingAndMaterialKeys)
{
#if !KORVELUND_HAVE_TINYOBJLOADER
    GTEST_SKIP() << "tinyobjloader is not installed";
#else
    auto box = TexturedBox();
    auto mesh = box->GetMesh(0, 0);
    ASSERT_TRUE(mesh);
    // The OBJ goes to a different folder from the textures, so finding them beside it proves that
    // they were copied.
    std::filesystem::create_directories(Abs("out"));
    std::string printed;
    ASSERT_TRUE(Save(box, "out/BOX.OBJ", &printed)) << printed;
    EXPECT_THAT(printed, HasSubstr("Saving model"));
    EXPECT_THAT(printed, Not(HasSubstr("Error")));
    // The textures are copied beside the OBJ.
    EXPECT_EQ(Slurp(Abs("out/crate.png")), "diffuse");
    EXPECT_EQ(Slurp(Abs("out/crate_n.png")), "normal");

    tinyobj::ObjReaderConfig config;
    // Faces must keep their own corner count, or quads would arrive as triangles and the
    // comparison with the mesh's primitives would fail.
    config.triangulate = false;
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromFile(Abs("out/BOX.OBJ"), config)) << reader.Error();
    const auto& attrib = reader.GetAttrib();
    const int count = mesh->CountVertices();
    // Positions are one flat array with three floats to a vertex. Equal counts mean that no vertex
    // was merged or doubled, so vertex v has the same index on both sides.
    ASSERT_EQ(int(attrib.vertices.size()), 3 * count);
    for (int v = 0; v < count; ++v)
    {
        const Vec3 p = mesh->GetVertexPosition(std::uint32_t(v));
        // The file mirrors x, so the sign is turned back before comparing.
        EXPECT_FLOAT_EQ(-attrib.vertices[3 * v], p.x) << v;
        EXPECT_FLOAT_EQ(attrib.vertices[3 * v + 1], p.y) << v;
        EXPECT_FLOAT_EQ(attrib.vertices[3 * v + 2], p.z) << v;
        const Vec2 t = mesh->GetVertexTexCoords(std::uint32_t(v), 0);
        EXPECT_NEAR(attrib.texcoords[2 * v], t.x, 1e-6f);
        // The file's second texture coordinate is one minus the engine's, for example 0.25 becomes
        // 0.75. The tolerance covers the rounding of that subtraction and of the short decimal
        // text.
        EXPECT_NEAR(attrib.texcoords[2 * v + 1], 1.0f - t.y, 1e-6f);
    }
    // Every face reads back as the engine's primitive with its corners reversed (triangles)
    // or kept (quads): the same facing once x is mirrored back.
    ASSERT_EQ(reader.GetShapes().size(), 1u);
    const auto& shape = reader.GetShapes()[0];
    EXPECT_EQ(shape.name, "Mesh1");
    // The numeric value of the mesh type doubles as the number of corners in a primitive.
    const int corners = int(mesh->type);
    ASSERT_EQ(int(shape.mesh.num_face_vertices.size()), mesh->CountPrimitives());
    for (int p = 0; p < mesh->CountPrimitives(); ++p)
    {
        ASSERT_EQ(int(shape.mesh.num_face_vertices[p]), corners);
        for (int j = 0; j < corners; ++j)
        {
            // For a triangle, file corners 0, 1, 2 are compared with engine corners 2, 1, 0.
            // Mirroring x flips the winding, and the reversed order flips it back.
            const int corner = corners == MESH_TRIANGLES ? 2 - j : j;
            const auto& index = shape.mesh.indices[std::size_t(p * corners + j)];
            EXPECT_EQ(index.vertex_index, int(mesh->GetPrimitiveVertex(p, corner))) << p << " " << j;
            // One index serves position, normal and texture coordinate, because the three lists
            // are written in the same vertex order.
            EXPECT_EQ(index.normal_index, index.vertex_index);
            EXPECT_EQ(index.texcoord_index, index.vertex_index);
        }
    }
    // "newmtl default" first, then the material, with spaces taken out of its name.
    const auto& materials = reader.GetMaterials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0].name, "default");
    EXPECT_EQ(materials[1].name, "CrateWood");
    EXPECT_FLOAT_EQ(materials[1].diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(materials[1].diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(materials[1].diffuse[2], 1.0f);
    EXPECT_FLOAT_EQ(materials[1].dissolve, 0.5f);
    EXPECT_EQ(materials[1].diffuse_texname, "crate.png");
    EXPECT_EQ(materials[1].bump_texname, "crate_n.png");
    // Index 0 belongs to "default", so the box's own material is number 1.
    EXPECT_EQ(shape.mesh.material_ids[0], 1);
    const std::string mtl = Slurp(Abs("out/BOX.mtl"));
    // The raw text is checked as well, since the reader accepts more than one spelling of the bump
    // key and would not show which was written.
    EXPECT_THAT(mtl, HasSubstr("\r\nmap_Bump crate_n.png\r\n"));
    EXPECT_THAT(mtl, Not(HasSubstr("map_Kn")));
#endif
}

TEST_F(ModelSave, ATriangleWritesTheLinesOfTheFormat)
{
    auto model = CreateModel(nullptr);
    // Both meshes get the same vertices, so any difference between their face lines comes from the
    // numbering alone.
    for (int k = 0; k < 2; ++k)
    {
        auto h = model->AddMesh(MESH_TRIANGLES, 0);
        h->AddVertex(1.5f, 2, 3, 0, 1, 0, 0.5f, 0.25f, 1.0f);
        h->AddVertex(0, 1, 0, 0, 1, 0, 0, 0, 1.0f);
        h->AddVertex(0, 0, 1, 0, 1, 0, 1, 1, 1.0f);
        h->AddPrimitive(0, 1, 2);
        // Distinct materials keep the meshes apart when the instance is collapsed.
        if (k == 1) h->SetMaterial(CreateMaterial(), 0);
    }
    ASSERT_TRUE(Save(model, "tri.obj"));
    const auto lines = Lines(Slurp(Abs("tri.obj")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "# Exported from Morva Engine");
    EXPECT_EQ(lines[1].substr(0, 2), "# ");
    // Lines cuts at CR LF, so a line feed left at the end means that the second header line brings
    // its own before the normal line ending.
    EXPECT_EQ(lines[1].back(), '\n');
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("mtllib tri.mtl"));
    EXPECT_TRUE(has("o Mesh1"));
    EXPECT_TRUE(has("o Mesh2"));
    EXPECT_TRUE(has("v -1.5 2 3"));
    EXPECT_TRUE(has("vt 0.5 0.75"));
    // OBJ counts from 1 and the corners are reversed, so primitive 0, 1, 2 becomes 3, 2, 1.
    EXPECT_TRUE(has("f 3/3/3 2/2/2 1/1/1"));
    // Vertex numbers run on through the file rather than restarting with each object: the second
    // mesh adds the three vertices of the first, giving 6, 5, 4.
    EXPECT_TRUE(has("f 6/6/6 5/5/5 4/4/4"));
    EXPECT_TRUE(has("usemtl default"));
    // The mesh without a material uses "default"; the unnamed material of the other gets a
    // generated name, which must match its entry in the MTL.
    EXPECT_TRUE(has("usemtl material1"));
    // A white, opaque material writes neither colour nor alpha.
    const std::string mtl = Slurp(Abs("tri.mtl"));
    EXPECT_THAT(mtl, HasSubstr("newmtl default\r\nnewmtl material1\r\n"));
    EXPECT_THAT(mtl, Not(HasSubstr("Kd ")));
    EXPECT_THAT(mtl, Not(HasSubstr("\r\nd ")));
}

TEST_F(ModelSave, NumbersKeepTheirPointUnderAForeignLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The text is copied because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string restore = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    // The C++ global locale is switched too, since newly made streams take their number format
    // from it while printf-style calls follow the C locale.
    const std::locale oldglobal = std::locale::global(std::locale("de_DE.UTF-8"));
    auto model = CreateModel(nullptr);
    auto h = model->AddMesh(MESH_TRIANGLES, 0);
    // These values expose both German habits: 1.25 would get a decimal comma, and 1234567 could
    // get grouping points.
    h->AddVertex(1.25f, 0.5f, 1234567.0f, 0, 1, 0, 0.125f, 0.25f, 1.0f);
    h->AddVertex(0, 1, 0, 0, 1, 0, 0, 0, 1.0f);
    h->AddVertex(0, 0, 1, 0, 1, 0, 0, 0, 1.0f);
    h->AddPrimitive(0, 1, 2);
    auto material = CreateMaterial();
    material->SetColor(0.5f, 0.75f, 1.0f, 0.5f);
    h->SetMaterial(material, 0);
    // The result is stored and asserted after both locales are restored. A failing ASSERT returns
    // at once and would leave the German locale on for later tests.
    const bool ok = Save(model, "de.obj");
    std::locale::global(oldglobal);
    // Setting a named C++ global locale also sets the C one, so the saved C locale is put back
    // last.
    std::setlocale(LC_ALL, restore.c_str());
    ASSERT_TRUE(ok);
    const std::string obj = Slurp(Abs("de.obj"));
    // Six significant digits are written, so 1234567 shortens to 1.23457e+06.
    EXPECT_THAT(obj, HasSubstr("\r\nv -1.25 0.5 1.23457e+06\r\n"));
    EXPECT_THAT(obj, HasSubstr("\r\nvt 0.125 0.75\r\n"));
    EXPECT_THAT(obj, Not(HasSubstr(",")));
    const std::string mtl = Slurp(Abs("de.mtl"));
    EXPECT_THAT(mtl, HasSubstr("\r\nKd 0.5 0.75 1\r\nd 0.5\r\n"));
    EXPECT_THAT(mtl, Not(HasSubstr(",")));
}

TEST_F(ModelSave, TheEngineFileSavesThroughTheNativeWriterAndLoadsBack)
{
    auto box = CreateBox(nullptr, 2.0f);
    box->name = u"crate";
    std::string printed;
    ASSERT_TRUE(Save(box, "box.MDL", &printed)) << printed;
    auto loaded = LoadModel(nullptr, WString(Abs("box.MDL")), LOAD_QUIET);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->CountMeshes(0), 1);
    auto a = box->GetMesh(0, 0), b = loaded->GetMesh(0, 0);
    // The counts are asserted first because the loop indexes both meshes by the same number.
    ASSERT_EQ(b->CountVertices(), a->CountVertices());
    ASSERT_EQ(b->CountPrimitives(), a->CountPrimitives());
    for (int v = 0; v < a->CountVertices(); ++v)
    {
        const Vec3 p = a->GetVertexPosition(std::uint32_t(v)), q = b->GetVertexPosition(std::uint32_t(v));
        // Unlike the OBJ export, this round trip returns x with its sign unchanged.
        EXPECT_FLOAT_EQ(q.x, p.x);
        EXPECT_FLOAT_EQ(q.y, p.y);
        EXPECT_FLOAT_EQ(q.z, p.z);
    }
}

TEST_F(ModelSave, UnknownAndUnwrittenFormatsFailWithALine)
{
    auto box = CreateBox(nullptr, 1.0f);
    struct Case
    {
        const char* name;
        const char* line;
    };
    // The message shows the extension in lower case whatever the caller typed, and a name without
    // a dot reports an empty one, which leaves just the full stop.
    const Case cases[] = {
        {"box.abq", "Error: No plugin found for file extension abq."},
        {"box.AbQ", "Error: No plugin found for file extension abq."},
        {"box", "Error: No plugin found for file extension ."},
    };
    for (const auto& c : cases)
    {
        std::string printed;
        EXPECT_FALSE(Save(box, c.name, &printed)) << c.name;
        EXPECT_THAT(printed, HasSubstr(c.line)) << c.name;
        // A refused save must not leave an empty file behind either.
        EXPECT_FALSE(std::filesystem::exists(Abs(c.name))) << c.name;
        // Quiet saves print nothing.
        EXPECT_FALSE(Save(box, c.name, &printed, SAVE_QUIET)) << c.name;
        EXPECT_EQ(printed, "") << c.name;
    }
}

TEST_F(ModelSave, AFailedSaveLeavesTheOldFilesWhole)
{
    const std::string oldobj = "old obj\r\nkept byte for byte\r\n", oldmtl = "old mtl\r\n";
    Put("keep.obj", oldobj);
    Put("keep.mtl", oldmtl);
    // A folder where the new MTL would be written first: the save cannot finish.
    Put("keep.mtl.new/blocker", "x");
    auto box = TexturedBox();
    std::string printed;
    EXPECT_FALSE(Save(box, "keep.obj", &printed));
    EXPECT_THAT(printed, HasSubstr("Error: Failed to write file"));
    // Compared as whole bytes, so a truncated or partly rewritten file fails as well.
    EXPECT_EQ(Slurp(Abs("keep.obj")), oldobj);
    EXPECT_EQ(Slurp(Abs("keep.mtl")), oldmtl);
    // The same for the OBJ's own new file: the MTL is not replaced either.
    std::filesystem::remove_all(Abs("keep.mtl.new"));
    // This time the new MTL can be written and the OBJ's cannot. Both old files must still
    // survive, since an OBJ and an MTL from different saves may not agree on material names.
    Put("keep.obj.new/blocker", "x");
    EXPECT_FALSE(Save(box, "keep.obj", &printed));
    EXPECT_EQ(Slurp(Abs("keep.obj")), oldobj);
    EXPECT_EQ(Slurp(Abs("keep.mtl")), oldmtl);
    // The new MTL that was already written has to be removed when the OBJ fails.
    EXPECT_FALSE(std::filesystem::exists(Abs("keep.mtl.new")));
    // Unblocked, the save replaces both.
    std::filesystem::remove_all(Abs("keep.obj.new"));
    EXPECT_TRUE(Save(box, "keep.obj", &printed)) << printed;
    EXPECT_THAT(Slurp(Abs("keep.obj")), HasSubstr("mtllib keep.mtl"));
    EXPECT_THAT(Slurp(Abs("keep.mtl")), HasSubstr("newmtl CrateWood"));
}

TEST_F(ModelSave, APluginThatListsTheExtensionWritesTheFile)
{
    auto plugin = Core::LoadPlugin(WString(std::string(KORVELUND_TEST_PLUGINS) + "/ModelSaver"), LOAD_QUIET);
    ASSERT_TRUE(plugin);
    // The function lives in the plug-in's library, so the plugin pointer must stay held for as
    // long as contexts is called. The cast has to match the exported signature, as the compiler
    // cannot check it.
    auto contexts = reinterpret_cast<int (*)()>(plugin->GetFunction("ModelSaverContexts"));
    ASSERT_TRUE(contexts);
    auto box = CreateBox(nullptr, 1.0f);
    box->name = u"crate";
    std::string printed;
    ASSERT_TRUE(Save(box, "box.XYZ", &printed)) << printed;
    const std::string file = Slurp(Abs("box.XYZ"));
    EXPECT_EQ(file.substr(0, 3), "XYZ");
    // The JSON text is the model's scene entry.
    EXPECT_THAT(file, HasSubstr("\"entities\""));
    EXPECT_THAT(file, HasSubstr("crate"));
    // The count must be back at zero after a good save, and again after the two failed ones below.
    EXPECT_EQ(contexts(), 0);
    // No bytes from the plug-in, or no place to write them: false with a line, the old file kept.
    Put("none.xyz", "old");
    EXPECT_FALSE(Save(box, "none.xyz", &printed));
    EXPECT_THAT(printed, HasSubstr("Error: "));
    EXPECT_EQ(Slurp(Abs("none.xyz")), "old");
    // Here the target name itself is a folder with a file in it, so the plug-in's bytes have
    // nowhere to go.
    Put("folder.xyz/blocker", "x");
    EXPECT_FALSE(Save(box, "folder.xyz", &printed));
    EXPECT_THAT(printed, HasSubstr("Error: Failed to write file \""));
    EXPECT_EQ(contexts(), 0);
}

TEST_F(ModelSave, TheExportRunsNoStartCalls)
{
    lua_State* L = GetLuaState();
    ASSERT_EQ(Testing::LuaRun(L, "saved_starts = 0"), "");
    // The chunk returns the function, which leaves it on top of the Lua stack for the next line to
    // pick up. The pop after that keeps the shared stack balanced for other tests.
    ASSERT_EQ(luaL_dostring(L, "return function(self) saved_starts = saved_starts + 1 end"), 0);
    Lua::Value start(L, -1);
    lua_pop(L, 1);
    auto box = CreateBox(nullptr, 1.0f);
    auto kid = CreateBox(nullptr, 0.5f);
    kid->SetParent(box, false);
    box->SetField(std::string("Start"), start);
    // Parent and child share one function and so one counter; a start call on either would make it
    // differ from 0.
    kid->SetField(std::string("Start"), start);
    ASSERT_TRUE(Save(box, "scripted.obj"));
    EXPECT_EQ(Testing::LuaEval(L, "return tostring(saved_starts)"), "0");
    // The hierarchy was collapsed into the file and the model left as it was.
    EXPECT_EQ(box->kids.size(), 1u);
    EXPECT_THAT(Slurp(Abs("scripted.obj")), HasSubstr("o Mesh1"));
}

TEST_F(ModelSave, OneTriangleWithoutMaterialIsTheWholeFile)
{
    auto model = CreateModel(nullptr);
    auto h = model->AddMesh(MESH_TRIANGLES, 0);
    h->AddVertex(1.5f, 2, 3, 0, 1, 0, 0.5f, 0.25f, 1.0f);
    h->AddVertex(0, 1, 0, 0, 1, 0, 0, 0, 1.0f);
    h->AddVertex(0, 0, 1, 0, 1, 0, 1, 1, 1.0f);
    h->AddPrimitive(0, 1, 2);
    ASSERT_TRUE(Save(model, "one.obj"));
    const auto lines = Lines(Slurp(Abs("one.obj")));
    // The second header line is taken from the output itself because its text is not pinned here.
    // The size check lets a short file fail the comparison instead of reading past the end.
    const std::vector<std::string> expected = {
        "# Exported from Morva Engine", lines.size() > 1 ? lines[1] : "", "o Mesh1",
        "v -1.5 2 3", "v -0 1 0", "v -0 0 1",
        "vn -0 1 0", "vn -0 1 0", "vn -0 1 0",
        "vt 0.5 0.75", "vt 0 1", "vt 1 0",
        "f 3/3/3 2/2/2 1/1/1"};
    // Comparing the whole list also proves that no mtllib or usemtl line appears without a
    // material. Zeros in x read "-0" because the sign is flipped on normals as well as positions.
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(std::filesystem::exists(Abs("one.mtl")));
}

TEST_F(ModelSave, MaterialLinesFollowColourAlphaAndNames)
{
    struct Case
    {
        const char* what;
        Vec4 first;
        const char16_t* secondname; // null: one material only
        std::string mtl;            // the MTL after its two header lines
    };
    // Colour and alpha are left out separately, each when it has its default of 1. One component
    // below 1 is enough to write all three, so (0.5, 1, 1) gives "Kd 0.5 1 1".
    const Case cases[] = {
        {"white and opaque", Vec4(1, 1, 1, 1), nullptr, "newmtl default\r\nnewmtl material1\r\n"},
        {"alpha alone", Vec4(1, 1, 1, 0.5f), nullptr, "newmtl default\r\nnewmtl material1\r\nd 0.5\r\n"},
        {"colour alone", Vec4(0.5f, 1, 1, 1), nullptr, "newmtl default\r\nnewmtl material1\r\nKd 0.5 1 1\r\n"},
        {"unnamed, then named", Vec4(1, 1, 1, 1), u"Steel Plate",
         "newmtl default\r\nnewmtl material1\r\nnewmtl SteelPlate\r\n"},
    };
    for (const auto& c : cases)
    {
        auto model = CreateModel(nullptr);
        for (int k = 0; k < (c.secondname ? 2 : 1); ++k)
        {
            auto h = model->AddMesh(MESH_TRIANGLES, 0);
            h->AddVertex(0, 0, 0, 0, 1, 0, 0, 0, 1.0f);
            h->AddVertex(1, 0, 0, 0, 1, 0, 0, 0, 1.0f);
            h->AddVertex(0, 0, 1, 0, 1, 0, 0, 0, 1.0f);
            h->AddPrimitive(0, 1, 2);
            auto material = CreateMaterial();
            // The first material never gets a name, so it shows the generated one; the second gets
            // a name with a space, which the file drops.
            if (k == 0) material->SetColor(c.first);
            else material->name = c.secondname;
            h->SetMaterial(material, 0);
        }
        ASSERT_TRUE(Save(model, "mat.obj")) << c.what;
        const std::string mtl = Slurp(Abs("mat.mtl"));
        const std::size_t body = mtl.find("newmtl");
        // Without this stop, substr would throw on a file that has no "newmtl" at all.
        ASSERT_NE(body, std::string::npos) << c.what;
        EXPECT_EQ(mtl.substr(body), c.mtl) << c.what;
        const auto lines = Lines(Slurp(Abs("mat.obj")));
        // Two materials still share a single library line, and it sits directly after the two
        // header lines.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "mtllib mat.mtl"), 1) << c.what;
        EXPECT_EQ(lines[2], "mtllib mat.mtl") << c.what;
    }
}
