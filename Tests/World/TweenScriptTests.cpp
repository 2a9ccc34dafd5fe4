// Tweens from scripts: the two forms of CreateTween and AddTrack, the read-only members, and
// the refusals.
#include "Bindings/InitLuaBindings.h"
#include "LuaTestSupport.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "World/Tween.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

// One script creates, changes and refuses tweens. The checks after it then look at what that
// script left in the world's list, so a tween added to or removed from the script changes the
// counts below.
TEST(TweenScripts, FormsMembersAndRefusals)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    auto world = CreateWorld();
    auto entity = Make<Entity>(world);
    entity->SetColor(Vec4(1.0f));
    Lua::SetGlobal(L, "e", std::shared_ptr<Object>(entity));
    // An entity made without a world: CreateTween returns nil for it although its type and the
    // duration are acceptable.
    Lua::SetGlobal(L, "loose", std::shared_ptr<Object>(std::make_shared<Entity>()));
    Lua::SetGlobal(L, "other", std::make_shared<Object>());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LuaRun(L, R"(
        local t = CreateTween(e, 100, 0, Vec4(0, 0, 0, 1))
        assert(t ~= nil and t.target == e)
        assert(t.endtime - t.starttime == 100)
        assert(not pcall(function() t.endtime = 5 end))
        local held = CreateTween(e, 100, 1, Vec3(1, 2, 3), 2)
        held:AddTrack(0, Vec3(1, 0, 0))
        held:AddTrack(0, Vec4(1, 0, 0, 1), 1)
        held:Update()
        assert(held.target == e)
        held:Stop()
        assert(held.target == nil)
        local now = CreateTween(e, 0, 0, Vec4(0.5, 0.5, 0.5, 1))
        now:Update()
        assert(now.target == nil)
        assert(CreateTween(other, 100, 0, Vec4(0, 0, 0, 0)) == nil)
        assert(CreateTween(e, -5, 0, Vec3(0, 0, 0)) == nil)
        assert(CreateTween(loose, 100, 0, Vec3(0, 0, 0)) == nil)
        assert(not pcall(CreateTween, e, 100, 0, "red"))
    )"),
              "");
    // A refused object or duration prints an error and returns nil, while an end value of the
    // wrong type raises a Lua error, which the script catches with pcall.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: Object must be an entity"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: Tween duration must be zero or greater"), std::string::npos) << out;
    // Counts t, held and now. The last two have already lost their targets, but a tween leaves the
    // list in a pass of the world, and the script updates single tweens only.
    EXPECT_EQ(world->tweencount, 3);
    // Comes from the zero-length tween now, whose single update puts the entity at its end value.
    EXPECT_NEAR(entity->GetColor().x, 0.5f, 1e-6f);
    ASSERT_EQ(world->tweens.size(), 3u);
    auto held = std::next(world->tweens.begin());
    ASSERT_EQ((*held)->tracks.size(), 2u);
    // The second AddTrack for property 0 replaced the first, so its mode 1 is what remains.
    // Property 1 keeps the track from CreateTween, its Vec3 filled up with a w of 0.
    EXPECT_EQ((*held)->tracks[0].mode, 1);
    EXPECT_EQ((*held)->tracks[1].endvalue, Vec4(1.0f, 2.0f, 3.0f, 0.0f));
}
