// A world's frames through the culling thread: boxes and spheres around one camera, drawn into a
// window; the visibility list the rendering thread takes holds exactly the models in the
// camera's frustum. KORVELUND_TEST_SINGLETHREADED=1 runs the engine with its threads off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "Culling/VisibilityList.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Graphics/Framebuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderNode.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;

namespace
{
    // Runs during static initialisation, before any test calls GameEngine::Get, so the options are
    // in place when the engine is first created.
    const bool threadmode = [] {
        if (const char* s = std::getenv("KORVELUND_TEST_SINGLETHREADED"); s && std::string(s) == "1")
            Core::GameEngine::Options().multithreaded = false;
        // The last argument of 0 keeps a value that is already in the environment.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        return true;
    }();

    // What the rendering thread's current list holds for one camera.
    struct Seen
    {
        bool haslist = false;
        bool hascamera = false;
        // The render camera took the view of the pass that made the list.
        bool viewtaken = false;
        // Raw pointers used for identity: the tests compare them with the render nodes of their
        // own models and do not follow them.
        std::set<Render::RenderNode*> nodes;
        std::uint64_t requests = 0, lists = 0;
        // Kept to tell whether two looks saw the same list object; it does not keep the list
        // alive.
        Render::VisibilityListLink* list = nullptr;
    };

    class CullingEndToEnd : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // The static initialiser changes the directory once per process, even if the suite is
            // set up again. It comes before the engine is created, so relative paths resolve
            // against Data from the start.
            static const bool indata = [] {
                std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
                return true;
            }();
            (void)indata;
            Core::GameEngine::Get();
        }
        void SetUp() override
        {
            const char* display = std::getenv("DISPLAY");
            // Skipping here leaves out the test body, but TearDown still runs, with whatever
            // members were set so far.
            if (!display || !*display) GTEST_SKIP() << "no display";
            auto displays = GetDisplays();
            ASSERT_FALSE(displays.empty());
            window = CreateWindow("Culling", 0, 0, 64, 48, displays[0], WINDOW_HIDDEN);
            ASSERT_TRUE(window);
            framebuffer = CreateFramebuffer(window);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            camera = CreateCamera(world);
            camera->SetRange(0.1f, 100.0f);
        }
        void TearDown() override
        {
            models.clear();
            camera.reset();
            // The models and the camera are released first, then three frames run so that their
            // removal can pass through the engine while world, framebuffer and window still exist.
            // The world is null when SetUp stopped early.
            if (world) Frames(3);
            world.reset();
            framebuffer.reset();
            window.reset();
        }

        // Runs whole frames on the calling thread: Update first, so that Render works with the
        // changes made since the last frame.
        void Frames(int n)
        {
            for (int i = 0; i < n; ++i)
            {
                world->Update();
                world->Render(framebuffer, false, 0);
            }
        }

        // The current list's nodes for the camera, read on the rendering thread.
        Seen Look()
        {
            auto* m = Render::RenderingThreadManager::Get();
            // Shared between this function and the command. If the wait below times out, the
            // command may still run later, and the promise must outlive this call for it.
            auto answer = std::make_shared<std::promise<Seen>>();
            auto future = answer->get_future();
            // Fetched here rather than inside the command, so the rendering thread does not touch
            // the camera entity. The list's camera map is keyed by this pointer.
            auto key = std::dynamic_pointer_cast<Render::RenderCamera>(camera->rendernode);
            m->AddCommand([m, key, answer] {
                Seen s;
                // Counters and list are read in one command on the rendering thread, so they
                // belong to the same moment and need no lock here.
                s.requests = m->CountCullingRequests();
                s.lists = m->CountCulledLists();
                auto link = m->GetVisibilityList();
                s.list = link.get();
                auto list = std::dynamic_pointer_cast<Culling::VisibilityList>(link);
                s.haslist = list != nullptr;
                if (list)
                    if (auto it = list->cameralists.find(key); it != list->cameralists.end() && it->second)
                    {
                        s.hascamera = true;
                        // An exact comparison: the render camera must hold the very matrix the
                        // culling pass used, not one from a newer frame.
                        s.viewtaken = key->cullingView == it->second->inverseview;
                        for (auto& n : it->second->visiblerendernodes)
                            if (n) s.nodes.insert(n.get());
                    }
                answer->set_value(s);
            });
            // Hands the command over; the answer then arrives through the future.
            m->Sync();
            // A thread that does not answer gives an empty result after ten seconds, which fails
            // the caller's checks instead of hanging the run.
            if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
            return future.get();
        }

        std::set<Render::RenderNode*> NodesOf(const std::vector<std::shared_ptr<Model>>& of)
        {
            std::set<Render::RenderNode*> out;
            for (auto& model : of) out.insert(model->rendernode.get());
            return out;
        }

        // The models among those seen (the camera's own node and others aside).
        std::set<Render::RenderNode*> SeenModels(const Seen& s)
        {
            // A model has to be in the models member to be counted here, which is why the tests
            // register theirs through Add or push_back.
            std::set<Render::RenderNode*> all = NodesOf(models), out;
            for (auto* n : s.nodes)
                if (all.count(n)) out.insert(n);
            return out;
        }

        // Frames until the list shows the expected models (bounded); the last look.
        Seen FramesUntil(const std::set<Render::RenderNode*>& expected)
        {
            // Culling lags behind the frames, so the expected list appears some frames after a
            // change. Up to 300 frames with 5 ms pauses allow at least 1.5 seconds. On failure the
            // last look is returned, so the caller's comparison shows what was really seen.
            Seen s;
            for (int i = 0; i < 300; ++i)
            {
                Frames(1);
                s = Look();
                // The check on hascamera matters when the expected set is empty: without it, a
                // list that does not exist yet would pass as one that shows nothing.
                if (s.hascamera && SeenModels(s) == expected) return s;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return s;
        }

        std::shared_ptr<Model> Add(std::shared_ptr<Model> model, const Vec3& at)
        {
            model->SetPosition(at.x, at.y, at.z);
            models.push_back(model);
            return model;
        }

        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::vector<std::shared_ptr<Model>> models;
    };
}

TEST_F(CullingEndToEnd, TheListHoldsExactlyTheModelsInTheFrustum)
{
    // The camera at the origin looks along +z, 100 units far.
    auto front = Add(CreateBox(world, 1.0f), Vec3(0, 0, 10));
    auto sphere = Add(CreateSphere(world, 0.5f, 16), Vec3(2, 1, 20));
    Add(CreateBox(world, 1.0f), Vec3(0, 0, -10));   // behind
    Add(CreateSphere(world, 0.5f, 16), Vec3(60, 0, 10)); // beside, outside the 45-degree half angle
    Add(CreateBox(world, 1.0f), Vec3(0, 0, 150));   // beyond the far range

    Seen s = FramesUntil(NodesOf({front, sphere}));
    ASSERT_TRUE(s.haslist) << "no visibility list was taken";
    ASSERT_TRUE(s.hascamera) << "the camera has no list";
    EXPECT_EQ(SeenModels(s), NodesOf({front, sphere}));


    // Away from everything: nothing of them is seen.
    camera->SetPosition(0, 500, 0);
    // The previous list still held two models, so an empty result proves that a pass with the new
    // position was taken.
    s = FramesUntil({});
    EXPECT_TRUE(SeenModels(s).empty());
    EXPECT_TRUE(s.viewtaken);

    // Back, turned round: only the one behind.
    camera->SetPosition(0, 0, 0);
    camera->SetRotation(0, 180, 0);
    // Half a turn about y makes the camera look along -z. Index 2 is the box at z = -10, the third
    // one added.
    s = FramesUntil(NodesOf({models[2]}));
    EXPECT_EQ(SeenModels(s), NodesOf({models[2]}));
}

TEST_F(CullingEndToEnd, AFrameWithoutANewListKeepsThePreviousOneAndAsksForNothing)
{
    Add(CreateBox(world, 1.0f), Vec3(0, 0, 10));
    // Switched on before the waiting loop, so that the passes made from here on can deliver the
    // statistics checked below.
    world->RecordStats(true);
    Seen s = FramesUntil(NodesOf(models));
    ASSERT_TRUE(s.haslist);
    Frames(3);
    EXPECT_GE(world->renderstats.views, 1) << "the list's statistics reach the world";
    const bool multithreaded = Core::GameEngine::Get()->multithreaded;
    int kept = 0;
    Seen before = s;
    for (int i = 0; i < 40; ++i)
    {
        Frames(1);
        s = Look();
        if (multithreaded)
        {
            // A new request goes out once a list has been taken, and not before. After 7 lists
            // there are 8 requests, and a frame that finds no new list leaves both numbers and the
            // list pointer as they were.
            EXPECT_EQ(s.requests, s.lists + 1) << "one request in flight at most";
            if (s.lists == before.lists)
            {
                // Counted so that the check after the loop can prove that this branch was reached
                // at all.
                ++kept;
                EXPECT_EQ(s.list, before.list);
                EXPECT_EQ(s.requests, before.requests);
            }
        }
        else
        {
            // Each frame (Render, then the look's own batch) culls and takes its list.
            EXPECT_GT(s.lists, before.lists);
            EXPECT_NE(s.list, before.list);
        }
        // Nothing moves in this test, so the content must be the same whether the list is new or
        // kept.
        EXPECT_EQ(SeenModels(s), NodesOf(models));
        before = s;
    }
    if (multithreaded) EXPECT_GT(kept, 0) << "frames come faster than 30 ms passes";
}


TEST_F(CullingEndToEnd, TheSkeletonsOfTheModelsSeenAreTheOnesTheWorldAnimates)
{
    auto seen = Add(CreateBox(world, 1.0f), Vec3(0, 0, 10));
    auto hidden = Add(CreateBox(world, 1.0f), Vec3(0, 0, -10));
    auto skeleton = Testing::MakeSkeleton(world->animationworld, 2);
    auto other = Testing::MakeSkeleton(world->animationworld, 2);
    seen->SetSkeleton(skeleton);
    hidden->SetSkeleton(other);
    // Searches the world's list for the skeleton's animation twin, since that list holds the twins
    // and not the skeletons themselves.
    auto animated = [&](const std::shared_ptr<Skeleton>& s) {
        return std::find(world->animationskeletons.begin(), world->animationskeletons.end(), s->animationtwin) !=
               world->animationskeletons.end();
    };
    FramesUntil(NodesOf({seen}));
    // The visible models and their skeletons reach the test by different ways, so seeing the model
    // is not enough and a second bounded wait follows.
    for (int i = 0; i < 300 && !animated(skeleton); ++i)
    {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(animated(skeleton)) << "the list's visible skeletons reach the world";
    // Meaningful because the wait above has ended: the world has received a list's skeletons by
    // then, and the hidden model's is not among them.
    EXPECT_FALSE(animated(other)) << "a model behind the camera is not animated";
}

// Many models moving every frame while the culling thread culls them (run under ThreadSanitizer
// with KORVELUND_CULLING_FRAMES=1000): at the end the list holds exactly those in front.
TEST_F(CullingEndToEnd, ModelsMovingEveryFrameAreCulledWhereTheyAre)
{
    int frames = 60;
    // atoi gives 0 for text that is not a number, and max turns that into one frame.
    if (const char* s = std::getenv("KORVELUND_CULLING_FRAMES")) frames = std::max(1, std::atoi(s));
    constexpr int count = 1000;
    auto prototype = CreateBox(world, 0.5f);
    // The prototype stays hidden and outside the models member, so it takes no part in the
    // comparison. Its copies are shown one by one below.
    prototype->SetHidden(true);
    std::vector<std::shared_ptr<Model>> front, back;
    for (int i = 0; i < count; ++i)
    {
        auto model = std::dynamic_pointer_cast<Model>(prototype->Instantiate(world));
        ASSERT_TRUE(model);
        model->SetHidden(false);
        (i % 2 ? back : front).push_back(model);
        models.push_back(model);
    }
    // Front ones sway inside the view (z 20 to 30), back ones behind the camera.
    auto place = [&](int frame) {
        for (int i = 0; i < count / 2; ++i)
        {
            // A ten by ten grid in x and y with a depth that changes each frame. For i = 137 in
            // frame 5, x is 7 - 4.5 = 2.5, y is 3 - 4.5 = -1.5 and the wave is 142 % 10 = 2, so
            // the pair stands at z = 22 and z = -22.
            const float x = float(i % 10) - 4.5f, y = float(i / 10 % 10) - 4.5f, wave = float((frame + i) % 10);
            front[std::size_t(i)]->SetPosition(x, y, 20.0f + wave);
            back[std::size_t(i)]->SetPosition(x, y, -20.0f - wave);
        }
    };
    for (int f = 0; f < frames; ++f)
    {
        place(f);
        Frames(1);
    }
    // The models have stopped by now, so the list can settle on the final positions.
    Seen s = FramesUntil(NodesOf(front));
    EXPECT_EQ(SeenModels(s).size(), front.size());
    EXPECT_EQ(SeenModels(s), NodesOf(front));
}
