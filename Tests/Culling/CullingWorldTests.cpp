// A culling world's pass over its cameras: the list it makes, which cameras are culled and for
// which target size, and what the pass leaves behind.
#include <gtest/gtest.h>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"

using namespace Korvelund;

namespace
{
    // Records the target of each of its passes.
    class RecordingCamera : public Culling::CullingCamera
    {
    public:
        std::shared_ptr<Culling::CameraVisibilityList> Cull(const std::shared_ptr<Culling::CullingWorld>& world,
                                                            const std::shared_ptr<Culling::CullingBuffer>& target,
                                                            Culling::VisibilityList& list) override
        {
            // The size is copied at the time of the call because the world sizes the frame for a
            // camera's viewport and puts it back afterwards. The pointer kept in targets would
            // show only the restored size.
            sizes.push_back(target->GetSize());
            targets.push_back(target);
            worlds.push_back(world);
            auto result = CullingCamera::Cull(world, target, list);
            // The text goes on the camera's own list, not on the visibility list that is passed
            // in, so a test can tell whether the world carries it over.
            if (!message.empty()) result->messages.push_back(message);
            return result;
        }
        std::vector<iVec2> sizes;
        std::vector<std::shared_ptr<Culling::CullingBuffer>> targets;
        std::vector<std::shared_ptr<Culling::CullingWorld>> worlds;
        std::string message;
    };

    class CullingWorldTest : public ::testing::Test
    {
    protected:
        // The world's list holds cameras weakly, so the caller must keep the returned pointer for
        // as long as the camera should be culled. The render camera goes into keys in order of
        // creation, which lets a test look up the n-th camera's entry in cameralists.
        std::shared_ptr<RecordingCamera> AddCamera()
        {
            auto camera = std::make_shared<RecordingCamera>();
            auto key = std::make_shared<Render::RenderCamera>();
            keys.push_back(key);
            camera->SetRenderCamera(key);
            camera->SetWorld(world);
            return camera;
        }

        std::shared_ptr<Culling::CullingWorld> world = std::make_shared<Culling::CullingWorld>();
        std::shared_ptr<Culling::CullingBuffer> frame = std::make_shared<Culling::CullingBuffer>(1280, 720);
        std::vector<std::shared_ptr<Render::RenderCamera>> keys;
    };
}

TEST_F(CullingWorldTest, ANewWorldHasTheDefaultLimitsAndNothingElse)
{
    EXPECT_EQ(world->viewrangelimits, (std::array<double, 4>{15.0, 30.0, 100.0, 1000.0}));
    EXPECT_EQ(world->tessellation, 0.0f);
    EXPECT_FALSE(world->visibilitylist);
    EXPECT_FALSE(world->octree);
    EXPECT_FALSE(world->skymaterial);
    EXPECT_TRUE(world->cameras.empty());
    EXPECT_TRUE(world->globallights.empty());
    world->SetTessellation(4.0f);
    EXPECT_EQ(world->tessellation, 4.0f);
}

TEST_F(CullingWorldTest, APassWithoutCamerasStillMakesAListForTheBuffer)
{
    auto first = world->Cull(frame, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->buffer, frame);
    EXPECT_TRUE(first->cameralists.empty());
    EXPECT_EQ(first->stats.views, 0);
    EXPECT_EQ(world->visibilitylist, first);
    auto second = world->Cull(frame, nullptr);
    // Since first is still held here, the second list cannot reuse its address, and unequal
    // pointers prove that a new list was made.
    EXPECT_NE(second, first);
    EXPECT_EQ(world->visibilitylist, second);

    auto other = std::make_shared<Culling::CullingWorld>();
    // With a target given, the list is stored in that world only; the culling world keeps the list
    // of its last pass without one.
    auto third = world->Cull(frame, other);
    EXPECT_EQ(other->visibilitylist, third) << "the target world owns the list";
    EXPECT_EQ(world->visibilitylist, second);
}

TEST_F(CullingWorldTest, CamerasAreCulledInOrderForTheirTargetsAtTheirViewportSizes)
{
    auto plain = AddCamera();
    auto viewport = AddCamera();
    // The fractions show that sizes are cut off, not rounded: 640.7 by 480.2 must reach the camera
    // as 640 by 480, where rounding would give 641.
    viewport->viewport = Vec4(10.0f, 20.0f, 640.7f, 480.2f);
    viewport->viewportset = true;
    auto targeted = AddCamera();
    auto texture = std::make_shared<Culling::CullingBuffer>(256, 128);
    targeted->SetRenderTarget(texture);

    // The viewport camera stands between the other two on purpose. The frame has to be back at
    // 1280 by 720 after it, while the targeted camera takes the size of its own 256 by 128 buffer.
    auto list = world->Cull(frame, nullptr);
    ASSERT_EQ(plain->sizes, (std::vector<iVec2>{iVec2(1280, 720)}));
    ASSERT_EQ(viewport->sizes, (std::vector<iVec2>{iVec2(640, 480)}));
    ASSERT_EQ(targeted->sizes, (std::vector<iVec2>{iVec2(256, 128)}));
    EXPECT_EQ(targeted->targets[0], texture);
    EXPECT_EQ(plain->worlds[0], world);
    EXPECT_EQ(frame->GetSize(), iVec2(1280, 720)) << "the frame's size is restored";
    EXPECT_EQ(texture->GetSize(), iVec2(256, 128));
    EXPECT_EQ(list->cameralists.size(), 3u);
    EXPECT_TRUE(list->cameralists.count(keys[1]));
}

TEST_F(CullingWorldTest, SkippedCamerasGetNoList)
{
    struct Case
    {
        const char* what;
        std::function<void(RecordingCamera&)> set;
    };
    // Keeps each hidden parent alive through the pass. Its only other named owner is a local of
    // the setter, which is gone before Cull runs.
    std::vector<std::shared_ptr<Culling::CullingNode>> parents;
    // Each setter spoils one thing in an otherwise valid camera. The viewport case relies on
    // truncation: a width of 0.5 becomes 0, so the view has no area although its height is 100.
    const std::vector<Case> cases = {
        {"projection mode 0", [](RecordingCamera& c) { c.SetProjectionMode(0); }},
        {"an unknown projection mode", [](RecordingCamera& c) { c.SetProjectionMode(3); }},
        {"hidden", [](RecordingCamera& c) { c.SetHidden(true); }},
        {"a hidden parent",
         [&parents](RecordingCamera& c) {
             auto parent = std::make_shared<Culling::CullingNode>();
             parent->SetHidden(true);
             c.SetParent(parent);
             parents.push_back(parent);
         }},
        // No area: the frustum's aspect and the light grid divide by the size.
        {"a target never sized", [](RecordingCamera& c) { c.SetRenderTarget(std::make_shared<Culling::CullingBuffer>()); }},
        {"a viewport of no width", [](RecordingCamera& c) { c.viewport = Vec4(0, 0, 0.5f, 100), c.viewportset = true; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Entries of earlier cases stay in the list after their cameras are destroyed, so it is
        // emptied to leave one camera per case.
        world->cameras.clear();
        auto camera = AddCamera();
        c.set(*camera);
        auto list = world->Cull(frame, nullptr);
        EXPECT_TRUE(camera->sizes.empty());
        EXPECT_TRUE(list->cameralists.empty());
        // A skipped camera must not leave the frame at its own size either, which matters most for
        // the viewport case.
        EXPECT_EQ(frame->GetSize(), iVec2(1280, 720));
    }
}

TEST_F(CullingWorldTest, ALightIsNotCulledAsACamera)
{
    auto light = std::make_shared<Culling::CullingLight>();
    auto key = std::make_shared<Render::RenderLight>();
    // The light takes the same two calls as a camera in AddCamera, so its absence from the list
    // comes from its type and not from a missing step.
    light->SetRenderCamera(key);
    light->SetWorld(world);
    EXPECT_TRUE(world->cameras.empty()) << "a light does not enter the cameras";
    // Even when it is there, its shadow views are the camera pass's.
    world->cameras.push_back(light);
    auto list = world->Cull(frame, nullptr);
    EXPECT_TRUE(list->cameralists.empty());
}

TEST_F(CullingWorldTest, ADestroyedCameraLeavesAtTheNextPass)
{
    auto kept = AddCamera();
    {
        // This is the camera's only lasting owner, so it dies at the closing brace. Its weak entry
        // is then expired, and the pass drops it without disturbing the camera before it.
        auto gone = AddCamera();
        ASSERT_EQ(world->cameras.size(), 2u);
    }
    auto list = world->Cull(frame, nullptr);
    EXPECT_EQ(world->cameras.size(), 1u);
    EXPECT_EQ(world->cameras.front().lock(), kept);
    EXPECT_EQ(kept->sizes.size(), 1u);
}

TEST_F(CullingWorldTest, TheCamerasMessagesEndInTheList)
{
    auto a = AddCamera();
    auto b = AddCamera();
    a->message = "Error: Invalid projection mode.";
    auto list = world->Cull(frame, nullptr);
    // Comparing the whole vector also shows that the camera without a message adds no empty entry.
    // The loop below checks that the text was moved, so that it is not found in two places.
    EXPECT_EQ(list->messages, (std::vector<std::string>{"Error: Invalid projection mode."}));
    for (auto& [key, cl] : list->cameralists) EXPECT_TRUE(cl->messages.empty());
}
