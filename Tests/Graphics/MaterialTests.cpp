// Materials: the commands each setter queues for the counterpart, the emission texture rule,
// slot ranges, loading by path and from streams, copies, texture reloads and scripts.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/EnvScope.h"
#include "Files/TempFolder.h"
#include "Core/Buffer.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/RenderCommandGroup.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureTestSupport.h"
#include "Graphics/TextureWriter.h"
#include "LuaTestSupport.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderingThreadManager.h"
#include "Render/RenderTexture.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace
{
    // Shared fixture for the tests below. The recorder keeps queued commands per render material,
    // and reading them through Sent or Names also removes them. A test therefore calls Sent once
    // after its setup, dropping the commands of creation and preparation, so that the next check
    // sees only what the step under test queued.
    class MaterialTest : public KorvelundTest::TempFolderTest
    {
    protected:
        // The counterpart commands the material queued since the last call.
        std::vector<std::string> Sent(const std::shared_ptr<Material>& m) { return commands->Take(m->GetRenderMaterial().get()); }
        // Gives the same commands as Sent but without their arguments, for checks where only the
        // kind of command matters. It empties the record too: in the first test the second Names
        // call no longer shows the earlier SetShadow.
        std::vector<std::string> Names(const std::shared_ptr<Material>& m) { return commands->Names(m->GetRenderMaterial().get()); }
        void SetUp() override
        {
            TempFolderTest::SetUp();
            // The recorder has to exist before a test creates a material, or the counterpart's
            // first commands, such as Initialize, would be missing from the record.
            commands = std::make_unique<Testing::RecordedCommands>();
        }
        void TearDown() override
        {
            // Torn down in the reverse order of SetUp, so the recorder is gone before the base
            // fixture cleans up.
            commands.reset();
            TempFolderTest::TearDown();
        }
        // A 4x4 RGBA texture file.
        void PutTexture(const std::string& name)
        {
            std::filesystem::create_directories(std::filesystem::path(Abs(name)).parent_path());
            // A failed ASSERT in a helper leaves only the helper, not the calling test, so callers
            // still check that the texture they load from this file is not null.
            ASSERT_TRUE(SaveTexture(WString(name), TEXTURE_2D, {CreatePixmap(4, 4)}, 1, SAVE_QUIET));
        }
        std::unique_ptr<Testing::RecordedCommands> commands;
    };
}

TEST_F(MaterialTest, ASetterWithTheCurrentValueQueuesNothingButShadowAlwaysQueues)
{
    auto m = CreateMaterial();
    Sent(m);
    // Every setter with the created value.
    const std::vector<std::function<void(Material&)>> same = {
        [](Material& x) { x.SetColor(1, 1, 1, 1); },          [](Material& x) { x.SetColor(1, 1, 1); },
        [](Material& x) { x.SetEmission(0, 0, 0); },          [](Material& x) { x.SetMetalness(0); },
        [](Material& x) { x.SetRoughness(1); },               [](Material& x) { x.SetGlossiness(0); },
        [](Material& x) { x.SetSpecularColor(Vec3(1, 1, 1)); }, [](Material& x) { x.SetSpecularWeight(1); },
        [](Material& x) { x.SetTransparent(false); },         [](Material& x) { x.SetAlphaMask(false); },
        [](Material& x) { x.SetAlphaCutoff(0.5f); },          [](Material& x) { x.SetBackFaceCullMode(true); },
        [](Material& x) { x.SetBackFaceLighting(false); },    [](Material& x) { x.SetDirectional(true); },
        [](Material& x) { x.SetDepthTest(true); },            [](Material& x) { x.SetDepthMask(true); },
        [](Material& x) { x.SetTessellation(false); },        [](Material& x) { x.SetVertexEffect(0); },
        [](Material& x) { x.SetRefractionModel(REFRACTION_REALISTIC); }, [](Material& x) { x.SetThickness(0.25f); },
        [](Material& x) { x.SetThickness(0.25f); },           [](Material& x) { x.SetNormalScale(1); },
        [](Material& x) { x.SetOcclusion(0); },               [](Material& x) { x.SetSaturation(1); },
        [](Material& x) { x.SetBlendSmoothing(0.5f); },       [](Material& x) { x.SetDisplacementBlend(1); },
        [](Material& x) { x.SetDisplacement(0, 0); },         [](Material& x) { x.SetTextureScrollSpeed(0, 0, 0); },
        [](Material& x) { x.SetShaderFamily(nullptr); },      [](Material& x) { x.SetTexture(nullptr, 3); },
        [](Material& x) { x.SetPickMode(false); },            [](Material& x) { x.SetIntValue(7); },
    };
    // One material serves the whole list, which works because no entry changes a value. Reading
    // the record after each call ties a stray command to one setter, and the printed index tells
    // which.
    for (std::size_t i = 0; i < same.size(); ++i)
    {
        // Some entries match indirectly: SetGlossiness(0) is the same as the created roughness of
        // 1, and SetTexture(nullptr, 3) clears a slot that is already empty.
        same[i](*m);
        EXPECT_THAT(Sent(m), IsEmpty()) << "setter " << i;
    }
    // True is already the created shadow value, yet the command is expected, unlike for the
    // setters in the list.
    m->SetShadow(true);
    EXPECT_THAT(Names(m), ElementsAre("RenderMaterial::SetShadow"));
    m->SetMetalness(0.5f);
    // The repeat must add nothing: the check below expects one SetMetalness, not two.
    m->SetMetalness(0.5f);
    EXPECT_THAT(Names(m), ElementsAre("RenderMaterial::SetMetalness"));
}

TEST_F(MaterialTest, TheAlphaCutoffIsSentOnlyWhileTheMaskIsOn)
{
    auto m = CreateMaterial();
    Sent(m);
    // The mask is off at creation, so the new cutoff is only stored on the material. Turning the
    // mask on later sends that stored 0.3.
    m->SetAlphaCutoff(0.3f);
    EXPECT_THAT(Sent(m), IsEmpty());
    EXPECT_FLOAT_EQ(m->GetAlphaCutoff(), 0.3f);
    m->SetAlphaMask(true);
    EXPECT_THAT(Sent(m), ElementsAre("RenderMaterial::SetAlphaMask(0.3)"));
    m->SetAlphaCutoff(0.7f);
    // Mask and cutoff share one command. While the mask is on, a new cutoff goes out as
    // SetAlphaMask(0.7); turning it off sends 0 in place of the cutoff.
    m->SetAlphaMask(false);
    EXPECT_THAT(Sent(m), ElementsAre("RenderMaterial::SetAlphaMask(0.7)", "RenderMaterial::SetAlphaMask(0)"));
}

TEST_F(MaterialTest, ColourEmissionThicknessAndGlossinessStoreWhatTheRulesSay)
{
    auto m = CreateMaterial();
    m->SetColor(0.1f, 0.2f, 0.4f, 0.3f);
    // The call with three values leaves alpha alone, so the 0.3 from the line above survives.
    m->SetColor(0.5f, 0.6f, 0.7f);
    EXPECT_EQ(m->GetColor(), Vec4(0.5f, 0.6f, 0.7f, 0.3f));
    Sent(m);
    // Negative components are raised to 0 while values above 1 are kept, so (-1, 0.5, 2) is stored
    // as (0, 0.5, 2).
    m->SetEmission(-1.0f, 0.5f, 2.0f);
    EXPECT_EQ(m->GetEmission(), Vec3(0.0f, 0.5f, 2.0f));
    // The command carries what was stored.
    EXPECT_THAT(Sent(m), ElementsAre("RenderMaterial::SetEmission(0,0.5,2)"));
    // The comparison with the current value comes after the limiting: -5 becomes 0, the result
    // equals what is stored, and nothing is queued.
    m->SetEmission(-5.0f, 0.5f, 2.0f);
    EXPECT_THAT(Sent(m), IsEmpty());
    m->SetThickness(-1.0f);
    EXPECT_EQ(m->GetThickness(), 0.0f);
    // Glossiness is kept as its opposite, roughness. 1.5 is limited to 1, which gives a roughness
    // of 0 and reads back as a glossiness of 1.
    m->SetGlossiness(1.5f);
    EXPECT_EQ(m->GetRoughness(), 0.0f);
    EXPECT_EQ(m->GetGlossiness(), 1.0f);
    // With no texture in any slot the size falls back to 1024 x 1024 x 1.
    EXPECT_EQ(m->GetTextureSize(), iVec3(1024, 1024, 1));
    EXPECT_EQ(m->GetInverseScale(), Vec3(1, 1, 1));
    // A texture in slot 5 alone is enough to decide the size, even though the slots before it are
    // empty.
    m->SetTexture(CreateTexture(TEXTURE_2D, 32, 16), 5);
    EXPECT_EQ(m->GetTextureSize(), iVec3(32, 16, 1));
}

TEST_F(MaterialTest, TransparencyHidesTheShadowOnTheRenderSideOnly)
{
    auto m = CreateMaterial();
    Sent(m);
    // The material's own shadow flag stays true while the counterpart is told false. That kept
    // flag is what lets the later SetTransparent(false) send SetShadow(true) again.
    m->SetTransparent(true);
    EXPECT_THAT(Sent(m), ElementsAre("RenderMaterial::SetTransparent(true)", "RenderMaterial::SetShadow(false)"));
    EXPECT_TRUE(m->GetShadow());
    m->SetTransparent(false);
    EXPECT_THAT(Sent(m), ElementsAre("RenderMaterial::SetTransparent(false)", "RenderMaterial::SetShadow(true)"));
}

TEST_F(MaterialTest, AnEmissionTextureTurnsEmissionOnUntilTheProgramSetsIt)
{
    auto t = CreateTexture(TEXTURE_2D, 4, 4);
    auto fresh = CreateMaterial();
    // Slot 4 is the emission slot. As long as emission was never set, filling the slot raises it
    // from (0, 0, 0) to (1, 1, 1), and emptying it takes it back.
    fresh->SetTexture(t, 4);
    EXPECT_EQ(fresh->GetEmission(), Vec3(1, 1, 1));
    fresh->SetTexture(nullptr, 4);
    EXPECT_EQ(fresh->GetEmission(), Vec3(0, 0, 0));

    auto explicitly = CreateMaterial();
    // Setting emission once ends the automatic rule, so the texture added next leaves the 0.2
    // values alone.
    explicitly->SetEmission(0.2f, 0.2f, 0.2f);
    explicitly->SetTexture(t, 4);
    EXPECT_EQ(explicitly->GetEmission(), Vec3(0.2f, 0.2f, 0.2f));

    auto reset = CreateMaterial();
    // Reset counts as setting emission: the texture added afterwards leaves it at (0, 0, 0)
    // instead of turning it on.
    reset->Reset();
    reset->SetTexture(t, 4);
    EXPECT_EQ(reset->GetEmission(), Vec3(0, 0, 0));
}

TEST_F(MaterialTest, SlotsOutsideTheRangeRaise)
{
    auto m = CreateMaterial();
    auto t = CreateTexture(TEXTURE_2D, 4, 4);
    // 32 is the first index past the end, since 31 is accepted below; -1 and 1000 cover the
    // negative side and a value far outside.
    for (int slot : {32, -1, 1000})
    {
        // The two messages differ by a final full stop, which the getter has and the setter lacks.
        // StrEq compares the whole text, so changing either one breaks this check.
        EXPECT_THAT([&] { m->SetTexture(t, slot); }, ::testing::ThrowsMessage<std::exception>(::testing::StrEq("Texture index out of range")));
        EXPECT_THAT([&] { m->GetTexture(slot); }, ::testing::ThrowsMessage<std::exception>(::testing::StrEq("Texture index out of range.")));
    }
    // The last valid slot. Storing a texture also enters the material among the texture's users,
    // which the reload test relies on.
    m->SetTexture(t, 31);
    EXPECT_EQ(m->GetTexture(31), t);
    EXPECT_EQ(t->users.count(m), 1u);
}

TEST_F(MaterialTest, ACopyTakesOnlyTheNamedProperties)
{
    auto m = CreateMaterial();
    auto t = CreateTexture(TEXTURE_2D, 4, 4);
    m->SetTexture(t, 2);
    m->SetColor(0.5f, 0.5f, 0.5f, 0.5f);
    m->SetEmission(0.1f, 0.2f, 0.3f);
    m->SetMetalness(0.7f);
    m->SetRoughness(0.2f);
    m->properties["k"] = "v";
    // From here on the source gets values a copy must not take: tessellation, thickness, alpha
    // mask and path.
    m->SetTessellation(true);
    m->SetThickness(3.0f);
    m->SetAlphaMask(true);
    m->SetPath(u"/somewhere/m.mat");
    auto c = std::dynamic_pointer_cast<Material>(m->Copy());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTexture(2), t);
    EXPECT_EQ(c->GetColor(), m->GetColor());
    EXPECT_EQ(c->GetEmission(), m->GetEmission());
    EXPECT_EQ(c->GetMetalness(), 0.7f);
    EXPECT_EQ(c->GetRoughness(), 0.2f);
    EXPECT_EQ(std::string(c->properties["k"]), "v");
    // The copy shows the created values for these, for example a thickness of 0.25 rather than the
    // source's 3.
    EXPECT_FALSE(c->GetTessellation());
    EXPECT_EQ(c->GetThickness(), 0.25f);
    EXPECT_FALSE(c->GetAlphaMask());
    EXPECT_TRUE(c->path.empty());
    m->SetPath(WString());
}

TEST_F(MaterialTest, LoadingByPathUsesTheCacheAndFailuresSayWhy)
{
    Put("m.mat", R"({"material": {"metallic": 0.5}})");
    auto a = LoadMaterial(u"m.mat", LOAD_QUIET);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetMetalness(), 0.5f);
    EXPECT_EQ(LoadMaterial(u"m.mat", LOAD_QUIET), a);
    // An unmanaged load builds a separate material and leaves the cache entry alone, so the
    // managed load after it still returns the first one.
    auto unmanaged = LoadMaterial(u"m.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, a);
    EXPECT_EQ(LoadMaterial(u"m.mat", LOAD_QUIET), a);

    // A path cached as a texture is not a material.
    PutTexture("t.dds");
    auto texture = LoadTexture(u"t.dds", LOAD_QUIET);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(LoadMaterial(u"t.dds"), nullptr);

    Put("bad.txt", "neither json nor lines");
    // Loaded without LOAD_QUIET, because the messages are what is being checked.
    std::string printed = Printed([&] { EXPECT_EQ(LoadMaterial(u"bad.txt"), nullptr); });
    EXPECT_THAT(printed, HasSubstr("Loading material \"bad.txt\""));
    EXPECT_THAT(printed, HasSubstr("Error: Failed to load material \"bad.txt\"."));
    // The half-made material is dropped on failure, and that must not be reported as the deletion
    // of a real one.
    EXPECT_THAT(printed, Not(HasSubstr("Deleting material")));
}

TEST_F(MaterialTest, StreamsWithoutAPathAreNotCached)
{
    const std::string text = R"({"material": {"roughness": 0.25}})";
    // The buffer is exactly as long as the text, with no terminating zero, so the loader has to go
    // by the stream's size.
    auto bytes = CreateBuffer(text.size());
    std::memcpy(bytes->Data(), text.data(), text.size());
    auto memory = LoadMaterial(CreateBufferStream(bytes), LOAD_QUIET);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->GetRoughness(), 0.25f);
    EXPECT_EQ(FindCachedAssetByKey(WString()), nullptr);

    Put("s.mat", text);
    // A stream opened from a file brings its path along, so this material is cached. It was opened
    // by absolute path and is found again by the relative name, so both must lead to the same key.
    auto named = LoadMaterial(ReadFile(WString(Abs("s.mat"))), LOAD_QUIET);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(LoadMaterial(u"s.mat", LOAD_QUIET), named);

    std::string printed = Printed([&] { EXPECT_EQ(LoadMaterial(CreateBufferStream(CreateBuffer(3)), LOAD_DEFAULT), nullptr); });
    EXPECT_THAT(printed, HasSubstr("Error: Failed to load material"));
    EXPECT_THAT(printed, Not(HasSubstr("Deleting material")));
}

TEST_F(MaterialTest, AReloadedTextureIsSentAgainToEverySlotHoldingIt)
{
    PutTexture("t.dds");
    auto t = LoadTexture(u"t.dds", LOAD_QUIET);
    ASSERT_NE(t, nullptr);
    auto holder = CreateMaterial();
    auto other = CreateMaterial();
    holder->SetTexture(t, 0);
    holder->SetTexture(t, 3);
    other->SetTexture(t, 1);
    other->SetTexture(nullptr, 1);
    // Kept to show that the reload really replaced the render texture; the same Texture object now
    // has a different counterpart.
    auto before = t->GetRenderTexture();
    Sent(holder);
    Sent(other);
    ASSERT_TRUE(t->Reload(LOAD_QUIET));
    ASSERT_NE(t->GetRenderTexture(), before);
    // Each slot passes through null first. The Texture object is unchanged, and a setter given its
    // current value queues nothing, so the slot has to be emptied for the second assignment to be
    // sent.
    EXPECT_THAT(Sent(holder), ElementsAre("RenderMaterial::SetTexture(null,0)", "RenderMaterial::SetTexture(object,0)",
                                          "RenderMaterial::SetTexture(null,3)", "RenderMaterial::SetTexture(object,3)"));
    // Besides the recorded commands, the counterpart's own slots must hold the new render texture.
    EXPECT_EQ(holder->GetRenderMaterial()->textures[0], t->GetRenderTexture());
    EXPECT_EQ(holder->GetRenderMaterial()->textures[3], t->GetRenderTexture());
    EXPECT_THAT(Sent(other), IsEmpty());
    // The material that let the texture go has left its users.
    EXPECT_EQ(t->users.size(), 1u);
}

TEST_F(MaterialTest, ScriptsUseOneBasedSlotsAndSoftCasts)
{
    Put("m.mat", R"({"material": {"metallic": 0.5}})");
    Put("f.fam", R"({"shaderfamily": {}})");
    Lua::State L;
    Core::InitLuaBindings(L);
    // LuaRun returns the error text, so a failed assert in the script shows up in the check below.
    // Script slots start at 1: TEXTURE_EMISSION is 5 here and slot 4 in C++, and 33 is the first
    // one refused. An object of the wrong type acts like nil, so passing the material as a texture
    // empties the slot, and passing a texture as a family clears the family.
    auto err = Testing::LuaRun(L, R"(
        local m = CreateMaterial()
        assert(m:GetShaderFamily() == nil)
        m:SetColor(0.5, 0.25, 1)
        local c = m:GetColor()
        assert(c.x == 0.5 and c.y == 0.25 and c.z == 1 and c.w == 1)
        m:SetColor(0.5, 0.5, 0.5, 0.25)
        assert(m:GetColor().w == 0.25)
        m:SetColor(Vec4(1, 0, 0, 1))
        assert(m:GetColor().y == 0)
        local t = CreateTexture(TEXTURE_2D, 4, 4)
        m:SetTexture(t)
        assert(m:GetTexture(TEXTURE_BASE) == t and m.textures[1] == t and m.texture[1] == t)
        assert(m:GetTexture(TEXTURE_NORMAL) == nil)
        m:SetTexture(t, TEXTURE_NORMAL)
        assert(m:GetTexture(2) == t)
        m:SetTexture(m, TEXTURE_NORMAL)
        assert(m:GetTexture(TEXTURE_NORMAL) == nil)
        local ok, e = pcall(function() m:SetTexture(t, 33) end)
        assert(not ok and e == "Texture index out of range", e)
        local family = LoadShaderFamily("f.fam", LOAD_QUIET)
        m:SetShaderFamily(family)
        assert(m:GetShaderFamily() == family and m:debug().shaderfamily == family)
        m:SetShaderFamily(t)
        assert(m:GetShaderFamily() == nil)
        assert(TEXTURE_EMISSION == 5 and TEXTURE_OPACITY == 6 and REFRACTION_SIMPLE == 1 and REFRACTION_REALISTIC == 0)
        local d = m:debug()
        assert(d.textures[1] == t and d.metalness == 0)
        local a = LoadMaterial("m.mat")
        assert(a:GetMetalness() == 0.5)
        assert(LoadMaterial("m.mat", LOAD_QUIET) == a)
        assert(LoadMaterial("missing.mat", LOAD_QUIET) == nil)
        m:SetDisplacement(0.5)
    )");
    EXPECT_EQ(err, "");
}

TEST_F(MaterialTest, TheDefaultFamilyIsHeldWhileTheCacheAndTheFolderAgree)
{
    Put("a/Shaders/PBR.fam", R"({"shaderfamily": {}})");
    Put("b/Shaders/PBR.fam", R"({"shaderfamily": {}})");
    std::filesystem::current_path(Abs("a"));
    auto first = CreateMaterial();
    // Reset is what assigns the default family, looked up as Shaders/PBR.fam under the working
    // directory; the tests rely on changing that directory.
    first->Reset();
    auto family = first->GetShaderFamily();
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->path, WString(Abs("a/Shaders/PBR.fam")));
    auto second = CreateMaterial();
    second->Reset();
    // The second material must share the first one's family object, not load another from the same
    // file.
    EXPECT_EQ(second->GetShaderFamily(), family);

    // The cache decides: another family entered under the key is the one given.
    auto replacement = LoadShaderFamily(WString(Abs("b/Shaders/PBR.fam")), LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(replacement, nullptr);
    // The replacement was loaded unmanaged, so this call is what enters it under the key of a's
    // family. The next Reset must notice that the cache no longer agrees with the family held so
    // far.
    replacement->RegisterAs(family->GetCacheKey());
    auto third = CreateMaterial();
    third->Reset();
    EXPECT_EQ(third->GetShaderFamily(), replacement);
    // Puts the original back under its key, so that the fifth material below can get it again.
    family->RegisterAs(family->GetCacheKey());

    // Another working directory has its own family, whoever changed to it.
    std::filesystem::current_path(Abs("b"));
    auto fourth = CreateMaterial();
    fourth->Reset();
    ASSERT_NE(fourth->GetShaderFamily(), nullptr);
    EXPECT_EQ(fourth->GetShaderFamily()->path, WString(Abs("b/Shaders/PBR.fam")));
    // Back in the first folder the family is still alive through the materials and the local
    // variable, so the same object is expected.
    std::filesystem::current_path(Abs("a"));
    auto fifth = CreateMaterial();
    fifth->Reset();
    EXPECT_EQ(fifth->GetShaderFamily(), family);

    // Once nothing holds it, it is read again; a folder without one gives none.
    const std::weak_ptr<ShaderFamily> gone = family;
    // Every owner of a's family is let go. The expired weak pointer then proves that neither the
    // cache nor the held default keeps it alive.
    first.reset(), second.reset(), third.reset(), fifth.reset(), family.reset();
    ASSERT_TRUE(gone.expired());
    std::filesystem::remove(Abs("a/Shaders/PBR.fam"));
    {
        // The data folder serves as the fallback. Pointing it at a, whose file was just removed,
        // leaves no place to find a family, so Reset gives null.
        KorvelundTest::EnvScope data("KORVELUND_DATA_DIR", Abs("a"));
        auto sixth = CreateMaterial();
        sixth->Reset();
        EXPECT_EQ(sixth->GetShaderFamily(), nullptr);
    }
    // Without one in the folder, the engine's data folder has it.
    auto seventh = CreateMaterial();
    seventh->Reset();
    ASSERT_NE(seventh->GetShaderFamily(), nullptr);
    EXPECT_EQ(seventh->GetShaderFamily()->path.ToUtf8String(), std::string(KORVELUND_SOURCE_DIR) + "/Data/Shaders/PBR.fam");
    // The working directory belongs to the whole process, so it is returned to the fixture's root.
    std::filesystem::current_path(root);
}

TEST_F(MaterialTest, CommandsQueuedInAGroupRunTogetherInOrderWhenItEnds)
{
    std::vector<int> ran;
    // Commands may run on the rendering thread, so the list is read only after waiting for it.
    // Without a manager there is nothing to wait for.
    auto sync = [] {
        if (auto* manager = Render::RenderingThreadManager::Get()) manager->Sync();
    };
    {
        RenderCommandGroup group;
        QueueRenderCommand([&] { ran.push_back(1); });
        {
            // A nested group joins the outer one: its command is handed on only when the outer
            // group ends.
            RenderCommandGroup inner;
            QueueRenderCommand([&] { ran.push_back(2); });
        }
        // The inner group's end queues nothing yet.
        sync();
        EXPECT_THAT(ran, IsEmpty());
        QueueRenderCommand([&] { ran.push_back(3); });
    }
    // Queued after the outer group has ended, so it must run behind the 1, 2 and 3 gathered there.
    QueueRenderCommand([&] { ran.push_back(4); });
    sync();
    EXPECT_THAT(ran, ElementsAre(1, 2, 3, 4));

    // A group left by an exception still hands on what it gathered.
    ran.clear();
    try
    {
        RenderCommandGroup group;
        QueueRenderCommand([&] { ran.push_back(5); });
        // Unwinding destroys the group, and its end must still queue the 5.
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
    }
    sync();
    EXPECT_THAT(ran, ElementsAre(5));

    // A load's commands reach the counterpart in the order the load set them.
    Put("m.mat", R"({"material": {"metallic": 0.5, "roughness": 0.25}})");
    auto m = LoadMaterial(u"m.mat", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(m, nullptr);
    const auto names = Names(m);
    ASSERT_FALSE(names.empty());
    // The counterpart has to be initialized before any value is set on it, so this command must
    // lead the list.
    EXPECT_EQ(names.front(), "RenderMaterial::Initialize");
    const auto metal = std::find(names.begin(), names.end(), "RenderMaterial::SetMetalness");
    const auto rough = std::find(names.begin(), names.end(), "RenderMaterial::SetRoughness");
    EXPECT_NE(metal, names.end());
    EXPECT_NE(rough, names.end());
    // One load makes one counterpart, so Initialize may appear only once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "RenderMaterial::Initialize"), 1);
}
