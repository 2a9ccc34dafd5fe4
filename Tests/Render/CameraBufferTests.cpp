// A camera's own buffers on the driver: which are made for effects, MSAA, refraction and
// reflections, their sizes, formats and attachments, what a resize or a switch makes again and
// what it keeps; and blits from multisampled buffers into buffers of another size.
#include "RenderTestSupport.h"
#include "ShaderTestSupport.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "Graphics/TextureFormat.h"
#include "Render/RenderCamera.h"
#include "Render/RenderPostEffect.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    using Render::RenderBuffer;
    using Render::RenderCamera;
    using Render::RenderPostEffect;
    using Render::RenderTexture;

    // Sets the size and attaches nothing: these tests take from the target the size that the
    // camera's buffers should have.
    std::shared_ptr<RenderBuffer> Target(int w, int h)
    {
        auto b = std::make_shared<RenderBuffer>();
        b->size = iVec2(w, h);
        return b;
    }

    // An effect of one pass sampling the codes, with attachment textures of the given scales
    // (each a load of its own, so cameras copy it anew).
    std::shared_ptr<RenderPostEffect> Effect(std::vector<int> codes, std::vector<Vec2> scales = {})
    {
        static int loads = 1000000;
        auto e = std::make_shared<RenderPostEffect>();
        // A new number for each call makes two effects distinct even when their passes are the
        // same. The camera's copy carries the number over, which is how a test can tell what it
        // was copied from.
        e->revision = ++loads;
        Render::PostEffectSubpass pass;
        // Codes after the eighth are ignored, and slots without a code keep their default.
        for (std::size_t i = 0; i < codes.size() && i < 8; ++i) pass.samplers[i] = codes[i];
        e->subpasses.push_back(pass);
        for (const Vec2& s : scales)
        {
            Render::PostEffectTexture t;
            t.size = s;
            e->textures.push_back(t);
        }
        return e;
    }

    // A missing texture gives (-1, -1), so a comparison fails with a readable value instead of
    // following a null pointer.
    iVec2 SizeOf(const std::shared_ptr<RenderTexture>& t) { return t ? iVec2(t->size.x, t->size.y) : iVec2(-1, -1); }

    class CameraBufferTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            // A skip in SetUp leaves out the test's body, but TearDown still runs, with the camera
            // still null.
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            camera = std::make_shared<RenderCamera>();
        }
        void TearDown() override
        {
            // The camera's buffers hold driver objects, so its last reference is dropped on the
            // render thread, and before the base class tears down.
            if (camera) OnRenderThread([this] { camera.reset(); });
            RenderTest::TearDown();
        }
        void Prepare(const std::shared_ptr<RenderBuffer>& target, bool hasrefraction = false)
        {
            // The tests read the camera's members straight after this, so they count on
            // OnRenderThread having run the function before it returns.
            OnRenderThread([this, target, hasrefraction] { camera->PrepareBuffers(target, hasrefraction); });
        }
        void Effects(std::vector<std::shared_ptr<RenderPostEffect>> effects)
        {
            // The flags have to match the effects one for one; here each effect is switched on.
            OnRenderThread([this, effects] { camera->SetPostEffects(effects, std::vector<bool>(effects.size(), true)); });
        }
        // Whether every buffer given has a complete framebuffer.
        static bool Complete(std::vector<std::shared_ptr<RenderBuffer>> buffers)
        {
            // Completeness is a question to the driver and so belongs on the render thread. A null
            // buffer counts as incomplete, which lets callers pass pointers they have not tested.
            return Ask<bool>([buffers] {
                for (auto& b : buffers)
                    if (!b || !b->IsComplete()) return false;
                return true;
            });
        }

        std::shared_ptr<RenderCamera> camera;
    };
}

TEST_F(CameraBufferTest, OwnBuffersOnlyForEffectsMultisamplingRefractionOrReflections)
{
    auto target = Target(64, 32);
    // Nothing asks for them: the camera draws straight into the target.
    Prepare(target);
    EXPECT_FALSE(camera->mainBuffer);
    EXPECT_FALSE(camera->pingPong[0]);
    EXPECT_FALSE(camera->pingPong[1]);
    EXPECT_FALSE(camera->resolvedColor);
    EXPECT_FALSE(camera->UsesOwnBuffers());
    // Refraction wanted by the camera but no refracting surface in view, and the reverse.
    OnRenderThread([this] { camera->SetRefraction(true); });
    // Refraction needs two things at once, the camera's own setting and a surface in view. Either
    // one alone leaves the camera drawing into the target.
    Prepare(target, false);
    EXPECT_FALSE(camera->mainBuffer);
    OnRenderThread([this] { camera->SetRefraction(false); });
    Prepare(target, true);
    EXPECT_FALSE(camera->mainBuffer);
    EXPECT_FALSE(camera->refractionBuffer);

    struct Case
    {
        const char* name;
        std::function<void(RenderCamera&)> set;
    };
    // Each row gives a new camera one single reason for having its own buffers.
    const Case cases[] = {
        {"an effect", [](RenderCamera& c) { c.SetPostEffects({Effect({})}, {true}); }},
        {"msaa 2", [](RenderCamera& c) { c.msaa = 2; }},
        {"reflections", [](RenderCamera& c) { c.SetSsr(true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new camera per row keeps the previous row's buffers from satisfying the checks. The
        // assignment drops the old camera, so it has to happen on the render thread.
        OnRenderThread([this, &c] {
            camera = std::make_shared<RenderCamera>();
            c.set(*camera);
        });
        Prepare(target);
        ASSERT_TRUE(camera->mainBuffer);
        EXPECT_TRUE(camera->UsesOwnBuffers());
        EXPECT_EQ(camera->mainBuffer->size, iVec2(64, 32));
        const auto color = camera->mainBuffer->colorattachments[0];
        ASSERT_TRUE(color);
        EXPECT_EQ(color->format, 97);
        EXPECT_EQ(color->clampmode, 3);
        ASSERT_TRUE(camera->mainBuffer->depthattachment);
        // OpenGL calls a framebuffer incomplete when its attachments differ in their sample
        // counts, so depth has to follow colour.
        EXPECT_EQ(camera->mainBuffer->depthattachment->samples, color->samples);
        // No scene texture is sampled in these cases, so colour 0 is alone.
        EXPECT_EQ(camera->mainBuffer->CountColorAttachments(), 1);
        // The resolved colour: single-sampled, format 92, a whole mip chain.
        ASSERT_TRUE(camera->resolvedColor);
        EXPECT_EQ(camera->resolvedColor->format, 92);
        EXPECT_EQ(camera->resolvedColor->samples, 0u);
        // 64 × 32 halves down to 1 × 1 over widths 64, 32, 16, 8, 4, 2 and 1, which is 7 levels.
        EXPECT_EQ(camera->resolvedColor->CountMipmaps(), 7);
        for (auto& p : camera->pingPong)
        {
            ASSERT_TRUE(p);
            EXPECT_EQ(p->size, iVec2(64, 32));
            // The ping-pong buffers have colour but no depth, so nothing drawn into them can be
            // depth tested.
            EXPECT_FALSE(p->depthattachment);
            ASSERT_TRUE(p->colorattachments[0]);
            EXPECT_EQ(p->colorattachments[0]->format, 97);
            EXPECT_EQ(p->colorattachments[0]->samples, 0u);
        }
        EXPECT_TRUE(Complete({camera->mainBuffer, camera->pingPong[0], camera->pingPong[1]}));
    }
    // Multisampled: every attachment has the samples (the driver's most is 4 here).
    EXPECT_EQ(Ask<int>([] {
                  // Both counts travel back in one number: 4 · 10 + 4 = 44. The camera is local to
                  // the function, so it is also destroyed on the render thread.
                  auto c = std::make_shared<RenderCamera>();
                  c->msaa = 4;
                  c->PrepareBuffers(Target(16, 16), false);
                  return int(c->mainBuffer->colorattachments[0]->samples) * 10 + int(c->mainBuffer->depthattachment->samples);
              }),
              44);
}

TEST_F(CameraBufferTest, ReflectionsHaveEightBuffersOnTheLevelsOfOneTexture)
{
    auto target = Target(1280, 720);
    Effects({Effect({})});
    Prepare(target);
    ASSERT_TRUE(camera->mainBuffer);
    // Holding the old buffers keeps their memory in use, so a new buffer cannot get the same
    // address. The comparisons below rely on that.
    const auto main = camera->mainBuffer;
    const auto pingpong = camera->pingPong[0];
    for (auto& b : camera->ssrBuffers) EXPECT_FALSE(b);

    OnRenderThread([this] { camera->SetSsr(true); });
    Prepare(target);
    // The main buffer is made again, the ping-pong buffers stay.
    EXPECT_NE(camera->mainBuffer, main);
    EXPECT_EQ(camera->pingPong[0], pingpong);
    const auto reflection = camera->reflectionTexture;
    ASSERT_TRUE(reflection);
    EXPECT_EQ(reflection->name, "SSR Reflection Read Map");
    EXPECT_EQ(reflection->format, 97);
    EXPECT_EQ(reflection->samples, 0u);
    // Eight levels are asked for, although a full chain from 1280 would have 11.
    EXPECT_EQ(reflection->CountMipmaps(), 8);
    EXPECT_EQ(reflection->clampmode, 3);
    // Each size is half the one before, rounded down: 45 becomes 22, then 11, then 5.
    const iVec2 sizes[8] = {{1280, 720}, {640, 360}, {320, 180}, {160, 90}, {80, 45}, {40, 22}, {20, 11}, {10, 5}};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const auto& b = camera->ssrBuffers[i];
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size, sizes[i]);
        EXPECT_EQ(b->colorattachments[0], reflection);
        // Each buffer draws into a different level of the one texture, so a pass can read one
        // level while it writes another.
        EXPECT_EQ(b->colorlevels[0], i);
        EXPECT_EQ(b->CountColorAttachments(), 1);
        // Just the first buffer, at full size, carries depth.
        EXPECT_EQ(bool(b->depthattachment), i == 0);
    }
    EXPECT_TRUE(Complete({camera->ssrBuffers.begin(), camera->ssrBuffers.end()}));

    // Off: all eight go and the main buffer is made again.
    const auto withssr = camera->mainBuffer;
    OnRenderThread([this] { camera->SetSsr(false); });
    Prepare(target);
    for (auto& b : camera->ssrBuffers) EXPECT_FALSE(b);
    EXPECT_FALSE(camera->reflectionTexture);
    EXPECT_TRUE(camera->mainBuffer);
    // The main buffer depends on the reflection setting itself, so turning it off replaces the
    // buffer as turning it on did.
    EXPECT_NE(camera->mainBuffer, withssr);

    // A target smaller than eight levels: the chain stops at 1 × 1 and the last buffers share it.
    OnRenderThread([this] { camera->SetSsr(true); });
    Prepare(Target(16, 8));
    ASSERT_TRUE(camera->reflectionTexture);
    // 16 × 8 has the levels 16, 8, 4, 2 and 1, numbered 0 to 4. Buffers 5 to 7 have no level of
    // their own and use level 4 as well.
    EXPECT_EQ(camera->reflectionTexture->CountMipmaps(), 5);
    EXPECT_EQ(camera->ssrBuffers[7]->size, iVec2(1, 1));
    EXPECT_EQ(camera->ssrBuffers[7]->colorlevels[0], 4);
    EXPECT_TRUE(Complete({camera->ssrBuffers.begin(), camera->ssrBuffers.end()}));
}

TEST_F(CameraBufferTest, SampledSceneTexturesTakeConsecutiveAttachmentsAndStaleOnesAreCleared)
{
    using namespace Render;
    auto target = Target(64, 64);
    // All four, then normal and depth distance only.
    Effects({Effect({POSTEFFECT_ZPOSITION, POSTEFFECT_ALBEDO, POSTEFFECT_METALLICROUGHNESS, POSTEFFECT_NORMAL})});
    // The effect names the depth distance first and the normal last, but the attachments come in a
    // fixed order: normal, metallic-roughness, albedo, depth distance.
    Prepare(target);
    EXPECT_EQ(camera->normalAttachment, 1);
    EXPECT_EQ(camera->metallicRoughnessAttachment, 2);
    EXPECT_EQ(camera->albedoAttachment, 3);
    EXPECT_EQ(camera->zPositionAttachment, 4);
    ASSERT_TRUE(camera->mainBuffer);
    // Colour 0 and the four scene textures.
    EXPECT_EQ(camera->mainBuffer->CountColorAttachments(), 5);
    EXPECT_EQ(camera->mainBuffer->colorattachments[2]->format, 37);
    EXPECT_EQ(camera->mainBuffer->colorattachments[3]->format, 37);
    EXPECT_TRUE(Complete({camera->mainBuffer}));

    Effects({Effect({POSTEFFECT_NORMAL, POSTEFFECT_ZPOSITION})});
    Prepare(target);
    EXPECT_TRUE(camera->usesNormal);
    EXPECT_TRUE(camera->usesZPosition);
    EXPECT_FALSE(camera->usesAlbedo);
    EXPECT_FALSE(camera->usesMetallicRoughness);
    EXPECT_EQ(camera->normalAttachment, 1);
    // With two textures gone, the depth distance moves from attachment 4 to 2, leaving no gap.
    // Code that draws has to read the index anew and not remember it.
    EXPECT_EQ(camera->zPositionAttachment, 2);
    // An index of -1 means that the texture is not attached.
    EXPECT_EQ(camera->metallicRoughnessAttachment, -1);
    EXPECT_EQ(camera->albedoAttachment, -1);
    const auto& main = *camera->mainBuffer;
    ASSERT_TRUE(main.colorattachments[1]);
    ASSERT_TRUE(main.colorattachments[2]);
    EXPECT_EQ(main.colorattachments[1], camera->normalTexture);
    EXPECT_EQ(main.colorattachments[1]->format, 92);
    EXPECT_EQ(main.colorattachments[2], camera->zPositionTexture);
    EXPECT_EQ(main.colorattachments[2]->format, 100);
    // Slots 3 and 4 were in use a moment ago. A texture left there would still be attached and
    // written to.
    for (int i = 3; i < 8; ++i) EXPECT_FALSE(main.colorattachments[i]) << i;
    EXPECT_TRUE(Complete({camera->mainBuffer}));

    // Another frame with the same effects keeps the framebuffer.
    const auto framebuffer = Ask<std::uint32_t>([this] { return camera->mainBuffer->GetFramebuffer(); });
    Prepare(target);
    // The driver's name is compared and not the buffer object, so a framebuffer rebuilt inside the
    // same object would show.
    EXPECT_EQ(Ask<std::uint32_t>([this] { return camera->mainBuffer->GetFramebuffer(); }), framebuffer);

    // Sampling nothing of the scene: only colour 0 is left.
    Effects({Effect({POSTEFFECT_PREVPASS, POSTEFFECT_DEPTH})});
    Prepare(target);
    // The earlier pass and the depth are sampled from elsewhere, so neither takes a colour
    // attachment here.
    EXPECT_EQ(camera->mainBuffer->CountColorAttachments(), 1);
    EXPECT_EQ(camera->normalAttachment, -1);
}

TEST_F(CameraBufferTest, AResizeMakesEverythingAgainAtTheNewSize)
{
    using namespace Render;
    Effects({Effect({POSTEFFECT_NORMAL}, {Vec2(0.5f, 1.0f), Vec2(0.25f, 0.25f)})});
    OnRenderThread([this] { camera->SetSsr(true); });
    Prepare(Target(1280, 720));
    ASSERT_TRUE(camera->mainBuffer);
    ASSERT_EQ(camera->activePostEffects.size(), 1u);
    // This is the camera's own copy of the effect. The same pointer is read again after each
    // resize, so the copy has to stay and have its textures replaced inside it.
    auto effect = camera->activePostEffects[0];
    EXPECT_EQ(SizeOf(effect->textures[0].texture), iVec2(640, 720));
    // A quarter of 1280 × 720. The scale applies to each axis by itself, which the first texture
    // shows with half the width and the full height.
    EXPECT_EQ(SizeOf(effect->textures[1].texture), iVec2(320, 180));
    // The table's key is width, height, 1 and format, so a texture is filed under the size it was
    // made at.
    EXPECT_EQ(camera->textureTable.count({640, 720, 1, 97}), 1u);

    struct Made
    {
        // Pointers to void hold the different types alike, and as owners they keep the old objects
        // alive. Otherwise a new object could take a freed address and look unchanged.
        std::shared_ptr<void> main, resolved, ping0, ping1, normal, ssr0, reflection, texture0, texture1;
    };
    auto snapshot = [this, &effect] {
        return Made{camera->mainBuffer,       camera->resolvedColor, camera->pingPong[0],
                    camera->pingPong[1],      camera->normalTexture, camera->ssrBuffers[0],
                    camera->reflectionTexture, effect->textures[0].texture, effect->textures[1].texture};
    };
    const Made before = snapshot();

    // The same size again keeps all of it.
    Prepare(Target(1280, 720));
    const Made same = snapshot();
    EXPECT_EQ(same.main, before.main);
    EXPECT_EQ(same.ping0, before.ping0);
    EXPECT_EQ(same.normal, before.normal);
    EXPECT_EQ(same.texture0, before.texture0);

    Prepare(Target(1920, 1080));
    const Made after = snapshot();
    EXPECT_NE(after.main, before.main);
    EXPECT_NE(after.resolved, before.resolved);
    EXPECT_NE(after.ping0, before.ping0);
    EXPECT_NE(after.ping1, before.ping1);
    EXPECT_NE(after.normal, before.normal);
    EXPECT_NE(after.ssr0, before.ssr0);
    EXPECT_NE(after.reflection, before.reflection);
    EXPECT_NE(after.texture0, before.texture0);
    EXPECT_NE(after.texture1, before.texture1);
    EXPECT_EQ(camera->mainBuffer->size, iVec2(1920, 1080));
    EXPECT_EQ(SizeOf(camera->resolvedColor), iVec2(1920, 1080));
    EXPECT_EQ(camera->pingPong[1]->size, iVec2(1920, 1080));
    EXPECT_EQ(SizeOf(camera->normalTexture), iVec2(1920, 1080));
    EXPECT_EQ(camera->ssrBuffers[0]->size, iVec2(1920, 1080));
    // Level 7 divides by 128: 1920 gives 15, and 1080 gives 8 after rounding down.
    EXPECT_EQ(camera->ssrBuffers[7]->size, iVec2(15, 8));
    EXPECT_EQ(SizeOf(effect->textures[0].texture), iVec2(960, 1080));
    EXPECT_EQ(SizeOf(effect->textures[1].texture), iVec2(480, 270));
    EXPECT_EQ(camera->textureTable.count({960, 1080, 1, 97}), 1u);
    // The old size's entry has to go, or it would keep a texture that nothing draws to.
    EXPECT_EQ(camera->textureTable.count({640, 720, 1, 97}), 0u);
    EXPECT_TRUE(Complete({camera->mainBuffer, camera->pingPong[0], camera->ssrBuffers[0], camera->ssrBuffers[7]}));

    // An effect that was off through a resize takes the new size when it is turned on.
    auto later = Effect({}, {Vec2(0.5f, 0.5f)});
    // The last two calls pass the same size, so at the third there is no size change left to react
    // to. The effect's textures have to be brought up to date because it was turned on: half of
    // 400 × 300 is 200 × 150.
    OnRenderThread([this, later] {
        camera->SetPostEffects({later}, {true});
        camera->PrepareBuffers(Target(200, 100), false);
        camera->EnablePostEffect(0, false);
        camera->PrepareBuffers(Target(400, 300), false);
        camera->EnablePostEffect(0, true);
        camera->PrepareBuffers(Target(400, 300), false);
    });
    ASSERT_EQ(camera->activePostEffects.size(), 1u);
    EXPECT_EQ(SizeOf(camera->activePostEffects[0]->textures[0].texture), iVec2(200, 150));
}

TEST_F(CameraBufferTest, MultisamplingAloneMakesNothingAgainAndNewSceneTexturesMatchTheMainBuffer)
{
    using namespace Render;
    auto target = Target(32, 32);
    Effects({Effect({})});
    Prepare(target);
    const auto main = camera->mainBuffer;
    ASSERT_TRUE(main);
    EXPECT_EQ(main->colorattachments[0]->samples, 0u);
    // The new count is stored but leaves the existing buffers alone until something else makes
    // them again.
    OnRenderThread([this] { camera->SetMsaa(4); });
    Prepare(target);
    EXPECT_EQ(camera->mainBuffer, main);
    // A scene texture sampled now joins the single-sampled main buffer with its count.
    Effects({Effect({POSTEFFECT_NORMAL, POSTEFFECT_ALBEDO})});
    Prepare(target);
    EXPECT_EQ(camera->mainBuffer, main);
    ASSERT_TRUE(camera->normalTexture);
    // The camera's setting is 4 by now, but the new textures have to take the main buffer's count
    // of 0, or the framebuffer would be incomplete.
    EXPECT_EQ(camera->normalTexture->samples, 0u);
    EXPECT_EQ(camera->albedoTexture->samples, 0u);
    EXPECT_TRUE(Complete({camera->mainBuffer}));
    // The next size change applies the count to all of them.
    Prepare(Target(48, 32));
    // The width alone changed, from 32 to 48, and that is enough.
    ASSERT_NE(camera->mainBuffer, main);
    EXPECT_EQ(camera->mainBuffer->colorattachments[0]->samples, 4u);
    EXPECT_EQ(camera->mainBuffer->colorattachments[1]->samples, 4u);
    EXPECT_EQ(camera->mainBuffer->colorattachments[2]->samples, 4u);
    EXPECT_EQ(camera->mainBuffer->depthattachment->samples, 4u);
    EXPECT_TRUE(Complete({camera->mainBuffer}));
    // Turning reflections on with the G-buffer kept (same size) makes the main buffer again at
    // the new count: the kept textures follow it.
    OnRenderThread([this] { camera->SetMsaa(2); });
    OnRenderThread([this] { camera->SetSsr(true); });
    // The size is unchanged, so the scene textures would be kept at 4 samples beside a new main
    // buffer at 2. The mix would be incomplete, so they have to be made again with it.
    Prepare(Target(48, 32));
    EXPECT_EQ(camera->mainBuffer->colorattachments[0]->samples, 2u);
    EXPECT_EQ(camera->mainBuffer->colorattachments[1]->samples, 2u);
    EXPECT_TRUE(Complete({camera->mainBuffer}));
}

TEST_F(CameraBufferTest, ACameraWithItsOwnTargetIsSizedByIt)
{
    auto own = Target(320, 240);
    OnRenderThread([this, own] {
        camera->SetRenderTarget(own, 0);
        camera->SetSsr(true);
    });
    // The size passed in is ignored in favour of the camera's own target, for the reflection
    // levels as well.
    Prepare(Target(1280, 720));
    ASSERT_TRUE(camera->mainBuffer);
    EXPECT_EQ(camera->mainBuffer->size, iVec2(320, 240));
    EXPECT_EQ(camera->pingPong[0]->size, iVec2(320, 240));
    EXPECT_EQ(camera->ssrBuffers[0]->size, iVec2(320, 240));
    EXPECT_EQ(camera->ssrBuffers[1]->size, iVec2(160, 120));
}

TEST_F(CameraBufferTest, RefractionSharesTheMainDepthAndItsSceneTextures)
{
    using namespace Render;
    auto target = Target(64, 64);
    Effects({Effect({POSTEFFECT_NORMAL, POSTEFFECT_ALBEDO})});
    OnRenderThread([this] { camera->SetRefraction(true); });
    Prepare(target, false);
    EXPECT_FALSE(camera->refractionBuffer);
    // Held so that the replacement below cannot reuse the address.
    const auto main = camera->mainBuffer;
    ASSERT_TRUE(main);

    // The first frame with a refracting surface in view makes both again.
    Prepare(target, true);
    ASSERT_TRUE(camera->refractionBuffer);
    EXPECT_NE(camera->mainBuffer, main);
    EXPECT_TRUE(camera->UsesOwnBuffers());
    const auto& r = *camera->refractionBuffer;
    const auto& m = *camera->mainBuffer;
    EXPECT_EQ(r.size, iVec2(64, 64));
    // One depth texture serves both buffers, so they have to agree in size and samples and be made
    // again together.
    EXPECT_EQ(r.depthattachment, m.depthattachment);
    ASSERT_TRUE(r.colorattachments[0]);
    EXPECT_NE(r.colorattachments[0], m.colorattachments[0]);
    EXPECT_EQ(r.colorattachments[0]->format, 97);
    ASSERT_TRUE(r.colorattachments[1]);
    EXPECT_EQ(r.colorattachments[1]->format, 92);
    // The refraction buffer has its own colour and its own normal, so drawing into it leaves the
    // main ones readable. The albedo is shared.
    EXPECT_NE(r.colorattachments[1], camera->normalTexture);
    // The albedo (main's attachment 2) is drawn by both passes.
    EXPECT_EQ(camera->albedoAttachment, 2);
    EXPECT_EQ(r.colorattachments[2], m.colorattachments[2]);
    EXPECT_EQ(r.CountColorAttachments(), 3);
    EXPECT_TRUE(Complete({camera->mainBuffer, camera->refractionBuffer}));
    // Dropping the albedo leaves the refraction buffer without it; no surface in view drops it.
    Effects({Effect({POSTEFFECT_NORMAL})});
    Prepare(target, true);
    // Colour and normal are left. Had the shared albedo stayed attached here, the count would
    // still be 3.
    EXPECT_EQ(camera->refractionBuffer->CountColorAttachments(), 2);
    EXPECT_TRUE(Complete({camera->mainBuffer, camera->refractionBuffer}));
    Prepare(target, false);
    EXPECT_FALSE(camera->refractionBuffer);
    // SetRefraction(true) still stands, so this flag tells what the present frame needs and not
    // what the camera was set to.
    EXPECT_FALSE(camera->refractionWanted);
}

TEST_F(CameraBufferTest, LuminanceBufferFollowsItsSamplerAndMarksTheEffectsForAFirstRun)
{
    using namespace Render;
    Effects({Effect({POSTEFFECT_AVGLUMINANCE})});
    Prepare(Target(64, 64));
    ASSERT_TRUE(camera->luminanceBuffer);
    // The size is fixed and does not follow the 64 × 64 target.
    EXPECT_EQ(camera->luminanceBuffer->size, iVec2(512, 512));
    const auto t = camera->luminanceBuffer->colorattachments[0];
    ASSERT_TRUE(t);
    EXPECT_EQ(t->format, 97);
    // 512 halves down to 1 in ten levels, so the last is a single texel.
    EXPECT_EQ(t->CountMipmaps(), 10);
    EXPECT_TRUE(Complete({camera->luminanceBuffer}));
    ASSERT_EQ(camera->activePostEffects.size(), 1u);
    // The mark is on the camera's active copy and not on the effect that was passed in.
    EXPECT_TRUE(camera->activePostEffects[0]->firstrender);
    Effects({Effect({})});
    Prepare(Target(64, 64));
    EXPECT_FALSE(camera->luminanceBuffer);
}

TEST_F(CameraBufferTest, RemovingOrDroppingTheCameraReleasesItsBuffers)
{
    OnRenderThread([this] { camera->SetSsr(true); });
    Prepare(Target(32, 32));
    ASSERT_TRUE(camera->mainBuffer);
    // The driver's names are noted first, because after the removal the camera has no textures
    // left to ask.
    const auto name = Ask<std::uint32_t>([this] { return camera->mainBuffer->colorattachments[0]->texture; });
    const auto reflection = Ask<std::uint32_t>([this] { return camera->reflectionTexture->texture; });
    ASSERT_NE(name, 0u);
    OnRenderThread([this] { camera->Remove(); });
    EXPECT_FALSE(camera->mainBuffer);
    EXPECT_FALSE(camera->pingPong[0]);
    EXPECT_FALSE(camera->ssrBuffers[0]);
    EXPECT_FALSE(camera->reflectionTexture);
    EXPECT_FALSE(camera->resolvedColor);
    // The driver is asked after two steps, which leaves room for a deletion that is not immediate.
    Step(2);
    EXPECT_FALSE(Ask<bool>([name] { return glIsTexture(name) == GL_TRUE; }));
    EXPECT_FALSE(Ask<bool>([reflection] { return glIsTexture(reflection) == GL_TRUE; }));

    // Dropped without a Remove.
    OnRenderThread([this] {
        // Multisampling alone gives this camera its own buffers, and its destructor has to release
        // them without help from Remove.
        camera = std::make_shared<RenderCamera>();
        camera->msaa = 2;
    });
    Prepare(Target(32, 32));
    const auto other = Ask<std::uint32_t>([this] { return camera->mainBuffer->colorattachments[0]->texture; });
    OnRenderThread([this] { camera.reset(); });
    Step(2);
    EXPECT_FALSE(Ask<bool>([other] { return glIsTexture(other) == GL_TRUE; }));
}

namespace
{
    class ResolveTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
        }
        // An RGBA8 buffer of the size and samples, filled with left half red and right half
        // blue (through a single-sampled copy of its size).
        static std::shared_ptr<RenderBuffer> Halves(int w, int h, int samples)
        {
            auto pixmap = CreatePixmap(w, h, TEXTURE_RGBA);
            std::uint8_t* p = pixmap->pixels->Data();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Rows follow each other without padding, at 4 bytes a pixel.
                    std::uint8_t* px = p + (y * w + x) * 4;
                    px[0] = x < w / 2 ? 255 : 0, px[1] = 0, px[2] = x < w / 2 ? 0 : 255, px[3] = 255;
                }
            auto texture = Upload(pixmap);
            auto plain = std::make_shared<RenderBuffer>();
            auto b = std::make_shared<RenderBuffer>();
            // The shared pointers are captured by value, so the buffers stay alive until the
            // queued function has run, even if Halves has returned by then.
            Queue([plain, texture, b, w, h, samples] {
                plain->Initialize(TEXTURE_RGBA, w, h, 1, 0, false, 0, false, 1, 0, false);
                // The plain buffer is made without colour of its own and takes the uploaded
                // texture as colour 0.
                plain->SetColorAttachment(texture, 0, 0, 0);
                b->Initialize(TEXTURE_RGBA, w, h, 1, 1, true, samples, false, 1, 0, false);
                // OpenGL offers no upload of pixels into a multisampled texture, so the picture
                // gets there by a copy from a buffer with one sample.
                plain->CopyTo(b, true, false);
            });
            return b;
        }
        // A green RGBA8 buffer.
        static std::shared_ptr<RenderBuffer> Green(int w, int h, int samples = 0)
        {
            auto b = std::make_shared<RenderBuffer>();
            Queue([b, w, h, samples] {
                b->Initialize(TEXTURE_RGBA, w, h, 1, 1, true, samples, false, 1, 0, false);
                const GLuint fb = b->GetFramebuffer();
                // Green occurs in neither half of the source, so a pixel that the copy missed
                // stays recognisable.
                const float green[4] = {0, 1, 0, 1};
                glClearNamedFramebufferfv(fb, GL_COLOR, 0, green);
            });
            return b;
        }
        static std::array<int, 3> At(const std::shared_ptr<Pixmap>& p, int x, int y)
        {
            // Assumes 4 bytes a pixel and leaves out alpha. The coordinates are not checked
            // against the size.
            const std::uint8_t* px = p->pixels->Data() + (y * p->size.x + x) * 4;
            return {px[0], px[1], px[2]};
        }
    };
}

TEST_F(ResolveTest, AMultisampledBufferIsResolvedAtItsOwnSizeBeforeItIsScaled)
{
    using RGB = std::array<int, 3>;
    const RGB red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    struct Case
    {
        const char* name;
        int sourcesamples, destinationsamples;
        int dw, dh;
    };
    // OpenGL refuses a blit between rectangles of different sizes when either side is
    // multisampled, and one between two different nonzero sample counts. The first five rows break
    // one of these rules if done in a single blit and so need a step in between; the last one can
    // go directly.
    const Case cases[] = {
        {"4 samples into a smaller buffer", 4, 0, 32, 16},
        {"4 samples into a larger buffer", 4, 0, 128, 64},
        {"4 samples into 2 samples of another size", 4, 2, 32, 16},
        {"one sample into 4 samples of another size", 0, 4, 32, 16},
        {"4 samples into 2 samples of the same size", 4, 2, 64, 32},
        {"4 samples into one sample of the same size", 4, 0, 64, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = Halves(64, 32, c.sourcesamples);
        auto destination = Green(c.dw, c.dh, c.destinationsamples);
        const auto p = Ask<std::shared_ptr<Pixmap>>([source, destination] {
            source->Resolve(*destination, true, true);
            // The pixels are read back in the same function, so nothing else can draw into the
            // buffer in between.
            return destination->GetPixmap(0);
        });
        ASSERT_TRUE(p);
        // The samples lie near the outer edges, because scaling may mix red and blue where the
        // halves meet. At the middle it is just checked that something was written.
        EXPECT_EQ(At(p, 1, c.dh / 2), red);
        EXPECT_EQ(At(p, c.dw - 2, c.dh / 2), blue);
        EXPECT_NE(At(p, c.dw / 2, 1), green);
    }
    // The rectangle form scales the same way: the red half into a whole smaller buffer.
    auto source = Halves(64, 32, 4);
    auto destination = Green(16, 16);
    const auto p = Ask<std::shared_ptr<Pixmap>>([source, destination] {
        // The source rectangle covers x from 0 to 32 of 64, which is the red half, and shrinks it
        // two to one.
        source->Blit(destination, 0, 0, 32, 32, 0, 0, 16, 16, true, false);
        return destination->GetPixmap(0);
    });
    ASSERT_TRUE(p);
    EXPECT_EQ(At(p, 8, 8), red);
    // The far corner would show blue if the rectangle reached past the red half, and green if it
    // fell short.
    EXPECT_EQ(At(p, 15, 15), red);
    // Depth at another size: resolved, then copied nearest, through stages made once.
    auto deep = Halves(64, 32, 4);
    auto shallow = Green(32, 16);
    const auto depths = Ask<std::vector<float>>([deep, shallow] {
        const float near = 0.25f, far = 1.0f;
        // The two buffers start with different depths, so a value of 1 left in the smaller one
        // would mean that it was not copied.
        glClearNamedFramebufferfv(deep->GetFramebuffer(), GL_DEPTH, 0, &near);
        glClearNamedFramebufferfv(shallow->GetFramebuffer(), GL_DEPTH, 0, &far);
        deep->Resolve(*shallow, true, true);
        // The stage is held across the second call, so a newly made one could not have the same
        // address.
        const auto stage = deep->resolvestages[0];
        deep->Resolve(*shallow, true, true);
        // The filler is outside the depth range, so an early return or a failed read gives a count
        // of 0 instead of 512.
        std::vector<float> out(32 * 16, -1.0f);
        if (deep->resolvestages[0] != stage) return out;
        // The size passed is in bytes: 512 floats are 2048.
        glGetTextureImage(shallow->depthattachment->texture, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(out.size() * sizeof(float)),
                          out.data());
        return out;
    });
    EXPECT_EQ(std::count(depths.begin(), depths.end(), 0.25f), 32 * 16);
    // None of it was refused by the driver.
    Step(2);
    // The driver's complaints are looked for in the printed output, after two more steps have
    // given them time to appear.
    EXPECT_FALSE(PrintedContains("GL_INVALID")) << testing::PrintToString(Printed());
}

namespace
{
    class CameraRefractionEffectTest : public ShaderTest
    {
    protected:
        void SetUp() override
        {
            ShaderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            // The effect belongs to the renderer, which outlives this test, so it is saved here
            // and put back in TearDown. Otherwise later tests would run with it.
            saved = Ask<std::shared_ptr<RenderPostEffect>>([] { return Manager().refractioneffect; });
        }
        void TearDown() override
        {
            OnRenderThread([this] {
                Manager().refractioneffect = saved;
                // The camera goes on the render thread too, as its copy of the effect and its
                // buffers hold driver objects.
                camera.reset();
            });
            ShaderTest::TearDown();
        }
        std::shared_ptr<RenderPostEffect> saved;
        std::shared_ptr<RenderCamera> camera;
    };
}

TEST_F(CameraRefractionEffectTest, TheRenderersRefractionEffectRunsAfterTheCamerasOwnAsItsCopy)
{
    using namespace Render;
    auto linking = Fragment("Refracting.frag", "layout(location = 0) out vec4 color;\nvoid main() { color = vec4(1); }\n");
    // Calls a function that is not declared, so the shader cannot compile and its program cannot
    // link.
    auto broken = Fragment("Broken.frag", "void main() { undefined(); }\n");
    // Each call builds an effect with a revision of its own, so the broken one below is not taken
    // for the one already copied.
    auto refraction = [](std::shared_ptr<RenderShader> program) {
        auto e = Effect({POSTEFFECT_PREVPASS, POSTEFFECT_TRANSPARENCY, POSTEFFECT_TRANSPARENCY_NORMAL, POSTEFFECT_DEPTH});
        e->subpasses[0].shaders[0] = std::move(program);
        return e;
    };
    auto shared = refraction(linking);
    auto own = Effect({POSTEFFECT_ALBEDO});
    OnRenderThread([this, shared, own] {
        Manager().refractioneffect = shared;
        camera = std::make_shared<RenderCamera>();
        camera->SetPostEffects({own}, {true});
        camera->SetRefraction(true);
        camera->PrepareBuffers(Target(32, 32), true);
    });
    // The camera's own effect and the renderer's make two.
    ASSERT_EQ(camera->activePostEffects.size(), 2u);
    EXPECT_EQ(camera->activePostEffects[0]->revision, own->revision);
    EXPECT_EQ(camera->activePostEffects[1], camera->refractionEffect);
    EXPECT_NE(camera->refractionEffect, shared);
    // The copy is a separate object with the same revision, and that number ties it to its source.
    EXPECT_EQ(camera->refractionEffect->revision, shared->revision);
    // Its transparency-normal sampler asks for the normal texture too.
    EXPECT_TRUE(camera->usesNormal);
    EXPECT_EQ(camera->normalAttachment, 1);
    // The camera's own effect samples the albedo, and the normal comes before it in the attachment
    // order. The needs of both effects are therefore gathered before the indices are given out.
    EXPECT_EQ(camera->albedoAttachment, 2);
    const auto copy = camera->refractionEffect;
    OnRenderThread([this] { camera->PrepareBuffers(Target(32, 32), true); });
    // With the revision unchanged the copy is kept, so the effect's textures and state last from
    // frame to frame.
    EXPECT_EQ(camera->refractionEffect, copy);
    ASSERT_EQ(camera->activePostEffects.size(), 2u);
    // Without a surface in view it does not run.
    OnRenderThread([this] { camera->PrepareBuffers(Target(32, 32), false); });
    EXPECT_EQ(camera->activePostEffects.size(), 1u);
    // Nothing else samples the normal, so it goes when the refraction effect does.
    EXPECT_FALSE(camera->usesNormal);
    // A program that does not link leaves it out; the refraction buffer is still made.
    OnRenderThread([this, e = refraction(broken)] {
        Manager().refractioneffect = e;
        camera->PrepareBuffers(Target(32, 32), true);
    });
    // The camera's own effect still runs; the broken one is left out by itself.
    EXPECT_EQ(camera->activePostEffects.size(), 1u);
    EXPECT_TRUE(camera->refractionBuffer);
}
