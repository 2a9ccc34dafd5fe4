// One camera's scene as the draw pass makes it: a box of the unlit family over the clear colour
// in a 64 × 64 target, with and without the depth prepass, transparent batches, the program
// fallback of multi-material meshes, multisampled window cameras, viewports, and driver errors
// inside a pass. With a display the window cameras draw into a window; without one into a
// texture buffer standing for it.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Texture.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Render/CommandRecorder.h"
#include "Render/OpenGLRenderer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/CameraPass.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "RenderTestSupport.h"
#include "PixelTestSupport.h"

using namespace KorvelundTest;

using namespace KorvelundTest::Pixels;

namespace
{
    constexpr int N = 64;
    const Vec4 ClearColour(0.25f, 0.5f, 0.75f, 1.0f);
    // ClearColour scaled to bytes and rounded: 0.25 × 255 = 63.75 gives 64, 127.5 gives 128 and
    // 191.25 gives 191. Change both together.
    const RGB ClearBytes{64, 128, 191};
    const RGB RedBytes{255, 0, 0};

    // Brings a capture to TEXTURE_RGBA so that pixels are compared in one format. A null pixmap is
    // handed on as null, which leaves the check to the caller.
    std::shared_ptr<Pixmap> Bytes(const std::shared_ptr<Pixmap>& p)
    {
        return p && p->format != TEXTURE_RGBA ? p->Convert(TEXTURE_RGBA) : p;
    }

    // The draws the camera passes made (by the render camera), as their recorded arguments:
    // pass kind, instances, depth writes, depth function, colour writes, transparent.
    class Draws
    {
    public:
        // Recording lasts exactly as long as this object: the constructor installs the recorder
        // and the destructor uninstalls it. Where a test creates it therefore decides which frames
        // are seen.
        Draws() : recorder(std::make_shared<Render::CommandRecorder>()) { Render::InstallCommandRecorder(recorder); }
        ~Draws() { Render::InstallCommandRecorder(nullptr); }
        // Takes the records and drops them, so that a later Frames() starts with what is drawn
        // from here on.
        void Clear() { recorder->Take(); }
        // Per frame drawn by the camera: the draws between two of its "DrawCamera" records.
        std::vector<std::vector<std::string>> Frames(const void* camera)
        {
            // A "DrawCamera" record opens a new list and the "DrawCamera::Draw" records after it
            // fill that list. Draws that come before the first "DrawCamera" belong to a frame that
            // was already under way and are dropped. A frame without draws stays as an empty list,
            // so the outer size is the number of frames.
            std::vector<std::vector<std::string>> out;
            for (auto& r : recorder->Take())
            {
                // Records are matched by the address of the render camera, so other cameras in the
                // same world do not mix in.
                if (r.counterpart != camera) continue;
                if (r.name == "DrawCamera")
                    out.emplace_back();
                else if (r.name == "DrawCamera::Draw" && !out.empty())
                    out.back().push_back(r.arguments);
            }
            return out;
        }

    private:
        std::shared_ptr<Render::CommandRecorder> recorder;
    };

    class CameraPassTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (HasDisplay())
            {
                window = CreateWindow(u"Camera pass", 0, 0, N, N, GetDisplays()[0], WINDOW_TITLEBAR);
                ASSERT_TRUE(window);
                framebuffer = CreateFramebuffer(window);
            }
            else
                framebuffer = CreateTextureBuffer(N, N);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            ASSERT_TRUE(unlit);
        }

        void TearDown() override
        {
            // The world goes before the framebuffer it is drawn into, and the framebuffer before
            // its window. The Sync calls stand between the world and the framebuffer, and between
            // the window and the base class's own teardown.
            world.reset();
            Manager().Sync();
            framebuffer.reset();
            window.reset();
            Manager().Sync();
            RenderTest::TearDown();
        }

        // n frames; multithreaded, long enough for the culling thread to have caught up.
        void Frames(int n)
        {
            // The qualification is needed: this member hides the function of the same name in
            // Pixels.
            Pixels::Frames(*world, framebuffer, n);
        }

        // Runs seven frames in all: four with the current scene before the capture is asked for,
        // three for it to arrive. A Draws object alive during the call records these frames too.
        // Gives null if no capture arrived, so callers check the result before reading pixels.
        std::shared_ptr<Pixmap> Capture(const std::shared_ptr<Framebuffer>& target)
        {
            Frames(4);
            // Throws away captures left from earlier calls; otherwise an old image could pass for
            // the new one if the new one failed to arrive.
            target->GetCaptures();
            target->Capture();
            Frames(3);
            auto captures = target->GetCaptures();
            return captures.empty() ? nullptr : Bytes(captures.back());
        }

        // Makes a new material on each call, so a test can change one without touching another;
        // only the shader family is shared.
        std::shared_ptr<Material> Unlit(const Vec4& colour)
        {
            auto m = CreateMaterial();
            m->SetShaderFamily(unlit);
            m->SetColor(colour);
            return m;
        }

        // A box of the colour straight ahead of the camera at the origin.
        std::shared_ptr<Model> Box(const Vec4& colour, float z = 3.0f, float size = 1.0f)
        {
            // With the defaults the front face lies at z = 2.5 and is 1 wide. In a 90 degree view
            // of 64 pixels it reaches 32 × 0.5 / 2.5 = 6.4 pixels to each side of the centre,
            // which leaves the corners to the clear colour.
            auto box = CreateBox(world, size);
            box->SetMaterial(Unlit(colour));
            box->SetPosition(0, 0, z);
            return box;
        }

        std::shared_ptr<Camera> Viewer(const std::shared_ptr<TextureBuffer>& target)
        {
            auto c = CreateCamera(world);
            c->SetClearColor(ClearColour);
            // Without a target the camera draws into the framebuffer that Frames() passes on,
            // which is how the window cases are made.
            if (target) c->SetRenderTarget(target);
            return c;
        }

        // The address serves only as an identity to compare with the recorded counterpart; it is
        // never dereferenced.
        static const void* Counterpart(const std::shared_ptr<Camera>& c) { return c->rendernode.get(); }

        std::vector<std::string> Errors()
        {
            std::vector<std::string> out;
            for (auto& line : Printed())
                if (line.find("Error") != std::string::npos) out.push_back(line);
            return out;
        }

        // The box's pixels at the centre, the clear colour at the corners.
        void ExpectBoxOverClear(const std::shared_ptr<Pixmap>& image, const RGB& box, const std::string& what)
        {
            // A failed ASSERT leaves this helper but not the test that called it, so a test that
            // goes on to use the image has to check it again.
            ASSERT_TRUE(image) << what;
            const int w = image->size.x, h = image->size.y;
            EXPECT_TRUE(Near(At(image, w / 2, h / 2), box, 2)) << what << ": centre " << Text(At(image, w / 2, h / 2));
            // The first element spells out std::pair because the element type is deduced from it;
            // the bare braces after it could not supply one.
            for (auto [x, y] : {std::pair{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}})
                EXPECT_TRUE(Near(At(image, x, y), ClearBytes, 2)) << what << ": corner " << x << ", " << y << " "
                                                                 << Text(At(image, x, y));
        }

        // Stays null without a display; tests go through framebuffer, which is set in both cases.
        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<ShaderFamily> unlit;
    };
}

TEST(CameraPassVersion, TheDriverVersionIsComparedAsAPair)
{
    struct Case
    {
        // The version is written as major × 100 + minor × 10, so 430 means 4.3. A higher major
        // wins whatever the minor: 510 passes 4.2 although 1 is less than 2. With equal majors the
        // minor decides, so 420 fails 4.3.
        int version, major, minor;
        bool expected;
    };
    // 5.0 passes a 4.3 test: "minor at least 3" alone would refuse it.
    const Case cases[] = {{450, 4, 3, true}, {430, 4, 3, true}, {420, 4, 3, false}, {500, 4, 3, true},
                          {510, 4, 2, true}, {420, 4, 2, true}, {410, 4, 2, false}, {330, 4, 2, false},
                          {460, 4, 6, true}, {450, 4, 6, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Render::GLVersionAtLeast(c.version, c.major, c.minor), c.expected)
            << c.version << " against " << c.major << "." << c.minor;
}

TEST_F(CameraPassTest, ARedUnlitBoxCoversTheCentreAndThePrepassGivesTheSameImageDrawingItTwice)
{
    // Without the prepass one draw writes both depth and colour, with depth function 515
    // (GL_LEQUAL). With it the first draw writes depth only, and the second writes colour only
    // where the depth is equal, 514 (GL_EQUAL), and leaves depth alone.
    ASSERT_TRUE(GLStarted());
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    auto box = Box(Vec4(1, 0, 0, 1));
    struct Case
    {
        bool prepass;
        std::vector<std::string> draws;
    };
    // pass, instances, depth writes, depth function, colour writes, transparent
    const Case cases[] = {{false, {"3,1,true,515,true,false"}},
                          {true, {"1,1,true,515,false,false", "2,1,false,514,true,false"}}};
    std::shared_ptr<Pixmap> images[2];
    for (int k = 0; k < 2; ++k)
    {
        const auto& c = cases[k];
        camera->SetDepthPrepass(c.prepass);
        // Lets frames with the former prepass setting pass before recording starts, as they would
        // not match the expected draws.
        Frames(4);
        Draws draws;
        images[k] = Capture(target);
        ExpectBoxOverClear(images[k], RedBytes, c.prepass ? "prepass" : "no prepass");
        auto frames = draws.Frames(Counterpart(camera));
        // The comparison below starts at frame 1, so with fewer than two frames it would pass
        // without comparing anything.
        ASSERT_GE(frames.size(), 2u);
        // Every frame drew the box's batch the same way.
        for (std::size_t f = 1; f < frames.size(); ++f) EXPECT_EQ(frames[f], c.draws) << f;
    }
    ASSERT_TRUE(images[0] && images[1]);
    // Exact equality, not a tolerance: the equal test of the second draw has to accept the same
    // pixels that the single draw covered.
    EXPECT_TRUE(SameBytes(images[0], images[1]));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraPassTest, ATransparentBatchBlendsInTheColourPassWhenNoRefractionPassRuns)
{
    ASSERT_TRUE(GLStarted());
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    // Fixes the expected pass kind: the opaque test shows kind 3 for the colour pass without a
    // prepass and kind 2 with one.
    camera->SetDepthPrepass(false);
    auto glass = Unlit(Vec4(0, 1, 0, 0.5f));
    glass->SetTransparent(true);
    auto box = CreateBox(world, 1.0f);
    box->SetMaterial(glass);
    box->SetPosition(0, 0, 3);
    Frames(4);
    Draws draws;
    auto image = Capture(target);
    ASSERT_TRUE(image);
    // Half green over the clear colour, depth writes off, after the opaque ones.
    const RGB blended{32, 191, 96};
    // Half of green (0, 255, 0) plus half of the clear colour (64, 128, 191) is (32, 191.5, 95.5);
    // the tolerance of 3 takes up the rounding.
    EXPECT_TRUE(Near(At(image, N / 2, N / 2), blended, 3)) << Text(At(image, N / 2, N / 2));
    EXPECT_TRUE(Near(At(image, 1, 1), ClearBytes, 2)) << Text(At(image, 1, 1));
    auto frames = draws.Frames(Counterpart(camera));
    ASSERT_GE(frames.size(), 2u);
    for (std::size_t f = 1; f < frames.size(); ++f)
        EXPECT_EQ(frames[f], std::vector<std::string>{"3,1,false,515,true,true"}) << f;

    // With refraction on the list sees a refracting surface: the batch moves to the refraction pass.
    camera->SetRefraction(true);
    Frames(4);
    // The recorder has been running since before the switch, so the frames drawn while it took
    // effect are discarded here and only settled ones are compared.
    draws.Clear();
    Frames(4);
    frames = draws.Frames(Counterpart(camera));
    ASSERT_GE(frames.size(), 2u);
    for (std::size_t f = 1; f < frames.size(); ++f)
        EXPECT_EQ(frames[f], std::vector<std::string>{"16,1,false,515,true,true"}) << f;
    image = Capture(target);
    ASSERT_TRUE(image);
    // The refraction effect lays the refraction buffer over the scene: the same blend.
    EXPECT_TRUE(Near(At(image, N / 2, N / 2), blended, 3)) << Text(At(image, N / 2, N / 2));
    EXPECT_TRUE(Near(At(image, 1, 1), ClearBytes, 2)) << Text(At(image, 1, 1));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraPassTest, AMeshWithoutItsThreeMaterialProgramDrawsWithTheFirstPermutation)
{
    ASSERT_TRUE(GLStarted());
    // A copy of the unlit family whose programs for three materials cannot load.
    const auto folder = std::filesystem::temp_directory_path() / ("Korvelund-Permutation-" + std::to_string(getpid()));
    // The process id in the folder's name keeps test processes that run at the same time out of
    // each other's files.
    std::filesystem::create_directories(folder);
    std::string text;
    {
        std::ifstream in(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data/Shaders/unlit.fam", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Ends in a comma and a space because it is put in front of an existing key of the same
    // object.
    const std::string missing = "\"fragment3\": \"Shaders/Missing/None.frag\", ";
    // Inserts the entry before each "fragment" key. The step skips the inserted text and the 11
    // characters of the key itself; without it the search would find the same key again and never
    // end. The inserted "fragment3" does not match, since the search text has its closing quote
    // right after "fragment".
    for (std::size_t at = 0; (at = text.find("\"fragment\":", at)) != std::string::npos; at += missing.size() + 11)
        text.insert(at, missing);
    const auto path = folder / "ThreeMaterials.fam";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the family is loaded from the path.
    std::ofstream(path, std::ios::binary) << text;
    auto family = LoadShaderFamily(WString(path.string()));
    ASSERT_TRUE(family);

    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    auto box = Box(Vec4(1, 0, 0, 1));
    auto red = Unlit(Vec4(1, 0, 0, 1));
    red->SetShaderFamily(family);
    auto& mesh = box->GetLods()[0]->GetMeshes()[0];
    // Only slot 0 gets the altered family; the other two keep the plain one. Green and blue in
    // slots 1 and 2 make it visible if a material other than the first decided the colour.
    mesh->SetMaterial(red, 0);
    mesh->SetMaterial(Unlit(Vec4(0, 1, 0, 1)), 1);
    mesh->SetMaterial(Unlit(Vec4(0, 0, 1, 1)), 2);
    Draws draws;
    auto image = Capture(target);
    ExpectBoxOverClear(image, RedBytes, "three materials");
    auto frames = draws.Frames(Counterpart(camera));
    ASSERT_GE(frames.size(), 2u);
    // The test leaves the camera's prepass setting as it is, so the count follows it: two draws
    // with a prepass, one without. A mesh skipped for its missing program would give none.
    EXPECT_EQ(frames.back().size(), camera->GetDepthPrepass() ? 2u : 1u);
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up does not fail the test.
    std::filesystem::remove_all(folder, ec);
}

TEST_F(CameraPassTest, AMultisampledCameraShowsTheSingleSampledImageAwayFromEdgesInTheWindowAndInATarget)
{
    ASSERT_TRUE(GLStarted());
    auto box = Box(Vec4(1, 0, 0, 1), 3.0f, 1.5f);
    // The rotation slants the box's edges, where multisampling makes a difference; the comparison
    // below leaves those pixels out.
    box->SetRotation(20, 30, 0);
    auto target = CreateTextureBuffer(N, N);
    // This flag hides the fixture's window for the length of the loop.
    for (bool window : {true, false})
    {
        const std::string what = window ? "window" : "target";
        auto camera = Viewer(window ? nullptr : target);
        auto into = window ? framebuffer : std::static_pointer_cast<Framebuffer>(target);
        // Taken from the same camera before SetMsaa, so that the sample count is the only thing
        // that differs between the two images.
        auto single = Capture(into);
        camera->SetMsaa(4);
        auto multi = Capture(into);
        ASSERT_TRUE(single && multi) << what;
        ASSERT_EQ(single->size, multi->size) << what;
        ExpectBoxOverClear(multi, RedBytes, what + " msaa 4");
        // Away from edges: the 3 × 3 neighbourhood of the single-sampled pixel is uniform.
        int compared = 0, wrong = 0;
        // The outermost rows and columns are left out because their 3 × 3 neighbourhood would
        // reach outside the image.
        for (int y = 1; y + 1 < single->size.y; ++y)
            for (int x = 1; x + 1 < single->size.x; ++x)
            {
                const RGB c = At(single, x, y);
                bool uniform = true;
                for (int dy = -1; dy <= 1 && uniform; ++dy)
                    for (int dx = -1; dx <= 1 && uniform; ++dx) uniform = At(single, x + dx, y + dy) == c;
                if (!uniform) continue;
                ++compared;
                // The order matters: wrong goes up only for a pixel that differs, and only the
                // first five are printed, while the total is still checked below.
                if (!Near(At(multi, x, y), c, 8) && ++wrong <= 5)
                    ADD_FAILURE() << what << " " << x << ", " << y << ": " << Text(At(multi, x, y)) << " against " << Text(c);
            }
        EXPECT_EQ(wrong, 0) << what;
        // Keeps the test from passing on too few pixels: in a 64 × 64 image more than 2048 have to
        // lie in uniform areas.
        EXPECT_GT(compared, single->size.x * single->size.y / 2) << what;
        // Removes this camera and runs two frames without it, so that it no longer draws when the
        // next case starts.
        camera.reset();
        Frames(2);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraPassTest, AViewportCoversTheSameCornerOfARenderTargetAndOfTheWindowAndLeavesTheRest)
{
    ASSERT_TRUE(GLStarted());
    auto target = CreateTextureBuffer(N, N);
    const RGB white{255, 255, 255};
    // Behind: a full clear to white; in front: the clear colour in the top-left quarter, drawn
    // straight in or through a multisampled buffer of its own.
    for (bool window : {false, true})
        for (int msaa : {1, 4})
        {
            const std::string what = std::string(window ? "window" : "render target") + ", msaa " + std::to_string(msaa);
            auto under = CreateCamera(world);
            under->SetClearColor(1, 1, 1, 1);
            auto over = Viewer(window ? nullptr : target);
            if (!window) under->SetRenderTarget(target);
            // Makes this camera draw after the white one, which keeps its default order. Drawn
            // first, its quarter would be covered by the full white clear.
            over->SetOrder(1);
            over->SetViewport(0, 0, N / 2, N / 2);
            over->SetMsaa(msaa);
            auto image = Capture(window ? framebuffer : std::static_pointer_cast<Framebuffer>(target));
            ASSERT_TRUE(image) << what;
            // With N = 64 the viewport spans 0 to 31 both ways, so (16, 16) lies in it. The points
            // (16, 48), (48, 16) and (48, 48) lie in the other quarters and have to stay white,
            // which shows that the second camera clears its viewport only.
            EXPECT_TRUE(Near(At(image, N / 4, N / 4), ClearBytes, 2)) << what << " " << Text(At(image, N / 4, N / 4));
            for (auto [x, y] : {std::pair{N / 4, 3 * N / 4}, {3 * N / 4, N / 4}, {3 * N / 4, 3 * N / 4}})
                EXPECT_TRUE(Near(At(image, x, y), white, 2)) << what << " at " << x << ", " << y << " " << Text(At(image, x, y));
            // Both cameras have to go before the next combination, or they would go on drawing
            // beside the new pair.
            under.reset();
            over.reset();
            Frames(2);
        }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraPassTest, ADriverErrorInAPassIsOneMessageNamingTheCameraAndThePassAndTheBatchesStillDraw)
{
    ASSERT_TRUE(GLStarted());
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    // Gives the frame a second pass that raises no error, so a message blaming the prepass would
    // show up in the checks below.
    camera->SetDepthPrepass(true);
    auto box = Box(Vec4(1, 0, 0, 1));
    // One error at the colour pass's start and one after its mesh layers, none elsewhere.
    world->AddHook(HookID(3), [](std::shared_ptr<Object> source, std::shared_ptr<Object>) {
        // Hooks receive the source as a plain Object; the cast gives access to the pass kind,
        // which limits the errors to the colour pass.
        auto record = std::dynamic_pointer_cast<Render::OpenGLRenderer>(source);
        if (record && record->passkind == Render::OpenGLRenderer::PassColor)
        {
            // An enum that glEnable does not know raises GL_INVALID_ENUM and changes no state, so
            // the box is expected to look the same as without the error.
            glEnable(0x7FFF);
        }
    });
    auto image = Capture(target);
    ExpectBoxOverClear(image, RedBytes, "after errors");
    // The message names the camera by its render-side serial, which is read through Ask from a
    // copy of the node pointer.
    const auto serial = Ask<std::uint64_t>([n = camera->rendernode] {
        return std::static_pointer_cast<Render::RenderCamera>(n)->serial;
    });
    auto errors = Errors();
    ASSERT_FALSE(errors.empty());
    for (const auto& line : errors)
    {
        // rfind with position 0 tests whether the line starts with this text.
        EXPECT_EQ(line.rfind("Error: The colour pass of camera " + std::to_string(serial) + " raised ", 0), 0u) << line;
        // Both errors of a pass in its one message.
        EXPECT_NE(line.find("raised 2 OpenGL errors"), std::string::npos) << line;
    }
}

namespace
{
    // Guards the three variables below, which the hooks write and the test reads. The hooks
    // capture nothing, so their results are kept at file level.
    std::mutex hooklock;
    std::vector<std::array<std::int64_t, 3>> passcalls; // pass kind, camera id, framebuffer
    int everycamera = 0, once = 0;
}

TEST_F(CameraPassTest, PassHooksSeeEachPassTwiceAndRenderCallbacksOfKeyOneRunAfterTheScene)
{
    ASSERT_TRUE(GLStarted());
    {
        // These variables outlive a single run of the test, so they are emptied before the hooks
        // are added.
        std::lock_guard guard(hooklock);
        passcalls.clear();
        everycamera = once = 0;
    }
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    camera->SetDepthPrepass(true);
    auto box = Box(Vec4(1, 0, 0, 1));
    world->AddHook(HookID(3), [](std::shared_ptr<Object> source, std::shared_ptr<Object>) {
        auto record = std::dynamic_pointer_cast<Render::OpenGLRenderer>(source);
        if (!record) return;
        std::lock_guard guard(hooklock);
        passcalls.push_back({record->passkind, record->cameraid, record->framebuffer});
    });
    Frames(4);
    // Two callbacks under the same key differ only in the last argument: with true it runs for
    // every frame the camera draws, with false it runs once and is gone, as the counts at the end
    // check.
    Queue([w = world->renderworld] {
        w->AddRenderHook(1, [](std::shared_ptr<Object>, std::shared_ptr<Object>) {
            std::lock_guard guard(hooklock);
            ++everycamera;
        }, nullptr, true);
        w->AddRenderHook(1, [](std::shared_ptr<Object>, std::shared_ptr<Object>) {
            std::lock_guard guard(hooklock);
            ++once;
        }, nullptr, false);
    });
    // The callbacks are in place before the counted frames start.
    (void)Ask<int>([] { return 0; });
    {
        std::lock_guard guard(hooklock);
        passcalls.clear();
        // once is left out on purpose: its callback may already have run during the Ask above, and
        // setting it to zero would lose that single call.
        everycamera = 0;
    }
    Draws draws;
    Frames(4);
    // (Asking runs one more frame.)
    const auto id = Ask<std::int64_t>([n = camera->rendernode] { return std::int64_t(n->GetIndex()); });
    // Read after the Ask, so the extra frame is counted here just as the hooks counted it.
    const auto frames = draws.Frames(Counterpart(camera)).size();
    // Locked only now: the frame that Ask runs calls hooks that take the same lock, and holding it
    // across that call would leave both sides waiting.
    std::lock_guard guard(hooklock);
    ASSERT_GE(frames, 2u);
    // Prepass, then colour pass: each at its start and after its mesh layers.
    ASSERT_EQ(passcalls.size(), 4 * frames);
    // The camera's record and its target's framebuffer (of the context drawn with), never the window's.
    const std::int64_t framebuffer = passcalls[0][2];
    // In OpenGL 0 is the default framebuffer, so a camera with a render target has to report
    // another number.
    EXPECT_NE(framebuffer, 0);
    for (std::size_t k = 0; k < passcalls.size(); ++k)
    {
        // Calls come in groups of four per frame: 0 and 1 are the prepass, 2 and 3 the colour
        // pass. For k = 6 the remainder is 2, which means the colour pass of the second frame.
        const std::int64_t kind = k % 4 < 2 ? Render::OpenGLRenderer::PassDepth : Render::OpenGLRenderer::PassColor;
        EXPECT_EQ(passcalls[k], (std::array<std::int64_t, 3>{kind, id, framebuffer})) << k;
    }
    EXPECT_EQ(everycamera, int(frames));
    EXPECT_EQ(once, 1);
}

TEST_F(CameraPassTest, EachSurfaceOfABatchDrawsWithItsOwnMaterialsTextures)
{
    ASSERT_TRUE(GLStarted());
    // The texture has one colour throughout and the material's own colour is white, so the pixel
    // on screen shows which texture was bound, wherever it is sampled.
    auto textured = [&](const Vec4& colour) {
        auto pixmap = CreatePixmap(4, 4, TEXTURE_RGBA);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) pixmap->WritePixel(x, y, colour);
        auto m = Unlit(Vec4(1, 1, 1, 1));
        m->SetTexture(CreateTexture(TEXTURE_2D, 4, 4, TEXTURE_RGBA, {pixmap}, 1, TEXTURE_DEFAULT, TEXTUREFILTER_NEAREST), 0);
        return m;
    };
    // One pipeline state, three surfaces: the outer two share a material.
    auto green = textured(Vec4(0, 1, 0, 1)), blue = textured(Vec4(0, 0, 1, 1));
    std::vector<std::shared_ptr<Model>> boxes;
    // Boxes 1 wide at a spacing of 1.2 leave gaps of 0.2 between them, so no box covers its
    // neighbour's centre.
    const float xs[3] = {-1.2f, 0.0f, 1.2f};
    for (int k = 0; k < 3; ++k)
    {
        boxes.push_back(CreateBox(world, 1.0f));
        // The order green, blue, green requires the texture to change and then change back; a
        // binding left over from the previous surface would show in the second or third box.
        boxes.back()->SetMaterial(k == 1 ? blue : green);
        boxes.back()->SetPosition(xs[k], 0, 3);
    }
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    auto image = Capture(target);
    ASSERT_TRUE(image);
    // Front faces 2.5 away in a 90 degree view: centres at 32 ± 32 × 1.2 / 2.5.
    const int columns[3] = {17, 32, 47};
    const RGB expected[3] = {{0, 255, 0}, {0, 0, 255}, {0, 255, 0}};
    // The offset is 32 × 1.2 / 2.5 = 15.36, so the outer centres fall at 16.64 and 47.36, read at
    // columns 17 and 47.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(Near(At(image, columns[k], N / 2), expected[k], 2)) << k << " " << Text(At(image, columns[k], N / 2));
    EXPECT_TRUE(Near(At(image, 1, 1), ClearBytes, 2));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraPassTest, ACamerasEffectRunsOverItsSceneTheRightWayUpInATargetAndInTheWindow)
{
    ASSERT_TRUE(GLStarted());
    // Above the centre: rows 16-27 of 64.
    auto box = Box(Vec4(1, 0, 0, 1));
    // The box is off centre so that a flip shows: upside down it would cover rows 36 to 47,
    // turning row 42 red and row 22 to the clear colour.
    box->SetPosition(0, 0.8f, 3);
    auto blur = LoadPostEffect(u"Effects/Blur.fx");
    ASSERT_TRUE(blur);
    auto target = CreateTextureBuffer(N, N);
    for (bool window : {false, true})
    {
        const std::string what = window ? "window" : "target";
        auto camera = Viewer(window ? nullptr : target);
        auto into = window ? framebuffer : std::static_pointer_cast<Framebuffer>(target);
        // Taken before the effect is added, as the reference for both the orientation and the
        // sharpness of the sides.
        auto sharp = Capture(into);
        camera->AddPostEffect(blur);
        auto blurred = Capture(into);
        ASSERT_TRUE(sharp && blurred) << what;
        for (const auto& image : {sharp, blurred})
        {
            EXPECT_TRUE(Near(At(image, N / 2, 22), RedBytes, 2)) << what << " " << Text(At(image, N / 2, 22));
            EXPECT_TRUE(Near(At(image, N / 2, 42), ClearBytes, 2)) << what << " " << Text(At(image, N / 2, 42));
        }
        // Along row 22 the box's sides are sharp without the effect and mixed with it.
        int mixed[2] = {0, 0};
        for (int k = 0; k < 2; ++k)
            for (int x = 0; x < N; ++x)
            {
                const RGB c = At(k ? blurred : sharp, x, 22);
                // A pixel counts as mixed when it is neither the box's red nor the clear colour.
                if (!Near(c, RedBytes, 2) && !Near(c, ClearBytes, 2)) ++mixed[k];
            }
        EXPECT_EQ(mixed[0], 0) << what;
        // At least one mixed pixel for each of the two sides; none would mean that the effect had
        // not run.
        EXPECT_GE(mixed[1], 2) << what;
        camera.reset();
        Frames(2);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}
