// Lights through the entity's scene data: Save writes the light keys beside the entity's, Load
// reads both back, and a light key of the wrong type fails the entity's load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Entities/DirectionalLight.h"
#include "Files/BufferStream.h"
#include "LightTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    using LightScenes = LightFixture;

    // A failed parse is recorded with the text but does not stop the test, since a fatal assertion
    // cannot be used in a function that returns a value.
    lumetra::table Parse(const std::string& text)
    {
        lumetra::table t;
        EXPECT_TRUE(lumetra::table::parse_json(text, t)) << text;
        return t;
    }

    // Through the JSON text, as a scene file carries it.
    lumetra::table Reparsed(lumetra::table& object) { return Parse(object.to_json_string("\t")); }
}

TEST_F(LightScenes, EveryKindComesBackFromItsSavedObject)
{
    // The settings differ from the factory defaults, so a load that did nothing could not pass the
    // comparisons below.
    auto point = CreatePointLight(world, 7.0f);
    point->SetShadowmapSize(2048);
    auto spot = CreateSpotLight(world);
    spot->SetConeAngles(25, 15);
    spot->SetRange(0.5f, 12.0f);
    auto box = CreateBoxLight(world);
    box->SetArea(3, 5);
    box->SetRange(1, 9);
    auto sun = CreateDirectionalLight(world);
    sun->SetShadowCascadeDistance(6, 12, 30, 60);
    sun->SetShadowmapSize(256);

    struct Case
    {
        std::shared_ptr<Light> light;
        const char* key;
    } cases[] = {{point, "pointlight"}, {spot, "spotlight"}, {box, "boxlight"}, {sun, "directionallight"}};
    for (auto& c : cases)
    {
        c.light->SetPosition(1, 2, 3);
        c.light->SetColor(0.5f, 0.25f, 1, 1);
        lumetra::table object;
        ASSERT_TRUE(c.light->Save(object, nullptr, nullptr, 0, nullptr)) << c.key;
        // Going through text makes the load work from what JSON can carry and not from the values
        // the save left in memory.
        lumetra::table saved = Reparsed(object);
        ASSERT_TRUE(saved[c.key].is_object()) << c.key;
        // The entity's own keys are there too.
        ASSERT_TRUE(saved["position"].is_object()) << c.key;

        // Made by type number with default settings, so values that match the original's must have
        // come from the saved table.
        auto again = CreateLight(world, c.light->GetLightType());
        ASSERT_TRUE(again->Load(saved, nullptr, nullptr, 0, nullptr)) << c.key;
        EXPECT_EQ(again->GetShadowmapSize(), c.light->GetShadowmapSize()) << c.key;
        EXPECT_EQ(again->GetRange(), c.light->GetRange()) << c.key;
        EXPECT_EQ(again->GetShadowCascadeDistance(), c.light->GetShadowCascadeDistance()) << c.key;
        // This field holds the cone of a spot light and the area of a box light, so one comparison
        // covers both.
        EXPECT_EQ(again->descriptor.coneangles, c.light->descriptor.coneangles) << c.key;
        EXPECT_EQ(again->GetPosition(), Vec3(1, 2, 3)) << c.key;
        EXPECT_EQ(again->GetColor(), Vec4(0.5f, 0.25f, 1, 1)) << c.key;
        // The mirror's last descriptor holds the loaded values.
        auto calls = Mirror(again).Take();
        // Creating the light and loading its settings can send several descriptors, so the search
        // runs from the back to find the final one.
        auto last = std::find_if(calls.rbegin(), calls.rend(), [](auto& call) { return call.name == "SetDescriptor"; });
        ASSERT_NE(last, calls.rend()) << c.key;
        EXPECT_EQ(last->descriptor.range, c.light->GetRange()) << c.key;
        EXPECT_EQ(last->descriptor.coneangles, c.light->descriptor.coneangles) << c.key;
    }
    // Only the directional light writes cascade distances, only the box light an area.
    lumetra::table object;
    point->Save(object, nullptr, nullptr, 0, nullptr);
    // The two keys are shadowmapsize and range.
    EXPECT_EQ(object["pointlight"].map->size(), 2u);
}

TEST_F(LightScenes, AWrongAreaElementFailsTheEntitysLoadWithItsLine)
{
    auto box = CreateBoxLight(world);
    ::testing::internal::CaptureStdout();
    // The string sits where a number is needed. The size comes before the area in the light's keys
    // and the position belongs to the entity, so the three checks at the end show how far the load
    // got.
    const bool loaded = box->Load(Parse(R"({"position": [4, 5, 6], "boxlight": {"shadowmapsize": 128, "area": ["wide", 3]}})"),
                                  nullptr, nullptr, 0, nullptr);
    // Ends the capture. The error goes to standard output while the load itself reports failure by
    // returning false, so both are checked.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_NE(out.find("Error: type must be number, but is string"), std::string::npos) << out;
    // The keys before it stay applied; the entity's part is not read.
    EXPECT_EQ(box->GetShadowmapSize(), 128);
    // Still the factory's area: the valid second element, 3, is not applied on its own.
    EXPECT_EQ(box->GetArea(), Vec2(10, 10));
    EXPECT_EQ(box->GetPosition(), Vec3(0));
}

TEST_F(LightScenes, APrefabMemberKeepsItsLightSettings)
{
    auto spot = CreateSpotLight(world);
    // The flag makes the load pass over the light keys and still succeed. The values below are the
    // factory's: cone 45 and 35, range 0.1 to 10.
    spot->prefabmember = true;
    ASSERT_TRUE(spot->Load(Parse(R"({"spotlight": {"coneangles": [10, 5], "range": [1, 2]}})"), nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(spot->GetConeAngles(), Vec2(45, 35));
    EXPECT_EQ(spot->GetRange(), Vec2(0.1f, 10.0f));
}

TEST_F(LightScenes, SaveFileWritesTheLightKeys)
{
    auto point = CreatePointLight(world, 9.0f);
    auto box = CreateBoxLight(world);
    box->SetArea(2, 4);
    // Makes the box a kid of the point light, so saving the point light has to write both.
    box->SetParent(point);
    const std::string folder = ::testing::TempDir() + "lightscene";
    std::filesystem::create_directories(folder);
    const WString path = WString(folder + "/lights.json");
    ASSERT_TRUE(point->SaveFile(path));
    std::ifstream in(folder + "/lights.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lumetra::table document = Parse(text);
    lumetra::table entity = document["scene"]["entities"][0];
    // The saved light is the first entry of the scene's entities, and its child is nested under
    // its own kids key. Index 1 of a range is the far distance, here the 9 passed to the factory.
    EXPECT_EQ(float(entity["pointlight"]["range"][1]), 9.0f);
    EXPECT_EQ(float(entity["kids"][0]["boxlight"]["area"][1]), 4.0f);
}
