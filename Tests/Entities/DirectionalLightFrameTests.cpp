// The world's frame and the directional lights: which cameras get a per-camera light, the
// fitting of its cascades each frame, and the camera's side (destruction, lighting, projection).
#include <algorithm>
#include <functional>

#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Entities/Pivot.h"
#include "CameraTestSupport.h"
#include "LightTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class DirectionalLightFrame : public LightFixture
    {
    protected:
        // The two further arguments stay fixed, so a test varies only the cameras and the light
        // between frames.
        void Frame() { world->Render(framebuffer, false, 0); }
        std::shared_ptr<DirectionalLight> CompanionOf(const std::shared_ptr<Camera>& camera) const
        {
            // find, not operator[], so that asking about a camera without an entry adds no null
            // one, which would upset the size and empty checks.
            auto found = light->cameralights.find(camera);
            return found == light->cameralights.end() ? nullptr : found->second;
        }
        // A camera away from the origin, so that placed cascades leave their default place.
        std::shared_ptr<Camera> MakeCamera(CameraProjectionMode mode = PROJECTION_PERSPECTIVE)
        {
            auto c = CreateCamera(world, mode);
            c->SetPosition(100, 0, 0, true);
            return c;
        }
        // True only when all four cascades are boxes that were moved and sized. A null companion
        // counts as not placed, so the result of CompanionOf can be passed straight in.
        static bool Placed(const std::shared_ptr<DirectionalLight>& companion)
        {
            if (!companion || companion->cascadelights.size() != 4) return false;
            return std::all_of(companion->cascadelights.begin(), companion->cascadelights.end(), [](auto& c) {
                auto box = std::dynamic_pointer_cast<BoxLight>(c);
                // An x of 50 lies between the cascades' default x of 0 and the camera's 100, so
                // only boxes that went to the camera pass.
                return box && box->GetPosition(true).x > 50.0f && box->GetArea().x > 0.0f;
            });
        }
        static std::size_t Count(const std::vector<std::string>& calls, const std::string& name)
        {
            // Matches the whole recorded string, argument included: "SetTessellation(6)" does not
            // count a call with another value.
            return std::size_t(std::count(calls.begin(), calls.end(), name));
        }
        static std::size_t Tessellations(const std::vector<std::string>& calls)
        {
            // rfind from position 0 is a prefix test, so a tessellation call counts whatever its
            // value.
            return std::size_t(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("SetTessellation", 0) == 0; }));
        }

        std::shared_ptr<Framebuffer> framebuffer = FramebufferOf(200, 100);
        // Built by a member initialiser, so the base class constructor must already have made the
        // world; a world made in SetUp would come too late.
        std::shared_ptr<DirectionalLight> light = CreateDirectionalLight(world);
    };
}

TEST_F(DirectionalLightFrame, APerspectiveCameraGetsOnePerCameraLightWithPlacedCascadesEachFrame)
{
    auto camera = MakeCamera();
    camera->SetTessellation(6);
    Frame();
    ASSERT_EQ(light->cameralights.size(), 1u);
    auto companion = CompanionOf(camera);
    ASSERT_TRUE(companion);
    EXPECT_TRUE(Placed(companion));
    EXPECT_EQ(Count(Sent(companion), "SetTessellation(6)"), 1u);

    // The next frame keeps the per-camera light, shows it again and follows the camera.
    companion->SetHidden(true);
    // The cascades stood near x 100 and the camera is now at 300, so the bound of 250 below fails
    // for boxes left in place.
    camera->SetPosition(300, 0, 0, true);
    Frame();
    EXPECT_EQ(light->cameralights.size(), 1u);
    EXPECT_EQ(CompanionOf(camera), companion);
    EXPECT_FALSE(companion->hidden);
    for (auto& c : companion->cascadelights) EXPECT_GT(c->GetPosition(true).x, 250.0f);
    // Sent hands over only what came since its last call, so this is a second sending: the
    // tessellation goes out with each frame's update, even when unchanged.
    EXPECT_EQ(Count(Sent(companion), "SetTessellation(6)"), 1u);
}

TEST_F(DirectionalLightFrame, CamerasThatDoNotQualifyGetNone)
{
    struct Case
    {
        const char* name;
        std::function<void(Camera&)> change;
        CameraProjectionMode mode;
    };
    // Each case spoils one condition and leaves the others met, so a failure points to the
    // condition that was not checked. The orthographic case needs no change because its mode is
    // set at creation.
    const std::vector<Case> cases = {
        {"hidden", [](Camera& c) { c.SetHidden(true); }, PROJECTION_PERSPECTIVE},
        {"orthographic", [](Camera&) {}, PROJECTION_ORTHOGRAPHIC},
        {"lighting off", [](Camera& c) { c.SetLighting(false); }, PROJECTION_PERSPECTIVE},
        {"disjoint layers", [](Camera& c) { c.SetRenderLayers(2, false); }, PROJECTION_PERSPECTIVE},
    };
    // Layer mask 1 shares no bit with the mask 2 of the last case (1 & 2 is 0).
    light->SetRenderLayers(1, false);
    std::vector<std::shared_ptr<Camera>> cameras;
    for (auto& c : cases)
    {
        cameras.push_back(MakeCamera(c.mode));
        c.change(*cameras.back());
    }
    Frame();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(CompanionOf(cameras[i])) << cases[i].name;
    EXPECT_TRUE(light->cameralights.empty());

    // A hidden light gives none to a camera that qualifies.
    light->SetHidden(true);
    // The four cameras above are still alive and still do not qualify, so the entry expected at
    // the end can come only from this one.
    auto camera = MakeCamera();
    Frame();
    EXPECT_TRUE(light->cameralights.empty());
    light->SetHidden(false);
    Frame();
    EXPECT_TRUE(CompanionOf(camera));
}

// Hiding the camera itself denies it a light, as the test above shows. Hiding only its parent does
// not: the entry is made, but the fitting of the cascades is skipped until the parent is shown.
TEST_F(DirectionalLightFrame, ACameraUnderAHiddenParentGetsAPerCameraLightButNoCascades)
{
    auto parent = CreatePivot(world);
    auto camera = MakeCamera();
    camera->SetParent(parent);
    parent->SetHidden(true);
    Frame();
    auto companion = CompanionOf(camera);
    ASSERT_TRUE(companion);
    EXPECT_FALSE(Placed(companion));
    EXPECT_EQ(Tessellations(Sent(companion)), 0u);
    parent->SetHidden(false);
    Frame();
    // This is the companion from the first frame, now fitted, not a new one.
    EXPECT_TRUE(Placed(companion));
}

TEST_F(DirectionalLightFrame, AnUnprojectedCameraKeepsItsPerCameraLightWithoutCascadeUpdates)
{
    auto camera = MakeCamera();
    Frame();
    auto companion = CompanionOf(camera);
    ASSERT_TRUE(companion);
    const float x = companion->cascadelights[0]->GetPosition(true).x;
    // Empties the record, so that the count at the end covers only the frame without a projection.
    Sent(companion);
    camera->SetProjectionMode(PROJECTION_NONE);
    // An update would carry the cascades along by 200, so an unchanged x shows that the fitting
    // was skipped.
    camera->SetPosition(300, 0, 0, true);
    Frame();
    EXPECT_EQ(CompanionOf(camera), companion);
    EXPECT_FLOAT_EQ(companion->cascadelights[0]->GetPosition(true).x, x);
    EXPECT_EQ(Tessellations(Sent(companion)), 0u);
}

TEST_F(DirectionalLightFrame, DestroyingTheCameraOrTurningItsLightingOffErasesItsEntry)
{
    auto camera = MakeCamera(), other = MakeCamera();
    Frame();
    ASSERT_EQ(light->cameralights.size(), 2u);
    // Held weakly, since a shared pointer here would keep the light alive and the expiry check
    // could never pass.
    std::weak_ptr<DirectionalLight> gone = CompanionOf(camera);
    // Its mirror's first commands hold the camera until they ran.
    SyncRender();
    // The entry goes at once, without a frame, and the other camera's entry stays.
    camera.reset();
    EXPECT_EQ(light->cameralights.size(), 1u);
    EXPECT_TRUE(gone.expired());

    // Turning lighting off also erases at once, and the frame after it must not bring the entry
    // back. Turning it on again only lets the next frame make a new one.
    other->SetLighting(false);
    EXPECT_TRUE(light->cameralights.empty());
    Frame();
    EXPECT_TRUE(light->cameralights.empty());
    other->SetLighting(true);
    Frame();
    EXPECT_TRUE(CompanionOf(other));
}

TEST_F(DirectionalLightFrame, ProjectingAgainShowsThePerCameraLightsOfShownLights)
{
    auto camera = MakeCamera();
    Frame();
    auto companion = CompanionOf(camera);
    ASSERT_TRUE(companion);
    // Hidden by hand, so that the showing can be seen. Leaving the projection must not show it;
    // taking one up again must.
    companion->SetHidden(true);
    camera->SetProjectionMode(PROJECTION_NONE);
    EXPECT_TRUE(companion->hidden);
    // Orthographic is enough here, although a frame gives such a camera no new per-camera light.
    camera->SetProjectionMode(PROJECTION_ORTHOGRAPHIC);
    EXPECT_FALSE(companion->hidden);

    // Not while the light is hidden.
    camera->SetProjectionMode(PROJECTION_NONE);
    // The companion was visible a moment ago. Hiding the light hides it, and a camera that
    // projects again must not undo that.
    light->SetHidden(true);
    camera->SetProjectionMode(PROJECTION_PERSPECTIVE);
    EXPECT_TRUE(companion->hidden);
}
