// The render camera: its record read back from storage 1 after a frame, its matrices and
// frustum planes, its post-effect copies and uniforms, its serial and its culling twin.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <bit>
#include <cmath>

#include "CameraTestSupport.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingWorld.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderWorld.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Integer words lie in the float record bit for bit. The word for -1 has all bits set, which
    // read as a float is NaN and compares unequal to everything.
    std::int32_t IntOf(float f) { return std::bit_cast<std::int32_t>(f); }

    // A target with nothing but a size: the frustum and matrix tests pass it where the width,
    // height and aspect are wanted, and no texture is given to it.
    std::shared_ptr<Render::RenderBuffer> Target(int w, int h)
    {
        auto b = std::make_shared<Render::RenderBuffer>();
        b->size = iVec2(w, h);
        return b;
    }

    // p in clip space through the matrix, divided by w.
    Vec3 Ndc(const Mat4& m, const Vec3& p)
    {
        const Vec4 c = m * Vec4(p.x, p.y, p.z, 1.0f);
        return Vec3(c.x / c.w, c.y / c.w, c.z / c.w);
    }

    // Gives each test a world that has been through one step. Settings made on the main thread's
    // camera are looked at on the render or culling side after a further Step.
    class RenderCameraTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            // A skip here leaves out the test body, but TearDown still runs, with world null.
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = CreateWorld();
            Step();
        }
        void TearDown() override
        {
            world.reset();
            RenderTest::TearDown();
        }
        // The camera's 12 units as storage 1 holds them.
        std::vector<float> Stored(const std::shared_ptr<Entity>& e)
        {
            return Ask<std::vector<float>>([n = e->rendernode] {
                // Twelve units of 16 floats make 192 floats, or 12 × 64 = 768 bytes. The node's
                // index counts units, so index 3 starts at byte 192.
                std::vector<float> out(192);
                auto& b = *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers()->storage[1];
                const int index = n->GetIndex();
                // A node without an index, or a record that would end past the buffer, gives an
                // empty vector. Callers therefore assert the size before they index into it.
                if (index < 0 || std::uint64_t(index) * 64 + 768 > b.GetSize()) return std::vector<float>();
                glGetNamedBufferSubData(b.GetHandle(), GLintptr(index) * 64, 768, out.data());
                return out;
            });
        }
        std::shared_ptr<World> world;
    };
}

TEST_F(RenderCameraTest, TheRecordCarriesTheCameraSettingsAfterTheNextFrame)
{
    auto c = CreateCamera(world);
    ASSERT_TRUE(c);
    c->SetRange(0.5f, 500.0f);
    c->SetZoom(2.0f);
    c->SetGamma(1.8f);
    c->SetViewport(10, 20, 300, 200);
    c->SetFog(true);
    c->SetFogColor(0.25f, 0.5f, 0.75f, 1.0f);
    c->SetFogRange(5.0f, 50.0f);
    c->SetFogAngle(1.0f, 2.0f);
    c->SetClipPlane(Plane(0.0f, 1.0f, 0.0f, -3.0f));
    // Write the record once more after every setter has run.
    Queue([n = std::static_pointer_cast<Render::RenderCamera>(c->rendernode)] { n->Invalidate(); });
    Step();
    auto r = Stored(c);
    ASSERT_EQ(r.size(), 192u);
    // Float i of the record lies at byte 4 × i, in unit i / 16: r[33] is word 1 of unit 2, at byte
    // 132.
    EXPECT_EQ(IntOf(r[33]), -1);
    EXPECT_EQ(IntOf(r[34]), -1);
    EXPECT_EQ(r[35], 0.125f);
    EXPECT_EQ(r[36], 10.0f);
    EXPECT_EQ(r[37], 20.0f);
    EXPECT_EQ(r[38], 300.0f);
    EXPECT_EQ(r[39], 200.0f);
    EXPECT_EQ(r[40], 0.5f);
    EXPECT_EQ(r[41], 500.0f);
    EXPECT_EQ(r[42], 2.0f);
    EXPECT_FLOAT_EQ(r[43], 1.8f);
    EXPECT_EQ(r[48], 0.25f);
    EXPECT_EQ(r[50], 0.75f);
    EXPECT_EQ(r[51], 1.0f);
    EXPECT_EQ(r[52], 5.0f);
    EXPECT_EQ(r[53], 50.0f);
    EXPECT_EQ(r[54], 1.0f);
    EXPECT_EQ(r[55], 2.0f);
    EXPECT_EQ(IntOf(r[59]), -1);
    // The view matrix: the inverse of the node's identity world matrix.
    EXPECT_EQ(r[64], 1.0f);
    // The matrix fills unit 4, floats 64 to 79, so the two words checked are the first and last of
    // its diagonal.
    EXPECT_EQ(r[79], 1.0f);
    // Clip plane 0 and a near plane facing forward.
    EXPECT_EQ(r[185], 1.0f);
    // The plane (0, 1, 0, -3) starts at r[184], which puts its y at r[185] and its distance at
    // r[187].
    EXPECT_EQ(r[187], -3.0f);
    EXPECT_NEAR(r[162], 1.0f, 1e-5f);
    EXPECT_EQ(Ask<int>([n = c->rendernode] { return n->GetIndex(); }), int(c->GetRenderIndex()));

    // Fog off clears the colour and keeps range and angle.
    c->SetFog(false);
    // No Invalidate is queued this time: switching the fog off must bring about the new record by
    // itself.
    Step();
    r = Stored(c);
    ASSERT_EQ(r.size(), 192u);
    EXPECT_EQ(r[48], 0.0f);
    EXPECT_EQ(r[51], 0.0f);
    EXPECT_EQ(r[53], 50.0f);
}

TEST_F(RenderCameraTest, InitializeEntersTheWorldsCamerasAndTheTwinKnowsItsCamera)
{
    auto c = CreateCamera(world);
    Step();
    auto rc = std::static_pointer_cast<Render::RenderCamera>(c->rendernode);
    EXPECT_TRUE(Ask<bool>([rc, rw = world->renderworld] {
        return std::find(rw->cameras.begin(), rw->cameras.end(), rc) != rw->cameras.end() && rc->camera.lock() != nullptr;
    }));
    // The cast gives null if the twin is of another type, which the assertion below turns into a
    // clear failure instead of a crash in the lambda.
    auto twin = std::dynamic_pointer_cast<Culling::CullingCamera>(rc->cullingNode);
    ASSERT_TRUE(twin);
    c->SetZoom(3.0f);
    c->SetRange(2.0f, 20.0f);
    c->SetViewport(1, 2, 30, 40);
    Step();
    EXPECT_TRUE(OnCulling([twin, rc] {
        return twin->zoom == 3.0f && twin->range == Vec2(2.0f, 20.0f) && twin->viewportset && twin->viewport.z == 30.0f &&
               twin->rendercamera.lock() == rc && !twin->world.expired();
    }));
    // A light is a render camera but no camera of the world or of the culling world: its twin is
    // a culling light, which stays out of the culling world's cameras.
    auto light = std::make_shared<Render::RenderLight>();
    auto lighttwin = std::dynamic_pointer_cast<Culling::CullingLight>(light->cullingNode);
    ASSERT_TRUE(lighttwin);
    // The light reaches its twin through two pointers of different base types. Casting the twin to
    // the link's type first adjusts the address, so the comparison tells whether both lead to one
    // object.
    EXPECT_EQ(light->cullingLight.get(), static_cast<Render::CullingLightLink*>(lighttwin.get()));
    EXPECT_TRUE(Ask<bool>([light, rw = world->renderworld] {
        light->Initialize(rw, 5);
        Core::LightDescriptor d;
        d.lighttype = 5;
        d.range = Vec2(0.1f, 7.0f);
        light->SetDescriptor(d);
        return std::find(rw->cameras.begin(), rw->cameras.end(), light) == rw->cameras.end();
    }));
    Step();
    // The flag is cleared on the culling side first, so that a true value seen later can come from
    // InvalidateShadows and not from the light's set-up.
    EXPECT_TRUE(OnCulling([lighttwin] {
        lighttwin->shadowdirty = false;
        return true;
    }));
    OnRenderThread([light] { light->InvalidateShadows(); });
    Step();
    // The descriptor and the shadow invalidation reach the twin.
    EXPECT_TRUE(OnCulling([lighttwin, twin, light] {
        auto w = twin->world.lock();
        // The light's twin must share the camera twin's world and still be missing from that
        // world's camera list, so both conditions are tested against the same locked pointer.
        if (!w || lighttwin->world.lock() != w || lighttwin->rendercamera.lock() != light) return false;
        if (lighttwin->lighttype != 5 || lighttwin->range.y != 7.0f || !lighttwin->shadowdirty) return false;
        if (lighttwin->key.lock() != light) return false;
        for (const auto& c : w->cameras)
            if (c.lock() == lighttwin) return false;
        return true;
    }));
    // A new light's near range is 0 until a descriptor brings its own.
    EXPECT_EQ(std::make_shared<Render::RenderLight>()->range.x, 0.0f);
    EXPECT_EQ(light->range, Vec2(0.1f, 7.0f));
    EXPECT_EQ(light->clearMode, 2);
}

TEST_F(RenderCameraTest, MsaaIsCappedByTheDevice)
{
    auto c = CreateCamera(world);
    c->SetMsaa(16);
    Step();
    const int most = Ask<int>([] { return Render::RenderingThreadManager::Instance()->GetCaps().maxsamples; });
    EXPECT_GT(most, 0);
    // The cap depends on the driver, so the expected value is worked out from it: a device with 8
    // samples gives 8, one with 32 gives the 16 asked for.
    EXPECT_EQ(Ask<int>([rc = std::static_pointer_cast<Render::RenderCamera>(c->rendernode)] { return rc->msaa; }), std::min(16, most));
}

TEST_F(RenderCameraTest, PerspectiveFrustumPlanesFollowTheZoom)
{
    Render::RenderCamera c;
    // A square target has aspect 1, so one slope serves the horizontal and the vertical planes.
    auto square = Target(100, 100);
    c.range = Vec2(1.0f, 10.0f);
    for (float zoom : {1.0f, 2.0f})
    {
        c.zoom = zoom;
        c.UpdateFrustum(square);
        // Half the width of the view at distance 1, just under 1 / zoom. At zoom 2 and distance 5
        // the edge lies at about 0.5 × 5 = 2.5.
        const float e = float(0.9999999982051032 / double(zoom));
        for (float d : {2.0f, 5.0f, 9.0f})
        {
            // Planes 2 to 5 bound +x, -x, +y and -y. A point on an edge has distance 0 to its
            // plane at any depth, so three depths show the slope and not just one crossing.
            EXPECT_NEAR(c.frustum[2].DistanceToPoint(Vec3(e * d, 0.0f, d)), 0.0f, 1e-4f) << zoom << " " << d;
            EXPECT_NEAR(c.frustum[3].DistanceToPoint(Vec3(-e * d, 0.0f, d)), 0.0f, 1e-4f) << zoom << " " << d;
            EXPECT_NEAR(c.frustum[4].DistanceToPoint(Vec3(0.0f, e * d, d)), 0.0f, 1e-4f) << zoom << " " << d;
            EXPECT_NEAR(c.frustum[5].DistanceToPoint(Vec3(0.0f, -e * d, d)), 0.0f, 1e-4f) << zoom << " " << d;
        }
        // The planes' normals point inwards: a point on the axis between near and far is on the
        // positive side of all six.
        for (auto& p : c.frustum) EXPECT_GT(p.DistanceToPoint(Vec3(0.0f, 0.0f, 5.0f)), 0.0f) << zoom;
        EXPECT_NEAR(c.frustum[0].DistanceToPoint(Vec3(0.0f, 0.0f, 1.0f)), 0.0f, 1e-5f);
        EXPECT_NEAR(c.frustum[1].DistanceToPoint(Vec3(0.0f, 0.0f, 10.0f)), 0.0f, 1e-4f);
    }
}

TEST_F(RenderCameraTest, OrthographicPlanesAndProjectionCoverTheSameBox)
{
    Render::RenderCamera c;
    auto target = Target(1280, 720);
    c.projectionMode = PROJECTION_ORTHOGRAPHIC;
    c.range = Vec2(1.0f, 10.0f);
    c.UpdateFrustum(target);
    c.UpdateMatrices(target);
    // Without perspective the half extents are half the target's pixels, 1280 / 2 = 640 and 720 /
    // 2 = 360. The side planes run parallel to the axis, so the points' other coordinates are free
    // to vary.
    EXPECT_NEAR(c.frustum[2].DistanceToPoint(Vec3(640.0f, 0.0f, 5.0f)), 0.0f, 1e-3f);
    EXPECT_NEAR(c.frustum[3].DistanceToPoint(Vec3(-640.0f, 100.0f, 5.0f)), 0.0f, 1e-3f);
    EXPECT_NEAR(c.frustum[4].DistanceToPoint(Vec3(10.0f, 360.0f, 5.0f)), 0.0f, 1e-3f);
    EXPECT_NEAR(c.frustum[5].DistanceToPoint(Vec3(0.0f, -360.0f, 2.0f)), 0.0f, 1e-3f);
    for (auto& p : c.frustum) EXPECT_GT(p.DistanceToPoint(Vec3(0.0f, 0.0f, 5.0f)), 0.0f);
    // The projection maps the same box to the unit cube (a texture target is drawn upside down).
    Vec3 n = Ndc(c.viewProjection, Vec3(640.0f, 360.0f, 1.0f));
    EXPECT_NEAR(n.x, 1.0f, 1e-5f);
    EXPECT_NEAR(n.y, -1.0f, 1e-5f);
    EXPECT_NEAR(n.z, -1.0f, 1e-5f);
    // The opposite corner, at the far plane. Together the two corners fix the scale and offset of
    // each axis, including the sign of y.
    n = Ndc(c.viewProjection, Vec3(-640.0f, -360.0f, 10.0f));
    EXPECT_NEAR(n.x, -1.0f, 1e-5f);
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
    EXPECT_NEAR(n.z, 1.0f, 1e-5f);
    // Perspective: the near corners at ±near / zoom × aspect and ±near / zoom.
    c.projectionMode = PROJECTION_PERSPECTIVE;
    c.UpdateMatrices(target);
    // At the near distance 1 the corner is at x = 1280 / 720, about 1.78, and y = 1. The check of
    // y takes either sign and so leaves the flip to the orthographic case.
    n = Ndc(c.viewProjection, Vec3(1280.0f / 720.0f, 1.0f, 1.0f));
    EXPECT_NEAR(n.x, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(n.y), 1.0f, 1e-5f);
    EXPECT_NEAR(n.z, -1.0f, 1e-5f);
}

TEST_F(RenderCameraTest, PixelProjectionMapsTheViewportRectangle)
{
    Render::RenderCamera c;
    auto target = Target(800, 600);
    c.UpdateMatrices(target);
    // Before a viewport is set the whole target counts, so its far corner (800, 600) maps to (1,
    // -1): pixel y grows downwards while clip y grows upwards.
    Vec3 n = Ndc(c.pixelProjection, Vec3(800.0f, 600.0f, 0.0f));
    EXPECT_NEAR(n.x, 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, -1.0f, 1e-6f);
    c.SetViewport(100, 50, 200, 100);
    c.UpdateMatrices(target);
    // The viewport's own corners, not (0, 0) to its size.
    n = Ndc(c.pixelProjection, Vec3(100.0f, 50.0f, 0.0f));
    EXPECT_NEAR(n.x, -1.0f, 1e-6f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    // The far corner is the position plus the size: 100 + 200 = 300 and 50 + 100 = 150.
    n = Ndc(c.pixelProjection, Vec3(300.0f, 150.0f, 0.0f));
    EXPECT_NEAR(n.x, 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, -1.0f, 1e-6f);
}

TEST_F(RenderCameraTest, ACustomProjectionSurvivesUpdateMatrices)
{
    Render::RenderCamera c;
    auto target = Target(64, 64);
    c.UpdateMatrices(target);
    // Taken from a computed projection, so that the last check shows the custom matrix to be a
    // real change.
    const Mat4 before = c.viewProjection;
    Mat4 custom;
    custom.i.x = 3.0f;
    c.SetProjectionMatrix(custom);
    c.UpdateMatrices(target);
    EXPECT_EQ(c.viewProjection, custom);
    // The previous matrix is the custom one too after a single update, not the computed one from
    // before the switch.
    EXPECT_EQ(c.previousViewProjection, custom);
    EXPECT_NE(before, custom);
}

TEST_F(RenderCameraTest, NumberUniformsTakeTheirGLTypeFromTheComponentCount)
{
    Render::RenderCamera c;
    struct Case
    {
        int values, components, type, count;
    };
    // The count is values / components, so 8 values of 4 give 2. Square blocks, 9 values by 3 and
    // 16 by 4, take another type than 6 by 3 and 8 by 4, while their count stays 3 and 4.
    for (const Case& k : {Case{9, 3, 35675, 3}, Case{6, 3, 35665, 2}, Case{16, 4, 35676, 4}, Case{8, 4, 35666, 2},
                          Case{1, 1, 5126, 1}, Case{4, 2, 35664, 2}})
    {
        // Every case writes the same name in the same list, so each call has to replace the type
        // and count of the one before.
        c.SetUniform(0, "u", std::vector<float>(std::size_t(k.values), 1.0f), k.components);
        ASSERT_EQ(c.uniforms.size(), 1u);
        EXPECT_EQ(c.uniforms[0].at("u").type, k.type) << k.values << "/" << k.components;
        EXPECT_EQ(c.uniforms[0].at("u").count, k.count) << k.values << "/" << k.components;
    }
    c.uniforms.clear();
    c.SetUniform(0, "u", std::vector<float>(5, 1.0f), 5);
    // Five components are refused before the list grows; an entry left behind would show here.
    EXPECT_TRUE(c.uniforms.empty());
    c.SetUniform(0, "i", std::vector<std::int32_t>{1, 2, 3}, 3);
    EXPECT_EQ(c.uniforms[0].at("i").type, 35668);
    // An index past the list grows it.
    c.SetUniform(5, "u", std::vector<float>{1.0f}, 1);
    EXPECT_EQ(c.uniforms.size(), 6u);
}

TEST_F(RenderCameraTest, PostEffectCopiesAreKeptForTheSameEffects)
{
    Render::RenderCamera c;
    auto a = std::make_shared<Render::RenderPostEffect>(), b = std::make_shared<Render::RenderPostEffect>();
    a->id = 101;
    b->id = 102;
    c.SetUniform(5, "x", std::vector<float>{1.0f}, 1);
    c.SetPostEffects({a, b}, {true, true});
    ASSERT_EQ(c.postEffects.size(), 2u);
    // Setting the effects also cuts the uniform lists to one for each effect: index 5 had grown
    // them to 6, and two effects leave 2.
    EXPECT_EQ(c.uniforms.size(), 2u);
    EXPECT_NE(c.postEffects[0], a);
    const auto first = c.postEffects[0], second = c.postEffects[1];
    // A mark on the copy itself. If the next call made the copy anew or reset its state, the flag
    // would not still be false, whereas enabled is expected to follow the new list.
    first->firstrender = false;
    c.SetPostEffects({a, b}, {false, true});
    EXPECT_EQ(c.postEffects[0], first);
    EXPECT_EQ(c.postEffects[1], second);
    EXPECT_FALSE(first->enabled);
    EXPECT_FALSE(first->firstrender);
    // Another effect at a place gets a copy of its own.
    c.SetPostEffects({b, b}, {true, true});
    // The pointer first still holds the old copy, so a new one cannot be given the same address
    // and the comparison is sound.
    EXPECT_NE(c.postEffects[0], first);
    EXPECT_EQ(c.postEffects[0]->id, 102);
    c.SetPostEffects({}, {});
    EXPECT_TRUE(c.postEffects.empty());
    EXPECT_TRUE(c.uniforms.empty());
    // A light keeps none.
    Render::RenderLight light;
    light.SetPostEffects({a}, {true});
    EXPECT_TRUE(light.postEffects.empty());
}

TEST_F(RenderCameraTest, SerialsCountCamerasAndOrderTies)
{
    // The counter includes cameras made earlier in the process, so the serials are checked
    // relative to it.
    const std::uint64_t made = Render::RenderCamera::MadeCount();
    auto a = std::make_shared<Render::RenderCamera>();
    auto b = std::make_shared<Render::RenderCamera>();
    EXPECT_EQ(a->serial, made + 1);
    EXPECT_EQ(b->serial, made + 2);
    EXPECT_TRUE(a->ComesBefore(b));
    EXPECT_FALSE(b->ComesBefore(a));
    // The user value outranks the serial: b was made later but now comes first. With equal values,
    // as above, the lower serial wins.
    b->userValue = -1;
    EXPECT_TRUE(b->ComesBefore(a));
}
