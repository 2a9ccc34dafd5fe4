// The environment probe: fade distances and their commands, the box test, the cube maps and
// their scene data with the side stream, copies and the script class.
#include <algorithm>
#include <cstring>

#include "Core/Buffer.h"
#include "Entities/Probe.h"
#include "Files/BufferStream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureFormat.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "ErrorSupport.h"
#include "LightTestSupport.h"
#include "LuaTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    std::size_t Count(const std::vector<std::string>& calls, const std::string& name)
    {
        return std::size_t(std::count(calls.begin(), calls.end(), name));
    }

    lumetra::table Parse(const std::string& text)
    {
        lumetra::table t;
        EXPECT_TRUE(lumetra::table::parse_json(text, t)) << text;
        return t;
    }

    // Byte i is seed + 7i, wrapped to 8 bits: seed 40 gives 40, 47, 54 and so on. As 7 is odd, the
    // pattern repeats after 256 bytes and no sooner, and images with different seeds below 256
    // differ at every offset, so a mixed-up face, level or position shows in a byte comparison.
    std::shared_ptr<Pixmap> Filled(int w, int h, int format, std::uint8_t seed)
    {
        auto p = CreatePixmap(w, h, format);
        for (std::uint64_t i = 0; i < p->pixels->GetSize(); ++i) p->pixels->Data()[i] = std::uint8_t(seed + i * 7);
        return p;
    }

    bool SameBytes(const std::shared_ptr<Pixmap>& a, const std::shared_ptr<Pixmap>& b)
    {
        return a && b && a->size == b->size && a->format == b->format && a->pixels->GetSize() == b->pixels->GetSize() &&
               std::memcmp(a->pixels->Data(), b->pixels->Data(), a->pixels->GetSize()) == 0;
    }

    // The tests read what a probe sends through Sent and Mirror. Sent empties the record as it
    // reads, so a call whose result is dropped marks the point from which later calls are counted.
    class Probes : public LightFixture
    {
    protected:
        // Six 4x4 BC6H faces and a specular chain of two levels (8x8 and 4x4) per face.
        void GiveMaps(Probe& probe)
        {
            probe.diffuseimages.clear();
            probe.specularimages.clear();
            // BC6H packs a 4x4 block into 16 bytes, so each of these faces is a single block; that
            // is the datasize of 16 the saving test expects.
            for (int face = 0; face < 6; ++face) probe.diffuseimages.push_back(Filled(4, 4, TEXTURE_BC6H, std::uint8_t(face)));
            for (int face = 0; face < 6; ++face)
            {
                // The chain is stored face by face, larger level first, at index 2 * face + level.
                // Image 3 is therefore the 4x4 level of face 1, filled from seed 81.
                probe.specularimages.push_back(Filled(8, 8, TEXTURE_RGBA, std::uint8_t(40 + face)));
                probe.specularimages.push_back(Filled(4, 4, TEXTURE_RGBA, std::uint8_t(80 + face)));
            }
        }

        // Saves the probe with a side stream and loads the object into a new probe from it.
        std::shared_ptr<Probe> RoundTrip(Probe& probe, lumetra::table& object, std::shared_ptr<BufferStream>& side)
        {
            side = CreateBufferStream();
            EXPECT_TRUE(probe.Save(object, side, nullptr, 0, nullptr));
            // Saving leaves the stream behind the last byte written, and image positions count
            // from where the stream stands when Load starts, so without the rewind each position
            // would land too late.
            side->Seek(0);
            auto loaded = CreateProbe(world);
            Sent(loaded);
            EXPECT_TRUE(loaded->Load(object, side, nullptr, 0, nullptr));
            return loaded;
        }
    };
}

TEST_F(Probes, ANewProbeHasNoFadeAndItsFactoryRange)
{
    auto probe = CreateProbe(world);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->GetLightType(), LIGHT_PROBE);
    EXPECT_EQ(probe->GetRange(), Vec2(0.1f, 5.01f));
    EXPECT_EQ(probe->GetShadowmapSize(), 512);
    EXPECT_EQ(probe->locallight, 0);
    for (int face = 0; face < 6; ++face) EXPECT_EQ(probe->GetFadeDistance(face), 0.0f) << face;
    // Reading a face outside 0 to 5 raises an error, tried here just past both ends. Setting such
    // a face is ignored instead, as the next test shows.
    for (int face : {6, -1}) EXPECT_EQ(ErrorOf([&] { probe->GetFadeDistance(face); }), "Index out of range.") << face;
    EXPECT_EQ(Sent(probe).front(), "Initialize(world,1)");
    // One-value ranges leave a probe alone.
    probe->SetRange(10.0f);
    EXPECT_EQ(probe->GetRange(), Vec2(0.1f, 5.01f));
}

TEST_F(Probes, FadeDistancesTravelWithTheDescriptorOnlyWhenTheyChange)
{
    auto probe = CreateProbe(world);
    Sent(probe);
    // None of these four calls may send anything: faces 7 and -1 do not exist, 0 is what the third
    // face already holds, and NaN is refused.
    probe->SetFadeDistance(2.0f, 7);
    probe->SetFadeDistance(2.0f, -1);
    probe->SetFadeDistance(0.0f, CUBEMAP_NEGATIVEY);
    // NaN compares unequal to everything, itself included, so a plain check for a changed value
    // would store it and send it.
    probe->SetFadeDistance(std::numeric_limits<float>::quiet_NaN(), CUBEMAP_POSITIVEX);
    EXPECT_TRUE(Sent(probe).empty());
    for (int face = 0; face < 6; ++face) EXPECT_EQ(probe->GetFadeDistance(face), 0.0f) << face;

    probe->SetFadeDistance(1.5f, CUBEMAP_POSITIVEZ);
    auto calls = Mirror(probe).Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "SetDescriptor");
    EXPECT_EQ(calls[0].descriptor.fadedistances[CUBEMAP_POSITIVEZ], 1.5f);
    EXPECT_EQ(probe->GetFadeDistance(CUBEMAP_POSITIVEZ), 1.5f);
}

TEST_F(Probes, TheBoxTestUsesTheScaledUnitCube)
{
    auto probe = CreateProbe(world);
    probe->SetScale(10, 2, 10);
    struct Case
    {
        Vec3 p;
        float padding;
        bool inside;
    } cases[] = {{{4.9f, 0.9f, 0}, 0, true}, {{5.5f, 0, 0}, 0, false}, {{5.5f, 0, 0}, 1, true}, {{0, 1.1f, 0}, 0, false}};
    // Scale (10, 2, 10) on a cube reaching 0.5 from its centre gives half extents 5, 1 and 5. So
    // (4.9, 0.9) is inside and x 5.5 is outside; padding of 1 moves the x limit to 6 and takes 5.5
    // in; y 1.1 is past its limit of 1.
    for (auto& c : cases) EXPECT_EQ(probe->IntersectsPoint(c.p, c.padding), c.inside) << c.p.x << "," << c.p.y;
    // The scale does not enter the local box, which stays the unit cube. The world box carries it:
    // 0.5 * 10 = 5 along x.
    EXPECT_EQ(probe->localbounds.min, Vec3(-0.5f));
    EXPECT_EQ(probe->localbounds.max, Vec3(0.5f));
    EXPECT_NEAR(probe->bounds.max.x, 5.0f, 1e-5f);
}

TEST_F(Probes, OnlyCubeTexturesReachTheMirror)
{
    auto probe = CreateProbe(world);
    auto flat = CreateTexture(TEXTURE_2D, 4, 4);
    auto cube = CreateTexture(TEXTURE_CUBE, 4, 4, TEXTURE_RGBA, {}, 6);
    ASSERT_TRUE(flat && cube);
    Sent(probe);
    ::testing::internal::CaptureStdout();
    // One unsuitable texture refuses the whole pair: here the second is flat, in the next call the
    // first is null. Each refusal prints a single line, and the good cube map is not sent alone.
    probe->SetProbeTextures(cube, flat);
    probe->SetProbeTextures(nullptr, cube);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_NE(out.find("Error: Texture must be a cube map."), std::string::npos) << out;
    EXPECT_TRUE(Sent(probe).empty());
    probe->SetProbeTextures(cube, cube);
    EXPECT_EQ(Count(Sent(probe), "SetProbeTextures(texture,texture)"), 1u);
    EXPECT_EQ(Mirror(probe).probeTexture1, cube->GetRenderTexture());
}

TEST_F(Probes, SavingWritesTheMapsAndLoadingGivesThemBack)
{
    auto probe = CreateProbe(world);
    GiveMaps(*probe);
    probe->SetFadeDistance(3.0f, CUBEMAP_NEGATIVEX);
    lumetra::table object;
    std::shared_ptr<BufferStream> side;
    auto loaded = RoundTrip(*probe, object, side);

    // The positions point at the bytes of each image in the side stream.
    lumetra::table images = object["probe"]["diffusemap"]["images"];
    ASSERT_EQ(images.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
    {
        // The stream was empty when the save began, so a saved position is also an index into its
        // buffer.
        const auto position = std::uint64_t(images[i]["position"].integer);
        EXPECT_EQ(images[i]["datasize"].integer, 16) << i;
        EXPECT_EQ(std::memcmp(side->data->Data() + position, probe->diffuseimages[i]->pixels->Data(), 16), 0) << i;
    }
    EXPECT_EQ(object["probe"]["diffusemap"]["format"].integer, TEXTURE_BC6H);
    EXPECT_EQ(object["probe"]["specularmap"]["images"].size(), 12u);
    EXPECT_EQ(object["probe"]["fadedistance"].size(), 6u);

    EXPECT_EQ(loaded->GetFadeDistance(CUBEMAP_NEGATIVEX), 3.0f);
    ASSERT_EQ(loaded->diffuseimages.size(), 6u);
    ASSERT_EQ(loaded->specularimages.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(SameBytes(loaded->diffuseimages[i], probe->diffuseimages[i])) << i;
    for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(SameBytes(loaded->specularimages[i], probe->specularimages[i])) << i;
    EXPECT_EQ(Count(Sent(loaded), "SetProbeTextures(texture,texture)"), 1u);
    EXPECT_TRUE(Mirror(loaded).probeTexture1 && Mirror(loaded).probeTexture2);
    // Load moves through the stream to fetch the images and then puts it back where it found it,
    // here at 0.
    EXPECT_EQ(side->GetPosition(), 0u);

    // Saved again after a load, the maps come back the same.
    lumetra::table second;
    std::shared_ptr<BufferStream> side2;
    auto again = RoundTrip(*loaded, second, side2);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(SameBytes(again->specularimages[i], probe->specularimages[i])) << i;
}

TEST_F(Probes, ImagePositionsCountFromWhereTheStreamStoodAtTheLoad)
{
    auto probe = CreateProbe(world);
    GiveMaps(*probe);
    lumetra::table object;
    auto side = CreateBufferStream();
    ASSERT_TRUE(probe->Save(object, side, nullptr, 0, nullptr));
    // The same bytes behind a 100-byte prefix, the stream standing after the prefix.
    auto shifted = CreateBufferStream();
    std::vector<std::uint8_t> prefix(100, 0xEE);
    shifted->Write(prefix.data(), prefix.size());
    shifted->Write(side->data, 0, side->GetSize());
    // Positions were saved from 0 in the first stream, so with this one standing at 100 an image
    // saved at position p has to be read from 100 + p. Taken as absolute, the first positions
    // would land in the 0xEE bytes.
    shifted->Seek(100);
    auto loaded = CreateProbe(world);
    ASSERT_TRUE(loaded->Load(object, shifted, nullptr, 0, nullptr));
    ASSERT_EQ(loaded->diffuseimages.size(), 6u);
    EXPECT_TRUE(SameBytes(loaded->diffuseimages[5], probe->diffuseimages[5]));
    EXPECT_EQ(shifted->GetPosition(), 100u);
}

TEST_F(Probes, BadMapDataIsRefusedWithoutReadingPastAnything)
{
    auto probe = CreateProbe(world);
    GiveMaps(*probe);
    lumetra::table object;
    auto side = CreateBufferStream();
    ASSERT_TRUE(probe->Save(object, side, nullptr, 0, nullptr));
    // The good table is kept as text and parsed anew for each case, so what one case spoils cannot
    // reach the next.
    const std::string good = object.to_json_string("\t");

    // Each case damages one map and says which of the two survives. For example, a datasize of 1
    // << 20 claims 1048576 bytes for a face that holds 16, and specular image 1, the 4x4 level of
    // face 0, becomes 8x4. The label is more than a message: the loop searches it for words.
    struct Case
    {
        const char* what;
        std::function<void(lumetra::table&)> spoil;
        bool diffusekept;
        bool specularkept;
    } cases[] = {
        {"datasize above the pixmap", [](lumetra::table& o) { o["probe"]["diffusemap"]["images"][2]["datasize"] = lumetra::table(1 << 20); }, false, true},
        {"position past the stream", [](lumetra::table& o) { o["probe"]["specularmap"]["images"][3]["position"] = lumetra::table(1 << 30); }, true, false},
        {"huge side", [](lumetra::table& o) { o["probe"]["diffusemap"]["size"][0] = lumetra::table(1000000000); }, false, true},
        {"negative position", [](lumetra::table& o) { o["probe"]["diffusemap"]["images"][0]["position"] = lumetra::table(-4); }, false, true},
        {"diffuse of another format", [](lumetra::table& o) { o["probe"]["diffusemap"]["format"] = lumetra::table(TEXTURE_RGBA); }, false, true},
        {"specular of six", [](lumetra::table& o) { o["probe"]["specularmap"]["images"].resize(6); }, true, false},
        {"specular image of the wrong size", [](lumetra::table& o) { o["probe"]["specularmap"]["images"][1]["size"][0] = lumetra::table(8); }, true, false},
    };
    for (auto& c : cases)
    {
        lumetra::table spoilt = Parse(good);
        c.spoil(spoilt);
        auto loaded = CreateProbe(world);
        Sent(loaded);
        side->Seek(0);
        ::testing::internal::CaptureStdout();
        const bool ok = loaded->Load(spoilt, side, nullptr, 0, nullptr);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << c.what;
        // A map is kept whole or not at all: with the third face bad the count is 0, not the five
        // that could still be read. The load itself succeeds without it.
        EXPECT_EQ(loaded->diffuseimages.size(), c.diffusekept ? 6u : 0u) << c.what;
        EXPECT_EQ(loaded->specularimages.size(), c.specularkept ? 12u : 0u) << c.what;
        // Both maps are needed for the mirror to get any.
        EXPECT_EQ(Count(Sent(loaded), "SetProbeTextures(texture,texture)"), 0u) << c.what;
        if (!c.diffusekept && !c.specularkept) continue;
        // The wrong format and the wrong count are picked out by a word in their label, and no
        // error line is demanded of them. A new label with "format" or "six" in it would skip that
        // check too.
        const bool formatcase = std::string(c.what).find("format") != std::string::npos ||
                                std::string(c.what).find("six") != std::string::npos;
        if (!formatcase)
        {
            EXPECT_NE(out.find("Error: "), std::string::npos) << c.what << ": " << out;
        }
    }

    // A specular format that is not a number fails the load with the reader's line.
    lumetra::table spoilt = Parse(good);
    // A value of the wrong kind ends the load with false, unlike the bad numbers above, which cost
    // the probe one map.
    spoilt["probe"]["specularmap"]["format"] = lumetra::table("rgba");
    auto loaded = CreateProbe(world);
    side->Seek(0);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(loaded->Load(spoilt, side, nullptr, 0, nullptr));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error: type must be number, but is string"), std::string::npos);
}

TEST_F(Probes, OlderKeysAndTheOlderFaceForm)
{
    auto probe = CreateProbe(world);
    lumetra::table object = Parse(R"({"probe": {"fadeDistance": [1, 2, 3, 4, 5, 6]}})");
    ASSERT_TRUE(probe->Load(object, nullptr, nullptr, 0, nullptr));
    for (int face = 0; face < 6; ++face) EXPECT_EQ(probe->GetFadeDistance(face), float(face + 1)) << face;
    EXPECT_EQ(object["probe"]["fadedistance"].size(), 6u);

    // Five readable faces of six.
    auto side = CreateBufferStream();
    // Each face has 64 bytes, at offsets 0, 64 and so on up to 320. Face 4 claims a datasize of
    // 63, one byte short, which makes it the unreadable one.
    std::vector<std::uint8_t> bytes(6 * 64, 1);
    side->Write(bytes.data(), bytes.size());
    std::string faces;
    for (int i = 0; i < 6; ++i)
        faces += std::string(i ? "," : "") + R"({"data": )" + std::to_string(i * 64) + R"(, "datasize": )" +
                 (i == 4 ? "63" : "64") + R"(, "size": [4, 4], "format": 1})";
    auto older = CreateProbe(world);
    side->Seek(0);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(older->Load(Parse(R"({"probe": {"fadedistance": [0, 0, 9, 0, 0, 0], "render": [)" + faces + "]}}"), side,
                             nullptr, 0, nullptr));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error: Incomplete probe data."), std::string::npos);
    // The fade distances are taken before the faces are judged, so the value for face 2 stays
    // although the load failed.
    EXPECT_EQ(older->GetFadeDistance(2), 9.0f);

    // A prefab member takes nothing from its object.
    auto member = CreateProbe(world);
    // This has to be set before Load, which then passes over the probe's entry. The load still
    // counts as a success, and the distance keeps its starting value.
    member->prefabmember = true;
    ASSERT_TRUE(member->Load(Parse(R"({"probe": {"fadedistance": [1, 2, 3, 4, 5, 6]}})"), nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(member->GetFadeDistance(0), 0.0f);
}

TEST_F(Probes, ACopyKeepsTheSettingsButNoMaps)
{
    auto probe = CreateProbe(world);
    GiveMaps(*probe);
    probe->SetFadeDistance(4.0f, CUBEMAP_POSITIVEY);
    for (bool deep : {true, false})
    {
        auto copy = std::dynamic_pointer_cast<Probe>(probe->CopyLight(world, deep));
        ASSERT_TRUE(copy) << deep;
        EXPECT_EQ(copy->GetFadeDistance(CUBEMAP_POSITIVEY), 4.0f) << deep;
        EXPECT_EQ(copy->GetRange(), Vec2(0.1f, 5.01f)) << deep;
        EXPECT_TRUE(copy->diffuseimages.empty() && copy->specularimages.empty()) << deep;
        EXPECT_EQ(Mirror(copy).Take().back().descriptor.fadedistances[CUBEMAP_POSITIVEY], 4.0f) << deep;
        lumetra::table object;
        // A stream is supplied, so the map keys are absent below because the copy has no images,
        // not because there was nowhere to write them.
        ASSERT_TRUE(copy->Save(object, CreateBufferStream(), nullptr, 0, nullptr));
        lumetra::table p = object["probe"];
        EXPECT_TRUE(p.find("diffusemap") == p.end() && p.find("specularmap") == p.end()) << deep;
    }
}

TEST_F(Probes, ScriptClass)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "w", std::shared_ptr<Object>(world));
    // An empty result means the script ran to its end without an error. Light(p) compares equal to
    // p, so the cast keeps the object's identity. Face 9 is ignored as it is in C++. Passing a
    // probe where a world belongs still makes a probe, one whose GetWorld is nil.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreateProbe(w)
        assert(p ~= nil and Light(p) == p)
        p:SetFadeDistance(2, CUBEMAP_NEGATIVEZ)
        p:SetFadeDistance(2, 9)
        p.custom = 4
        assert(p.custom == 4)
        assert(CUBEMAP_POSITIVEX == 0 and CUBEMAP_NEGATIVEX == 1 and CUBEMAP_POSITIVEY == 2)
        assert(CUBEMAP_NEGATIVEY == 3 and CUBEMAP_POSITIVEZ == 4 and CUBEMAP_NEGATIVEZ == 5)
        local lone = CreateProbe(p)
        assert(lone ~= nil and lone:GetWorld() == nil)
        -- A bare probe made by the class: no world, nothing sent, nothing breaks.
        local bare = ProbeClass.new()
        bare:SetFadeDistance(1, 0)
        bare:SetPosition(1, 2, 3)
        bare:SetHidden(true)
        assert(bare:GetPosition().x == 1)
    )"),
              "");
}
