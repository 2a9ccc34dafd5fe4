// Text material files: the header and extension rules, key=value lines, textures looked for
// beside the file, and the steps after the last line.
#include <gmock/gmock.h>

#include "Engine/Loader.h"
#include "Files/FileSystem.h"
#include "Files/TempFolder.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"
#include "Loaders/MATMaterialLoader.h"

using namespace Korvelund;
using ::testing::HasSubstr;

namespace
{
    // Load writes the text with Put and then loads by the bare name, so these tests rely on
    // relative names resolving to the folder that Put writes to.
    class MATLoaderTest : public KorvelundTest::TempFolderTest
    {
    protected:
        std::shared_ptr<Material> Load(const std::string& name, const std::string& text)
        {
            Put(name, text);
            return LoadMaterial(WString(name), LOAD_QUIET | LOAD_UNMANAGED);
        }
        static std::string Printed(const std::function<void()>& f)
        {
            ::testing::internal::CaptureStdout();
            // The capture spans this one call, and gtest allows one stdout capture at a time, so f
            // must not start a capture of its own.
            f();
            return ::testing::internal::GetCapturedStdout();
        }
        // The text ends in a line feed, so whatever a test appends starts on the second line of
        // the file.
        const std::string header = "//Korvelund Material File\n";
    };
}

TEST_F(MATLoaderTest, IsTheEnginesOneMaterialLoader)
{
    auto loaders = Core::GetLoaders(Core::LoaderKind::Material);
    ASSERT_EQ(loaders.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<Core::MATMaterialLoader>(loaders[0]), nullptr);
    // The list holds the lower-case form alone, yet "b.MAT" loads in the next test, so matching
    // has to ignore case.
    EXPECT_EQ(loaders[0]->extensions, std::vector<WString>{u"mat"});
}

TEST_F(MATLoaderTest, TheHeaderOrTheExtensionDecidesAndJsonIsDeclined)
{
    // Either the header or the .mat extension is enough: "d.txt" loads by its header, "a.mat" by
    // its name. Neither helps when the body is JSON, markup, empty or missing, and one space
    // before the header stops it counting as a header.
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"a.mat", "castshadows=0\n", true},
        {"b.MAT", "castshadows=0\n", true},
        {"c.txt", "castshadows=0\n", false},
        {"d.txt", header + "castshadows=0\n", true},
        {"e.txt", header + "{\"castshadows\": 0}\n", false},
        {"f.mat", header, false},
        {"g.mat", "<xml>\n", false},
        {"h.txt", " //Korvelund Material File\ncastshadows=0\n", false},
        {"i.mat", "", false},
    };
    for (const auto& c : cases)
    {
        auto m = Load(c.name, c.text);
        EXPECT_EQ(m != nullptr, c.loads) << c.name;
        // The shadow flag proves that the castshadows line was applied, not merely that some
        // object came back.
        if (m) { EXPECT_FALSE(m->GetShadow()) << c.name; }
    }
}

TEST_F(MATLoaderTest, LinesSetValuesAndLandInThePropertyTable)
{
    // The text mixes the three line endings, with a lone carriage return as its last byte, and
    // puts spaces around keys, values and commas.
    auto m = Load("v.mat", header + "  Diffuse = 0.5 , 0.25,1 ,0.5  \n\n// a comment\nalphamask=2\ncullbackfaces=0\n"
                                    "a=b=c\nunknown = \"kept\"\r\nblendmode=1\r");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetColor(), Vec4(0.5f, 0.25f, 1.0f, 0.5f));
    // The value 2 does not switch the mask on, while 1 does in the second file below.
    EXPECT_FALSE(m->GetAlphaMask());
    EXPECT_FALSE(m->GetBackFaceCullMode());
    EXPECT_TRUE(m->GetTransparent());
    // A second equals sign ends the value: "a=b=c" stores "b" and drops "c".
    EXPECT_EQ(std::string(m->properties["a"]), "b");
    EXPECT_EQ(std::string(m->properties["unknown"]), "\"kept\"");
    // Keys are stored in lower case and values lose their outer spaces, but the spaces around the
    // inner commas stay.
    EXPECT_EQ(std::string(m->properties["diffuse"]), "0.5 , 0.25,1 ,0.5");

    auto three = Load("three.mat", "diffuse=0.5,0.5,0.5\nalphamask=1\n");
    ASSERT_NE(three, nullptr);
    // Three numbers are not enough for a colour, so the whole line is ignored and the material
    // stays white rather than taking 0.5 with an alpha of 1.
    EXPECT_EQ(three->GetColor(), Vec4(1, 1, 1, 1));
    EXPECT_TRUE(three->GetAlphaMask());
}

TEST_F(MATLoaderTest, TheStepsAfterTheLastLineRunWhateverTheOrder)
{
    // The blend line comes first on purpose. Alpha ends at 0.5 although the later diffuse line
    // says 1, so the mode's effect has to be applied after all lines are read.
    auto half = Load("half.mat", "blendmode=4\ndiffuse=0.2,0.4,0.6,1\n");
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetColor(), Vec4(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_TRUE(half->GetTransparent());

    // With this shader the emission takes the diffuse red, green and blue, although the diffuse
    // line follows the shader line.
    auto glow = Load("glow.mat", "shader=Shaders/Misc/Emission_Glow.fam\ndiffuse=0.25,0.5,0.75,1\n");
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->GetEmission(), Vec3(0.25f, 0.5f, 0.75f));

    auto own = Load("own.mat", "blendmode=3\ndiffuse=1,0.5,0,1\n");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetEmission(), Vec3(1, 0.5f, 0));

    for (const char* shader : {"leaves.fam", "Foliage_AlphaMask.fam"})
    {
        // No alphamask line is present, so the mask can come from the shader name alone.
        auto masked = Load("masked.mat", std::string("shader=") + shader + "\n");
        ASSERT_NE(masked, nullptr);
        EXPECT_TRUE(masked->GetAlphaMask()) << shader;
    }
    auto none = Load("none.mat", "blendmode=5\n");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetShaderFamily(), nullptr);
    EXPECT_FALSE(none->GetShadow());
}

TEST_F(MATLoaderTest, TexturesAreLookedForBesideTheFileAsDdsFirst)
{
    std::filesystem::create_directories(root / "Mats");
    // The material asks for "stone.tex" in another folder, but just "stone.dds" exists here. The
    // folder part must be dropped and the .dds name tried; "bark.tga" has no such twin and is
    // found under its own extension.
    ASSERT_TRUE(SaveTexture(WString(Abs("Mats/stone.dds")), TEXTURE_2D, {CreatePixmap(4, 4)}, 1, SAVE_QUIET));
    ASSERT_TRUE(SaveTexture(WString(Abs("Mats/bark.tga")), TEXTURE_2D, {CreatePixmap(4, 4)}, 1, SAVE_QUIET));
    std::shared_ptr<Material> m;
    std::string printed = Printed([&] {
        m = Load("Mats/rock.mat", "Texture0 = \"Materials/Stone/stone.tex\"\ntexture1=Other\\bark.tga\ntexture2=x.dds\n"
                                  "texture1=gone.tga\n");
    });
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->GetTexture(0), nullptr);
    EXPECT_EQ(m->GetTexture(0)->path, WString(Abs("Mats/stone.dds")));
    ASSERT_NE(m->GetTexture(1), nullptr);
    // The second texture1 line names a missing file. It prints an error even under LOAD_QUIET and
    // leaves the texture set by the first line in the slot.
    EXPECT_EQ(m->GetTexture(1)->path, WString(Abs("Mats/bark.tga")));
    EXPECT_EQ(m->GetTexture(2), nullptr);
    // The table keeps the text as written, quotes included, not the path that was found.
    EXPECT_EQ(std::string(m->properties["texture0"]), "\"Materials/Stone/stone.tex\"");
    EXPECT_THAT(printed, HasSubstr("Error: Texture \"gone.tga\" not found."));
}

TEST_F(MATLoaderTest, AnAssetThatIsNoMaterialIsAMisuse)
{
    Core::MATMaterialLoader loader;
    Put("x.mat", "castshadows=0\n");
    auto texture = CreateTexture(TEXTURE_2D, 4, 4);
    // The expected text pins the source position of the check, so moving that check within the
    // loader means changing this string too.
    EXPECT_THAT([&] { loader.Load(ReadFile(u"x.mat"), texture, 0); },
                ::testing::ThrowsMessage<std::exception>(HasSubstr("MATMaterialLoader.cpp: line 17: the object to load into is not a material")));
}
