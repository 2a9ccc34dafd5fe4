// Post effects run on the driver over texture buffers: the shipped blur gives its kernel's
// weights around a one-pixel dot, a second pass reads the first one's output, blend factors
// reach the driver, "FirstRender" is set for the first run only.
#include <gmock/gmock.h>

#include <cmath>

#include "Graphics/PostEffect.h"
#include "Graphics/TextureFormat.h"
#include "Math/Vec4.h"
#include "Render/PostEffectChain.h"
#include "Render/RenderPostEffect.h"
#include "ShaderTestSupport.h"

using namespace KorvelundTest;

namespace
{
    // Nine columns fit the widest result exactly: a dot at x = 4 blurred twice, two pixels to a
    // side each time, reaches columns 0 to 8. Three rows leave one above and one below the dot.
    constexpr int W = 9, H = 3;

    class PostEffectChainTest : public ShaderTest
    {
    protected:
        // A texture buffer over a new texture of the format.
        static std::shared_ptr<Render::RenderBuffer> Buffer(int format, const std::shared_ptr<Pixmap>& fill = nullptr)
        {
            // With a fill, the texture and its format come from the uploaded image and the format
            // argument goes unused.
            auto texture = fill ? Upload(fill) : std::make_shared<Render::RenderTexture>();
            if (!fill) Queue([texture, format] { texture->Initialize(1, format, W, H, 1, 0, false, 0, 0, -1); });
            auto b = std::make_shared<Render::RenderBuffer>();
            // Queued after the texture's own Initialize, and the buffer is initialized before the
            // texture is attached to it. The command holds references to both.
            Queue([b, texture] {
                b->Initialize(TEXTURE_RGBA, W, H, 1, 0, false, 0, false, 1, 0, false);
                b->SetColorAttachment(texture, 0, 0, 0);
            });
            return b;
        }
        // A black RGBA8 image with a white pixel at (x, y).
        static std::shared_ptr<Pixmap> Dot(int x, int y)
        {
            // Clearing all bytes makes alpha 0 too, and the dot sets its four bytes to 255, so
            // alpha spreads just like the colours. For (4, 1) the dot starts at byte (1 * 9 + 4) *
            // 4 = 52.
            auto p = CreatePixmap(W, H, TEXTURE_RGBA);
            std::memset(p->pixels->Data(), 0, p->pixels->GetSize());
            std::memset(p->pixels->Data() + (y * W + x) * 4, 255, 4);
            return p;
        }
        // The chain of the effects over the input into a new RGBA8 target, read back.
        std::shared_ptr<Pixmap> Run(const std::vector<std::shared_ptr<Render::RenderPostEffect>>& effects,
                                    const std::shared_ptr<Render::RenderBuffer>& input,
                                    std::shared_ptr<Render::RenderBuffer> target = nullptr)
        {
            if (!target) target = Buffer(TEXTURE_RGBA);
            // The chain is a member and stays filled after the run, so a test can still read the
            // ping-pong buffers. Both are made anew for each run, so no pass can pick up pixels
            // from an earlier one.
            chain.effects = effects;
            chain.input = input;
            chain.pingpong = {Buffer(TEXTURE_RGBA16), Buffer(TEXTURE_RGBA16)};
            chain.rendertarget = target;
            chain.width = W;
            chain.height = H;
            // Drawing and reading back happen in one command on the rendering thread, so no other
            // command can touch the target between them.
            return Ask<std::shared_ptr<Pixmap>>([this, target] {
                Render::ApplyPostEffects(chain);
                return target->GetPixmap(0);
            });
        }
        // A camera's copy of a loaded effect.
        static std::shared_ptr<Render::RenderPostEffect> Copy(const std::shared_ptr<PostEffect>& effect)
        {
            // The first-run flag lives in the copy, so a test that needs two runs in a row must
            // keep one copy and pass it twice.
            return Ask<std::shared_ptr<Render::RenderPostEffect>>([effect] { return effect->GetRenderEffect()->CopyFor(0, true); });
        }
        static int At(const std::shared_ptr<Pixmap>& p, int x, int y, int channel = 0)
        {
            // Rows lie one after another at four bytes a pixel, so this suits 8-bit RGBA images
            // only; the 16-bit ping-pong images can't be read with it. The coordinates aren't
            // checked.
            return p->pixels->Data()[(y * p->size.x + x) * 4 + channel];
        }

        Render::PostEffectChain chain;
    };
}

TEST_F(PostEffectChainTest, TheShippedBlurSpreadsADotByItsKernelWeights)
{
    ASSERT_TRUE(GLStarted());
    auto effect = LoadPostEffect(u"Effects/Blur.fx");
    ASSERT_TRUE(effect);
    auto out = Run({Copy(effect)}, Buffer(TEXTURE_RGBA, Dot(4, 1)));
    ASSERT_TRUE(out);
    // The kernel is 1 4 6 4 1 over 16, centred on the dot at x = 4. The middle comes out near
    // 0.375 * 255 = 95.6, and the tolerance of 1 absorbs rounding to 8 bits.
    const double weights[W] = {0, 0, 0.0625, 0.25, 0.375, 0.25, 0.0625, 0, 0};
    // Rows 0 and 2 must stay black, which shows that this blur spreads sideways only.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(At(out, x, y, c), y == 1 ? weights[x] * 255.0 : 0.0, 1.0) << x << "," << y << "," << c;
}

TEST_F(PostEffectChainTest, ASecondPassReadsTheFirstPassOutput)
{
    ASSERT_TRUE(GLStarted());
    Put("Effects/Blur2.fx", R"({"posteffect": {"subpasses": [
        {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurX.frag"},
        {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurX.frag"}]}})");
    auto effect = LoadPostEffect(u"Effects/Blur2.fx");
    ASSERT_TRUE(effect);
    auto out = Run({Copy(effect)}, Buffer(TEXTURE_RGBA, Dot(4, 1)));
    ASSERT_TRUE(out);
    // The kernel applied twice: 1 8 28 56 70 56 28 8 1 / 256.
    const double twice[W] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    // Column 0 gets 1/16 of column 2, which itself holds 1/16 of the dot: 1/256. The first pass
    // leaves columns 0, 1, 7 and 8 black, so reads past the edge add nothing.
    for (int x = 0; x < W; ++x) EXPECT_NEAR(At(out, x, 1), twice[x] / 256.0 * 255.0, 1.0) << x;
    // The first pass wrote ping-pong buffer 0.
    auto first = Ask<std::shared_ptr<Pixmap>>([this] { return chain.pingpong[0]->GetPixmap(0); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format, TEXTURE_RGBA16);
}

TEST_F(PostEffectChainTest, BlendFactorsReachTheDriver)
{
    ASSERT_TRUE(GLStarted());
    // Alpha is 0.5 while the colour is 0.25, so a factor taken from alpha gives a different result
    // from one taken from the colour.
    Put("Shaders/Quarter.frag", "#version 450\nlayout(location = 0) out vec4 FragColor;\n"
                                "void main() { FragColor = vec4(0.25, 0.25, 0.25, 0.5); }\n");
    // GL_ONE, GL_ONE adds; GL_SRC_ALPHA (0x302) for both weighs the colour and what is there by the alpha.
    struct Case
    {
        int source, destination;
        // The expected pixel as a sum: add is the pass's own share, from 0 to 1, and scale is the
        // part kept of what the target held.
        double add, scale;
    };
    // For 0x0302 the shader's 0.25 times its alpha 0.5 gives 0.125, and half of the old value
    // stays: a pixel at 100 becomes 31.9 + 50 = 81.9. With 1 and 1 it becomes 63.75 + 100 =
    // 163.75.
    for (Case c : {Case{1, 1, 0.25, 1.0}, Case{0x0302, 0x0302, 0.125, 0.5}, Case{0, 0, 0.25, 0.0}})
    {
        SCOPED_TRACE(c.source);
        // The source factor differs in all three cases, so each one writes and loads its own
        // effect file.
        const std::string name = "Effects/Blend" + std::to_string(c.source) + ".fx";
        // to_string writes the factors in decimal, so 0x0302 goes into the JSON, which has no
        // hexadecimal numbers, as 770.
        Put(name, R"({"posteffect": {"subpasses": [{"shader": "Shaders/Quarter.frag", "blend": [)" +
                      std::to_string(c.source) + ", " + std::to_string(c.destination) + "]}]}}");
        auto effect = LoadPostEffect(WString(name));
        ASSERT_TRUE(effect);
        auto before = Pattern(W, H, TEXTURE_RGBA, 3);
        // The target already holds the pattern, which gives the blend something to mix with. The
        // dot is just an input for the chain; the shader doesn't sample it.
        auto out = Run({Copy(effect)}, Buffer(TEXTURE_RGBA, Dot(0, 0)), Buffer(TEXTURE_RGBA, before));
        ASSERT_TRUE(out);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                const int was = At(before, x, y);
                // (0, 0) means no blending: the pass's colour replaces the pixel.
                const double expected = c.source == 0 ? 0.25 * 255 : std::min(255.0, c.add * 255 + c.scale * was);
                EXPECT_NEAR(At(out, x, y), expected, 1.0) << x << "," << y;
            }
    }
}

TEST_F(PostEffectChainTest, FirstRenderIsOneForTheFirstRunOfACopyOnly)
{
    ASSERT_TRUE(GLStarted());
    // Red carries the flag, and green carries the buffer width divided by 255, so a width of 9
    // reads back as the byte 9.
    Put("Shaders/First.frag", "#version 450\n#include \"PostEffects/PostEffect.glsl\"\n"
                              "void main() { FragColor = vec4(float(FirstRender), float(BufferSize.x) / 255.0, 0, 1); }\n");
    Put("Effects/First.fx", R"({"posteffect": {"subpasses": [{"shader": "Shaders/First.frag"}]}})");
    auto effect = LoadPostEffect(u"Effects/First.fx");
    ASSERT_TRUE(effect);
    auto copy = Copy(effect);
    auto input = Buffer(TEXTURE_RGBA, Dot(0, 0));
    // Both runs must use this same copy: the first is expected to clear its flag, and a new copy
    // would start with the flag set again.
    auto first = Run({copy}, input);
    auto second = Run({copy}, input);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(At(first, 3, 1), 255);
    EXPECT_EQ(At(second, 3, 1), 0);
    EXPECT_EQ(At(first, 3, 1, 1), W);
    EXPECT_FALSE(Ask<bool>([copy] { return copy->firstrender; }));
}

TEST_F(PostEffectChainTest, APassWhoseProgramDoesNotLinkIsSkipped)
{
    ASSERT_TRUE(GLStarted());
    Put("Shaders/Bad.frag", "#version 450\nthis is not glsl\n");
    Put("Effects/Bad.fx", R"({"posteffect": {"subpasses": [
        {"shader": "Shaders/Bad.frag"},
        {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurX.frag"}]}})");
    // A shader that doesn't compile doesn't stop the effect from loading; the failure shows up as
    // a skipped pass and as the posted message checked at the end.
    auto effect = LoadPostEffect(u"Effects/Bad.fx");
    ASSERT_TRUE(effect);
    auto out = Run({Copy(effect)}, Buffer(TEXTURE_RGBA, Dot(4, 1)));
    ASSERT_TRUE(out);
    // Only the blur ran, over the input.
    EXPECT_NEAR(At(out, 4, 1), 0.375 * 255, 1.0);
    EXPECT_THAT(Posted(), ::testing::Contains(::testing::StartsWith("Error: Failed to compile")));
}

TEST_F(PostEffectChainTest, TwoLoadsOfOneFileGiveTwoRevisionsAndCamerasCopyTheNewOne)
{
    auto effect = LoadPostEffect(u"Effects/Blur.fx");
    ASSERT_TRUE(effect);
    auto first = effect->GetRenderEffect();
    const int revision = first->revision;
    std::vector<std::shared_ptr<Render::RenderPostEffect>> copies;
    // The list starts empty, so this call makes the copy. Later calls keep it or replace it,
    // depending on the source's revision.
    Render::RenderPostEffect::UpdateCopies(copies, {first}, {true});
    ASSERT_EQ(copies.size(), 1u);
    auto kept = copies[0];
    EXPECT_EQ(kept->index, 0);
    // Cleared by hand, as a run would do, so that the set flag at the end proves a new copy was
    // made.
    kept->firstrender = false;
    // Same revision: the copy stays, only its enabled bit follows.
    Render::RenderPostEffect::UpdateCopies(copies, {first}, {false});
    EXPECT_EQ(copies[0], kept);
    EXPECT_FALSE(copies[0]->enabled);
    ASSERT_TRUE(effect->Reload(0));
    auto second = effect->GetRenderEffect();
    EXPECT_NE(second, first);
    EXPECT_NE(second->revision, revision);
    Render::RenderPostEffect::UpdateCopies(copies, {second}, {true});
    // kept still holds the old copy, so its address can't be reused and differing pointers do mean
    // a different object.
    EXPECT_NE(copies[0], kept);
    EXPECT_EQ(copies[0]->revision, second->revision);
    EXPECT_TRUE(copies[0]->firstrender);
    EXPECT_EQ(copies[0]->subpasses.size(), 1u);
}

TEST_F(PostEffectChainTest, ASpirvPassDrawsLikeItsGlslTwin)
{
    ASSERT_TRUE(GLStarted());
    if (!SpirvFixtures()) GTEST_SKIP() << "the driver takes no SPIR-V";
    auto shader = CreateShader();
    shader->SetModule(LoadShaderModule(u"PostEffect.vert.spv"), 0);
    shader->SetModule(LoadShaderModule(u"blur.frag.spv"), 4);
    programs.push_back(shader);
    // Built by hand from the module files and given to Run directly, with neither an effect file
    // nor a camera's copy involved.
    auto effect = std::make_shared<Render::RenderPostEffect>();
    Render::PostEffectSubpass pass;
    pass.shaders[0] = shader->GetRenderShader();
    pass.samplers[0] = Render::POSTEFFECT_PREVPASS;
    effect->subpasses.push_back(pass);
    // Linking comes before the uniform is set, as a program's uniforms have locations only once it
    // has linked.
    ASSERT_TRUE(Link(pass.shaders[0]));
    OnRenderThread([s = pass.shaders[0]] { s->SetUniform("Tint", Vec4(1, 1, 1, 1)); });
    auto out = Run({effect}, Buffer(TEXTURE_RGBA, Dot(4, 1)));
    ASSERT_TRUE(out);
    // The same weights as for the GLSL blur: both shaders must give the same middle row.
    const double weights[W] = {0, 0, 0.0625, 0.25, 0.375, 0.25, 0.0625, 0, 0};
    for (int x = 0; x < W; ++x) EXPECT_NEAR(At(out, x, 1), weights[x] * 255.0, 1.0) << x;
}

TEST_F(PostEffectChainTest, TheVerticalBlurSpreadsADotDownItsColumn)
{
    ASSERT_TRUE(GLStarted());
    Put("Effects/BlurY.fx", R"({"posteffect": {"subpasses": [
        {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurY.frag"}]}})");
    auto effect = LoadPostEffect(u"Effects/BlurY.fx");
    ASSERT_TRUE(effect);
    auto out = Run({Copy(effect)}, Buffer(TEXTURE_RGBA, Dot(4, 1)));
    ASSERT_TRUE(out);
    // Rows past the edges count as the edge row: the three rows take 0.25, 0.375, 0.25.
    const double column[H] = {0.25, 0.375, 0.25};
    // The dot is one row from either edge, so rows 0 and 2 get 0.25 * 255 = 63.75 and the middle
    // 95.6. The repeated edge rows are black and add nothing; the outer 0.0625 weights fall
    // outside the image.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_NEAR(At(out, x, y), x == 4 ? column[y] * 255.0 : 0.0, 1.0) << x << "," << y;
}
