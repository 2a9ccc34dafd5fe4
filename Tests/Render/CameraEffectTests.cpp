// Cameras' post-effect chains in the frame: a red unlit box over the clear colour in a 64 × 64
// target, run through effects of small fragment programs. Which ping-pong buffer each pass
// wrote, what the scene samplers bind, "FirstRender", uniforms from the camera's maps (Lua
// included), render targets, and passes whose framebuffer is incomplete. With a display the
// window cameras draw into a window; without one into a texture buffer standing for it.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Scripting/VirtualMachine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/PostEffect.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureFormat.h"
#include "Render/RenderCamera.h"
#include "Render/RenderPostEffect.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "LuaTestSupport.h"
#include "ShaderTestSupport.h"
#include "PixelTestSupport.h"

using namespace KorvelundTest;

using namespace KorvelundTest::Pixels;

namespace
{
    // The probes depend on this size: N / 2 = 32 falls on the box, (2, 2) on the clear colour, and
    // the Objects program writes half the width as a literal 32.0. Changing N means checking the
    // fixed rows and columns in the tests too.
    constexpr int N = 64;
    const Vec4 ClearColour(0.25f, 0.5f, 0.75f, 1.0f);
    // ClearColour times 255, rounded: 63.75 gives 64, 127.5 gives 128 and 191.25 gives 191. Keep
    // the two in step.
    const RGB ClearBytes{64, 128, 191};
    const RGB RedBytes{255, 0, 0};

    // A null image passes through as null, so a caller can assert on it instead of crashing here.
    // An image already in RGBA is returned as the same object, not a copy.
    std::shared_ptr<Pixmap> Bytes(const std::shared_ptr<Pixmap>& p)
    {
        return p && p->format != TEXTURE_RGBA ? p->Convert(TEXTURE_RGBA) : p;
    }

    // A colour of 0-1 floats as bytes.
    RGB Of(double r, double g, double b)
    {
        return {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
    }

    // Fixture for all the tests here. A test writes its programs with Program, loads an effect
    // that names them with Effect, attaches it to a camera from Viewer, and then reads the result
    // with Capture or, from inside the renderer, with PingPong and ReflectionLevels. Cameras and
    // boxes are locals of the test body, so they are gone before TearDown runs.
    class CameraEffectTest : public ShaderTest
    {
    protected:
        // A failed ASSERT here leaves only this function; GoogleTest then skips the test body but
        // still calls TearDown, so members may still be null there.
        void SetUp() override
        {
            ShaderTest::SetUp();
            if (HasDisplay())
            {
                window = CreateWindow(u"Camera effects", 0, 0, N, N, GetDisplays()[0], WINDOW_TITLEBAR);
                ASSERT_TRUE(window);
                framebuffer = CreateFramebuffer(window);
            }
            else
                framebuffer = CreateTextureBuffer(N, N);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            ASSERT_TRUE(unlit);
            // Shared by the effects below: the previous pass on unit 0 and an optional factor.
            Put("Shaders/PostEffects/Fx.glsl", "#include \"PostEffect.glsl\"\n"
                                               "layout(binding = 0) uniform sampler2D Source;\n"
                                               "vec4 In() { return texelFetch(Source, ivec2(gl_FragCoord.xy), 0); }\n");
        }

        // Releases in order of dependence: the effects and the world first, then a sync, and only
        // then the framebuffer the world was drawn into, followed by the window that framebuffer
        // was made from. The second sync comes before the base class takes down the rest.
        void TearDown() override
        {
            effects.clear();
            world.reset();
            Manager().Sync();
            framebuffer.reset();
            window.reset();
            Manager().Sync();
            ShaderTest::TearDown();
        }

        void Frames(int n)
        {
            // The qualification is needed: this member hides the free function of the same name,
            // and an unqualified call would not find it. Cameras with a render target of their own
            // are also drawn through this call on the main framebuffer.
            Pixels::Frames(*world, framebuffer, n);
        }

        // The targets' images of one frame (after a few frames to settle).
        std::vector<std::shared_ptr<Pixmap>> CaptureAll(const std::vector<std::shared_ptr<Framebuffer>>& targets)
        {
            // Lets a newly added camera, effect or setting reach the renderer before an image is
            // requested. Tests that count on several frames having been drawn, such as the
            // FirstRender one, also rely on it.
            Frames(4);
            for (auto& t : targets)
            {
                // The result is dropped on purpose: images left from an earlier request on the
                // same target must not be taken for the new one when a test captures twice.
                t->GetCaptures();
                t->Capture();
            }
            // Requests for all targets are made before these frames run, so the images belong
            // together. The frames give the captures time to arrive.
            Frames(3);
            std::vector<std::shared_ptr<Pixmap>> out;
            for (auto& t : targets)
            {
                auto captures = t->GetCaptures();
                // The output keeps the order of the targets, with null where nothing arrived, so
                // an index into the result matches the index into the argument.
                out.push_back(captures.empty() ? nullptr : Bytes(captures.back()));
            }
            return out;
        }
        std::shared_ptr<Pixmap> Capture(const std::shared_ptr<Framebuffer>& target) { return CaptureAll({target})[0]; }

        // Ping-pong buffer k of the camera as bytes (read on the rendering thread).
        std::shared_ptr<Pixmap> PingPong(const std::shared_ptr<Camera>& c, int k)
        {
            // The cast is unchecked and holds because the argument is a Camera. The lambda
            // captures the node by value, which keeps it alive until the rendering thread has
            // answered. A buffer that was never created gives null.
            auto node = std::static_pointer_cast<Render::RenderCamera>(c->rendernode);
            return Bytes(Ask<std::shared_ptr<Pixmap>>([node, k] {
                auto& b = node->pingPong[std::size_t(k)];
                return b ? b->GetPixmap(0) : nullptr;
            }));
        }

        // The camera's reflection levels as bytes (read on the rendering thread).
        std::vector<std::shared_ptr<Pixmap>> ReflectionLevels(const std::shared_ptr<Camera>& c)
        {
            // The result has eight entries, indexed by level, with null for a level that does not
            // exist. Each level is a separate request to the rendering thread, and no frame is run
            // in between here, so call it after a capture has settled.
            auto node = std::static_pointer_cast<Render::RenderCamera>(c->rendernode);
            std::vector<std::shared_ptr<Pixmap>> out;
            for (int k = 0; k < 8; ++k)
                out.push_back(Bytes(Ask<std::shared_ptr<Pixmap>>([node, k]() -> std::shared_ptr<Pixmap> {
                    auto& b = node->ssrBuffers[std::size_t(k)];
                    return b ? b->GetPixmap(0) : nullptr;
                })));
            return out;
        }

        // A box of the colour straight ahead of the camera at the origin.
        std::shared_ptr<Model> Box(const Vec4& colour)
        {
            // The unlit family makes the pixels equal the material's colour, so Vec4(1, 0, 0, 1)
            // can be compared with RedBytes directly. Tests hold the returned box in a local even
            // when they never touch it again, since it has to stay in the world while frames are
            // drawn.
            auto m = CreateMaterial();
            m->SetShaderFamily(unlit);
            m->SetColor(colour);
            auto box = CreateBox(world, 1.0f);
            box->SetMaterial(m);
            box->SetPosition(0, 0, 3);
            return box;
        }

        // Without a target the camera draws into the fixture's framebuffer. Keep the returned
        // pointer for as long as the camera should render; tests that need it gone reset it and
        // run two frames.
        std::shared_ptr<Camera> Viewer(const std::shared_ptr<TextureBuffer>& target = nullptr)
        {
            auto c = CreateCamera(world);
            c->SetClearColor(ClearColour);
            c->SetDepthPrepass(false);
            if (target) c->SetRenderTarget(target);
            return c;
        }

        // A fragment program file "Shaders/<name>.frag" whose colour is the expression.
        void Program(const std::string& name, const std::string& expression, const std::string& declarations = "")
        {
            // GLSL wants the version directive first, so it precedes the include. The include
            // brings in In() and Source, and the declarations come after it, at file scope before
            // main. The expression must be a vec4.
            Put("Shaders/" + name + ".frag", "#version 450\n#include \"PostEffects/Fx.glsl\"\n" + declarations +
                                                 "\nvoid main() { FragColor = " + expression + "; }\n");
        }

        // An effect file of the JSON text of its "posteffect" object, loaded.
        std::shared_ptr<PostEffect> Effect(const std::string& name, const std::string& body)
        {
            // Writes the file and then loads it, so programs named in the body should already have
            // been written. A failed load returns null and is not stored.
            Put("Effects/" + name + ".fx", "{\"posteffect\": " + body + "}");
            auto e = LoadPostEffect(WString("Effects/" + name + ".fx"));
            if (e) effects.push_back(e);
            return e;
        }

        // Matches the word "Error" anywhere in a printed line, case-sensitively. Tests compare the
        // whole list, so an unexpected extra message fails them as well.
        std::vector<std::string> Errors()
        {
            std::vector<std::string> out;
            for (auto& line : Printed())
                if (line.find("Error") != std::string::npos) out.push_back(line);
            return out;
        }

        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<ShaderFamily> unlit;
        // Holds a second reference to each loaded effect, so that effects outlive the cameras of
        // the test body and are released at a known point in TearDown.
        std::vector<std::shared_ptr<PostEffect>> effects;
    };

    // The three programs the chain tests use: each changes the colour in its own way, so that a
    // pass reading anything but its predecessor's output shows.
    const char* const Half = "vec4(In().rgb * 0.5, 1.0)";
    // 0.25 is 64 of 255, and the target clamps at 1.0, which is what LiftOf models with std::min.
    // Blue is left alone so that a later Swap shows up.
    const char* const Lift = "vec4(In().rgb + vec3(0.25, 0.25, 0.0), 1.0)";
    const char* const Swap = "vec4(In().bgr, 1.0)";

    // Integer division drops the half: 255 / 2 is 127 where the GPU's 127.5 may round to 128.
    // Compare these values with Near, not for equality.
    RGB HalfOf(RGB c) { return {c[0] / 2, c[1] / 2, c[2] / 2}; }
    RGB LiftOf(RGB c) { return {std::min(255, c[0] + 64), std::min(255, c[1] + 64), c[2]}; }
    RGB SwapOf(RGB c) { return {c[2], c[1], c[0]}; }
}

// The scene starts out in ping-pong 1, so pass 1 writes 0, pass 2 overwrites the scene in 1, and
// the last pass goes to the framebuffer. Traced for red: Half gives (127, 0, 0), Lift (191, 64,
// 0), Swap (0, 64, 191). Had Swap read Half's output instead, the result would be (0, 0, 127).
TEST_F(CameraEffectTest, ThreePassesWritePingPongZeroThenOneThenTheWindowEachReadingTheLast)
{
    ASSERT_TRUE(GLStarted());
    Program("Half", Half);
    Program("Lift", Lift);
    Program("Swap", Swap);
    auto effect = Effect("Three", R"({"subpasses": [
        {"samplers": ["PREVPASS"], "shader": "Shaders/Half.frag"},
        {"samplers": ["PREVPASS"], "shader": "Shaders/Lift.frag"},
        {"samplers": ["PREVPASS"], "shader": "Shaders/Swap.frag"}]})");
    ASSERT_TRUE(effect);
    auto camera = Viewer();
    auto box = Box(Vec4(1, 0, 0, 1));
    // The returned value is the effect's index on this camera, the same number SetUniform takes
    // from C++ in later tests.
    EXPECT_EQ(camera->AddPostEffect(effect), 0);
    auto image = Capture(framebuffer);
    ASSERT_TRUE(image);
    auto first = PingPong(camera, 0), second = PingPong(camera, 1);
    ASSERT_TRUE(first && second);
    struct Probe
    {
        int x, y;
        RGB scene;
    };
    for (const Probe& p : {Probe{N / 2, N / 2, RedBytes}, Probe{2, 2, ClearBytes}})
    {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        EXPECT_TRUE(Near(At(first, p.x, p.y), HalfOf(p.scene)));
        EXPECT_TRUE(Near(At(second, p.x, p.y), LiftOf(HalfOf(p.scene))));
        EXPECT_TRUE(Near(At(image, p.x, p.y), SwapOf(LiftOf(HalfOf(p.scene)))));
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraEffectTest, APassIntoTheEffectsOwnTextureStillAdvancesThePingPongIndex)
{
    ASSERT_TRUE(GLStarted());
    Program("Half", Half);
    Program("Lift", Lift);
    Program("Swap", Swap);
    Program("Copy", "vec4(In().rgb, 1.0)");
    // Pass 3 reads only the effect's texture: the advanced index sends it to ping-pong 0. Read
    // as "PREVPASS" as well, ping-pong 0 would be its own input: it writes ping-pong 1 then.
    struct Case
    {
        // JSON text for pass 3's sampler list. The effect's texture comes first in both cases, so
        // Source on unit 0 reads it either way and the final image is the same. Only the choice of
        // ping-pong buffer differs.
        const char* samplers;
        int written, kept;
    };
    // Gives each case its own file, Own0 and Own1, so the second load cannot pick up the first
    // case's subpasses.
    int n = 0;
    for (const Case& c : {Case{"[0]", 0, 1}, Case{"[0, \"PREVPASS\"]", 1, 0}})
    {
        SCOPED_TRACE(c.samplers);
        // The size [1, 1] is relative to the target, not one texel: pass 3 fetches this texture at
        // its own pixel, and the probe at (32, 32) must find Lift's output there.
        auto effect = Effect("Own" + std::to_string(n++), std::string(R"({"textures": [{"size": [1, 1], "format": 37}],
            "subpasses": [
            {"samplers": ["PREVPASS"], "shader": "Shaders/Half.frag"},
            {"samplers": ["PREVPASS"], "colorattachments": [0], "shader": "Shaders/Lift.frag"},
            {"samplers": )") + c.samplers + R"(, "shader": "Shaders/Swap.frag"},
            {"samplers": ["PREVPASS"], "shader": "Shaders/Copy.frag"}]})");
        ASSERT_TRUE(effect);
        auto camera = Viewer();
        auto box = Box(Vec4(1, 0, 0, 1));
        camera->AddPostEffect(effect);
        auto image = Capture(framebuffer);
        ASSERT_TRUE(image);
        auto written = PingPong(camera, c.written), kept = PingPong(camera, c.kept);
        ASSERT_TRUE(written && kept);
        // (0, 64, 191): the full chain, although Lift's result travelled through the effect's
        // texture and not through a ping-pong buffer.
        const RGB out = SwapOf(LiftOf(HalfOf(RedBytes)));
        EXPECT_TRUE(Near(At(written, N / 2, N / 2), out));
        EXPECT_TRUE(Near(At(image, N / 2, N / 2), out));
        // The other buffer: pass 1's output, or the scene the chain started from.
        EXPECT_TRUE(Near(At(kept, N / 2, N / 2), c.kept == 0 ? HalfOf(RedBytes) : RedBytes));
        // The first case's camera draws into the same framebuffer as the next one, so it must be
        // gone from the renderer before the loop goes on. The frames let the removal take effect.
        camera.reset();
        box.reset();
        Frames(2);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraEffectTest, TransparencyBindsNothingWithoutARefractionPassAndTheRefractionImageAfterOne)
{
    ASSERT_TRUE(GLStarted());
    Program("Glass", "vec4(texelFetch(Source, ivec2(gl_FragCoord.xy), 0).rgb, 1.0)");
    auto effect = Effect("Glass", R"({"subpasses": [{"samplers": ["TRANSPARENCY"], "shader": "Shaders/Glass.frag"}]})");
    ASSERT_TRUE(effect);
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    auto m = CreateMaterial();
    m->SetShaderFamily(unlit);
    m->SetColor(Vec4(0, 1, 0, 0.5f));
    m->SetTransparent(true);
    auto box = CreateBox(world, 1.0f);
    box->SetMaterial(m);
    box->SetPosition(0, 0, 3);
    camera->AddPostEffect(effect);
    auto image = Capture(target);
    ASSERT_TRUE(image);
    // Black at the box and also at the corner, where the scene would show the clear colour, proves
    // that the pass ran and its sampler gave zero instead of falling back to the scene.
    EXPECT_TRUE(Near(At(image, N / 2, N / 2), RGB{0, 0, 0}));
    EXPECT_TRUE(Near(At(image, 2, 2), RGB{0, 0, 0}));

    // With a refraction pass our effect runs before the renderer's refraction effect, into
    // ping-pong 0: the glass batch drawn there shows.
    camera->SetRefraction(true);
    Frames(4);
    image = Capture(target);
    ASSERT_TRUE(image);
    auto glass = PingPong(camera, 0);
    ASSERT_TRUE(glass);
    // The target now holds the refraction effect's output, so our pass is checked in ping-pong 0.
    // The bound is loose because only the presence of green matters against the zero seen above.
    EXPECT_GT(At(glass, N / 2, N / 2)[1], 64) << Text(At(glass, N / 2, N / 2));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraEffectTest, FirstRenderIsOneForTheFirstFrameOfTheCamerasCopyOnly)
{
    ASSERT_TRUE(GLStarted());
    // Into the effect's texture with (GL_ONE, GL_ONE_MINUS_SRC_ALPHA): the first frame replaces
    // what is there with red 0.5, every later one adds a little green.
    Program("Mark", "FirstRender == 1 ? vec4(0.5, 0.0, 0.0, 1.0) : vec4(0.0, 0.02, 0.0, 0.0)");
    Program("Copy", "vec4(In().rgb, 1.0)");
    // The texture keeps its content between frames, which the test depends on. With this blend,
    // alpha 1 replaces the old content, while alpha 0 keeps it whole and adds the new colour.
    auto effect = Effect("Mark", R"({"textures": [{"size": [1, 1], "format": 37}], "subpasses": [
        {"colorattachments": [0], "blend": [1, 771], "shader": "Shaders/Mark.frag"},
        {"samplers": [0], "shader": "Shaders/Copy.frag"}]})");
    ASSERT_TRUE(effect);
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    auto box = Box(Vec4(1, 0, 0, 1));
    camera->AddPostEffect(effect);
    auto image = Capture(target);
    ASSERT_TRUE(image);
    // Red 128 comes from the single 0.5 of the first frame. Each later frame adds 0.02, about 5 of
    // 255, so green above 10 needs at least three of them. If FirstRender stayed 1, green would
    // remain 0.
    const RGB c = At(image, N / 2, N / 2);
    EXPECT_NEAR(c[0], 128, 2) << Text(c);
    EXPECT_GT(c[1], 10) << Text(c);
}

TEST_F(CameraEffectTest, AnInvertEffectTurnsEveryProbeIntoItsComplementInTheWindowAndInARenderTarget)
{
    ASSERT_TRUE(GLStarted());
    Program("Invert", "vec4(1.0 - In().rgb, 1.0)");
    auto effect = Effect("Invert", R"({"subpasses": [{"samplers": ["PREVPASS"], "shader": "Shaders/Invert.frag"}]})");
    ASSERT_TRUE(effect);
    auto box = Box(Vec4(1, 0, 0, 1));
    auto target = CreateTextureBuffer(N, N);
    // The cameras run one after the other on the same box, so the second image cannot depend on
    // the first camera still drawing.
    for (bool intarget : {false, true})
    {
        SCOPED_TRACE(intarget ? "render target" : "window");
        auto camera = Viewer(intarget ? target : nullptr);
        camera->AddPostEffect(effect);
        auto image = Capture(intarget ? std::shared_ptr<Framebuffer>(target) : framebuffer);
        ASSERT_TRUE(image);
        // Two opposite corners as well as the centre, to show that the pass covers the whole
        // target. Red becomes (0, 255, 255) and the clear colour (191, 127, 64).
        for (auto [x, y, c] : {std::tuple{N / 2, N / 2, RedBytes}, {2, 2, ClearBytes}, {N - 3, N - 3, ClearBytes}})
            EXPECT_TRUE(Near(At(image, x, y), RGB{255 - c[0], 255 - c[1], 255 - c[2]})) << x << ", " << y;
        camera.reset();
        Frames(2);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraEffectTest, TwoCamerasWithTheirOwnEffectsAndLuaUniformsShowTheirOwnResultsInOneFrame)
{
    ASSERT_TRUE(GLStarted());
    // The defaults are neutral, factor 1.0 here and offset 0.0 below, so a uniform that is never
    // set leaves the scene unchanged.
    Program("Scale", "vec4(In().rgb * strength, 1.0)", "uniform float strength = 1.0;");
    Program("Offset", "vec4(In().rgb + vec3(strength), 1.0)", "uniform float strength = 0.0;");
    auto scale = Effect("Scale", R"({"subpasses": [{"samplers": ["PREVPASS"], "shader": "Shaders/Scale.frag"}]})");
    auto offset = Effect("Offset", R"({"subpasses": [{"samplers": ["PREVPASS"], "shader": "Shaders/Offset.frag"}]})");
    ASSERT_TRUE(scale && offset);
    auto box = Box(Vec4(1, 0, 0, 1));
    auto a = CreateTextureBuffer(N, N), b = CreateTextureBuffer(N, N), c = CreateTextureBuffer(N, N);
    auto first = Viewer(a), second = Viewer(b), third = Viewer(c);
    first->AddPostEffect(scale);
    second->AddPostEffect(offset);
    // Shares its effect with the first camera on purpose: the 0.5 set on that one must not leak
    // into this one, because uniforms belong to the camera and not to the effect.
    third->AddPostEffect(scale);

    // Declared after the cameras, so it is destroyed before them and its references to them are
    // gone by the time TearDown releases the world.
    Lua::State L;
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "first", first);
    Lua::SetGlobal(L, "second", second);
    Lua::SetGlobal(L, "third", third);
    // The third camera's value has the wrong type (reported once, not sent); a name the
    // program lacks is skipped without a word.
    EXPECT_EQ(Korvelund::Testing::LuaRun(L, R"(
        first:SetUniform(1, "strength", 0.5)
        second:SetUniform(1, "strength", 0.25)
        second:SetUniform(1, "nothere", 3.0)
        third:SetUniform(1, "strength", Vec3(0.5, 0.5, 0.5))
    )"),
              "");
    // One call for all three, so the images come from the same frames. Expected at the box: 1 ×
    // 0.5 for the first, (1, 0.25, 0.25) for the second, whose red clamps at 1, and plain red for
    // the third.
    auto images = CaptureAll({a, b, c});
    ASSERT_TRUE(images[0] && images[1] && images[2]);
    EXPECT_TRUE(Near(At(images[0], N / 2, N / 2), Of(0.5, 0, 0)));
    EXPECT_TRUE(Near(At(images[0], 2, 2), Of(0.125, 0.25, 0.375)));
    EXPECT_TRUE(Near(At(images[1], N / 2, N / 2), Of(1, 0.25, 0.25)));
    EXPECT_TRUE(Near(At(images[1], 2, 2), Of(0.5, 0.75, 1.0)));
    // The program's own value.
    EXPECT_TRUE(Near(At(images[2], N / 2, N / 2), RedBytes));
    auto errors = Errors();
    // Several frames have been drawn by now, so exactly one line shows that the wrong type is not
    // reported again per frame. It also shows that the unknown name "nothere" printed no error.
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "Error: Post effect uniform \"strength\" is a vec3 value; the program's is float, not set");
}

TEST_F(CameraEffectTest, APassWhoseFramebufferIsIncompleteIsSkippedWithOneMessage)
{
    ASSERT_TRUE(GLStarted());
    Program("Invert", "vec4(1.0 - In().rgb, 1.0)");
    Program("Lift", Lift);
    Program("Copy", "vec4(In().rgb, 1.0)");
    // Pass 2 draws into a depth texture as its colour: never complete.
    auto effect = Effect("Broken", R"({"textures": [{"size": [1, 1], "format": 126}], "subpasses": [
        {"samplers": ["PREVPASS"], "shader": "Shaders/Invert.frag"},
        {"samplers": ["PREVPASS"], "colorattachments": [0], "shader": "Shaders/Lift.frag"},
        {"samplers": ["PREVPASS"], "shader": "Shaders/Lift.frag"},
        {"samplers": ["PREVPASS"], "shader": "Shaders/Copy.frag"}]})");
    ASSERT_TRUE(effect);
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    auto box = Box(Vec4(1, 0, 0, 1));
    camera->AddPostEffect(effect);
    auto image = Capture(target);
    // More frames after the capture, so that a message repeated per frame would show up in the
    // list compared at the end.
    Frames(4);
    ASSERT_TRUE(image);
    // The chain without pass 2: inverted, lifted once.
    EXPECT_TRUE(Near(At(image, N / 2, N / 2), LiftOf(RGB{0, 255, 255})));
    // The inverted clear colour (191, 127, 64) lifted once is (255, 191, 64), and the box's (0,
    // 255, 255) becomes (64, 255, 255). A second lift would bring the box's red to 128.
    EXPECT_TRUE(Near(At(image, 2, 2), LiftOf(RGB{191, 127, 64})));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Invalid FBO"});
}

TEST_F(CameraEffectTest, TexturesMaterialsAndEntitiesReachTheProgramAsUnitsAfterTheSamplersAndRecordIndices)
{
    ASSERT_TRUE(GLStarted());
    // Left half: the two textures' red; right half: the material's and the box's record index.
    Program("Objects",
            "gl_FragCoord.x < 32.0 ? vec4(texelFetch(First, ivec2(0), 0).r, texelFetch(Second, ivec2(0), 0).r, 0.0, 1.0)"
            " : vec4(float(MaterialIndex) / 255.0, float(NodeIndex) / 255.0, 0.0, 1.0)",
            "uniform sampler2D First;\nuniform sampler2D Second;\nuniform int MaterialIndex = 200;\nuniform int NodeIndex = 200;");
    auto effect = Effect("Objects", R"({"subpasses": [{"samplers": ["PREVPASS"], "shader": "Shaders/Objects.frag"}]})");
    ASSERT_TRUE(effect);
    // Makes a 1 × 1 texture, so the program's fetch at texel (0, 0) returns exactly the given red.
    // The value must fit a byte.
    auto Plain = [](int red) {
        auto p = CreatePixmap(1, 1, TEXTURE_RGBA);
        const std::uint8_t bytes[4] = {std::uint8_t(red), 0, 0, 255};
        std::memcpy(p->pixels->Data(), bytes, 4);
        return CreateTexture(TEXTURE_2D, 1, 1, TEXTURE_RGBA, {p});
    };
    auto first = Plain(153), second = Plain(51);
    ASSERT_TRUE(first && second);
    auto box = Box(Vec4(1, 0, 0, 1));
    // Not assigned to any object: it reaches the program only through the uniform, as its record
    // index.
    auto material = CreateMaterial();
    auto target = CreateTextureBuffer(N, N);
    auto camera = Viewer(target);
    camera->AddPostEffect(effect);
    camera->SetUniform(0, u"First", first);
    camera->SetUniform(0, u"Second", second);
    camera->SetUniform(0, u"MaterialIndex", material);
    camera->SetUniform(0, u"NodeIndex", std::static_pointer_cast<Entity>(box));
    auto image = Capture(target);
    ASSERT_TRUE(image);
    const int materialindex = material->GetRenderMaterialId();
    auto node = box->rendernode;
    // The node belongs to the renderer, so its index is read on the rendering thread.
    const int nodeindex = Ask<int>([node] { return int(node->GetIndex()); });
    ASSERT_GE(materialindex, 0);
    ASSERT_GE(nodeindex, 0);
    // The program's defaults are 200, so indices below that cannot be mistaken for a uniform that
    // was never set. It also keeps them within a byte.
    ASSERT_LT(std::max(materialindex, nodeindex), 200);
    EXPECT_TRUE(Near(At(image, 8, 8), RGB{153, 51, 0}, 1));
    // An index i written as i / 255.0 comes back as byte i, hence the tolerance of 0.
    EXPECT_TRUE(Near(At(image, N - 8, 8), RGB{materialindex, nodeindex, 0}, 0));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

namespace
{
    // Level k + 1 as the blur programs make it from level k: five taps of 1 4 6 4 1 / 16 along
    // x (odd levels) or y (even ones), each the 2 x 2 mean of level k under the pixel.
    std::vector<double> NextLevel(const std::shared_ptr<Pixmap>& above, int w, int h, bool horizontal, int channel)
    {
        // The weights sum to 1, so a flat colour passes through unchanged.
        static const double weights[5] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
        const int aw = above->size.x, ah = above->size.y;
        auto box = [&](int x, int y) {
            // Taps beyond the edge repeat the edge pixel of this level: the tap at x - 2 for x = 0
            // reads pixel 0.
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
            double sum = 0;
            // k & 1 steps in x and k >> 1 in y, giving the four texels from (2x, 2y). The limits
            // on aw and ah matter when the level above is only one texel wide: all four reads then
            // hit the same texel and the mean is that texel.
            for (int k = 0; k < 4; ++k)
                sum += At(above, std::min(2 * x + (k & 1), aw - 1), std::min(2 * y + (k >> 1), ah - 1))[std::size_t(channel)];
            return sum / 4;
        };
        // Row by row, index y * w + x, as the caller reads it. Values stay unrounded.
        std::vector<double> out(std::size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                double sum = 0;
                for (int i = 0; i < 5; ++i)
                    sum += weights[i] * (horizontal ? box(x + i - 2, y) : box(x, y + i - 2));
                out[std::size_t(y * w + x)] = sum;
            }
        return out;
    }
}

TEST_F(CameraEffectTest, TheReflectionChainHalvesLevelByLevelBlurringEachFromTheOneAbove)
{
    ASSERT_TRUE(GLStarted());
    auto box = Box(Vec4(1, 0, 0, 1));
    struct Case
    {
        int size;
        std::vector<int> widths;
    };
    // Widths halve until they reach 1 and then stay there, so a 64 target ends in two 1 × 1
    // levels, and a target of one pixel has eight of them.
    for (const Case& c : {Case{1, {1, 1, 1, 1, 1, 1, 1, 1}}, Case{N, {64, 32, 16, 8, 4, 2, 1, 1}}})
    {
        SCOPED_TRACE(c.size);
        auto target = CreateTextureBuffer(c.size, c.size);
        auto camera = Viewer(target);
        // Enough to have the levels built: no reflection effect is added, so the captured image is
        // still the plain scene that level 0 is compared with.
        camera->SetSsr(true);
        auto image = Capture(target);
        ASSERT_TRUE(image);
        auto levels = ReflectionLevels(camera);
        for (int k = 0; k < 8; ++k)
        {
            SCOPED_TRACE(k);
            ASSERT_TRUE(levels[std::size_t(k)]);
            EXPECT_EQ(levels[std::size_t(k)]->size.x, c.widths[std::size_t(k)]);
            EXPECT_EQ(levels[std::size_t(k)]->size.y, c.widths[std::size_t(k)]);
        }
        // Level 0 is the scene.
        EXPECT_TRUE(SameBytes(levels[0], image) || Near(At(levels[0], c.size / 2, c.size / 2), At(image, c.size / 2, c.size / 2)));
        for (int k = 1; k < 8; ++k)
        {
            SCOPED_TRACE(k);
            const int w = levels[std::size_t(k)]->size.x, h = levels[std::size_t(k)]->size.y;
            for (int channel = 0; channel < 3; ++channel)
            {
                // Computed from the level read back, not from the previous expectation, so
                // rounding does not build up from level to level. Level 1 is blurred along x,
                // level 2 along y, and so on. The tolerance of 2 covers the rounding of one step.
                const auto expected = NextLevel(levels[std::size_t(k - 1)], w, h, k % 2 == 1, channel);
                // Counts the mismatches and checks once per channel, instead of failing separately
                // for up to 32 × 32 pixels.
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (std::abs(At(levels[std::size_t(k)], x, y)[std::size_t(channel)] - expected[std::size_t(y * w + x)]) > 2.0)
                            ++wrong;
                EXPECT_EQ(wrong, 0) << "channel " << channel;
            }
        }
        if (c.size == 1)
        {
            // With one pixel the clamped taps and means all read the same texel, so the scene's
            // colour must survive down to the last level.
            for (int k = 0; k < 8; ++k) EXPECT_TRUE(Near(At(levels[std::size_t(k)], 0, 0), At(image, 0, 0))) << k;
        }
        camera.reset();
        Frames(2);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CameraEffectTest, TheShippedReflectionsShowTheBoxInTheFloorBelowItAndNothingAboveTheHorizon)
{
    ASSERT_TRUE(GLStarted());
    auto ssr = LoadPostEffect(u"Effects/SSR.fx");
    ASSERT_TRUE(ssr);
    auto box = Box(Vec4(1, 0, 0, 1));
    auto floor = CreateBox(world, 20.0f, 1.0f, 20.0f, 1, 1, 1, MESH_TRIANGLES);
    auto grey = CreateMaterial();
    grey->SetShaderFamily(unlit);
    grey->SetColor(Vec4(0.2f, 0.2f, 0.2f, 1));
    floor->SetMaterial(grey);
    // The floor is 1 high and centred at y = -1, so its top lies at -0.5, exactly where the box's
    // underside is. The box therefore stands on it, and its reflection begins at its foot.
    floor->SetPosition(0, -1, 6);
    std::shared_ptr<Pixmap> images[2];
    for (int k = 0; k < 2; ++k)
    {
        auto target = CreateTextureBuffer(N, N);
        auto camera = Viewer(target);
        camera->SetPosition(0, 0.2f, 0);
        camera->SetSsr(true);
        // Both cameras have SSR switched on and differ only in this effect, so a difference
        // between the images comes from the effect alone.
        if (k == 1) camera->AddPostEffect(ssr);
        images[k] = Capture(target);
        ASSERT_TRUE(images[k]) << k;
        camera.reset();
        Frames(2);
    }
    const auto& plain = images[0];
    const auto& reflected = images[1];
    // The eye is level with row 32: the box spans it, the floor is below.
    EXPECT_TRUE(Near(At(plain, N / 2, N / 2), RedBytes));
    EXPECT_TRUE(Near(At(plain, N / 2, 50), RGB{51, 51, 51}));
    // Walks down the centre column through the floor just below the box. At least 8 of the 10 rows
    // must gain more than 40 in red over the plain grey of 51, which leaves room for a row or two
    // at the ends of the reflection.
    int redder = 0;
    for (int y = 43; y < 53; ++y)
        if (At(reflected, N / 2, y)[0] > At(plain, N / 2, y)[0] + 40) ++redder;
    EXPECT_GE(redder, 8) << Text(At(reflected, N / 2, 47));
    // Beside the box the floor reflects only the clear colour's sky, which it does not hit.
    EXPECT_TRUE(Near(At(reflected, 2, 47), At(plain, 2, 47), 2));
    // Rows 0 to 31 are those above the horizon, including the upper part of the box. None of them
    // may change, since the floor is the only surface here expected to show a reflection.
    int changed = 0;
    for (int y = 0; y < N / 2; ++y)
        for (int x = 0; x < N; ++x)
            if (!Near(At(reflected, x, y), At(plain, x, y), 2)) ++changed;
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}
