// The directional light: its creation and fixed range, the per-camera light with its four
// cascade box lights, the forwarding of settings to them, copies and the script class.
#include <algorithm>
#include <cmath>

#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "CameraTestSupport.h"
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
    using DirectionalLights = LightFixture;

    // Compares whole strings, so a call with another argument is not counted.
    std::size_t Count(const std::vector<std::string>& calls, const std::string& name)
    {
        return std::size_t(std::count(calls.begin(), calls.end(), name));
    }

    // Counts rather than finds, so an object listed twice shows up as 2. Expired entries are
    // skipped. Addresses are compared as void pointers, so the caller must first cast to the base
    // class that the list holds: the Entity and WorldLight parts of one light may lie at different
    // addresses.
    template <class T> std::size_t Listed(const std::list<std::weak_ptr<T>>& list, const void* what)
    {
        return std::size_t(std::count_if(list.begin(), list.end(), [&](auto& w) {
            auto l = w.lock();
            return l && static_cast<const void*>(l.get()) == what;
        }));
    }
}

TEST_F(DirectionalLights, CreationGivesTheFixedRangeTheDoubledMapSizeAndOneListing)
{
    auto light = CreateDirectionalLight(world);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->GetLightType(), LIGHT_DIRECTIONAL);
    EXPECT_EQ(light->GetRange(), Vec2(-500, 500));
    EXPECT_EQ(light->descriptor.range, Vec2(-500, 500));
    EXPECT_EQ(light->GetShadowmapSize(), 1024);
    EXPECT_FALSE(light->occlusionculling);
    EXPECT_FALSE(light->selfrenderable);
    EXPECT_EQ(light->renderablecount, 0);
    EXPECT_EQ(light->locallight, 0);
    // The entity and directional lists are searched by the Entity address, the light list by the
    // WorldLight address.
    EXPECT_EQ(Listed(world->entities, static_cast<Entity*>(light.get())), 1u);
    EXPECT_EQ(Listed(world->lights, static_cast<WorldLight*>(light.get())), 1u);
    EXPECT_EQ(Listed(world->directionallights, static_cast<Entity*>(light.get())), 1u);

    auto calls = Mirror(light).Take();
    ASSERT_FALSE(calls.empty());
    // Initialize has to be the first command, before any setting reaches the mirror.
    EXPECT_EQ(calls.front().name, "Initialize(world,6)");
    auto descriptor = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "SetDescriptor"; });
    ASSERT_NE(descriptor, calls.end());
    EXPECT_EQ(descriptor->descriptor.lighttype, 6);
    EXPECT_EQ(descriptor->descriptor.range, Vec2(-500, 500));
    // Quality 1.0 doubles the stored size.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "SetShadowmapSize(2048)"; }), 1);

    // The range does not bound the light: a point a million units away, or at z -900 beyond the
    // -500 end, still counts as lit.
    for (const Vec3& p : {Vec3(0), Vec3(1e6f, -1e6f, 3), Vec3(0, 0, -900)}) EXPECT_TRUE(light->IntersectsPoint(p, 0)) << p.x;

    // A light without a world is still created, but it sends no world to its mirror and joins no
    // list, so the world's count stays at the one light above.
    auto alone = CreateDirectionalLight(nullptr);
    ASSERT_TRUE(alone);
    EXPECT_EQ(Count(Sent(alone), "Initialize(world,6)"), 0u);
    EXPECT_EQ(world->directionallights.size(), 1u);
}

TEST_F(DirectionalLights, TheRangeStaysAndCascadeDistancesAreSentOnlyWhenTheyChange)
{
    auto light = CreateDirectionalLight(world);
    // Drops the commands of the creation, so that the checks below see only what the setters send.
    Sent(light);
    // Both forms are ignored without an error: the stored range stays and nothing is sent.
    light->SetRange(1, 2);
    light->SetRange(10);
    EXPECT_EQ(light->GetRange(), Vec2(-500, 500));
    EXPECT_TRUE(Sent(light).empty());

    // One distance is spread over the four cascades by doubling: 5, 10, 20, 40.
    light->SetShadowCascadeDistance(5);
    EXPECT_EQ(light->GetShadowCascadeDistance(), Vec4(5, 10, 20, 40));
    auto calls = Mirror(light).Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().name, "SetDescriptor");
    EXPECT_EQ(calls.front().descriptor.cascadedistance, Vec4(5, 10, 20, 40));
    // The four-value form with the numbers already stored. The setter compares values, so no
    // command goes out.
    light->SetShadowCascadeDistance(5, 10, 20, 40);
    EXPECT_TRUE(Sent(light).empty());
}

TEST_F(DirectionalLights, APerCameraLightHasFourCascadeBoxLights)
{
    // The per-camera kind of light, built directly here, without a camera or a parent light.
    auto light = DirectionalLight::CreateCascadedLight(world);
    ASSERT_TRUE(light);
    // In the world's entity and light lists, not in its directional-light list.
    EXPECT_EQ(Listed(world->entities, static_cast<Entity*>(light.get())), 1u);
    EXPECT_EQ(Listed(world->lights, static_cast<WorldLight*>(light.get())), 1u);
    EXPECT_EQ(Listed(world->directionallights, static_cast<Entity*>(light.get())), 0u);
    EXPECT_TRUE(DirectionalLightRegistration());

    ASSERT_EQ(light->cascadelights.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto box = std::dynamic_pointer_cast<BoxLight>(light->cascadelights[i]);
        ASSERT_TRUE(box) << i;
        // The flag marks the box as a cascade on the entity's side; the mirror's copy is checked
        // at the end of the loop.
        EXPECT_TRUE(box->descriptor.iscascade) << i;
        EXPECT_EQ(box->GetRange(), Vec2(-500, 500)) << i;
        EXPECT_EQ(box->GetColor(), Vec4(1, 0, 1, 1)) << i;
        EXPECT_EQ(box->GetRenderLayers(), light->GetRenderLayers()) << i;
        // The default place is a row along z in steps of 11, so the last box stands at z 33. The
        // boxes stay there until UpdateCascades fits them to a camera.
        ExpectNear(box->GetPosition(), Vec3(0, 4, 11.0f * float(i)), 1e-5f);
        // The mirror heard the cascade flag with the range.
        EXPECT_TRUE(Mirror(box).Take().back().descriptor.iscascade) << i;
    }
    auto calls = Sent(light);
    EXPECT_EQ(Count(calls, "AddCascade"), 4u);
    auto& mirror = Mirror(light);
    ASSERT_EQ(mirror.cascades.size(), 4u);
    // The mirror keeps the cascades in the light's order, so an index means the same box on both
    // sides.
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(mirror.cascades[i].get(), light->cascadelights[i]->rendernode.get()) << i;
        EXPECT_TRUE(mirror.cascades[i]->isCascade) << i;
    }

    // Without a world there are no cascades.
    auto bare = DirectionalLight::CreateCascadedLight(nullptr);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->cascadelights.empty());
}

TEST_F(DirectionalLights, SettingsReachTheCascades)
{
    auto light = DirectionalLight::CreateCascadedLight(world);
    ASSERT_EQ(light->cascadelights.size(), 4u);
    auto& cascades = light->cascadelights;
    // Every mirror is emptied before the change, so a count of 1 below means one forwarding and
    // not a leftover from the creation.
    for (auto& c : cascades) Sent(c);
    Sent(light);

    // Each cascade hears it once and the light's own mirror once as well: forwarding does not
    // replace the light's own command.
    light->InvalidateShadows();
    for (auto& c : cascades) EXPECT_EQ(Count(Sent(c), "InvalidateShadows"), 1u);
    EXPECT_EQ(Count(Sent(light), "InvalidateShadows"), 1u);

    // The third argument is the cascade's index. Only cascade 1 changes; the others keep the
    // default of 400 and 3.
    light->SetCascadeShadowParameters(100, 2, 1);
    EXPECT_EQ(cascades[1]->GetShadowParameters(), Vec2(100, 2));
    EXPECT_EQ(cascades[0]->GetShadowParameters(), Vec2(400, 3));
    // An index outside the cascades changes none.
    light->SetCascadeShadowParameters(7, 7, 4);
    light->SetCascadeShadowParameters(7, 7, -1);
    // Looks at all four again, since a wrong index could have landed on any of them.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cascades[i]->GetShadowParameters(), i == 1 ? Vec2(100, 2) : Vec2(400, 3)) << i;

    light->SetShadows(false);
    for (auto& c : cascades) EXPECT_FALSE(c->castshadows);
    light->SetShadowmapSize(256);
    for (auto& c : cascades) EXPECT_EQ(c->GetShadowmapSize(), 256);
    light->SetRenderLayers(2, false);
    for (auto& c : cascades) EXPECT_EQ(c->GetRenderLayers(), 2u);

    // Hiding and showing are both forwarded, so no cascade stays visible under a hidden light or
    // hidden under a visible one.
    light->SetHidden(true);
    for (auto& c : cascades) EXPECT_TRUE(c->hidden);
    light->SetHidden(false);
    for (auto& c : cascades) EXPECT_FALSE(c->hidden);

    // The cascades turn with the light.
    light->SetRotation(30, 40, 0, true);
    const Quat q = light->GetQuaternion(true);
    for (auto& c : cascades)
    {
        const Quat r = c->GetQuaternion(true);
        // q and -q are the same rotation, so the size of the dot product is compared with 1 rather
        // than the components one by one.
        EXPECT_NEAR(std::abs(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w), 1.0f, 1e-5f);
    }
}

// A change of visibility alone must not make the shadow maps render again, so neither call may
// send the command.
TEST_F(DirectionalLights, HidingInvalidatesNoShadows)
{
    auto light = CreateDirectionalLight(world);
    Sent(light);
    light->SetHidden(true);
    light->SetHidden(false);
    EXPECT_EQ(Count(Sent(light), "InvalidateShadows"), 0u);
}

TEST_F(DirectionalLights, ACopyIsANewDirectionalLightOfTheWorldWithTheSettings)
{
    auto light = CreateDirectionalLight(world);
    // The three settings get values that differ from a new light's, so a copy that merely starts
    // from the defaults fails.
    light->SetShadowCascadeDistance(2);
    light->SetShadowmapSize(4096);
    light->SetFalloff(LIGHTFALLOFF_INVERSESQUARE);
    // Deep and shallow copies must agree on everything checked in the loop.
    for (bool deep : {true, false})
    {
        auto copy = std::dynamic_pointer_cast<DirectionalLight>(light->CopyLight(world, deep));
        ASSERT_TRUE(copy) << deep;
        EXPECT_EQ(copy->GetShadowCascadeDistance(), Vec4(2, 4, 8, 16)) << deep;
        EXPECT_EQ(copy->GetShadowmapSize(), 4096) << deep;
        EXPECT_EQ(copy->GetFalloff(), LIGHTFALLOFF_INVERSESQUARE) << deep;
        EXPECT_EQ(copy->GetRange(), Vec2(-500, 500)) << deep;
        // Per-camera lights are not copied. The copy starts without entries and gets its own as
        // cameras are added to it.
        EXPECT_TRUE(copy->cameralights.empty()) << deep;
        // The copy puts itself into the world's directional list, and only once.
        EXPECT_EQ(Listed(world->directionallights, static_cast<Entity*>(copy.get())), 1u) << deep;
        // The mirror's last command must already carry the copied distances (2 spread to 2, 4, 8,
        // 16); a copy that only filled its own fields would leave the mirror on the old ones.
        EXPECT_EQ(Mirror(copy).Take().back().descriptor.cascadedistance, Vec4(2, 4, 8, 16)) << deep;
    }
}

TEST_F(DirectionalLights, ScriptClass)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "w", std::shared_ptr<Object>(world));
    // A class name called as a function is a cast: it gives the same object for its own class and
    // its base, and nil for nil or another light class. An unknown field such as custom is stored
    // on the object. A light passed where the world belongs still gives a directional light, but
    // one without a world.
    EXPECT_EQ(LuaRun(L, R"(
        local d = CreateDirectionalLight(w)
        assert(d ~= nil and DirectionalLight(d) == d and Light(d) == d and PointLight(d) == nil)
        assert(DirectionalLight(nil) == nil and DirectionalLight(CreatePointLight(w)) == nil)
        d:SetShadowCascadeDistance(5)
        assert(d:GetShadowCascadeDistance().w == 40)
        d:SetShadowCascadeDistance(1, 2, 3, 4)
        assert(d:GetShadowCascadeDistance().z == 3)
        d:SetRange(1, 2)
        assert(d:GetRange().x == -500)
        assert(d:GetShadowmapSize() == 1024)
        d.custom = 3
        assert(d.custom == 3)
        local lone = CreateDirectionalLight(CreatePointLight(w))
        assert(lone ~= nil and lone:GetWorld() == nil)
    )"),
              "");
}

TEST_F(DirectionalLights, WithoutACameraThereIsNoPerCameraLight)
{
    // A null camera is an error with this exact text, not a null result that the caller might
    // overlook.
    EXPECT_EQ(ErrorOf([] { CreateCameraLight(nullptr); }), "camera must not be NULL");
}

TEST_F(DirectionalLights, AddingACameraGivesItAPerCameraLightWithTheLightsState)
{
    auto light = CreateDirectionalLight(world);
    // The settings are made before the camera is added, so this covers the copying of state at
    // that moment. Later changes travel by forwarding, which another test covers.
    light->SetRotation(50, 20, 0, true);
    light->SetColor(0.5f, 0.6f, 0.7f, 1.0f);
    light->SetRenderLayers(6, false);
    light->SetShadowCascadeDistance(3);
    // Written straight into the light's table, for cascade 2 only. The loop below expects it there
    // and the default of 400 and 3 on the others.
    light->cascadeshadowparams[2] = Vec2(10, 1);
    auto camera = CreateCamera(world);
    light->AddCamera(camera);

    ASSERT_EQ(light->cameralights.size(), 1u);
    auto pcl = light->cameralights.begin()->second;
    ASSERT_TRUE(pcl);
    EXPECT_EQ(light->CameraLights().size(), 1u);
    EXPECT_EQ(Listed(world->directionallights, static_cast<Entity*>(pcl.get())), 0u);
    ASSERT_EQ(camera->lights.size(), 1u);
    // The link runs both ways: the light maps the camera to its per-camera light, and the camera
    // lists the light itself, weakly. The camera needs that list to find the entries to erase when
    // it is destroyed.
    EXPECT_EQ(camera->lights[0].lock().get(), static_cast<Entity*>(light.get()));
    // Adds the position and the third axis of each matrix, so one comparison per component covers
    // place and direction.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pcl->globalmatrix.t[i] + pcl->globalmatrix.k[i], light->globalmatrix.t[i] + light->globalmatrix.k[i], 1e-5f);
    EXPECT_EQ(pcl->GetColor(), Vec4(0.5f, 0.6f, 0.7f, 1.0f));
    EXPECT_EQ(pcl->GetRenderLayers(), 6u);
    EXPECT_EQ(pcl->GetShadowCascadeDistance(), Vec4(3, 6, 12, 24));

    auto& cameramirror = *camera->rendernode;
    ASSERT_EQ(pcl->cascadelights.size(), 4u);
    Sent(pcl);
    // The mirror follows the camera's mirror, not the camera entity.
    EXPECT_EQ(Mirror(pcl).followedCamera.lock().get(), &cameramirror);
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto& cascade = pcl->cascadelights[i];
        EXPECT_EQ(cascade->descriptor.cascadeindex, int(i)) << i;
        EXPECT_EQ(cascade->GetShadowParameters(), i == 2 ? Vec2(10, 1) : Vec2(400, 3)) << i;
        EXPECT_EQ(cascade->GetRenderLayers(), 6u) << i;
        auto calls = Mirror(cascade).Take();
        // Searched from the back, because a descriptor sent earlier may date from before the index
        // was set; only the latest shows what the mirror holds now.
        auto last = std::find_if(calls.rbegin(), calls.rend(), [](auto& c) { return c.name == "SetDescriptor"; });
        ASSERT_NE(last, calls.rend()) << i;
        EXPECT_EQ(last->descriptor.cascadeindex, int(i)) << i;
        EXPECT_EQ(Mirror(cascade).followedCamera.lock().get(), &cameramirror) << i;
    }

    // A second time replaces the entry and lists the light once.
    light->AddCamera(camera);
    EXPECT_EQ(light->cameralights.size(), 1u);
    // The test still holds the old light through pcl, so a new one cannot reuse its address and
    // the comparison is reliable.
    EXPECT_NE(light->cameralights.begin()->second, pcl);
    EXPECT_EQ(camera->lights.size(), 1u);
}

TEST_F(DirectionalLights, ChangesReachThePerCameraLightsAndTheirCascades)
{
    auto light = CreateDirectionalLight(world);
    auto camera = CreateCamera(world);
    light->AddCamera(camera);
    // The same object is held through the whole test, so each change has to reach the existing
    // light; making a new one would not pass.
    auto pcl = light->cameralights.begin()->second;
    ASSERT_EQ(pcl->cascadelights.size(), 4u);

    light->SetShadowCascadeDistance(5);
    EXPECT_EQ(pcl->GetShadowCascadeDistance(), Vec4(5, 10, 20, 40));
    light->SetColor(0.1f, 0.2f, 0.3f, 1.0f);
    EXPECT_EQ(pcl->GetColor(), Vec4(0.1f, 0.2f, 0.3f, 1.0f));
    light->SetPosition(3, 4, 5, true);
    light->SetRotation(10, 70, 0, true);
    // The k axis is the third column of the matrix, compared here after a move and a turn made one
    // after the other.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pcl->globalmatrix.k[i], light->globalmatrix.k[i], 1e-5f) << i;
    EXPECT_NEAR(pcl->globalmatrix.t.x, 3.0f, 1e-5f);
    light->SetShadowmapSize(512);
    EXPECT_EQ(pcl->GetShadowmapSize(), 512);
    for (auto& c : pcl->cascadelights) EXPECT_EQ(c->GetShadowmapSize(), 512);
    // On a directional light the general setter speaks for cascade 0 only: that one takes 100 and
    // 2, while cascade 1 keeps 400 and 3.
    light->SetShadowParameters(100, 2);
    EXPECT_EQ(pcl->cascadelights[0]->GetShadowParameters(), Vec2(100, 2));
    EXPECT_EQ(pcl->cascadelights[1]->GetShadowParameters(), Vec2(400, 3));
    light->SetRenderLayers(4, false);
    EXPECT_EQ(pcl->GetRenderLayers(), 4u);
    for (auto& c : pcl->cascadelights) EXPECT_EQ(c->GetRenderLayers(), 4u);
    light->SetShadows(false);
    EXPECT_FALSE(pcl->castshadows);
    for (auto& c : pcl->cascadelights) EXPECT_FALSE(c->castshadows);
    // The range and the falloff stay the per-camera light's own.
    light->SetFalloff(LIGHTFALLOFF_INVERSESQUARE);
    EXPECT_EQ(pcl->GetFalloff(), LIGHTFALLOFF_LINEAR);
    // Invalidating the light renders every per-camera light's cascades again.
    for (auto& c : pcl->cascadelights) Sent(c);
    light->InvalidateShadows();
    for (auto& c : pcl->cascadelights) EXPECT_EQ(Count(Sent(c), "InvalidateShadows"), 1u);
}

TEST_F(DirectionalLights, ShowingAgainLeavesHiddenThePerCameraLightsOfHiddenOrUnprojectedCameras)
{
    auto light = CreateDirectionalLight(world);
    auto shown = CreateCamera(world), hidden = CreateCamera(world), none = CreateCamera(world);
    // The entries are made by hand, without a frame, so the test decides which cameras have one.
    for (auto& c : {shown, hidden, none}) light->AddCamera(c);
    // operator[] would insert a null entry for an unknown camera. All three were added above, so
    // it only looks up here.
    auto lightof = [&](const std::shared_ptr<Camera>& c) { return light->cameralights[c]; };

    light->SetHidden(true);
    for (auto& c : {shown, hidden, none})
    {
        EXPECT_TRUE(lightof(c)->hidden);
        for (auto& cascade : lightof(c)->cascadelights) EXPECT_TRUE(cascade->hidden);
    }
    // Both cameras change while the light is hidden, so showing it has to look at the state of
    // each camera at that time and cannot rely on what held when the entry was made.
    hidden->SetHidden(true);
    none->SetProjectionMode(PROJECTION_NONE);
    light->SetHidden(false);
    // Only the camera that is visible and projects gets its per-camera light back, and the
    // cascades follow that light.
    EXPECT_FALSE(lightof(shown)->hidden);
    for (auto& cascade : lightof(shown)->cascadelights) EXPECT_FALSE(cascade->hidden);
    EXPECT_TRUE(lightof(hidden)->hidden);
    EXPECT_TRUE(lightof(none)->hidden);
}

TEST_F(DirectionalLights, CascadesCoverSlicesOfTheViewOnTheTexelGrid)
{
    auto light = CreateDirectionalLight(world);
    // Light and camera are turned by different angles, so mixing up world, camera and light axes
    // gives wrong numbers instead of passing by chance.
    light->SetRotation(45, 30, 0, true);
    auto camera = CreateCamera(world);
    camera->SetPosition(1, 2, 3, true);
    camera->SetRotation(0, 20, 0, true);
    light->AddCamera(camera);
    auto pcl = light->cameralights.begin()->second;
    auto fb = FramebufferOf(200, 100);
    // Called directly on the per-camera light, with the same camera and framebuffer that the
    // expected values below are worked out from.
    pcl->UpdateCascades(camera, fb);

    const Vec4 d = pcl->GetShadowCascadeDistance();
    ASSERT_EQ(d, Vec4(4, 8, 16, 32));
    Mat4 r = pcl->globalmatrix;
    // Without the translation the inverse only turns a point into the light's axes. The grid is
    // therefore anchored at the world's origin and does not slide along when the light is moved.
    r.t = Vec4(0, 0, 0, 1);
    const Mat4 inverse = r.Inverse();
    // Starting at the first distance gives cascade 0 a slice of no depth: its centre is 4 + (4 -
    // 4) * 0.5 = 4. Cascade 2 runs from 8 to 16 and is centred at 12.
    float previous = d.x;
    for (int i = 0; i < 4; ++i)
    {
        auto box = std::dynamic_pointer_cast<BoxLight>(pcl->cascadelights[std::size_t(i)]);
        ASSERT_TRUE(box);
        const Vec3 centre = camera->globalmatrix * Vec3(0, 0, previous + (d[i] - previous) * 0.5f);
        // The screen corner at the slice's far depth, the point of the slice that lies farthest
        // from the centre.
        const Vec3 corner = camera->Unproject(Vec3(0, 0, d[i]), fb);
        // Twice the distance to that corner, so the square is large enough however the light is
        // turned about its direction.
        const float side = 2.0f * (corner - centre).Length();
        EXPECT_NEAR(box->GetArea().x, side, 1e-3f) << i;
        EXPECT_NEAR(box->GetArea().y, side, 1e-3f) << i;
        // Two texels: with the default map of 1024 the step is side / 512.
        const float step = 2.0f * side / float(pcl->GetShadowmapSize());
        const Vec3 snapped = inverse * box->GetPosition(true);
        const Vec3 unsnapped = inverse * centre;
        // Dividing by the step must give a whole number, which means the centre lies on the grid.
        // Without that, shadow edges would shimmer as the camera moves.
        EXPECT_NEAR(snapped.x / step, std::round(snapped.x / step), 1e-2f) << i;
        EXPECT_NEAR(snapped.y / step, std::round(snapped.y / step), 1e-2f) << i;
        // Rounding to the nearest grid line moves the centre by half a step at most; the small
        // extra allows for float error.
        EXPECT_LE(std::abs(snapped.x - unsnapped.x), step * 0.5f + 1e-4f) << i;
        // Depth along the light's direction is not snapped, as only x and y span the map.
        EXPECT_NEAR(snapped.z, unsnapped.z, 1e-3f) << i;
        const Quat q = box->GetQuaternion(true), l = pcl->GetQuaternion(true);
        EXPECT_NEAR(std::abs(q.x * l.x + q.y * l.y + q.z * l.z + q.w * l.w), 1.0f, 1e-5f) << i;
        // The next slice begins where this one ends, so the slices join without a gap.
        previous = d[i];
    }
    // Cascade 1 is centred halfway between depths 4 and 8.
    const Vec3 one = camera->globalmatrix * Vec3(0, 0, 6);
    EXPECT_NEAR(std::dynamic_pointer_cast<BoxLight>(pcl->cascadelights[1])->GetArea().x, 2.0f * (camera->Unproject(Vec3(0, 0, 8), fb) - one).Length(), 1e-3f);
}

TEST_F(DirectionalLights, PerCameraLightsAndCascadesTakeTheLightsMapSize)
{
    // The default size, a larger one and a smaller one.
    for (int size : {1024, 4096, 256})
    {
        auto light = CreateDirectionalLight(world);
        // Set before the camera is added, so the size must be taken over when the per-camera light
        // is built and not by a later forwarding.
        light->SetShadowmapSize(size);
        auto camera = CreateCamera(world);
        light->AddCamera(camera);
        auto pcl = light->cameralights[camera];
        ASSERT_TRUE(pcl);
        EXPECT_EQ(pcl->GetShadowmapSize(), size);
        ASSERT_EQ(pcl->cascadelights.size(), 4u);
        for (auto& c : pcl->cascadelights) EXPECT_EQ(c->GetShadowmapSize(), size) << size;
    }
}

TEST_F(DirectionalLights, CascadesOfNoSizeAreNotSnapped)
{
    // Distances of 0 give boxes of side 0 and a snapping step of 0: the centres stay where they
    // are (the camera's position) rather than being divided by the step.
    auto light = CreateDirectionalLight(world);
    light->SetRotation(45, 30, 0, true);
    auto camera = CreateCamera(world);
    camera->SetPosition(1.25f, 2.5f, 3.75f, true);
    light->AddCamera(camera);
    auto pcl = light->cameralights.begin()->second;
    // Set on the per-camera light itself; the parent light keeps its own distances.
    pcl->SetShadowCascadeDistance(0.0f, 0.0f, 0.0f, 0.0f);
    // FitCascades works out the sides and positions, and UpdateCascades further down puts them on
    // the boxes.
    const auto fits = pcl->FitCascades(*camera, FramebufferOf(200, 100));
    for (const auto& fit : fits)
    {
        // At depth 0 the slice's centre and its corner are both the camera's position, so the side
        // is 0 and the step 2 * 0 / 1024 is 0 too.
        EXPECT_EQ(fit.side, 0.0f);
        // Compared with a tolerance because the centre is turned into the light's axes and back.
        EXPECT_NEAR(fit.position.x, 1.25f, 1e-5f);
        EXPECT_NEAR(fit.position.y, 2.5f, 1e-5f);
        EXPECT_NEAR(fit.position.z, 3.75f, 1e-5f);
    }
    pcl->UpdateCascades(camera, FramebufferOf(200, 100));
    for (auto& c : pcl->cascadelights)
    {
        const Vec3 p = c->GetPosition(true);
        // A division by the zero step would show here as NaN or infinity.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST_F(DirectionalLights, ACopyGetsItsOwnPerCameraLights)
{
    auto light = CreateDirectionalLight(world);
    auto camera = CreateCamera(world);
    light->AddCamera(camera);
    auto copy = std::dynamic_pointer_cast<DirectionalLight>(light->CopyLight(world, true));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->cameralights.empty());
    copy->AddCamera(camera);
    ASSERT_EQ(copy->cameralights.size(), 1u);
    // Two lights sharing one per-camera light would overwrite each other's settings and cascades.
    EXPECT_NE(copy->cameralights.begin()->second, light->cameralights.begin()->second);
    // The camera lists the original and the copy, one entry for each light that has a per-camera
    // light for it.
    EXPECT_EQ(camera->lights.size(), 2u);
}

TEST_F(DirectionalLights, TheEntryOfACameraThatWentGoesWithItsCascades)
{
    auto light = CreateDirectionalLight(world);
    auto gone = CreateCamera(world);
    light->AddCamera(gone);
    // Both are watched weakly, so the test itself does not keep the light or its cascade alive.
    std::weak_ptr<DirectionalLight> pcl = light->cameralights.begin()->second;
    std::weak_ptr<Light> cascade = pcl.lock()->cascadelights[0];
    // Its mirror's first commands hold the camera until they ran.
    SyncRender();
    // The camera's destructor erases the entry of the lights it lists.
    gone.reset();
    EXPECT_TRUE(light->cameralights.empty());
    EXPECT_TRUE(pcl.expired());
    // The per-camera light owns its cascades, so erasing the entry frees them as well.
    EXPECT_TRUE(cascade.expired());

    // A camera that does not list the light leaves its entry, which the next AddCamera drops.
    auto unlisted = CreateCamera(world);
    light->AddCamera(unlisted);
    pcl = light->cameralights.begin()->second;
    cascade = pcl.lock()->cascadelights[0];
    // Cuts the camera's way back to the light, so its destructor has nothing to erase and the
    // entry outlives it.
    unlisted->lights.clear();
    SyncRender();
    unlisted.reset();
    // CameraLights leaves out entries whose camera is gone, although the map still holds this one.
    EXPECT_TRUE(light->CameraLights().empty());
    // A dead camera's light hears nothing more.
    light->SetShadowCascadeDistance(9);
    // The light is still alive through its stale entry, but it keeps the default distances instead
    // of 9, 18, 36, 72.
    EXPECT_EQ(pcl.lock()->GetShadowCascadeDistance(), Vec4(4, 8, 16, 32));
    light->AddCamera(CreateCamera(world));
    // One entry and not two: the stale one was dropped as the new one went in.
    EXPECT_EQ(light->cameralights.size(), 1u);
    EXPECT_TRUE(pcl.expired());
    EXPECT_TRUE(cascade.expired());
}
