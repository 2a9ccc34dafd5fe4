// The light kinds: the factory, the setters and the commands they send, the volumes, the
// scene-file keys and the script classes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "ErrorSupport.h"
#include "LightTestSupport.h"
#include "LuaTestSupport.h"
#include "VectorTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    using Lights = LightFixture;

    // The label and the axis number go into the message because a failure is reported at this
    // helper's lines for whichever box was checked.
    void ExpectBox(const Aabb& box, const Vec3& min, const Vec3& max, const char* what)
    {
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(box.min[i], min[i], 1e-4f) << what << " min " << i;
            EXPECT_NEAR(box.max[i], max[i], 1e-4f) << what << " max " << i;
        }
    }

    // Matches the full recorded text, arguments included, so "SetShadowmapSize(512)" does not
    // count a call that sent 256.
    std::size_t Count(const std::vector<std::string>& calls, const std::string& name)
    {
        return std::size_t(std::count(calls.begin(), calls.end(), name));
    }
}

TEST_F(Lights, TheFactoryRefusesUnknownTypesAndMakesNothing)
{
    // Taken before the attempts, so the check holds whatever the fixture has already put in the
    // world.
    const auto entities = world->entities.size();
    // Type 3 lies between the valid types 2 and 4, so a plain range check would let it through.
    // The refusal must come before the light is listed anywhere.
    for (int type : {3, 0, 7})
    {
        EXPECT_EQ(ErrorOf([&] { CreateLight(world, type); }), "Invalid light type") << type;
        EXPECT_TRUE(world->lights.empty()) << type;
        EXPECT_EQ(world->entities.size(), entities) << type;
    }
}

TEST_F(Lights, APointLightHasItsDefaultsAndItsMirrorHearsThemInOrder)
{
    auto light = CreateLight(world, 5);
    ASSERT_TRUE(std::dynamic_pointer_cast<PointLight>(light));
    // The near range is derived from the far one: 5 / 100 = 0.05.
    EXPECT_EQ(light->GetRange(), Vec2(0.05f, 5.0f));
    EXPECT_EQ(light->GetShadowmapSize(), 512);
    EXPECT_EQ(light->GetFalloff(), LIGHTFALLOFF_LINEAR);
    EXPECT_EQ(light->GetShadowCascadeDistance(), Vec4(4, 8, 16, 32));
    EXPECT_EQ(light->GetShadowParameters(), Vec2(400, 3));
    EXPECT_EQ(light->GetLightType(), 5);
    EXPECT_EQ(light->renderlayers, 0xFFFFFFFFu);
    EXPECT_TRUE(light->castshadows);
    EXPECT_EQ(light->collisiontype, 0);
    EXPECT_EQ(light->renderablecount, 1);
    EXPECT_EQ(world->lights.size(), 1u);
    // The world lists its lights through weak pointers and so does not keep them alive. The cast
    // makes both sides addresses of the same base part.
    EXPECT_EQ(world->lights.front().lock().get(), static_cast<WorldLight*>(light.get()));

    auto calls = Mirror(light).Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().name, "Initialize(world,5)");
    auto firstdescriptor = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "SetDescriptor"; });
    ASSERT_NE(firstdescriptor, calls.end());
    // The first descriptor still has the near range 0.1. SetRange(0.05,5) follows, and the last
    // descriptor then holds 0.05.
    EXPECT_EQ(firstdescriptor->descriptor.range, Vec2(0.1f, 5.0f));
    auto setrange = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "SetRange(0.05,5)"; });
    ASSERT_NE(setrange, calls.end());
    // Both iterators point into the same list, so comparing them compares the order of the calls.
    EXPECT_LT(firstdescriptor, setrange);
    // No check against rend is needed, because a descriptor was already found from the front.
    auto last = std::find_if(calls.rbegin(), calls.rend(), [](auto& c) { return c.name == "SetDescriptor"; });
    EXPECT_EQ(last->descriptor.lighttype, 5);
    EXPECT_EQ(last->descriptor.range, Vec2(0.05f, 5.0f));
    EXPECT_EQ(last->descriptor.coneangles, Vec2(45, 35));
    // The size equal to the constructor's is not sent again.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.name.rfind("SetShadowmapSize", 0) == 0; }), 0);
    // The mirror keeps its own render index and an exact copy of what it was sent.
    EXPECT_EQ(Mirror(light).descriptor.range, Vec2(0.05f, 5.0f));
    EXPECT_EQ(Mirror(light).descriptorCopy.lighttype, 5);
}

TEST_F(Lights, WithoutAWorldTheLightIsListedNowhereAndNotInitialized)
{
    // A null world is allowed: the light is still created, but it joins no list and its mirror
    // gets no Initialize.
    auto light = CreateSpotLight(nullptr);
    ASSERT_TRUE(light);
    EXPECT_TRUE(world->lights.empty());
    EXPECT_EQ(Count(Sent(light), "Initialize(world,2)"), 0u);
}

TEST_F(Lights, SetRangeWithOneValueDependsOnTheKind)
{
    // For point (5) and spot (2) lights the near range follows the far one, 10 / 100 = 0.1. A box
    // light (4) keeps its near range at 0.
    struct Case
    {
        int type;
        Vec2 expected;
    } cases[] = {{5, {0.1f, 10.0f}}, {2, {0.1f, 10.0f}}, {4, {0.0f, 10.0f}}};
    for (auto& c : cases)
    {
        auto light = CreateLight(world, c.type);
        // The spot light's factory near range is already 0.1, so it is moved to 1 first; otherwise
        // a setter that left the near range alone would pass.
        if (c.type == 2) light->SetRange(1.0f, 2.0f);
        light->SetRange(10.0f);
        // The near range is range / 100 in single precision.
        EXPECT_NEAR(light->GetRange().x, c.expected.x, 1e-6f) << c.type;
        EXPECT_EQ(light->GetRange().y, c.expected.y) << c.type;
        EXPECT_EQ(light->descriptor.range, light->GetRange()) << c.type;
    }
}

TEST_F(Lights, EqualValuesQueueNothing)
{
    auto light = CreatePointLight(world, 5.0f);
    light->SetFalloff(LIGHTFALLOFF_INVERSESQUARE);
    light->SetShadowParameters(100, 2);
    light->SetRange(1, 2);
    // Reading the sent calls also clears them, so the later check sees what was queued after this
    // point.
    Sent(light);
    light->SetFalloff(LIGHTFALLOFF_INVERSESQUARE);
    light->SetShadowParameters(100, 2);
    light->SetRange(1, 2);
    // 512 is the size the light was created with, so this is a repeat as well.
    light->SetShadowmapSize(512);
    EXPECT_TRUE(Sent(light).empty());
    EXPECT_EQ(light->GetFalloff(), LIGHTFALLOFF_INVERSESQUARE);
    EXPECT_EQ(light->GetShadowParameters(), Vec2(100, 2));
}

TEST_F(Lights, ShadowMapSizesArePowersOfTwoFromOneAndSentWithTheWorldsQuality)
{
    auto light = CreatePointLight(world, 5.0f);
    Sent(light);
    // 300 is not a power of two and the others are below 1. The size -512 would slip through a
    // check that looked at the magnitude alone. Refused sizes are dropped without an error and the
    // old size stays.
    for (int refused : {300, 0, -4, -512})
    {
        light->SetShadowmapSize(refused);
        EXPECT_EQ(light->GetShadowmapSize(), 512) << refused;
    }
    EXPECT_TRUE(Sent(light).empty());

    light->SetShadowmapSize(256);
    EXPECT_EQ(light->GetShadowmapSize(), 256);
    auto calls = Sent(light);
    // The getter returns the stored 256, but the mirror is sent a size scaled by the world's
    // shadow quality: 512 at the starting quality, and 256 once the quality is 0.5.
    EXPECT_EQ(Count(calls, "SetShadowmapSize(512)"), 1u);
    EXPECT_EQ(Count(calls, "InvalidateShadows"), 1u);

    world->SetShadowQuality(0.5f);
    Sent(light);
    // Setting 256 again directly would queue nothing, since it is already stored. Going through 1
    // forces a real change and also shows that 1 is accepted.
    light->SetShadowmapSize(1);
    light->SetShadowmapSize(256);
    EXPECT_EQ(Count(Sent(light), "SetShadowmapSize(256)"), 1u);
}

TEST_F(Lights, OneCascadeDistanceDoublesOutward)
{
    auto light = CreateSpotLight(world);
    // One value fills all four distances, each twice the one before: 3, 6, 12, 24.
    light->SetShadowCascadeDistance(3.0f);
    EXPECT_EQ(light->GetShadowCascadeDistance(), Vec4(3, 6, 12, 24));
    light->SetShadowCascadeDistance(1, 2, 3, 4);
    EXPECT_EQ(light->GetShadowCascadeDistance(), Vec4(1, 2, 3, 4));
}

TEST_F(Lights, ShowingAgainInvalidatesTheShadowsOnce)
{
    auto light = CreatePointLight(world, 5.0f);
    Sent(light);
    light->SetHidden(true);
    // Hiding does not invalidate the shadows, and hiding twice changes nothing. The invalidation
    // comes with the step from hidden to shown.
    light->SetHidden(true);
    EXPECT_EQ(Count(Sent(light), "InvalidateShadows"), 0u);
    light->SetHidden(false);
    EXPECT_EQ(Count(Sent(light), "InvalidateShadows"), 1u);
    light->SetShadows(false);
    EXPECT_EQ(Count(Sent(light), "InvalidateShadows"), 1u);
}

TEST_F(Lights, PointLightBoundsAndPoints)
{
    auto light = CreatePointLight(world, 20.0f);
    // 20 / 100 = 0.2.
    EXPECT_NEAR(light->GetRange().x, 0.2f, 1e-6f);
    EXPECT_EQ(light->GetRange().y, 20.0f);
    ExpectBox(light->localbounds, Vec3(-20), Vec3(20), "local");
    ExpectBox(light->bounds, Vec3(-20), Vec3(20), "global");
    light->SetPosition(Vec3(1, 2, 3), true);
    // Recomputes the world box from the local one: -20 and 20 shifted by (1, 2, 3) give (-19, -18,
    // -17) and (21, 22, 23). The descriptor carries this world box, not the local one.
    light->UpdateBounds(BOUNDS_GLOBAL);
    ExpectBox(light->bounds, Vec3(-19, -18, -17), Vec3(21, 22, 23), "moved");
    EXPECT_EQ(light->descriptor.bounds.max, Vec3(21, 22, 23));

    auto five = CreatePointLight(world, 5.0f);
    // The far range itself is outside, so a point at exactly 5 fails. Padding widens the reach:
    // with 1 it is 6, and 5.5 is inside.
    struct Case
    {
        Vec3 p;
        float padding;
        bool inside;
    } cases[] = {{{4.9f, 0, 0}, 0, true}, {{5, 0, 0}, 0, false}, {{5.5f, 0, 0}, 1, true}};
    for (auto& c : cases) EXPECT_EQ(five->IntersectsPoint(c.p, c.padding), c.inside) << c.p.x;
    // The centre is out of range, but the sphere reaches back to 5.5 - 1 = 4.5.
    EXPECT_TRUE(five->IntersectsSphere(Vec3(5.5f, 0, 0), 1));
}

TEST_F(Lights, SpotLightConeBoundsAndPoints)
{
    auto spot = CreateSpotLight(world);
    EXPECT_EQ(spot->GetRange(), Vec2(0.1f, 10.0f));
    EXPECT_EQ(spot->GetConeAngles(), Vec2(45, 35));
    // The half width at the far end is tan(45) * 10 = 10. The box starts at z = 0, not at the near
    // range of 0.1.
    ExpectBox(spot->localbounds, Vec3(-10, -10, 0), Vec3(10, 10, 10), "local");
    ExpectBox(spot->bounds, Vec3(-10, -10, 0), Vec3(10, 10, 10), "global");
    // At z = 5 the 45 degree cone is 5 wide to each side, so an offset of 1 is inside and 6 is
    // not. A depth of 11 is past the range and -1 is behind the light.
    struct Case
    {
        Vec3 p;
        float padding;
        bool inside;
    } cases[] = {{{1, 1, 5}, 0, true},   {{6, 0, 5}, 0, false},         {{0, 0, 11}, 0, false},
                 {{0, 0, -1}, 0, false}, {{100, 100, 100}, 1, true}};
    for (auto& c : cases) EXPECT_EQ(spot->IntersectsPoint(c.p, c.padding), c.inside) << c.p.x << "," << c.p.z;

    // Turned to look down +x, the cone follows.
    spot->SetRotation(0, 90, 0, true);
    // Depth is now measured along x. At (5, 1, 1) the depth is 5 and the offsets are 1; at (1, 1,
    // 5) the depth is 1 and the offset of 5 is far outside.
    EXPECT_TRUE(spot->IntersectsPoint(Vec3(5, 1, 1), 0));
    EXPECT_FALSE(spot->IntersectsPoint(Vec3(1, 1, 5), 0));
}

TEST_F(Lights, ConeAnglesKeepTheInnerWithinTheOuter)
{
    auto spot = CreateSpotLight(world);
    // The first angle is the outer one. The inner 40 is larger and is cut down to 30, so the pair
    // stays ordered.
    spot->SetConeAngles(30, 40);
    EXPECT_EQ(spot->GetConeAngles(), Vec2(30, 30));
    EXPECT_EQ(spot->descriptor.coneangles, Vec2(30, 30));
    // Angles are measured in degrees from the axis, so 30 gives a half width of tan(30) * 10,
    // about 5.77.
    ExpectBox(spot->localbounds, Vec3(-std::tan(float(M_PI) / 6) * 10, -std::tan(float(M_PI) / 6) * 10, 0),
              Vec3(std::tan(float(M_PI) / 6) * 10, std::tan(float(M_PI) / 6) * 10, 10), "narrowed");
    spot->SetConeAngles(30, 20);
    Sent(spot);
    spot->SetConeAngles(30, 20);
    EXPECT_TRUE(Sent(spot).empty());
    // A NaN outer angle changes nothing (and returns).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal even to itself, so a test for equal values cannot catch it. In the
    // second call the outer angle is valid and the NaN inner one ends up equal to it, giving (40,
    // 40).
    spot->SetConeAngles(nan, nan);
    spot->SetConeAngles(40, nan);
    EXPECT_EQ(spot->GetConeAngles(), Vec2(40, 40));
}

TEST_F(Lights, BoxLightAreaBoundsAndCopies)
{
    auto box = CreateBoxLight(world);
    EXPECT_EQ(box->GetArea(), Vec2(10, 10));
    EXPECT_EQ(box->GetRange(), Vec2(0, 10));
    EXPECT_EQ(box->projectionmode, PROJECTION_ORTHOGRAPHIC);
    // The area is the full width and height, so 10 by 10 spans -5 to 5, and the depth runs from 0
    // to the far range. The light shines along local +Z.
    ExpectBox(box->localbounds, Vec3(-5, -5, 0), Vec3(5, 5, 10), "factory");
    auto calls = Sent(box);
    EXPECT_EQ(Count(calls, "SetProjectionMode(1)"), 1u);

    // The halves of 4 and 2 give the box limits 2 and 1.
    box->SetArea(4, 2);
    ExpectBox(box->localbounds, Vec3(-2, -1, 0), Vec3(2, 1, 10), "area");
    calls = Sent(box);
    EXPECT_EQ(Count(calls, "InvalidateShadows"), 1u);
    EXPECT_TRUE(box->IntersectsPoint(Vec3(1.9f, 0, 5), 0));
    EXPECT_FALSE(box->IntersectsPoint(Vec3(3, 0, 5), 0));
    // The point is 1 beyond the half width of 2; padding of 1.5 moves the limit to 3.5.
    EXPECT_TRUE(box->IntersectsPoint(Vec3(3, 0, 5), 1.5f));

    for (bool deep : {true, false})
    {
        // The copy comes back as the base type, so the cast is what proves that the kind survived.
        auto copy = std::dynamic_pointer_cast<BoxLight>(box->CopyLight(world, deep));
        ASSERT_TRUE(copy) << deep;
        EXPECT_EQ(copy->GetArea(), Vec2(4, 2)) << deep;
        EXPECT_EQ(copy->GetRange(), Vec2(0, 10)) << deep;
        ExpectBox(copy->localbounds, Vec3(-2, -1, 0), Vec3(2, 1, 10), deep ? "copy" : "instance");
        // The mirror has no separate check for the area here: a box light sends it in the cone
        // angle field.
        EXPECT_EQ(Mirror(copy).Take().back().descriptor.coneangles, Vec2(4, 2));
    }
}

TEST_F(Lights, CopiesOfPointAndSpotLightsKeepRangeAndCone)
{
    auto point = CreatePointLight(world, 20.0f);
    // Not the default 512, so the copy's size must have come from the original.
    point->SetShadowmapSize(1024);
    auto pc = point->CopyLight(world, true);
    EXPECT_TRUE(std::dynamic_pointer_cast<PointLight>(pc));
    EXPECT_EQ(pc->GetRange(), point->GetRange());
    EXPECT_EQ(pc->GetShadowmapSize(), 1024);
    ExpectBox(pc->localbounds, Vec3(-20), Vec3(20), "point copy");

    auto spot = CreateSpotLight(world);
    spot->SetConeAngles(30, 10);
    auto sc = std::dynamic_pointer_cast<SpotLight>(spot->CopyLight(world, false));
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc->GetConeAngles(), Vec2(30, 10));
}

TEST_F(Lights, SceneKeysAreWrittenPerKind)
{
    struct Case
    {
        std::shared_ptr<Light> light;
        const char* key;
        const char* extra;
    } cases[] = {{CreatePointLight(world, 5.0f), "pointlight", nullptr},
                 {CreateSpotLight(world), "spotlight", "coneangles"},
                 {CreateBoxLight(world), "boxlight", "area"}};
    for (auto& c : cases)
    {
        lumetra::table object;
        c.light->SaveLightKeys(object);
        lumetra::table o = object[c.key];
        ASSERT_TRUE(o.is_object()) << c.key;
        EXPECT_EQ(o["shadowmapsize"].integer, 512) << c.key;
        EXPECT_FLOAT_EQ(float(o["range"][1]), c.light->GetRange().y) << c.key;
        // The two shared keys are shadowmapsize and range. A spot light adds its cone angles and a
        // box light its area, each a pair.
        EXPECT_EQ(o.map->size(), c.extra ? 3u : 2u) << c.key;
        if (c.extra) EXPECT_EQ(o[c.extra].size(), 2u) << c.key;
    }

    // Written and read back into a fresh light of the same kind.
    auto spot = CreateSpotLight(world);
    spot->SetConeAngles(20, 10);
    spot->SetRange(1, 7);
    lumetra::table object;
    spot->SaveLightKeys(object);
    // Starts from the factory's cone and range, so both values below must come from the table.
    auto other = CreateSpotLight(world);
    EXPECT_TRUE(other->LoadLightKeys(object));
    EXPECT_EQ(other->GetConeAngles(), Vec2(20, 10));
    EXPECT_EQ(other->GetRange(), Vec2(1, 7));
}

TEST_F(Lights, LoadingSkipsMisshapenKeysAndFailsOnAWrongAreaElement)
{
    auto Parse = [](const char* text) {
        lumetra::table t;
        EXPECT_TRUE(lumetra::table::parse_json(text, t)) << text;
        return t;
    };
    auto point = CreateLight(world, 5);
    // The cases are a range of three elements, a range with a string in it, a size of 0, a size
    // too big for an int, a value that is not an object, and another kind's key. Each is skipped
    // and the load still succeeds, leaving the defaults in place.
    for (const char* text : {R"({"pointlight": {"range": [1, 2, 3]}})", R"({"pointlight": {"range": [1, "x"]}})",
                             R"({"pointlight": {"shadowmapsize": 0}})", R"({"pointlight": {"shadowmapsize": 1e300}})",
                             R"({"pointlight": 5})", R"({"spotlight": {"range": [1, 2]}})"})
    {
        EXPECT_TRUE(point->LoadLightKeys(Parse(text))) << text;
        EXPECT_EQ(point->GetRange(), Vec2(0.05f, 5.0f)) << text;
        EXPECT_EQ(point->GetShadowmapSize(), 512) << text;
    }
    // The fraction is cut off, giving 1024, which is a valid power of two.
    EXPECT_TRUE(point->LoadLightKeys(Parse(R"({"pointlight": {"shadowmapsize": 1024.7, "range": [1, 2]}})")));
    EXPECT_EQ(point->GetShadowmapSize(), 1024);
    EXPECT_EQ(point->GetRange(), Vec2(1, 2));

    auto box = CreateBoxLight(world);
    // A boolean is accepted as a number, so true becomes 1. A string in the same place makes the
    // load fail.
    EXPECT_TRUE(box->LoadLightKeys(Parse(R"({"boxlight": {"area": [true, 3]}})")));
    EXPECT_EQ(box->GetArea(), Vec2(1, 3));
    ::testing::internal::CaptureStdout();
    bool loaded = true;
    // The empty text shows that nothing is thrown; failure is reported through the return value
    // and the printed line.
    EXPECT_EQ(ErrorOf([&] { loaded = box->LoadLightKeys(Parse(R"({"boxlight": {"shadowmapsize": 128, "area": ["wide", 3]}})")); }), "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_NE(out.find("Error: type must be number, but is string"), std::string::npos) << out;
    EXPECT_EQ(box->GetShadowmapSize(), 128);
    // The pair is applied as a whole or not at all, so the area from the previous load remains.
    EXPECT_EQ(box->GetArea(), Vec2(1, 3));

    // For a prefab member the keys are ignored and the load succeeds, so the size stays at 128.
    box->prefabmember = true;
    EXPECT_TRUE(box->LoadLightKeys(Parse(R"({"boxlight": {"shadowmapsize": 64}})")));
    EXPECT_EQ(box->GetShadowmapSize(), 128);
}

TEST_F(Lights, ScriptClassesAndGlobals)
{
    Lua::State L;
    // Registers the classes and global functions the script uses, so it has to run before the
    // script does.
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "w", std::shared_ptr<Object>(world));
    Lua::SetGlobal(L, "plain", std::shared_ptr<Object>(Make<Entity>(world)));
    // LuaRun gives back the error text, so an empty string means that all the asserts held. The
    // class names work as casts that return the same object or nil: SpotLight(p) is nil for a
    // point light. SetRange can be reached as a method, through LightClass and as the global
    // SetLightRange. A refused size of 300 raises no script error, and CreateBoxLight accepts an
    // entity in place of a world.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePointLight(w)
        assert(p ~= nil and Light(p) == p and PointLight(p) == p and SpotLight(p) == nil)
        assert(p:GetRange().y == 5)
        LightClass.SetRange(p, 8)
        assert(p:GetRange().y == 8)
        p:SetRange(1, 2)
        assert(p:GetRange().x == 1 and p:GetRange().y == 2)
        assert(SetLightRange == LightClass.SetRange)
        SetLightRange(p, 20)
        assert(p:GetRange().y == 20)
        assert(CreatePointLight(w, 3):GetRange().y == 3)
        assert(Light(nil) == nil and Light(plain) == nil)
        assert(LIGHTFALLOFF_INVERSESQUARE == 0 and LIGHTFALLOFF_LINEAR == 1)
        p:SetFalloff(LIGHTFALLOFF_INVERSESQUARE)
        assert(p:GetFalloff() == 0)
        p:SetShadowmapSize(300)
        assert(p:GetShadowmapSize() == 512)
        p:SetShadowCascadeDistance(3)
        assert(p:GetShadowCascadeDistance().w == 24)
        local s = CreateSpotLight(w)
        s:SetConeAngles(30, 40)
        assert(s:GetConeAngles().y == 30 and SpotLight(s) == s)
        local b = CreateBoxLight(plain)
        assert(b ~= nil and BoxLight(b) == b and b:GetArea().x == 10)
        b:SetArea(4, 2)
        assert(b:GetArea().y == 2)
        p.custom = 7
        assert(p.custom == 7)
    )"),
              "");
}

TEST_F(Lights, TheBoxLightsDebugTableHasItsArea)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "w", std::shared_ptr<Object>(world));
    // The debug table must hold the box light's own area next to the transform, which shows that
    // the light adds to the entity's table and does not replace it.
    EXPECT_EQ(LuaRun(L, R"(
        local b = CreateBoxLight(w)
        b:SetArea(4, 2)
        local t = b:debug()
        assert(t.area.x == 4 and t.area.y == 2)
        assert(t.transform ~= nil)
    )"),
              "");
}

TEST_F(Lights, CopiesAndInstancesAreLightsOfTheKindWithTheirChildren)
{
    auto box = CreateBoxLight(world);
    box->SetArea(4, 2);
    box->SetPosition(1, 2, 3, true);
    box->SetShadowmapSize(128);
    auto kid = CreatePointLight(world, 3.0f);
    // The kid is of another kind than its parent, so copying the hierarchy has to pick the right
    // class for each member.
    kid->SetParent(box);
    // Copy and Instantiate go through the same checks and must agree on all of them.
    for (bool instance : {false, true})
    {
        auto made = instance ? box->Instantiate(world) : box->Copy(world);
        auto copy = std::dynamic_pointer_cast<BoxLight>(made);
        ASSERT_TRUE(copy) << instance;
        EXPECT_EQ(copy->GetArea(), Vec2(4, 2)) << instance;
        EXPECT_EQ(copy->GetRange(), Vec2(0, 10)) << instance;
        EXPECT_EQ(copy->GetShadowmapSize(), 128) << instance;
        EXPECT_EQ(copy->projectionmode, PROJECTION_ORTHOGRAPHIC) << instance;
        ExpectBox(copy->localbounds, Vec3(-2, -1, 0), Vec3(2, 1, 10), instance ? "instance" : "copy");
        EXPECT_EQ(copy->GetPosition(true), Vec3(1, 2, 3)) << instance;
        EXPECT_EQ(copy->GetWorld(), world) << instance;
        ASSERT_EQ(copy->kids.size(), 1u) << instance;
        auto kidcopy = std::dynamic_pointer_cast<PointLight>(copy->kids[0]);
        ASSERT_TRUE(kidcopy) << instance;
        // The child must be a new object, not the original moved or shared.
        EXPECT_NE(kidcopy, kid) << instance;
        EXPECT_EQ(kidcopy->GetRange().y, 3.0f) << instance;
        // The mirror's last descriptor carries the copied area and the copy's own type.
        auto calls = Mirror(copy).Take();
        auto last = std::find_if(calls.rbegin(), calls.rend(), [](auto& c) { return c.name == "SetDescriptor"; });
        ASSERT_NE(last, calls.rend());
        EXPECT_EQ(last->descriptor.coneangles, Vec2(4, 2)) << instance;
        // The type is checked apart from the cast, because the mirror relies on the number it was
        // sent.
        EXPECT_EQ(last->descriptor.lighttype, 4) << instance;
    }
    // With a null world and false as the second argument, the copy stands alone: no world and no
    // kids, though the original has one.
    auto alone = box->Copy(nullptr, false);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->kids.empty());
    EXPECT_FALSE(alone->GetWorld());

    // Scripts copy through the entity's members.
    Lua::State L;
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "w", std::shared_ptr<Object>(world));
    Lua::SetGlobal(L, "box", std::shared_ptr<Object>(box));
    // The casts return nil for a wrong kind, so a copy that came back as a plain entity would fail
    // at the first assert.
    EXPECT_EQ(LuaRun(L, R"(
        local c = box:Copy()
        assert(BoxLight(c) ~= nil and c:GetArea().x == 4)
        local i = box:Instantiate(true, false)
        assert(BoxLight(i) ~= nil and i:GetArea().y == 2)
        local s = CreateSpotLight(w)
        s:SetConeAngles(20, 10)
        assert(SpotLight(s:Copy(false)):GetConeAngles().x == 20)
    )"),
              "");
}
