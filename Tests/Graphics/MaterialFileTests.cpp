// Material files: the JSON a material saves to, the members a file sets, texture and family
// paths, the binary block, textures exported beside the file, plug-in readers, and files that
// must fail without harm.
#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Engine/Plugin.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/BufferStream.h"
#include "Files/Stream.h"
#include "Files/EnvScope.h"
#include "Files/TempFolder.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    // Compared byte for byte, so tabs, key order and the missing final newline all count. Keys are
    // in alphabetical order, and floats are written as the double they widen to: 0.05f becomes
    // 0.05000000074505806. The default material writes no "color", "depthmask", "extras" or
    // "shaderfamily" member.
    const char* const DefaultJson = R"({
	"material": {
		"alphacutoff": 0.5,
		"alphamask": false,
		"backfaceculling": true,
		"backfacelighting": false,
		"blendsmoothing": 0.5,
		"displacement": [
			0.05000000074505806,
			-0.02500000037252903
		],
		"displacementblend": 1.0,
		"emission": [
			0.0,
			0.0,
			0.0
		],
		"metallic": 0.0,
		"nondirectional": false,
		"normalscale": 1.0,
		"occlusion": 0.0,
		"pickmode": true,
		"refractionmodel": 0,
		"roughness": 1.0,
		"saturation": 1.0,
		"shadow": true,
		"specularcolor": [
			1.0,
			1.0,
			1.0
		],
		"specularweight": 1.0,
		"tessellation": false,
		"texturescroll": [
			0.0,
			0.0,
			0.0
		],
		"thickness": 0.25,
		"transparent": false,
		"vertexeffect": 0
	}
})";

    // The tests work inside a temporary folder that is also the current folder: a material saved
    // as "d.mat" is read back through Abs("d.mat"). Put and Slurp write and read raw text there,
    // while saving and loading go through the engine.
    class MaterialFileTest : public KorvelundTest::TempFolderTest
    {
    protected:
        // The parent folder is created first, so names like "deep/inside/c.dds" work. A failed
        // ASSERT in here only leaves this helper; the calling test goes on.
        void PutTexture(const std::string& name, int size = 4)
        {
            std::filesystem::create_directories(std::filesystem::path(Abs(name)).parent_path());
            ASSERT_TRUE(SaveTexture(WString(name), TEXTURE_2D, {CreatePixmap(size, size)}, 1, SAVE_QUIET));
        }
        // The default flags lack LOAD_UNMANAGED. Tests that write the same path repeatedly and
        // load it each time pass that flag themselves.
        std::shared_ptr<Material> Load(const std::string& name, int flags = LOAD_QUIET) { return LoadMaterial(WString(name), flags); }
        // A texture made in memory from one pixmap of the size.
        static std::shared_ptr<Texture> InMemory(int width, int height)
        {
            // The texture comes from no file, so saving a material that holds it has to export the
            // pixels. The chain has the one level given.
            auto pixmap = CreatePixmap(width, height);
            pixmap->Fill(0x336699FF);
            return CreateTexture(TEXTURE_2D, width, height, TEXTURE_RGBA, {pixmap});
        }
        static int FormatOf(const std::string& path)
        {
            auto t = LoadTexture(WString(path), LOAD_QUIET | LOAD_UNMANAGED);
            // -1 stands for a file that did not load, so a missing export fails the comparison
            // with a clear value.
            return t ? t->format : -1;
        }
        // Callers keep the plug-in in a local variable until their test ends. Anything meant to
        // run without its converters has to come before this call.
        std::shared_ptr<Core::Plugin> Tools() { return Core::LoadPlugin(WString(std::string(KORVELUND_TEST_PLUGINS) + "/MaterialTools"), LOAD_QUIET); }
    };
}

// The saved path is neither absolute nor relative to the material, but counted from the data
// folder, and loading has to turn it back into the full path there.
TEST_F(MaterialFileTest, AFamilyOfTheEnginesDataFolderIsSavedByItsPathThere)
{
    auto m = CreateMaterial();
    m->Reset();
    // Checked first, because without a default family the saved text would have no "shaderfamily"
    // member to look for.
    ASSERT_NE(m->GetShaderFamily(), nullptr);
    ASSERT_TRUE(m->Save(u"d.mat", SAVE_QUIET));
    EXPECT_THAT(Slurp(Abs("d.mat")), HasSubstr("\"shaderfamily\": \"Shaders/PBR.fam\""));
    auto back = Load("d.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetShaderFamily(), nullptr);
    EXPECT_EQ(back->GetShaderFamily()->path.ToUtf8String(), std::string(KORVELUND_SOURCE_DIR) + "/Data/Shaders/PBR.fam");
}

TEST_F(MaterialFileTest, ADefaultMaterialSavesTheGoldenText)
{
    // No default family anywhere.
    KorvelundTest::EnvScope data("KORVELUND_DATA_DIR", Abs("."));
    // With the data folder pointed at the empty temporary one, Reset finds no "Shaders/PBR.fam",
    // so the text does not depend on where the sources lie.
    auto m = CreateMaterial();
    m->Reset();
    ASSERT_TRUE(m->Save(u"d.mat", SAVE_QUIET));
    EXPECT_EQ(Slurp(Abs("d.mat")), DefaultJson);
    // Read back, it saves the same text; nothing but the file is left in the folder.
    auto back = Load("d.mat");
    ASSERT_NE(back, nullptr);
    // Saving the loaded material again shows that the shortest float texts read back to the same
    // floats, and that loading adds no member of its own.
    ASSERT_TRUE(back->Save(u"e.mat", SAVE_QUIET));
    EXPECT_EQ(Slurp(Abs("e.mat")), DefaultJson);
    // The two entries are d.mat and e.mat; a temporary file left by a save would make three. This
    // has to stay ahead of the save of f.mat.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 2);
    std::string printed = Printed([&] { back->Save(u"f.mat", SAVE_DEFAULT); });
    EXPECT_THAT(printed, HasSubstr("Saving material \"f.mat\""));
}

// The engine's text is compared with what SaveJson and nlohmann's dump give for the same material,
// indented by one tab per level. Each case also pins some lines by hand, so an error shared by
// both ways would still be seen.
TEST_F(MaterialFileTest, SavedTextIsWhatTheJsonLibraryWritesForTheSameMembers)
{
    struct Case
    {
        const char* name;
        // Run on a freshly reset material inside the loop, which is why the family file written
        // after this table already exists when its case loads it.
        std::function<void(Material&)> set;
        // Lines the text must hold.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"round-trip floats",
         [](Material& m) {
             // A float is written with the digits of the double it widens to, not its own shortest
             // form: 0.1f gives 0.10000000149011612. The other values force an exponent of either
             // sign and a negative zero, whose sign must be kept.
             m.SetRoughness(0.1f);
             m.SetMetalness(1e-7f);
             m.SetThickness(1e21f);
             m.SetNormalScale(-0.0f);
         },
         {"\t\t\"roughness\": 0.10000000149011612,", "\t\t\"metallic\": 1.0000000116860974e-07,",
          "\t\t\"thickness\": 1.0000000200408773e+21,", "\t\t\"normalscale\": -0.0,"}},
        {"not finite", [](Material& m) { m.SetSaturation(std::numeric_limits<float>::quiet_NaN()); },
         {"\t\t\"saturation\": null,"}},
        {"colour and integers",
         [](Material& m) {
             m.SetColor(0.25f, 1.0f, 0.0f, 1.0f);
             // "vertexeffect" sorts last in the object, so its expected line ends without a comma.
             m.SetVertexEffect(MaterialVertexEffect(3));
             m.SetRefractionModel(RefractionModel(1));
         },
         {"\t\t\"color\": [", "\t\t\t0.25,", "\t\t\"vertexeffect\": 3", "\t\t\"refractionmodel\": 1,"}},
        {"properties",
         [](Material& m) {
             // The literal is raw, so the JSON parser sees the escapes. On saving, the accented
             // letter comes out as plain UTF-8, while the control character, the quote and the
             // backslash are escaped again. An empty object stays on one line.
             m.properties = lumetra::table(nlohmann::json::parse(
                 R"({"index": 7, "neg": -3, "text": "\u00e9\u0001\"\\", "none": null,
                     "nested": {"list": [1, 2.5, {"deep": ["x"]}, {}], "flag": true}})"));
         },
         {"\t\t\"extras\": {", "\t\t\t\"index\": 7,", "\t\t\t\"neg\": -3,",
          "\t\t\t\"text\": \"\u00e9\\u0001\\\"\\\\\"", "\t\t\t\t\t\t\"deep\": [", "\t\t\t\t\t\t\t\"x\"", "\t\t\t\t\t{}"}},
        {"family with quotes",
         [](Material& m) {
             m.SetShaderFamily(LoadShaderFamily(u"Shaders/Odd \"name\".fam", LOAD_QUIET));
         },
         {"\t\t\"shaderfamily\": \"Shaders/Odd \\\"name\\\".fam\","}},
    };
    std::filesystem::create_directories(root / "Shaders");
    std::ofstream(root / "Shaders/Odd \"name\".fam") << R"({"shaderfamily": {}})";
    for (const auto& c : cases)
    {
        auto m = CreateMaterial();
        m->Reset();
        c.set(*m);
        ASSERT_TRUE(m->Save(u"c.mat", SAVE_QUIET)) << c.name;
        nlohmann::json document;
        // Given the same target path as the file, so that paths written relative to it come out
        // alike in both texts.
        ASSERT_TRUE(m->SaveJson(document["material"], nullptr, SAVE_DEFAULT, WString(Abs("c.mat")))) << c.name;
        const std::string text = Slurp(Abs("c.mat"));
        EXPECT_EQ(text, document.dump(1, '\t')) << c.name;
        // The added newline makes the line end right after the listed text, which pins whether a
        // comma follows.
        for (const auto& line : c.lines) EXPECT_THAT(text, HasSubstr(line + "\n")) << c.name;
    }
}

TEST_F(MaterialFileTest, EveryMemberSetsItsValueAndSavesBack)
{
    // "specular" and "specularcolor" get different values to show which one counts, and
    // "texturescroll" gets one number more than is used.
    Put("all.mat", R"({"material": {
        "color": [0.5, 0.25, 0.125, 0.75], "emission": [1, 2, 3], "metallic": 0.5, "roughness": 0.25,
        "specular": [0.1, 0.1, 0.1], "specularcolor": [0.5, 0.5, 0.5], "specularweight": 2, "transparent": true,
        "alphamask": true, "alphacutoff": 0.25, "shadow": false, "backfaceculling": false, "backfacelighting": true,
        "pickmode": false, "nondirectional": true, "depthmask": false, "tessellation": true, "vertexeffect": 3,
        "refractionmodel": 1, "thickness": 2, "normalscale": 0.5, "occlusion": 0.5, "saturation": 0.5,
        "blendsmoothing": 0.25, "displacementblend": 0.5, "displacement": [0.5, 0.25], "texturescroll": [1, 2, 3, 4],
        "extras": {"name": "rock", "n": 3}}})");
    auto m = Load("all.mat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetColor(), Vec4(0.5f, 0.25f, 0.125f, 0.75f));
    EXPECT_EQ(m->GetEmission(), Vec3(1, 2, 3));
    EXPECT_EQ(m->GetSpecularColor(), Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->GetSpecularWeight(), 2.0f);
    EXPECT_TRUE(m->GetTransparent() && m->GetAlphaMask() && m->GetBackFaceLighting() && m->GetTessellation());
    // The file sets these against the defaults. "nondirectional" is stored the other way round:
    // true in the file means GetDirectional() is false.
    EXPECT_FALSE(m->GetShadow() || m->GetBackFaceCullMode() || m->GetPickMode() || m->GetDirectional() || m->GetDepthMask());
    EXPECT_EQ(m->GetVertexEffect(), 3);
    EXPECT_EQ(m->GetRefractionModel(), REFRACTION_SIMPLE);
    EXPECT_EQ(m->GetDisplacement(), Vec2(0.5f, 0.25f));
    EXPECT_EQ(m->GetTextureScrollSpeed(), Vec3(1, 2, 3));
    EXPECT_EQ(std::string(m->properties["name"]), "rock");
    ASSERT_TRUE(m->Save(u"again.mat", SAVE_QUIET));
    auto again = Load("again.mat");
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->Save(u"third.mat", SAVE_QUIET));
    // The second save is compared with the first, not with the input, because the input holds
    // things a save does not repeat, such as "specular" and a fourth scroll number. What matters
    // is that a saved file reproduces itself.
    EXPECT_EQ(Slurp(Abs("third.mat")), Slurp(Abs("again.mat")));
    EXPECT_THAT(Slurp(Abs("again.mat")), HasSubstr("\"extras\""));
    // The closing quote is part of the search, so "specularcolor" and "specularweight" do not
    // match.
    EXPECT_THAT(Slurp(Abs("again.mat")), Not(HasSubstr("\"specular\"")));
}

// A wrong length is milder than a wrong type: the load succeeds, the member keeps its default, and
// the warning is printed even under LOAD_QUIET.
TEST_F(MaterialFileTest, ArraysOfTheWrongSizeWarnAndKeepTheValue)
{
    struct Case
    {
        const char* member;
        const char* warning;
    } cases[] = {{R"("color": [0.5, 0.5, 0.5])", "Warning: Color attribute must be size 4."},
                 {R"("emission": [1, 1])", "Warning: Emission attribute must be size 3"},
                 {R"("specularcolor": [1, 1, 1, 1])", "Warning: Specular color attribute must be size 3"}};
    for (const auto& c : cases)
    {
        Put("w.mat", std::string(R"({"material": {)") + c.member + "}}");
        std::shared_ptr<Material> m;
        EXPECT_THAT(Printed([&] { m = Load("w.mat", LOAD_QUIET | LOAD_UNMANAGED); }), HasSubstr(c.warning)) << c.member;
        ASSERT_NE(m, nullptr);
        // All three members are checked in each case, so a bad array must not spill into the
        // others either.
        EXPECT_EQ(m->GetColor(), Vec4(1, 1, 1, 1));
        EXPECT_EQ(m->GetEmission(), Vec3(0, 0, 0));
        EXPECT_EQ(m->GetSpecularColor(), Vec3(1, 1, 1));
    }
}

// A wrong type inside an array gives no material at all, unlike a wrong length. The JSON library
// reports it with an exception, which the load has to catch, print as an error line and turn into
// null.
TEST_F(MaterialFileTest, ATypeErrorFailsTheLoadWithAnErrorLine)
{
    // The null matters because it is how JSON text shows a number that is not finite: such an
    // array in a file could not be loaded.
    for (const char* member : {R"("color": ["red", 1, 1, 1])", R"("emission": [1, null, 1])", R"("texturescroll": [1, 2, {}])"})
    {
        Put("t.mat", std::string(R"({"material": {)") + member + "}}");
        std::shared_ptr<Material> m;
        // LOAD_QUIET is left out here, since the closing "Failed to load material" line is
        // expected too.
        std::string printed = Printed([&] { EXPECT_NO_THROW(m = Load("t.mat", LOAD_UNMANAGED)); });
        EXPECT_EQ(m, nullptr) << member;
        EXPECT_THAT(printed, HasSubstr("Error: [json.exception.type_error.302] type must be number, but is ")) << member;
        EXPECT_THAT(printed, HasSubstr("Error: Failed to load material")) << member;
    }
    // Not JSON at all, or without a "material" object: no material, no crash.
    for (const char* text : {"{\"material\": 3}", "{\"other\": {}}", "[1, 2]", "{broken", ""})
    {
        Put("x.json", text);
        EXPECT_EQ(Load("x.json", LOAD_QUIET | LOAD_UNMANAGED), nullptr) << text;
    }
}

TEST_F(MaterialFileTest, TexturePathsResolveAgainstTheMaterialsFolder)
{
    PutTexture("Materials/brick_normal.dds");
    // Three spellings of one file: relative to the material, from the current folder with a
    // backslash, and the same with a slash. Four backslashes in the source are two in the JSON
    // text and one in the value.
    for (const char* value : {"./brick_normal.dds", "Materials\\\\brick_normal.dds", "Materials/brick_normal.dds"})
    {
        Put("Materials/brick.mat", std::string(R"({"material": {"texture1": ")") + value + "\"}}");
        auto m = Load("Materials/brick.mat", LOAD_QUIET | LOAD_UNMANAGED);
        ASSERT_NE(m, nullptr) << value;
        ASSERT_NE(m->GetTexture(1), nullptr) << value;
        // Whatever the spelling, the texture ends up with the same full path.
        EXPECT_EQ(m->GetTexture(1)->path, WString(Abs("Materials/brick_normal.dds"))) << value;
    }
    // A base colour texture whitens the colour; a metal-roughness one sets both to 1.
    PutTexture("orm.dds");
    // "metallic" comes after the textures in the text, and its 0.5 holds against the 1 that the
    // metal-roughness texture sets. Roughness is not given, so it stays at 1. Texture 4 turns the
    // emission white.
    Put("Materials/side.mat", R"({"material": {"texture0": "./brick_normal.dds", "texture2": "orm.dds", "texture4": "orm.dds", "metallic": 0.5}})");
    auto m = Load("Materials/side.mat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMetalness(), 0.5f);
    EXPECT_EQ(m->GetRoughness(), 1.0f);
    EXPECT_EQ(m->GetEmission(), Vec3(1, 1, 1));
    // The pointers are equal: two slots naming one file share a single texture.
    EXPECT_EQ(m->GetTexture(4), m->GetTexture(2));
}

// An entry's place in the list decides its slot, so the one marked "NORMAL" lands in slot 0. The
// "slot" value only brings side effects, such as the displacement taken from "scale". The trailing
// 7 is no object and must do no harm.
TEST_F(MaterialFileTest, TheListFormPutsTexturesByPositionAndTheSlotOnlyPicksSideEffects)
{
    PutTexture("a.dds");
    PutTexture("b.dds");
    PutTexture("deep/inside/c.dds");
    Put("list.mat", R"({"material": {"textures": [
        {"file": "a.dds", "slot": "NORMAL"}, {"file": "b.dds"}, {"file": "c.dds", "slot": "DISPLACEMENT", "scale": 0.1},
        {"file": "missing.dds", "slot": "EMISSION"}, {"path": "a.dds", "slot": 4}, 7]}})");
    auto m = Load("list.mat");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->GetTexture(0), nullptr);
    EXPECT_THAT(m->GetTexture(0)->path.ToUtf8String(), EndsWith("/a.dds"));
    ASSERT_NE(m->GetTexture(1), nullptr);
    EXPECT_THAT(m->GetTexture(1)->path.ToUtf8String(), EndsWith("/b.dds"));
    // Found by its name below the current folder.
    ASSERT_NE(m->GetTexture(2), nullptr);
    // The file names just "c.dds", two folders above where it lies.
    EXPECT_THAT(m->GetTexture(2)->path.ToUtf8String(), EndsWith("deep/inside/c.dds"));
    EXPECT_EQ(m->GetDisplacement(), Vec2(0.1f, 0.0f));
    // Entry 3 names a missing file, so its slot stays empty, but the entries after it do not move
    // up: "a.dds" is still found in slot 4, and the emission still ends up white.
    EXPECT_EQ(m->GetTexture(3), nullptr);
    EXPECT_EQ(m->GetTexture(4), m->GetTexture(0));
    EXPECT_EQ(m->GetEmission(), Vec3(1, 1, 1));
}

TEST_F(MaterialFileTest, FamiliesResolveByNameByFolderAndFallBackToPBR)
{
    // With the data folder copied into the current one, the expected families all lie under the
    // temporary root.
    std::filesystem::copy(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data", root, std::filesystem::copy_options::recursive);
    Put("Materials/custom.fam", R"({"shaderfamily": {}})");
    // A bare name gets the folder and extension added. A value of the wrong type is passed over in
    // favour of the second spelling of the key, and a missing file or member ends in the PBR
    // family.
    struct Case
    {
        const char* member;
        const char* family;
    } cases[] = {{R"("shaderfamily": "Unlit")", "Shaders/unlit.fam"},
                 {R"("shaderfamily": "./custom.fam")", "Materials/custom.fam"},
                 {R"("shaderfamily": 3, "shaderFamily": "./custom.fam")", "Materials/custom.fam"},
                 {R"("shaderfamily": "./missing.fam")", "Shaders/PBR.fam"},
                 {R"("metallic": 1)", "Shaders/PBR.fam"}};
    for (const auto& c : cases)
    {
        Put("Materials/rock.mat", std::string(R"({"material": {)") + c.member + "}}");
        auto m = Load("Materials/rock.mat", LOAD_QUIET | LOAD_UNMANAGED);
        ASSERT_NE(m, nullptr) << c.member;
        ASSERT_NE(m->GetShaderFamily(), nullptr) << c.member;
        EXPECT_EQ(m->GetShaderFamily()->path, WString(Abs(c.family))) << c.member;
    }
    // Saved beside its family, the path is "./"; elsewhere relative to the current folder.
    auto m = Load("Materials/rock.mat", LOAD_QUIET | LOAD_UNMANAGED);
    // Replaces the PBR family loaded with rock.mat, so the two saves below differ only in where
    // the material is written.
    m->SetShaderFamily(LoadShaderFamily(u"Materials/custom.fam", LOAD_QUIET));
    ASSERT_TRUE(m->Save(u"Materials/saved.mat", SAVE_QUIET));
    EXPECT_THAT(Slurp(Abs("Materials/saved.mat")), HasSubstr("\"shaderfamily\": \"./custom.fam\""));
    ASSERT_TRUE(m->Save(u"elsewhere.mat", SAVE_QUIET));
    EXPECT_THAT(Slurp(Abs("elsewhere.mat")), HasSubstr("\"shaderfamily\": \"Materials/custom.fam\""));
}

// A texture without a file of its own is written next to the material, named after the material
// and the slot: "_normal" for slot 1, "_orm" for slot 2, the bare number for slot 5. The material
// then refers to it with a "./" path.
TEST_F(MaterialFileTest, InMemoryTexturesAreExportedBesideTheFile)
{
    std::filesystem::create_directories(root / "Materials");
    auto m = CreateMaterial();
    m->SetTexture(InMemory(8, 8), 1);
    m->SetTexture(InMemory(6, 6), 5);
    std::string printed;
    {
        // No BC7 converter: slot 2 keeps its chain as it is.
        auto without = CreateMaterial();
        // Must run before the plug-in is loaded, because the point is the missing converter: the
        // failed conversion prints a line, yet the save succeeds with the RGBA pixels.
        without->SetTexture(InMemory(8, 8), 2);
        printed = Printed([&] { ASSERT_TRUE(without->Save(u"Materials/plain.mat", SAVE_QUIET)); });
        EXPECT_THAT(printed, HasSubstr("Failed to convert miplevel 0 to format 145"));
        EXPECT_EQ(FormatOf("Materials/plain_orm.dds"), TEXTURE_RGBA);
    }
    auto tools = Tools();
    ASSERT_NE(tools, nullptr);
    // Set only now, so that this 8 x 8 texture is exported with the converter present and comes
    // out as format 145 instead of RGBA.
    m->SetTexture(InMemory(8, 8), 2);
    ASSERT_TRUE(m->Save(u"Materials/rock.mat", SAVE_QUIET));
    EXPECT_EQ(FormatOf("Materials/rock_normal.dds"), 141);
    EXPECT_EQ(FormatOf("Materials/rock_orm.dds"), 145);
    // Not a power of two: saved as it is.
    EXPECT_EQ(FormatOf("Materials/rock5.dds"), TEXTURE_RGBA);
    const std::string text = Slurp(Abs("Materials/rock.mat"));
    EXPECT_THAT(text, HasSubstr("\"texture1\": \"./rock_normal.dds\""));
    EXPECT_THAT(text, HasSubstr("\"texture2\": \"./rock_orm.dds\""));
    EXPECT_THAT(text, HasSubstr("\"texture5\": \"./rock5.dds\""));
    // Loaded through the "./" paths just written, so the exported files have to be both in the
    // right place and readable.
    auto back = Load("Materials/rock.mat");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetTexture(2), nullptr);
    EXPECT_EQ(back->GetTexture(2)->format, 145);
}

// With SAVE_EMBED_TEXTURES the file is the JSON text, one zero byte, then the texture files. A
// texture member then holds a number instead of a path: the offset of its data counted from just
// after the zero byte, 0 for the first.
TEST_F(MaterialFileTest, EmbeddedTexturesRoundTripThroughTheBlock)
{
    PutTexture("t.dds", 8);
    auto m = CreateMaterial();
    m->SetTexture(LoadTexture(u"t.dds", LOAD_QUIET), 0);
    m->GetTexture(0)->name = u"stone";
    ASSERT_TRUE(m->Save(u"embed.mat", SAVE_QUIET | SAVE_EMBED_TEXTURES));
    const std::string file = Slurp(Abs("embed.mat"));
    const std::string dds = Slurp(Abs("t.dds"));
    // Guards the substr below, whose start would wrap around if the file were shorter than the
    // texture.
    ASSERT_GT(file.size(), dds.size() + 1);
    // With a single texture, the tail of the file must be the separator followed by an exact copy
    // of t.dds.
    EXPECT_EQ(file.substr(file.size() - dds.size() - 1), std::string(1, '\0') + dds);
    EXPECT_THAT(file, HasSubstr("\"texture0\": 0"));

    auto back = Load("embed.mat", LOAD_QUIET | LOAD_MIPCHAIN);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetTexture(0), nullptr);
    EXPECT_EQ(back->GetTexture(0)->size, iVec3(8, 8, 1));
    // The name travels as "texturename0" in the JSON text, as the second save below shows.
    EXPECT_EQ(back->GetTexture(0)->name, WString(u"stone"));
    // A texture read from inside a material file goes back into the block.
    ASSERT_TRUE(back->Save(u"again.mat", SAVE_QUIET));
    const std::string again = Slurp(Abs("again.mat"));
    EXPECT_THAT(again, HasSubstr("\"texture0\": 0"));
    EXPECT_THAT(again, HasSubstr("\"texturename0\": \"stone\""));
    // JSON text escapes control characters, so the first zero byte in the file is the separator.
    const auto zero = again.find('\0');
    ASSERT_NE(zero, std::string::npos);
    EXPECT_EQ(again.substr(zero + 1, 4), "DDS ");
    auto third = Load("again.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->GetTexture(0), nullptr);

    // Offsets without a block, or outside it, load nothing.
    Put("noblock.mat", R"({"material": {"texture3": 0, "texture4": 1e30}})");
    auto none = Load("noblock.mat");
    ASSERT_NE(none, nullptr);
    // The offset 0 would be valid if there were a block, and 1e30 fits no integer offset. The
    // material itself still loads.
    EXPECT_EQ(none->GetTexture(3), nullptr);
    EXPECT_EQ(none->GetTexture(4), nullptr);
    // The zero byte is added as a separate string because a literal would end there. One offset
    // lies past the few bytes of the block, the other before its start.
    Put("outside.mat", std::string(R"({"material": {"texture0": 99999, "texture1": -4}})") + std::string(1, '\0') + "DDS junk");
    auto outside = Load("outside.mat");
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->GetTexture(0), nullptr);
    EXPECT_EQ(outside->GetTexture(1), nullptr);
}

TEST_F(MaterialFileTest, AFailedSaveLeavesTheOldFileWhole)
{
    PutTexture("gone.dds");
    auto m = CreateMaterial();
    m->SetTexture(LoadTexture(u"gone.dds", LOAD_QUIET), 0);
    // The texture was loaded without keeping its pixels, so embedding has to read the file at save
    // time and now fails midway.
    std::filesystem::remove(Abs("gone.dds"));
    Put("keep.mat", "the old bytes\n");
    std::string printed = Printed([&] { EXPECT_FALSE(m->Save(u"keep.mat", SAVE_QUIET | SAVE_EMBED_TEXTURES)); });
    EXPECT_THAT(printed, HasSubstr("Error: Failed to load texture data \""));
    EXPECT_EQ(Slurp(Abs("keep.mat")), "the old bytes\n");
    // Properties whose text is not UTF-8 (from a text material file) cannot be written.
    Put("bytes.mat", "name=\xff\xfe\n");
    auto bytes = Load("bytes.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(bytes, nullptr);
    printed = Printed([&] { EXPECT_FALSE(bytes->Save(u"keep.mat", SAVE_QUIET)); });
    EXPECT_THAT(printed, HasSubstr("Error: "));
    EXPECT_EQ(Slurp(Abs("keep.mat")), "the old bytes\n");
    bytes->SetPath(WString());
    // Removed so that the count at the end sees only keep.mat and the locked folder.
    std::filesystem::remove(Abs("bytes.mat"));
    // A folder that cannot be written: false, and nothing is left behind.
    std::filesystem::create_directories(root / "locked");
    Put("locked/keep.mat", "old");
    std::filesystem::permissions(root / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A user such as root can write despite the permissions; the save would then succeed, so the
    // check is left out.
    if (access(Abs("locked").c_str(), W_OK) != 0)
    {
        auto plain = CreateMaterial();
        EXPECT_FALSE(plain->Save(u"locked/keep.mat", SAVE_QUIET));
        EXPECT_EQ(Slurp(Abs("locked/keep.mat")), "old");
    }
    // Counts keep.mat and "locked" without looking inside it. A temporary file left by one of the
    // failed saves would be a third entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 2);
}

// JSON has no infinity or NaN: a material holding one in an array member is not saved (the file
// would hold null there and fail its next load), and the old file stays whole. A single value
// is written as null and loads back as its default; in "extras" it reads back as null.
TEST_F(MaterialFileTest, AValueJsonCannotHoldFailsTheSaveAndKeepsTheOldFile)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        // The JSON member name, which the error line has to quote.
        const char* member;
        std::function<void(Material&)> set;
    } cases[] = {
        {"color", [&](Material& m) { m.SetColor(1.0f, 0.5f, inf, 1.0f); }},
        {"texturescroll", [](Material& m) { m.SetTextureScrollSpeed(std::nanf(""), 0.0f, 0.0f); }},
        {"emission", [&](Material& m) { m.SetEmission(0.0f, inf, 0.0f); }},
    };
    Put("keep.mat", "the old bytes\n");
    for (const auto& c : cases)
    {
        // A new material for each case, so only the one array holds a bad value and the message
        // can name no other.
        auto m = CreateMaterial();
        c.set(*m);
        std::string printed = Printed([&] { EXPECT_FALSE(m->Save(u"keep.mat", SAVE_QUIET)); });
        EXPECT_THAT(printed, HasSubstr(std::string("Error: Failed to save material \"keep.mat\": \"") + c.member +
                                       "\" is not a finite number"));
        EXPECT_EQ(Slurp(Abs("keep.mat")), "the old bytes\n") << c.member;
    }
    // A text material file's number too large for a float.
    Put("huge.mat", "diffuse=1,0.5,1e60,1\n");
    auto huge = Load("huge.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(huge, nullptr);
    EXPECT_FALSE(huge->Save(u"keep.mat", SAVE_QUIET));
    EXPECT_EQ(Slurp(Abs("keep.mat")), "the old bytes\n");
    huge->SetPath(WString());

    auto single = CreateMaterial();
    // Unlike the arrays, a single number may be infinite: the save writes null, the load ignores
    // the null, and the thickness is that of a new material again.
    single->SetThickness(inf);
    ASSERT_TRUE(single->Save(u"single.mat", SAVE_QUIET));
    auto reread = Load("single.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetThickness(), CreateMaterial()->GetThickness());
    reread->SetPath(WString());

    auto extras = CreateMaterial();
    // The finite neighbour shows that only the infinite entry is lost, not the whole table.
    extras->properties["far"] = std::numeric_limits<double>::infinity();
    extras->properties["near"] = 2.0;
    ASSERT_TRUE(extras->Save(u"extras.mat", SAVE_QUIET));
    auto back = Load("extras.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->properties["far"].is_null());
    EXPECT_EQ(double(back->properties["near"]), 2.0);
    back->SetPath(WString());
}

// A slot number must be written in plain decimal from 0 to 31, with no leading zero, space, sign
// or suffix, right after a lower-case "texture". So "texture01" does not set slot 1, and
// "texture32" is out of range.
TEST_F(MaterialFileTest, OnlyTextureKeysNamingASlotSetOne)
{
    PutTexture("t.dds");
    Put("k.mat", R"({"material": {"texture01": "t.dds", "texture 2": "t.dds", "texture32": "t.dds", "texture-3": "t.dds",
                                   "texture4x": "t.dds", "texture": "t.dds", "textures5": "t.dds", "Texture6": "t.dds",
                                   "texture7": "t.dds", "texture31": "t.dds", "texture10": "t.dds", "texture0": "t.dds"}})");
    auto m = Load("k.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(m, nullptr);
    std::vector<int> filled;
    for (int n = 0; n < Material::TextureSlots; ++n)
        if (m->GetTexture(n)) filled.push_back(n);
    // The loop goes up through the slots, so the list is sorted although the file names 7, 31, 10
    // and 0 in that order.
    EXPECT_EQ(filled, (std::vector<int>{0, 7, 10, 31}));
    m->SetPath(WString());
}

TEST_F(MaterialFileTest, AReplacedFileKeepsItsPermissions)
{
    namespace fs = std::filesystem;
    auto m = CreateMaterial();
    // A new file gets what the umask leaves of 0666, as any file written.
    ASSERT_TRUE(m->Save(u"new.mat", SAVE_QUIET));
    // A file made the ordinary way serves as the measure, so the test need not know the umask.
    ASSERT_TRUE(CreateFile(u"plain"));
    EXPECT_EQ(fs::status(root / "new.mat").permissions(), fs::status(root / "plain").permissions());
    // 0664 shows why the mode has to be set again on the new file: under a umask of 022 a freshly
    // created one would get 0644. The last entry adds the set-user-ID bit, which a comparison of
    // the nine usual bits would miss.
    for (const fs::perms kept : {fs::perms::owner_read | fs::perms::owner_write, fs::perms(0644), fs::perms(0664), fs::perms(0600 | 04000)})
    {
        Put("old.mat", "old");
        fs::permissions(root / "old.mat", kept);
        ASSERT_TRUE(m->Save(u"old.mat", SAVE_QUIET));
        EXPECT_EQ(fs::status(root / "old.mat").permissions(), kept) << int(kept);
        // Makes sure the file was really replaced, since an untouched one would keep its
        // permissions too.
        EXPECT_THAT(Slurp(Abs("old.mat")), HasSubstr("\"material\""));
    }
}

TEST_F(MaterialFileTest, PluginRepliesAreReadButNeverOfferedAgain)
{
    auto tools = Tools();
    ASSERT_NE(tools, nullptr);
    // The file is not a material by itself; the plug-in answers with the JSON material whose
    // metalness is checked below.
    Put("p.bin", R"(PLUGMAT{"material": {"metallic": 0.75}})");
    auto m = Load("p.bin");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMetalness(), 0.75f);
    // A reply that is again for the plug-in is not handed back to it.
    Put("echo.bin", "PLUGECHO and more");
    // The load has to end with null instead of going round between reader and plug-in.
    EXPECT_EQ(Load("echo.bin"), nullptr);
}

// The text is read without a document; reading the same text's document through LoadJson must
// give the same material, the same lines printed and the same failures.
TEST_F(MaterialFileTest, ReadingTheTextMatchesReadingItsDocument)
{
    // No default family: the document's way loads it aloud where the load does so quietly.
    KorvelundTest::EnvScope data("KORVELUND_DATA_DIR", Abs("."));
    PutTexture("t.dds");
    // Repeated keys matter most here: the document keeps only the last one, so the text reader
    // must let no effect or warning of an earlier one show. Others test a "material" nested
    // elsewhere, an escaped key that spells "color", numbers beyond their type, and text that
    // breaks off after a complete material object, which must still give no material.
    const char* const texts[] = {
        R"({"material": {"color": [0.5, 0.5, 0.5, 1], "color": [0.25, 1, 0, 0.5]}})",
        R"({"material": {"color": [0.5, 0.5, 0.5, 1], "color": 3}})",
        R"({"material": {"roughness": 0.5}, "material": {"metallic": 0.75}})",
        R"({"material": {"roughness": 0.5}, "material": [1, 2]})",
        R"({"before": {"material": {"roughness": 0.1}}, "material": {"roughness": 0.5}, "after": [{"color": []}]})",
        R"({"material": {"unknown": {"color": [1, 2, 3, 4], "deep": [[[]]]}, "color": [1, [2], 3, 4]}})",
        R"({"material": {"emission": [1, {"a": [1]}, 3]}})",
        R"({"material": {"texturescroll": [1, 2, 3, "four", [5]], "displacement": [0.5, true]}})",
        R"({"material": {"displacement": [0.5, 0.25, 1], "specular": [0.5, 0.5, 0.5], "specularcolor": [1, 2]}})",
        R"({"material": {"col\u006fr": [0.5, 0.5, 0.5, 0.5], "metallic": true, "roughness": "1", "shadow": 0}})",
        R"({"material": {"texture3": "t.dds", "texturename3": "n", "texture03": "t.dds", "texture32": "t.dds", "texturename": 1}})",
        R"({"material": {"texture0": "t.dds", "texture0": null, "texture1": "t.dds", "texture2": [], "texture4": {}}})",
        R"({"material": {"extras": {"a": [1, {"b": null}], "c": "d"}, "extras": {"e": 1.5}}})",
        R"({"material": {"extras": 5, "textures": [{"file": "t.dds", "slot": "NORMAL"}, 3], "normalTexture": {"file": "t.dds"}}})",
        R"({"material": {"shaderfamily": 3, "shaderFamily": 4, "vertexeffect": 1e300, "refractionmodel": -1e300, "thickness": 18446744073709551615}})",
        R"({"material": {"alphacutoff": -0, "alphamask": true, "saturation": 1E2, "occlusion": 123456789012345678901234567890}})",
        R"({"material": {}} )",
        "\n\t {\"material\": {\"metallic\": 0.25}}\r\n",
        R"({"material": {"metallic": 0.25}} x)",
        R"({"material": {"metallic": 0.25},})",
        R"({"material": {"metallic": 1e999}})",
        R"({"material": {"metallic": 0.25}, "material": {"color": ["red", 1, 1, 1]}})",
        R"({"other": 1})",
        R"({"material": "x"})",
        R"({"Material": {}})",
    };
    int index = 0;
    for (const char* text : texts)
    {
        const std::string name = "r" + std::to_string(index++) + ".mat";
        Put(name, text);
        std::shared_ptr<Material> fromtext;
        const std::string textlines = Printed([&] { fromtext = Load(name, LOAD_QUIET | LOAD_UNMANAGED); });

        // The document's way, as the load did it before.
        std::shared_ptr<Material> fromdocument = CreateMaterial();
        std::string documentlines = Printed([&] {
            // With exceptions switched off, broken text yields a discarded value that is not an
            // object, so the checks below reject it without a throw.
            nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
            fromdocument->SetPath(WString(Abs(name)));
            fromdocument->Reset();
            bool loaded = false;
            // The order matters: "contains" first, because indexing a document that is not const
            // would add the missing member.
            if (document.is_object() && document.contains("material") && document["material"].is_object())
            {
                try
                {
                    loaded = fromdocument->LoadJson(document["material"], nullptr, LOAD_QUIET | LOAD_UNMANAGED, WString(Abs(name)));
                }
                catch (const nlohmann::json::exception& e)
                {
                    // Printed in the same form as the load's own error line, because the two
                    // outputs are compared as whole strings.
                    Print(std::string("Error: ") + e.what());
                }
            }
            if (!loaded)
            {
                // The failed material drops its path before it is let go, so both ways end with
                // nothing but null.
                fromdocument->SetPath(WString());
                fromdocument = nullptr;
            }
        });
        // Compares warnings and errors in their order, also for texts that fail to load.
        EXPECT_EQ(textlines, documentlines) << text;
        ASSERT_EQ(fromtext == nullptr, fromdocument == nullptr) << text;
        if (!fromtext) continue;
        for (int slot = 0; slot < Material::TextureSlots; ++slot)
        {
            ASSERT_EQ(fromtext->GetTexture(slot) == nullptr, fromdocument->GetTexture(slot) == nullptr) << text << " slot " << slot;
            if (auto t = fromtext->GetTexture(slot)) EXPECT_EQ(t->name, fromdocument->GetTexture(slot)->name) << text;
        }
        // Asked for directly because the default text has no "depthmask" member, so the saved
        // files may not show a difference.
        EXPECT_EQ(fromtext->GetDepthMask(), fromdocument->GetDepthMask()) << text;
        ASSERT_TRUE(fromtext->Save(u"a.mat", SAVE_QUIET)) << text;
        ASSERT_TRUE(fromdocument->Save(u"b.mat", SAVE_QUIET)) << text;
        // One comparison covers all saved members, including extras and those the text did not
        // mention.
        EXPECT_EQ(Slurp(Abs("a.mat")), Slurp(Abs("b.mat"))) << text;
        fromtext->SetPath(WString());
        fromdocument->SetPath(WString());
    }
}

namespace
{
    // Counts the resets and can raise from inside a load. Both work by overriding virtual
    // functions the load calls on the material, so the test can see how often and when that
    // happens.
    struct CountingMaterial : Material
    {
        int resets = 0;
        bool raise = false;
        void Reset() override
        {
            ++resets;
            Material::Reset();
        }
        void SetMetalness(float value) override
        {
            // Tied to 0.5, the value in one.mat, so that setting the default metalness of 0 during
            // a reset does not raise.
            if (raise && value == 0.5f) throw std::runtime_error("raised");
            Material::SetMetalness(value);
        }
    };
}

// Reload and Load can both reset the material, and doing it twice would be wasted work. Each way
// of loading is counted by itself, with the counter set back in between.
TEST_F(MaterialFileTest, ALoadResetsTheMaterialOnce)
{
    Put("one.mat", R"({"material": {"metallic": 0.5}})");
    // Built directly, as the usual functions create a plain Material. It therefore has no path
    // until the next line gives it one for Reload to read from.
    auto m = std::make_shared<CountingMaterial>();
    m->SetPath(WString(Abs("one.mat")));
    ASSERT_TRUE(m->Reload(LOAD_QUIET));
    EXPECT_EQ(m->resets, 1);
    EXPECT_EQ(m->GetMetalness(), 0.5f);
    m->resets = 0;
    ASSERT_TRUE(m->ReloadFrom(ReadFile(WString(Abs("one.mat"))), LOAD_QUIET));
    EXPECT_EQ(m->resets, 1);
    // Loaded without Reload, the load itself resets.
    m->resets = 0;
    // Gives the material a value of its own first, so this Load starts from one that is not in its
    // reset state.
    m->SetMetalness(0.25f);
    ASSERT_TRUE(m->Load(ReadFile(WString(Abs("one.mat"))), LOAD_QUIET));
    EXPECT_EQ(m->resets, 1);
    // A reload that raised leaves no reset skipped for the next load.
    m->raise = true;
    // A runtime_error is not one of the JSON library's exceptions, so it passes out of Reload,
    // leaving the load half done.
    EXPECT_THROW(m->Reload(LOAD_QUIET), std::runtime_error);
    m->raise = false;
    // The failed reload may have counted a reset, so counting starts again. If the note to skip a
    // reset had survived the exception, the next Load would count 0.
    m->resets = 0;
    ASSERT_TRUE(m->Load(ReadFile(WString(Abs("one.mat"))), LOAD_QUIET));
    EXPECT_EQ(m->resets, 1);
    m->SetPath(WString());
}

TEST_F(MaterialFileTest, TheDefaultFamilyFallbackIsAsQuietAsTheLoad)
{
    // No "Shaders/PBR.fam" in the folder nor in the data folder: the fallback fails, quietly
    // under LOAD_QUIET.
    Put("q.mat", R"({"material": {"metallic": 0.5}})");
    KorvelundTest::EnvScope data("KORVELUND_DATA_DIR", Abs("."));
    std::shared_ptr<Material> m;
    // The load itself succeeds without a family; only the line about the missing one depends on
    // LOAD_QUIET. The same file is then loaded without the flag to show that the line does appear.
    EXPECT_THAT(Printed([&] { m = Load("q.mat", LOAD_QUIET | LOAD_UNMANAGED); }), Not(HasSubstr("Failed to load shader family")));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetShaderFamily(), nullptr);
    EXPECT_THAT(Printed([&] { m = Load("q.mat", LOAD_UNMANAGED); }), HasSubstr("Error: Failed to load shader family"));
}

// Textures read from a material's block keep their pixels: saved again, embedded or not, every
// one of them goes back into the block from its pixels, never as the old material file.
TEST_F(MaterialFileTest, EmbeddedTexturesAreSavedAgainFromTheirPixels)
{
    auto pixmap = CreatePixmap(8, 8);
    // 5 is odd, so the byte values repeat only after 256 bytes, and shifted or swapped pixels do
    // not compare equal.
    for (std::uint64_t i = 0; i < pixmap->pixels->GetSize(); ++i) pixmap->pixels->PokeByte(i, std::uint8_t(i * 5 + 1));
    ASSERT_TRUE(SaveTexture(u"t.dds", TEXTURE_2D, {pixmap}, 1, SAVE_QUIET));
    std::vector<std::shared_ptr<Pixmap>> faces;
    for (int face = 0; face < 6; ++face) faces.push_back(CreatePixmap(4, 4));
    // Marks the first byte of the last face. With a single level per face, that face is also the
    // last image of the chain, which is the one compared later.
    faces[5]->pixels->PokeByte(0, 0x77);
    ASSERT_TRUE(SaveTexture(u"sky.dds", TEXTURE_CUBE, faces, 6, SAVE_QUIET));
    // A TEX cube of two levels, which keeps its pixels level by level.
    {
        std::ofstream tex(Abs("sky.tex"), std::ios::binary);
        auto put = [&tex](std::int32_t v) { tex.write(reinterpret_cast<const char*>(&v), 4); };
        for (std::int32_t v : {0x00584554, 1, 1, 4, 4, 4, 1, 0, 0, 0, 0, 0, 2}) put(v);
        for (int side : {4, 2})
        {
            // Each level starts with its sides and the byte size of one face, 4 * 4 * 4 = 64 and
            // then 2 * 2 * 4 = 16, followed by the six faces.
            put(side);
            put(side);
            put(side * side * 4);
            // The fill byte tells face and level apart: face 5 is 0x54 in the 4 x 4 level and 0x52
            // in the 2 x 2 one.
            for (int face = 0; face < 6; ++face)
                tex << std::string(std::size_t(side * side * 4), char(0x10 * face + side));
        }
    }
    auto m = CreateMaterial();
    m->SetTexture(LoadTexture(u"t.dds", LOAD_QUIET), 0);
    m->SetTexture(LoadTexture(u"sky.dds", LOAD_QUIET), 4);
    m->SetTexture(LoadTexture(u"sky.tex", LOAD_QUIET), 5);
    ASSERT_NE(m->GetTexture(5), nullptr);
    ASSERT_TRUE(m->Save(u"first.mat", SAVE_QUIET | SAVE_EMBED_TEXTURES));

    // Saved from what a plain load read, then loaded back with the pixels to compare.
    auto pixelsOf = [&](const std::string& file, int slot) -> std::shared_ptr<Pixmap> {
        // LOAD_MIPCHAIN is used only here, for looking at the pixels. The material that gets saved
        // is loaded without it, so the saves rely on what a plain load keeps.
        auto back = Load(file, LOAD_QUIET | LOAD_UNMANAGED | LOAD_MIPCHAIN);
        if (!back || !back->GetTexture(slot) || back->GetTexture(slot)->mipchain.empty()) return nullptr;
        return back->GetTexture(slot)->mipchain.back();
    };
    // Both ways of saving have to give a block, as these textures have no separate file to refer
    // to.
    for (int flags : {int(SAVE_QUIET), int(SAVE_QUIET | SAVE_EMBED_TEXTURES)})
    {
        auto plain = Load("first.mat", LOAD_QUIET | LOAD_UNMANAGED);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(plain->GetTexture(0), nullptr);
        // The flags are part of the name, so the second pass does not overwrite the first file.
        const std::string name = "again" + std::to_string(flags) + ".mat";
        ASSERT_TRUE(plain->Save(WString(name), flags)) << flags;
        const std::string text = Slurp(Abs(name));
        const auto zero = text.find('\0');
        ASSERT_NE(zero, std::string::npos) << flags;
        // The block holds DDS files only, not the material they came from.
        EXPECT_EQ(text.substr(zero + 1, 4), "DDS ") << flags;
        // The search starts at the separator, so the material's own JSON text is not found. A
        // match behind it would mean the old material file had been copied in as a texture.
        EXPECT_EQ(text.find("\"material\"", zero), std::string::npos) << flags;
        auto base = pixelsOf(name, 0);
        ASSERT_NE(base, nullptr) << flags;
        EXPECT_EQ(base->size, iVec2(8, 8));
        ASSERT_EQ(base->pixels->GetSize(), pixmap->pixels->GetSize());
        EXPECT_EQ(std::memcmp(base->pixels->Data(), pixmap->pixels->Data(), pixmap->pixels->GetSize()), 0) << flags;
        auto back = Load(name, LOAD_QUIET | LOAD_UNMANAGED);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->GetTexture(4), nullptr) << flags;
        EXPECT_EQ(back->GetTexture(4)->type, TEXTURE_CUBE) << flags;
        auto sky = pixelsOf(name, 4);
        ASSERT_NE(sky, nullptr) << flags;
        EXPECT_EQ(sky->pixels->PeekByte(0), 0x77) << flags;
        // The TEX cube's faces and levels, in the writer's order: the last is face 5's 2 x 2 level.
        ASSERT_NE(back->GetTexture(5), nullptr) << flags;
        EXPECT_EQ(back->GetTexture(5)->type, TEXTURE_CUBE) << flags;
        EXPECT_EQ(back->GetTexture(5)->CountMipmaps(), 2) << flags;
        auto tex = pixelsOf(name, 5);
        ASSERT_NE(tex, nullptr) << flags;
        EXPECT_EQ(tex->size, iVec2(2, 2)) << flags;
        // 16 * 5 + 2 = 0x52: face 5 of the 2 x 2 level, as filled in above.
        EXPECT_EQ(tex->pixels->PeekByte(0), 0x52) << flags;
    }
}

// A texture that cannot be exported fails the save with its line; the old file stays whole.
TEST_F(MaterialFileTest, AFailedTextureExportFailsTheSave)
{
    Put("keep.mat", "the old bytes\n");
    auto m = CreateMaterial();
    auto broken = InMemory(6, 6);
    ASSERT_NE(broken, nullptr);
    // Cuts the pixel buffer below what a 6 x 6 image needs, so writing the texture fails. As 6 is
    // not a power of two, no conversion gets in the way before that.
    ASSERT_TRUE(broken->mipchain[0]->pixels->Resize(8));
    m->SetTexture(broken, 3);
    std::string printed = Printed([&] { EXPECT_FALSE(m->Save(u"keep.mat", SAVE_QUIET)); });
    EXPECT_THAT(printed, HasSubstr("Error: Pixmap buffer of 8 bytes is too small"));
    EXPECT_THAT(printed, HasSubstr("Error: Failed to save material \"keep.mat\": texture 3 could not be exported"));
    EXPECT_EQ(Slurp(Abs("keep.mat")), "the old bytes\n");
    // The failed export must not leave a broken texture file beside the material either.
    EXPECT_FALSE(std::filesystem::exists(Abs("keep_displacement.dds")));
    // A texture read from a material's block whose pixels were not kept cannot go back into it.
    PutTexture("t.dds", 4);
    auto bytes = LoadBuffer(u"t.dds");
    ASSERT_NE(bytes, nullptr);
    // The bytes are an ordinary DDS file, but the stream carries the path of a material, so the
    // texture counts as one read from a block. No inside.mat exists on disk to fall back on.
    auto inside = LoadTexture(CreateBufferStream(bytes, WString(Abs("inside.mat"))), LOAD_QUIET);
    ASSERT_NE(inside, nullptr);
    // The case depends on this: without LOAD_MIPCHAIN a direct load keeps no pixels, so the save
    // has neither pixels nor a usable file.
    ASSERT_TRUE(inside->mipchain.empty());
    auto holder = CreateMaterial();
    holder->SetTexture(inside, 0);
    printed = Printed([&] { EXPECT_FALSE(holder->Save(u"keep.mat", SAVE_QUIET)); });
    EXPECT_THAT(printed, HasSubstr("Error: Texture 0 of the material has no pixels to save"));
    EXPECT_EQ(Slurp(Abs("keep.mat")), "the old bytes\n");
}
