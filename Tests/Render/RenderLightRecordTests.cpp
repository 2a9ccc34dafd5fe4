// Render lights on the driver: their records as storage 1 holds them, their shadow maps in the
// depth texture-array pools (growth, release, the capped pool) and their matrices.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <bit>
#include <cmath>
#include <set>

#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Entities/Light.h"
#include "Entities/Probe.h"
#include "Render/LightFrame.h"
#include "Render/RenderLight.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderWorld.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "World/World.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    std::int32_t IntOf(float f) { return std::bit_cast<std::int32_t>(f); }
    // Compares exact bit patterns, which also tells one NaN from another where a float comparison
    // cannot.
    std::uint32_t BitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

    // Gives each test a world that the frames step as their current one, and the means to read a
    // light's record and count pool layers. Mirror gives the render light behind an entity; its
    // fields are read inside commands, because the frames change them.
    class LightRecords : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = CreateWorld();
            // The frames step this world (its lights get their maps at the start of each).
            Queue([w = world->renderworld] { Render::RenderingThreadManager::Instance()->SetCurrentWorld(w); });
            Step();
        }
        void TearDown() override
        {
            // After a skipped SetUp there is no world, and the commands below would look for a
            // device that may not have started.
            if (world)
            {
                Queue([] {
                    auto* m = Render::RenderingThreadManager::Instance();
                    // The frames must stop stepping the world before its last reference on this
                    // side goes, so the command is queued ahead of the reset.
                    m->SetCurrentWorld(nullptr);
                    // Two tests set the limit to 8. It goes back to 0 here so that their cap does
                    // not outlast them, also when an assertion ended the test early.
                    m->GetDevice()->SetShadowPoolLimit(0);
                });
                world.reset();
            }
            RenderTest::TearDown();
        }
        static std::shared_ptr<Render::RenderLight> Mirror(const std::shared_ptr<Entity>& e)
        {
            // Gives null for an entity whose render node is not a light.
            return std::dynamic_pointer_cast<Render::RenderLight>(e->rendernode);
        }
        // The record's units as storage 1 holds them after the next frame (written anew, or as the
        // light's own changes left it).
        std::vector<float> Stored(const std::shared_ptr<Entity>& e, int units, bool rewrite = true)
        {
            // Passing false for rewrite leaves out the forced write, so the record then shows
            // whether a setter marked it by itself.
            if (rewrite) Queue([n = Mirror(e)] { n->Invalidate(); });
            Step();
            return Ask<std::vector<float>>([n = e->rendernode, units] {
                std::vector<float> out(std::size_t(units) * 16);
                auto& b = *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers()->storage[1];
                const int index = n->GetIndex();
                // The bound is in bytes: 18 units are 18 × 16 = 288 floats, or 1152 bytes, from
                // index × 64 on. A record outside the buffer gives an empty vector, which callers
                // must test for before indexing.
                if (index < 0 || std::uint64_t(index) * 64 + out.size() * 4 > b.GetSize()) return std::vector<float>();
                glGetNamedBufferSubData(b.GetHandle(), GLintptr(index) * 64, GLsizeiptr(out.size() * 4), out.data());
                return out;
            });
        }
        static Render::Device& Device() { return *Render::RenderingThreadManager::Instance()->GetDevice(); }
        // The flag picks the count: true for the layers handed out, false for those the pool has
        // in its texture. Both ask the device, so the tests call them inside a command.
        static int Used(int pool) { return Device().CountShadowLayers(pool, true); }
        static int Allocated(int pool) { return Device().CountShadowLayers(pool, false); }
        std::shared_ptr<World> world;
    };
}

TEST_F(LightRecords, APointLightGetsSixConsecutivePoolLayersAndAnEighteenUnitRecord)
{
    auto point = CreatePointLight(world);
    Step(2);
    auto m = Mirror(point);
    struct Seen
    {
        int units = 0, side = 0, poolside = 0, layers = 0, first = -1, pool = -1;
        bool consecutive = true;
    };
    // The fields are gathered in one command, so no frame can move the light's layers between two
    // reads.
    const Seen seen = Ask<Seen>([m] {
        Seen s;
        s.units = m->recordUnits;
        s.side = m->shadowMapSize.x;
        s.first = m->shadowLayers.first;
        s.pool = m->shadowLayers.pool;
        s.layers = m->shadowLayers.count;
        auto pool = Render::RenderingThreadManager::Instance()->GetDevice()->GetShadowPool(m->shadowLayers.pool);
        s.poolside = pool ? pool->size.x : 0;
        for (int i = 0; i < 6; ++i)
        {
            // Face i must draw into layer first + i of the pool's own texture, at the light's side
            // length, with a complete framebuffer. One bad face clears the flag.
            const auto& b = m->shadowBuffers[std::size_t(i)];
            if (!b || b->depthattachment != pool || b->depthlayer != s.first + i || b->size.x != s.side || !b->IsComplete())
                s.consecutive = false;
        }
        // A point light fills six of the buffer slots. The seventh has to stay empty, and the
        // light's target is its first face.
        if (m->shadowBuffers[6] || m->renderTarget != m->shadowBuffers[0]) s.consecutive = false;
        return s;
    });
    EXPECT_EQ(seen.units, 18);
    // 512 at the world's quality 1.0.
    EXPECT_EQ(seen.side, 1024);
    EXPECT_EQ(seen.poolside, 1024);
    EXPECT_EQ(seen.layers, 6);
    EXPECT_TRUE(seen.consecutive);

    auto r = Stored(point, 18);
    ASSERT_EQ(r.size(), 18u * 16u);
    EXPECT_EQ(IntOf(r[197]), 5);
    // Linear falloff is the default: kind bits 0 + 8.
    EXPECT_EQ(IntOf(r[207]), 8);
    // Words 200 and 201 say where the map lies: the pool's index, then the first layer in it. They
    // are compared with the light's own fields because the numbers depend on what took layers
    // before.
    EXPECT_EQ(IntOf(r[200]), seen.pool);
    EXPECT_EQ(IntOf(r[201]), seen.first);
    point->SetFalloff(LIGHTFALLOFF_INVERSESQUARE);
    r = Stored(point, 18);
    ASSERT_FALSE(r.empty());
    // With inverse square falloff the bit of value 8 is gone, and the point light's own kind adds
    // nothing, so the word is 0.
    EXPECT_EQ(IntOf(r[207]), 0);
    EXPECT_TRUE(std::isnan(r[205]));
}

TEST_F(LightRecords, ASpotLightsConeWordsAndZoom)
{
    auto spot = CreateSpotLight(world);
    Step();
    const float zoom = Ask<float>([m = Mirror(spot)] { return m->zoom; });
    EXPECT_NEAR(zoom, 1.0f, 1e-6f);
    auto r = Stored(spot, 14);
    ASSERT_EQ(r.size(), 14u * 16u);
    EXPECT_EQ(BitsOf(r[194]), 0x3F3504F7u); // cos 45 at the stored factor
    EXPECT_EQ(BitsOf(r[195]), 0x3F51B3F5u); // cos 35
    // The expected value is a little above 1 and is compared exactly, unlike the light's zoom
    // above, which has a tolerance.
    EXPECT_EQ(r[198], 1.0000006f);
    EXPECT_TRUE(std::isnan(r[205]));
    EXPECT_EQ(BitsOf(r[205]), 0x7FC00000u);
    // The shadow step keeps a spot light's matrix inverted; the record has its inverse at 0x100.
    spot->SetPosition(0.0f, 3.0f, 0.0f);
    Step(2);
    EXPECT_TRUE(Ask<bool>([m = Mirror(spot)] {
        // The light is prepared inside the same command that compares, so its render matrix cannot
        // move on in between.
        return Render::PrepareLightShadows(*Render::RenderingThreadManager::Instance(), *m, 1) &&
               m->shadowMatrix == m->renderMatrix.Inverse();
    }));
    r = Stored(spot, 14);
    ASSERT_FALSE(r.empty());
    const Mat4 inverse = Ask<Mat4>([m = Mirror(spot)] { return m->shadowMatrix.Inverse(); });
    // Byte 0x100 is float 64, and a matrix keeps its translation in floats 12 to 14, so x and y
    // are at 64 + 12 = 76 and 77.
    EXPECT_EQ(r[76], inverse.t.x);
    EXPECT_EQ(r[77], inverse.t.y);
    // The matrix that is not inverted starts at float 208, which puts the y of its translation at
    // 208 + 13 = 221, inside the last of the 14 units.
    EXPECT_EQ(r[221], Ask<float>([m = Mirror(spot)] { return m->shadowMatrix.t.y; }));
    // The kind word is a sum of bits: 32 for a spot light and 8 for the linear falloff.
    EXPECT_EQ(IntOf(r[207]), 32 + 8);
    EXPECT_EQ(r[192], 0.1f);
    EXPECT_EQ(r[193], 10.0f);
    // The shadow parameters at 0xB0 and 0xB4, as the light sets them.
    EXPECT_EQ(r[44], 400.0f);
    EXPECT_EQ(r[45], 3.0f);
    spot->SetShadowParameters(200.0f, 1.5f);
    // The record is not written by force here, so new values can come from SetShadowParameters
    // alone.
    r = Stored(spot, 14, false);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[44], 200.0f);
    EXPECT_EQ(r[45], 1.5f);
}

TEST_F(LightRecords, ADirectionalLightListsItsCascadesInRowZero)
{
    auto sun = CreateDirectionalLight(world);
    auto a = CreateBoxLight(world), b = CreateBoxLight(world), c = CreateBoxLight(world);
    // The record is written before the cascades come; adding them writes it again.
    auto r = Stored(sun, 16);
    ASSERT_EQ(r.size(), 16u * 16u);
    // An empty place in the cascade row holds -1, since 0 could be a real index.
    EXPECT_EQ(IntOf(r[96]), -1);
    Queue([s = Mirror(sun), a = Mirror(a), b = Mirror(b), c = Mirror(c)] {
        s->AddCascade(a);
        s->AddCascade(b);
        s->AddCascade(c);
    });
    // AddCascade has to mark the record by itself; a forced write would hide it if it did not.
    r = Stored(sun, 16, false);
    ASSERT_EQ(r.size(), 16u * 16u);
    EXPECT_EQ(IntOf(r[96]), int(a->GetRenderIndex()));
    EXPECT_EQ(IntOf(r[97]), int(b->GetRenderIndex()));
    EXPECT_EQ(IntOf(r[98]), int(c->GetRenderIndex()));
    // Three cascades leave the fourth place empty.
    EXPECT_EQ(IntOf(r[99]), -1);
    // The cascade distances: 1 at 0x318, 2 and 3 at 0x308 and 0x30C, 4 at 0x334.
    EXPECT_EQ(r[198], 4.0f);
    // Words 194 and 195 hold a spot light's cone, and here the second and third distance. What
    // these words mean depends on the light's type, so a reader has to look at the type first.
    EXPECT_EQ(r[194], 8.0f);
    EXPECT_EQ(r[195], 16.0f);
    EXPECT_EQ(r[205], 32.0f);
    EXPECT_EQ(IntOf(r[207]), 16 + 8);
    // Even a radius of 1000 around the origin does not make a directional light report a hit.
    EXPECT_FALSE(Ask<bool>([s = Mirror(sun)] { return s->IntersectsPoint(Vec3(0, 0, 0), 1000.0f); }));
}

TEST_F(LightRecords, ABoxLightsZoomIsItsMapWidthAndAProbeHasNoShadowMap)
{
    auto box = CreateBoxLight(world);
    auto probe = CreateProbe(world);
    Step(2);
    EXPECT_EQ(Ask<float>([m = Mirror(box)] { return m->zoom; }), Ask<float>([m = Mirror(box)] { return float(m->shadowMapSize.x); }));
    box->SetShadowmapSize(256);
    Step();
    // A light entity's size setting is doubled on its way to the map: 256 gives a side of 512, and
    // the zoom follows the new width.
    EXPECT_EQ(Ask<float>([m = Mirror(box)] { return m->zoom; }), 512.0f);

    struct Seen
    {
        int units = 0, range = 0;
        bool maps = true;
        Vec4 clear;
    };
    const Seen seen = Ask<Seen>([m = Mirror(probe)] {
        return Seen{m->recordUnits, m->rangeUnits, m->HasShadowMaps() || m->shadowLayers.Valid(), m->clearColor};
    });
    // 23 units, taken as an even range.
    EXPECT_EQ(seen.units, 24);
    EXPECT_EQ(seen.range, 24);
    EXPECT_FALSE(seen.maps);
    EXPECT_EQ(seen.clear, Vec4(0, 0, 0, 0));
    auto r = Stored(probe, 24);
    ASSERT_EQ(r.size(), 24u * 16u);
    // Masking out the falloff bit leaves the kind alone, 256 for a probe.
    EXPECT_EQ(IntOf(r[207]) & ~8, 256);
    // Looks at the sign bit itself, so that a negative zero counts as well, which a comparison
    // with 0 would miss.
    EXPECT_NE(BitsOf(r[15]) & 0x80000000u, 0u);
    // No cube maps have been given yet, so the probe's first pool word says none, as does its
    // shadow pool word below.
    EXPECT_EQ(IntOf(r[360]), -1);
    EXPECT_EQ(IntOf(r[200]), -1);
}

TEST_F(LightRecords, NewSizesReleaseAndRequestAgainAndSwitchingShadowsOffReleasesOnce)
{
    auto spot = CreateSpotLight(world);
    spot->SetShadowmapSize(512);
    Step(2);
    auto m = Mirror(spot);
    const auto before = Ask<Render::ShadowLayers>([m] { return m->shadowLayers; });
    ASSERT_TRUE(before.Valid());
    EXPECT_EQ(before.size, 1024);
    // The expected counts are differences from this one, because other lights may hold layers in
    // the same pool.
    const int used = Ask<int>([p = before.pool] { return Used(p); });

    // The same side again changes nothing.
    Queue([m] { m->SetShadowmapSize(1024); });
    Step();
    // The mirror takes the side as it is, without the entity's doubling: 1024 is what the light
    // already has, so it keeps its layers.
    EXPECT_EQ(Ask<int>([m] { return m->shadowLayers.first; }), before.first);

    // A new side: released in the command, made again by the next frame at 2048.
    EXPECT_TRUE(Ask<bool>([m, p = before.pool, used] {
        // The release is checked inside the command, before a frame can give the light new maps. A
        // spot light holds one layer, so the count falls by exactly 1.
        m->SetShadowmapSize(2048);
        return !m->HasShadowMaps() && !m->renderTarget && Used(p) == used - 1;
    }));
    Step();
    const auto after = Ask<Render::ShadowLayers>([m] { return m->shadowLayers; });
    EXPECT_TRUE(after.Valid());
    EXPECT_EQ(after.size, 2048);
    // Layers of one array texture share a size, so the new side has to come from another pool.
    EXPECT_NE(after.pool, before.pool);

    // Off twice: the layer goes once, the culling refresh once.
    const int poolused = Ask<int>([p = after.pool] { return Used(p); });
    EXPECT_TRUE(Ask<bool>([m, p = after.pool, poolused] {
        m->SetShadows(false);
        // The result after the first call is kept apart from the one after the second. A double
        // release would bring the count to poolused - 2, or free a layer that another light holds.
        const bool once = Used(p) == poolused - 1 && !m->HasShadowMaps();
        m->SetShadows(false);
        return once && Used(p) == poolused - 1;
    }));
    // And the frame makes none for it while it is off.
    Step();
    EXPECT_FALSE(Ask<bool>([m] { return m->HasShadowMaps(); }));

    // Sides the driver cannot take are clamped with a warning; sides below 1 are refused.
    const auto sides = Ask<std::array<int, 3>>([m] {
        const int largest = Render::RenderingThreadManager::Instance()->GetDevice()->Caps().maxtexturesize;
        // 1 << 30 is 1073741824, the number the warning quotes.
        m->SetShadowmapSize(1 << 30);
        const int clamped = m->shadowMapSize.x;
        // Zero is refused without touching the clamped side that was set just before.
        m->SetShadowmapSize(0);
        return std::array<int, 3>{largest, clamped, m->shadowMapSize.x};
    });
    EXPECT_GT(sides[0], 0);
    EXPECT_EQ(sides[1], sides[0]);
    EXPECT_EQ(sides[2], sides[0]);
    // The messages come from the rendering thread, so steps are needed before the main thread can
    // find them.
    Step(2);
    EXPECT_TRUE(PrintedContains("Warning: Shadow map size 1073741824 exceeds the largest texture side"));
    EXPECT_TRUE(PrintedContains("Error: Shadow map size 0 is invalid"));
}

TEST_F(LightRecords, APoolGrowsKeepingItsLayersAndItsTextureObject)
{
    std::vector<std::shared_ptr<PointLight>> lights;
    lights.push_back(CreatePointLight(world));
    Step(2);
    auto first = Mirror(lights[0]);
    const auto layers = Ask<Render::ShadowLayers>([first] { return first->shadowLayers; });
    ASSERT_TRUE(layers.Valid());
    // The test holds the texture object itself, to see later whether growth replaces it or just
    // the OpenGL name inside it.
    auto pool = Ask<std::shared_ptr<Render::RenderTexture>>(
        [p = layers.pool] { return Render::RenderingThreadManager::Instance()->GetDevice()->GetShadowPool(p); });
    const int allocated = Ask<int>([p = layers.pool] { return Allocated(p); });
    // A known depth in the first light's face 3.
    OnRenderThread([first] {
        // Face 3 is not the first of its run, so a growth that copied too few layers, or put them
        // in the wrong place, would lose the value.
        auto& b = first->shadowBuffers[3];
        const float depth = 0.25f;
        // Clears honour the depth mask, which earlier draws may have left off.
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        glDepthMask(GL_TRUE);
        glClearNamedFramebufferfv(b->GetFramebuffer(), GL_DEPTH, 0, &depth);
        glDepthMask(mask);
    });
    const GLuint oldname = Ask<GLuint>([pool] { return pool->texture; });

    // Four point lights need 4 × 6 = 24 layers, more than the pool had for one.
    for (int i = 0; i < 3; ++i) lights.push_back(CreatePointLight(world));
    Step(2);
    struct Seen
    {
        int allocated = 0, layers = 0;
        float depth = 0.0f;
        bool sameobject = false, complete = false;
        GLuint name = 0;
    };
    const Seen seen = Ask<Seen>([first, pool, p = layers.pool, f = layers.first] {
        Seen s;
        s.allocated = Allocated(p);
        s.layers = pool->size.z;
        s.sameobject = Render::RenderingThreadManager::Instance()->GetDevice()->GetShadowPool(p) == pool;
        s.name = pool->texture;
        s.complete = first->shadowBuffers[3]->IsComplete();
        float d = -1.0f;
        // Reads one texel of layer first + 3 from the texture's present name. The start value of
        // -1 would remain if nothing were read.
        glGetTextureSubImage(pool->texture, 0, 0, 0, f + 3, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, sizeof(d), &d);
        s.depth = d;
        return s;
    });
    EXPECT_GT(seen.allocated, allocated);
    EXPECT_GE(seen.allocated, 24);
    EXPECT_EQ(seen.layers, seen.allocated);
    EXPECT_TRUE(seen.sameobject);
    // OpenGL storage made for a fixed size cannot grow in place, so the pool gets a new texture
    // name while its RenderTexture stays. Code may keep the object, but not the name.
    EXPECT_NE(seen.name, oldname);
    // The framebuffer was made with the old name and has to be complete with the new one too.
    EXPECT_TRUE(seen.complete);
    EXPECT_EQ(seen.depth, 0.25f);
    // Four lights, four runs of six that do not overlap.
    std::vector<int> firsts;
    for (auto& l : lights) firsts.push_back(Ask<int>([m = Mirror(l)] { return m->shadowLayers.first; }));
    std::sort(firsts.begin(), firsts.end());
    // With the starts in ascending order it is enough to compare neighbours: each run of six has
    // to end before the next begins.
    for (std::size_t i = 1; i < firsts.size(); ++i) EXPECT_GE(firsts[i], firsts[i - 1] + 6);
}

TEST_F(LightRecords, ALightWithoutLayersDrawsUnshadowedAndSaysSoOnce)
{
    // Eight layers hold one run of six but not two, which would need 12.
    OnRenderThread([] { Render::RenderingThreadManager::Instance()->GetDevice()->SetShadowPoolLimit(8); });
    // A side no other test uses, so that the pool is new and capped at eight layers.
    auto a = CreatePointLight(world);
    auto b = CreatePointLight(world);
    a->SetShadowmapSize(64);
    b->SetShadowmapSize(64);
    Step(4);
    const auto la = Ask<Render::ShadowLayers>([m = Mirror(a)] { return m->shadowLayers; });
    const auto lb = Ask<Render::ShadowLayers>([m = Mirror(b)] { return m->shadowLayers; });
    // Exactly one of the two lights has layers. Which one depends on the order they were served,
    // so the test does not assume it.
    EXPECT_TRUE(la.Valid() != lb.Valid());
    auto without = la.Valid() ? b : a;
    EXPECT_TRUE(Ask<bool>([m = Mirror(without)] {
        // Nor does the camera step prepare shadows for it.
        return m->unshadowed && !m->HasShadowMaps() && !Render::PrepareLightShadows(*Render::RenderingThreadManager::Instance(), *m, 1);
    }));
    auto r = Stored(without, 18);
    ASSERT_FALSE(r.empty());
    // The record of an unshadowed light says -1 for both pool and layer, so a shader can tell that
    // it has no map.
    EXPECT_EQ(IntOf(r[200]), -1);
    EXPECT_EQ(IntOf(r[201]), -1);
    // The light goes on without layers for four more frames, in which a message repeated each
    // frame would show up.
    Step(4);
    int said = 0;
    for (const auto& line : Printed())
        if (line.find("No shadow map layers left") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);
    // A run longer than the pool is refused outright.
    EXPECT_FALSE(Ask<bool>([] { return Device().AcquireShadowLayers(32, 9).Valid(); }));
    // Eight layers fit the limit exactly. The run is given back in the same command so that it
    // does not stay taken after the test.
    EXPECT_TRUE(Ask<bool>([] {
        auto run = Device().AcquireShadowLayers(32, 8);
        const bool ok = run.Valid();
        Device().ReleaseShadowLayers(run);
        return ok;
    }));
}

TEST_F(LightRecords, PointLightFacesLookAlongTheSixAxesAndTheShadowStepKeepsTheMatrix)
{
    auto point = CreatePointLight(world);
    // Away from the origin, so that face matrices which left out the light's position would fail.
    point->SetPosition(1.0f, 2.0f, 3.0f);
    Step(2);
    auto m = Mirror(point);
    struct Seen
    {
        std::array<Vec3, 6> centres;
        bool prepared = false;
        Vec3 kept, at;
        Vec2 range, described;
    };
    const Seen seen = Ask<Seen>([m] {
        Seen s;
        // A point light's matrices need no target: its map size and position are its own.
        m->UpdateMatrices(nullptr);
        const auto faces = m->FaceMatrices();
        const Vec3 dirs[6] = {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)};
        // Which face shows a point one unit along each axis at its centre.
        for (int i = 0; i < 6; ++i)
        {
            // The mark for a point that no face has at its centre. It stays 9 and so can equal no
            // index from 0 to 5.
            s.centres[std::size_t(i)] = Vec3(9, 9, 9);
            const Vec3 p = m->renderMatrix.t.xyz() + dirs[i];
            for (int k = 0; k < 6; ++k)
            {
                const Vec4 c = *faces[std::size_t(k)] * Vec4(p.x, p.y, p.z, 1.0f);
                // The opposite face also projects the point to its centre, but from behind, with a
                // negative w. Without the test of w both faces would match.
                if (c.w > 0.0f && std::abs(c.x / c.w) < 1e-4f && std::abs(c.y / c.w) < 1e-4f)
                    s.centres[std::size_t(i)] = Vec3(float(k), c.z / c.w, 0);
            }
        }
        s.prepared = Render::PrepareLightShadows(*Render::RenderingThreadManager::Instance(), *m, 1);
        s.kept = m->shadowMatrix.t.xyz();
        s.at = m->renderMatrix.t.xyz();
        s.range = m->shadowRange;
        s.described = m->descriptor.range;
        return s;
    });
    // The point along axis i has to be found by face i, which fixes the order +x, -x, +y, -y, +z,
    // -z.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seen.centres[std::size_t(i)].x, float(i)) << i;
    EXPECT_TRUE(seen.prepared);
    EXPECT_EQ(seen.kept, seen.at);
    // The shadow step keeps the range along with the matrix, so the two describe the same moment.
    EXPECT_EQ(seen.range, seen.described);
    EXPECT_EQ(seen.range.y, 5.0f);
}

TEST_F(LightRecords, ProbeCubeMapsAreCopiedIntoTheProbePoolsAndTheRecordSaysWhere)
{
    auto probe = CreateProbe(world);
    auto specular = std::make_shared<Render::RenderTexture>();
    auto diffuse = std::make_shared<Render::RenderTexture>();
    // Face f of the specular map is filled with f + 1 in every channel.
    OnRenderThread([specular, diffuse] {
        // The sides differ, 8 and 4, so the two maps cannot share a pool.
        specular->Initialize(TEXTURE_CUBE, TEXTURE_RGBA, 8, 8, 1, 0, false, 0, 0, -1);
        diffuse->Initialize(TEXTURE_CUBE, TEXTURE_RGBA, 4, 4, 1, 0, false, 0, 0, -1);
        for (int f = 0; f < 6; ++f)
        {
            std::vector<std::uint8_t> texels(8 * 8 * 4, std::uint8_t(f + 1));
            // For a cube map this call takes the face as its z offset, so face f is filled as
            // layer f.
            glTextureSubImage3D(specular->texture, 0, 0, 0, f, 8, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
    });
    Queue([m = Mirror(probe), specular, diffuse] { m->SetProbeTextures(specular, diffuse); });
    Step();
    struct Seen
    {
        Render::ShadowLayers one, two;
        int face4 = 0;
        int pools = 0;
    };
    const Seen seen = Ask<Seen>([m = Mirror(probe)] {
        // The braces fill the first two fields in the order they are declared; changing that order
        // in the struct would swap the maps.
        Seen s{m->probeLayers1, m->probeLayers2};
        auto& device = *Render::RenderingThreadManager::Instance()->GetDevice();
        auto pool = device.GetProbePool(s.one.pool);
        if (pool)
        {
            std::uint8_t texel[4] = {};
            // A cube array counts its layers in faces: cube first, face 4 is layer first × 6 + 4,
            // so cube 1 would read layer 10. Face 4 was filled with 4 + 1 = 5.
            glGetTextureSubImage(pool->texture, 0, 3, 3, s.one.first * 6 + 4, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, texel);
            s.face4 = texel[0];
        }
        s.pools = (pool ? 1 : 0) + (device.GetProbePool(s.two.pool) ? 1 : 0);
        return s;
    });
    ASSERT_TRUE(seen.one.Valid());
    ASSERT_TRUE(seen.two.Valid());
    EXPECT_TRUE(seen.one.cube);
    // Two sizes, two pools.
    EXPECT_NE(seen.one.pool, seen.two.pool);
    // Both indices have to lead to an existing pool, not merely differ.
    EXPECT_EQ(seen.pools, 2);
    EXPECT_EQ(seen.face4, 5);
    auto r = Stored(probe, 24);
    ASSERT_EQ(r.size(), 24u * 16u);
    // The words go in pairs, pool and then first cube: 360 and 361 for the specular map, 362 and
    // 363 for the diffuse one. The cube number is not multiplied by six.
    EXPECT_EQ(IntOf(r[360]), seen.one.pool);
    EXPECT_EQ(IntOf(r[361]), seen.one.first);
    EXPECT_EQ(IntOf(r[362]), seen.two.pool);
    EXPECT_EQ(IntOf(r[363]), seen.two.first);

    // Without maps the record says none again.
    Queue([m = Mirror(probe)] { m->SetProbeTextures(nullptr, nullptr); });
    r = Stored(probe, 24);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(IntOf(r[360]), -1);
    EXPECT_EQ(IntOf(r[362]), -1);
}

TEST_F(LightRecords, AStaticLightTakesItsStaticLayersOnceAndKeepsItsSize)
{
    auto point = CreatePointLight(world);
    Step(2);
    auto m = Mirror(point);
    struct Seen
    {
        Render::ShadowLayers dynamic, fixed;
        bool pending = false, buffers = false;
        int side = 0;
    };
    const Seen seen = Ask<Seen>([m] {
        // The layers are looked at straight after the first call, so that the later calls can be
        // checked against them.
        m->SetStatic(true);
        const auto first = m->staticShadowLayers;
        // A second request changes nothing, nor does a new size.
        m->SetStatic(true);
        // The static faces are tied to their side, so the light must ignore a new one. The side
        // checked below is still 1024.
        m->SetShadowmapSize(256);
        Seen s{m->shadowLayers, m->staticShadowLayers, m->staticShadowsPending};
        s.buffers = true;
        for (int i = 0; i < 6; ++i)
            if (!m->staticShadowBuffers[std::size_t(i)] || m->staticShadowBuffers[std::size_t(i)]->depthlayer != first.first + i)
                s.buffers = false;
        s.side = m->shadowMapSize.x;
        // A second request that took a new run would show as another first layer, and the old run
        // would be lost to the pool.
        if (first.first != s.fixed.first) s.buffers = false;
        return s;
    });
    EXPECT_TRUE(seen.fixed.Valid());
    EXPECT_EQ(seen.fixed.count, 6);
    EXPECT_TRUE(seen.pending);
    EXPECT_TRUE(seen.buffers);
    EXPECT_EQ(seen.side, 1024);
    EXPECT_EQ(seen.dynamic.pool, seen.fixed.pool);
    // Both runs come from one pool, so they must not share a layer: one has to end before the
    // other starts.
    EXPECT_TRUE(seen.dynamic.first + 6 <= seen.fixed.first || seen.fixed.first + 6 <= seen.dynamic.first);

    // The static faces go into the dynamic ones as layer copies.
    const auto depths = Ask<std::array<float, 2>>([m] {
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        glDepthMask(GL_TRUE);
        for (int i = 0; i < 6; ++i)
        {
            // Each static face gets its own depth, from 0.125 up to 0.75, and the dynamic faces
            // get 1. A face that is not copied reads 1, and one copied to the wrong place reads
            // its neighbour's value.
            const float fixed = 0.125f * float(i + 1), moving = 1.0f;
            glClearNamedFramebufferfv(m->staticShadowBuffers[std::size_t(i)]->GetFramebuffer(), GL_DEPTH, 0, &fixed);
            glClearNamedFramebufferfv(m->shadowBuffers[std::size_t(i)]->GetFramebuffer(), GL_DEPTH, 0, &moving);
        }
        glDepthMask(mask);
        std::array<float, 2> out{-1.0f, -1.0f};
        // A failed copy returns the -1 values, which match neither expected depth.
        if (!m->CopyStaticShadows()) return out;
        auto pool = Render::RenderingThreadManager::Instance()->GetDevice()->GetShadowPool(m->shadowLayers.pool);
        glGetTextureSubImage(pool->texture, 0, 5, 5, m->shadowLayers.first + 2, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, 4, &out[0]);
        glGetTextureSubImage(pool->texture, 0, 5, 5, m->shadowLayers.first + 5, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, 4, &out[1]);
        return out;
    });
    // Face 2 holds 0.125 × 3 = 0.375 and face 5 holds 0.125 × 6 = 0.75.
    EXPECT_EQ(depths[0], 0.375f);
    EXPECT_EQ(depths[1], 0.75f);
}

TEST_F(LightRecords, CascadesPastTheFirstPrepareShadowsInTheirFrameOfTheCycle)
{
    auto cascade = CreateBoxLight(world);
    Step(2);
    struct Seen
    {
        std::array<bool, 4> waits{};
        bool single = false;
        std::array<bool, 2> first{};
        bool cycled = true;
    };
    const Seen seen = Ask<Seen>([m = Mirror(cascade)] {
        auto& manager = *Render::RenderingThreadManager::Instance();
        Seen s;
        s.single = manager.singlethreaded;
        // The whole descriptor is copied and set again, so the light's other settings stay as they
        // were.
        auto d = m->descriptor;
        d.iscascade = true;
        d.cascadeindex = 0;
        m->SetDescriptor(d);
        s.first[0] = Render::ShadowsWaitThisFrame(manager, *m, 2);
        s.first[1] = Render::ShadowsWaitThisFrame(manager, *m, 3);
        d.cascadeindex = 2;
        m->SetDescriptor(d);
        // Cycles count from 1, so slot 0 of the four is left unused.
        for (int cycle = 1; cycle <= 3; ++cycle) s.waits[std::size_t(cycle)] = Render::ShadowsWaitThisFrame(manager, *m, cycle);
        // The frame's cycle runs 1, 2, 3 and round again; without a cycle given, the frame's counts.
        const int start = Render::ShadowCycle();
        for (int k = 0; k < 3; ++k)
        {
            const int before = Render::ShadowCycle();
            Render::AdvanceShadowCycle();
            // before % 3 + 1 turns 1 into 2, 2 into 3 and 3 back into 1.
            if (Render::ShadowCycle() != before % 3 + 1) s.cycled = false;
            if (Render::ShadowsWaitThisFrame(manager, *m) != Render::ShadowsWaitThisFrame(manager, *m, Render::ShadowCycle()))
                s.cycled = false;
        }
        // Three steps bring the cycle back to where it began, which also leaves it as later tests
        // would have found it.
        if (Render::ShadowCycle() != start) s.cycled = false;
        return s;
    });
    // The first cascade updates every frame; the third only in frame 2 of the cycle, and every
    // frame when single-threaded.
    EXPECT_FALSE(seen.first[0]);
    EXPECT_FALSE(seen.first[1]);
    // The third cascade waits in cycles 1 and 3, unless the manager runs single-threaded.
    EXPECT_EQ(seen.waits[1], !seen.single);
    EXPECT_FALSE(seen.waits[2]);
    EXPECT_EQ(seen.waits[3], !seen.single);
    EXPECT_TRUE(seen.cycled);
}

TEST_F(LightRecords, ADecalWritesItsMaterialsIndexAndNeverHoldsAPoint)
{
    // Decal and material are made without entities, so the test itself has to initialise them and
    // later take them out.
    auto decal = std::make_shared<Render::RenderLight>();
    auto material = std::make_shared<Render::RenderMaterial>();
    Queue([decal, material, w = world->renderworld] {
        material->Initialize();
        decal->Initialize(w, 0);
        Core::LightDescriptor d;
        d.lighttype = 0;
        d.range = Vec2(-0.5f, 0.5f);
        d.coneangles = Vec2(1.0f, 1.0f);
        decal->SetDescriptor(d);
        decal->SetMaterial(material);
    });
    Step();
    const auto words = Ask<std::vector<std::int32_t>>([decal, material] {
        decal->Invalidate();
        // The words are read from the memory that Mark returns and not from the OpenGL buffer, so
        // no frame is needed between the write and the read.
        const float* f = Render::RenderingThreadManager::Instance()->noderecords.Mark(decal->GetIndex(), decal->SlotUnits());
        return std::vector<std::int32_t>{IntOf(f[204]), IntOf(f[207]), material->GetRenderMaterialId(),
                                         decal->IntersectsPoint(Vec3(0, 0, 0), 10.0f) ? 1 : 0};
    });
    // A real material index is above 0, which leaves 0 free to mean none.
    EXPECT_GT(words[2], 0);
    EXPECT_EQ(words[0], words[2]);
    // The kind word adds 512 for a decal to the falloff bit, 8.
    EXPECT_EQ(words[1], 512 + 8);
    EXPECT_EQ(words[3], 0);
    // Without its material the index is 0.
    EXPECT_EQ(Ask<std::int32_t>([decal] {
        // The read follows in the same command and without Invalidate, so SetMaterial must have
        // changed the word by then.
        decal->SetMaterial(nullptr);
        return IntOf(Render::RenderingThreadManager::Instance()->noderecords.Mark(decal->GetIndex(), decal->SlotUnits())[204]);
    }),
              0);
    Queue([decal, material] {
        decal->Remove();
        material->Release();
    });
    Step();
}

TEST_F(LightRecords, PlacedCascadesStandAtTheFollowedCameraWithTheLightsRotation)
{
    auto sun = std::make_shared<Render::RenderLight>();
    auto eye = std::make_shared<Render::RenderCamera>();
    std::vector<std::shared_ptr<Render::RenderLight>> boxes;
    for (int i = 0; i < 3; ++i) boxes.push_back(std::make_shared<Render::RenderLight>());
    Queue([sun, eye, boxes, w = world->renderworld] {
        sun->Initialize(w, 6);
        for (auto& b : boxes)
        {
            b->Initialize(w, 4);
            sun->AddCascade(b);
        }
        Mat4 m;
        m.MakeRotation(40.0f, 10.0f, 0.0f);
        // The render matrices are set by hand, because these lights and this camera have no
        // entities to take them from.
        sun->renderMatrix = m;
        eye->renderMatrix.t = Vec4(3.0f, 4.0f, 5.0f, 1.0f);
        // PlaceCascades takes its position from the followed camera, so the order of these two
        // calls matters.
        sun->FollowCamera(eye);
        sun->PlaceCascades();
    });
    Step();
    const bool placed = Ask<bool>([sun, boxes] {
        // The position must be the camera's and the direction the sun's. The axis is compared with
        // that of the normalised matrix, so scale does not count.
        for (const auto& b : boxes)
            if (b->matrix.t.xyz() != Vec3(3.0f, 4.0f, 5.0f) || b->matrix.k.xyz() != sun->renderMatrix.Normalize().k.xyz()) return false;
        return true;
    });
    EXPECT_TRUE(placed);
    Queue([sun, boxes] {
        sun->Remove();
        for (auto& b : boxes) b->Remove();
    });
    Step();
}

TEST_F(LightRecords, AnUnshadowedLightTakesLayersGivenBackAndThePoolsSitOnTheirUnits)
{
    // As above, room for one run of six but not for two.
    OnRenderThread([] { Render::RenderingThreadManager::Instance()->GetDevice()->SetShadowPoolLimit(8); });
    auto a = CreatePointLight(world);
    auto b = CreatePointLight(world);
    a->SetShadowmapSize(16);
    b->SetShadowmapSize(16);
    Step(3);
    const bool ahas = Ask<bool>([m = Mirror(a)] { return m->shadowLayers.Valid(); });
    // The roles are sorted out afterwards, since either light may have been served first.
    auto with = ahas ? a : b, without = ahas ? b : a;
    ASSERT_TRUE(Ask<bool>([m = Mirror(without)] { return m->unshadowed; }));
    // The shadowed light lets go: the other takes the layers on the next frame.
    with->SetShadows(false);
    // The freed run becomes the other light's without any setting changed on it: an unshadowed
    // light has to keep asking.
    Step(2);
    EXPECT_TRUE(Ask<bool>([m = Mirror(without)] { return !m->unshadowed && m->shadowLayers.Valid() && m->HasShadowMaps(); }));
    auto r = Stored(without, 18);
    ASSERT_FALSE(r.empty());
    EXPECT_GE(IntOf(r[200]), 0);

    // The pools on their units.
    const auto bound = Ask<std::array<GLint, 2>>([m = Mirror(without)] {
        auto& device = *Render::RenderingThreadManager::Instance()->GetDevice();
        device.BindShadowPools();
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // A binding is read from the active unit, so the pool's unit is made active first:
        // ShadowPoolUnit plus the pool's index. The former unit is put back afterwards.
        glActiveTexture(GLenum(GL_TEXTURE0 + Render::Device::ShadowPoolUnit + m->shadowLayers.pool));
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &name);
        glActiveTexture(GLenum(active));
        return std::array<GLint, 2>{name, GLint(device.GetShadowPool(m->shadowLayers.pool)->texture)};
    });
    // Checked on its own, since an unbound unit and a texture without a name would both be 0 and
    // compare equal.
    EXPECT_NE(bound[0], 0);
    EXPECT_EQ(bound[0], bound[1]);
}

TEST_F(LightRecords, RenderingTheWorldGivesItsLightsAndTheSunsCascadesTheirMaps)
{
    auto target = CreateTextureBuffer(64, 64, 1, true, 0);
    auto camera = CreateCamera(world);
    auto point = CreatePointLight(world);
    auto sun = CreateDirectionalLight(world);
    for (int i = 0; i < 4; ++i) world->Render(target, false, 0);
    Step(2);
    // There is one camera, so the sun keeps one set of cascades.
    ASSERT_EQ(sun->cameralights.size(), 1u);
    auto pcl = sun->cameralights.begin()->second;
    ASSERT_EQ(pcl->cascadelights.size(), 4u);
    EXPECT_TRUE(Ask<bool>([m = Mirror(point)] { return m->HasShadowMaps() && m->shadowLayers.count == 6; }));
    for (auto& cascade : pcl->cascadelights)
    {
        const auto state = Ask<std::array<int, 4>>([m = Mirror(cascade)] {
            // The four numbers are: has maps, side, is a cascade, casts shadows. Gathered into one
            // array, they show up together when a check fails.
            return std::array<int, 4>{m->HasShadowMaps() ? 1 : 0, m->shadowLayers.size, m->isCascade ? 1 : 0, m->castShadows ? 1 : 0};
        });
        EXPECT_EQ(state, (std::array<int, 4>{1, 2048, 1, 1}));
    }
    // The cascades' runs are distinct layers of the 2048 pool.
    std::set<int> layers;
    for (auto& cascade : pcl->cascadelights) layers.insert(Ask<int>([m = Mirror(cascade)] { return m->shadowLayers.first; }));
    // The set drops equal values, so two cascades on one layer would leave fewer than four.
    EXPECT_EQ(layers.size(), 4u);
    // A point light switched off gives its layers back at once.
    const auto run = Ask<Render::ShadowLayers>([m = Mirror(point)] { return m->shadowLayers; });
    const int used = Ask<int>([p = run.pool] { return Used(p); });
    point->SetShadows(false);
    world->Render(target, false, 0);
    Step(2);
    // The point light held six layers, one for each face.
    EXPECT_EQ(Ask<int>([p = run.pool] { return Used(p); }), used - 6);
    // A removed light gives its layers back with the removal, and takes none again.
    auto other = CreatePointLight(world);
    world->Render(target, false, 0);
    Step(2);
    // The new light's six layers bring the count back to where it was before the other was
    // switched off.
    EXPECT_EQ(Ask<int>([p = run.pool] { return Used(p); }), used);
    EXPECT_TRUE(Ask<bool>([m = Mirror(other), p = run.pool, used] {
        m->Remove();
        // Asking for a target after the removal must take nothing: layers given to a removed light
        // would have no later release.
        m->EnsureRenderTarget();
        return Used(p) == used - 6 && !m->HasShadowMaps();
    }));
}
