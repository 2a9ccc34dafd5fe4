// Cameras on the main thread: creation, the projection and settings with the commands they
// queue, post effects, tiles, screen projection, picking, the frustum volume and culling, the
// scene keys and the script class.
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "CameraTestSupport.h"
#include "ErrorSupport.h"
#include "LuaTestSupport.h"
#include "Core/Table.h"
#include "Geometry/ConvexHull.h"
#include "Graphics/PostEffect.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Tile.h"
#include "Math/TransformFunctions.h"
#include "Render/RenderPostEffect.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    using Cameras = CameraFixture;

    // A parse failure is recorded with the offending text but does not stop the caller, which goes
    // on with whatever the table then holds. Read the later failures of such a test with that in
    // mind.
    lumetra::table Json(const std::string& text)
    {
        lumetra::table t;
        EXPECT_TRUE(lumetra::table::parse_json(text, t)) << text;
        return t;
    }

    // Compares each component against an absolute tolerance, not the length of the difference, so
    // a point may be off by the tolerance on all three axes at once. The label tells apart the
    // many calls made inside one test.
    void ExpectNear(const Vec3& a, const Vec3& b, float tolerance, const std::string& what)
    {
        EXPECT_NEAR(a.x, b.x, tolerance) << what;
        EXPECT_NEAR(a.y, b.y, tolerance) << what;
        EXPECT_NEAR(a.z, b.z, tolerance) << what;
    }
}

// The two modes tried, 0 and 3, sit directly on either side of the accepted values 1 and 2. A
// refusal must leave nothing behind: the world's entity count is compared with the one taken
// before the attempts, and its camera list stays empty.
TEST_F(Cameras, CreationRefusesModesOtherThanOrthographicAndPerspective)
{
    const auto entities = world->entities.size();
    for (int mode : {0, 3})
    {
        std::shared_ptr<Camera> c;
        // The camera is assigned inside the lambda so that one call yields both the returned
        // pointer and the text printed while it was made.
        const std::string out = Printed([&] { c = CreateCamera(world, CameraProjectionMode(mode)); });
        EXPECT_EQ(c, nullptr) << mode;
        EXPECT_NE(out.find("Error: Camera projection mode must be orthographic or perpective at creation."), std::string::npos) << mode;
        EXPECT_EQ(world->entities.size(), entities) << mode;
        EXPECT_TRUE(world->cameras.empty()) << mode;
    }
}

TEST_F(Cameras, NewCamerasHaveTheirDefaultsAndJoinTheWorld)
{
    auto o = CreateCamera(world, PROJECTION_ORTHOGRAPHIC);
    auto p = CreateCamera(world);
    ASSERT_TRUE(o && p);
    // An orthographic camera's default range reaches behind its own position, from -1 to 1, while
    // a perspective one has to start in front of it, at 0.1.
    EXPECT_EQ(o->GetRange(), Vec2(-1.0f, 1.0f));
    EXPECT_EQ(p->GetRange(), Vec2(0.1f, 1000.0f));
    EXPECT_EQ(p->GetZoom(), 1.0f);
    // The field of view is worked out from the zoom as twice the arctangent of its reciprocal:
    // zoom 1 gives 2 x 45 = 90 degrees. It passes through floating-point trigonometry, hence the
    // tolerance where the zoom itself is compared exactly.
    EXPECT_NEAR(p->GetFov(), 90.0f, 1e-4f);
    EXPECT_EQ(p->collisiontype, 0);
    EXPECT_TRUE(p->occlusionculling);
    EXPECT_EQ(p->GetClearMode(), CLEAR_COLOR | CLEAR_DEPTH);
    EXPECT_EQ(world->cameras.size(), 2u);
    // The mirror joins the render world's cameras; the orthographic range follows Initialize.
    const auto sent = Sent(o);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Count(sent, "Initialize"), 1u);
    // Initialize is found by its prefix because its arguments don't matter here, while the range
    // must match as a whole string. The order is what counts: the iterators are compared, so a
    // range queued ahead of Initialize fails the test.
    const auto init = std::find_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("Initialize", 0) == 0; });
    const auto range = std::find(sent.begin(), sent.end(), "SetRange(-1,1)");
    EXPECT_TRUE(range != sent.end() && init < range);
    EXPECT_EQ(Mirror(o).projectionMode, PROJECTION_ORTHOGRAPHIC);
    EXPECT_EQ(Mirror(o).range, Vec2(-1.0f, 1.0f));
    // A camera without a world has a mirror that is never initialised.
    auto alone = CreateCamera(nullptr);
    ASSERT_TRUE(alone);
    // Without a world no Initialize is queued, and the mirror's weak pointer to its world stays
    // expired. Code that reads that pointer has to cope with an empty result.
    EXPECT_EQ(Count(Sent(alone), "Initialize"), 0u);
    EXPECT_TRUE(Mirror(alone).world.expired());
}

TEST_F(Cameras, ZoomAndFieldOfViewAreOneSetting)
{
    auto c = CreateCamera(world);
    // The result is dropped on purpose: taking the commands queued by creation keeps them out of
    // the counts below. The other tests call Sent in the same way before they start counting.
    Sent(c);
    // Zoom 1 is what the camera already has and NaN is no usable zoom, so neither may reach the
    // mirror.
    c->SetZoom(1.0f);
    c->SetZoom(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Count(Sent(c), "SetZoom"), 0u);
    c->SetFov(60.0f);
    // 60 degrees becomes 1 / tan(30) = 1.7320508. Only one SetZoom is queued for it, since the
    // field of view has no command of its own.
    EXPECT_NEAR(c->GetZoom(), 1.7320508f, 1e-6f);
    EXPECT_NEAR(c->GetFov(), 60.0f, 1e-4f);
    // Compared for exact equality, so the division has to be done in double and narrowed to float
    // once. Doing it in float could change the last bit. At this zoom the result is about 0.57735.
    EXPECT_EQ(c->halfangletangent, float(0.9999999982051032 / double(c->GetZoom())));
    EXPECT_EQ(Count(Sent(c), "SetZoom"), 1u);
    // The range always queues.
    c->SetRange(0.1f, 1000.0f);
    // These are the values a new perspective camera already holds, so this command would be
    // missing if the range skipped unchanged values as the zoom does.
    EXPECT_EQ(Count(Sent(c), "SetRange(0.1,1000)"), 1u);
}

TEST_F(Cameras, TheViewportReadsBackAndFourZerosClearIt)
{
    auto c = CreateCamera(world);
    Sent(c);
    c->SetViewport(10, 20, 300, 200);
    EXPECT_EQ(c->GetViewport(), iVec4(10, 20, 300, 200));
    c->SetViewport(0, 0, 0, 0);
    EXPECT_EQ(c->GetViewport(), iVec4(0, 0, 0, 0));
    const auto sent = Sent(c);
    EXPECT_EQ(Count(sent, "SetViewport(10,20,300,200)"), 1u);
    EXPECT_EQ(Count(sent, "SetViewport(0,0,0,0)"), 1u);
    // Clearing turns the mirror's viewport off but leaves its last rectangle in place, while the
    // camera itself reads back zeros. The mirror's rectangle therefore means something only
    // together with its enabled flag.
    EXPECT_FALSE(Mirror(c).viewportEnabled);
    EXPECT_EQ(Mirror(c).viewport, iVec4(10, 20, 300, 200));
}

TEST_F(Cameras, AWorldCameraTakesTheWorldsFogAndDefaultEffects)
{
    // Both world settings are made before the camera exists because it picks them up as it is
    // created.
    world->fogmode = true;
    world->posteffects = {std::make_shared<PostEffect>(), std::make_shared<PostEffect>()};
    auto c = CreateCamera(world);
    EXPECT_TRUE(c->GetFog());
    EXPECT_EQ(c->GetFogRange(), Vec2(0.0f, 1000.0f));
    EXPECT_EQ(c->GetFogAngle(), Vec2(0.0f, 15.0f));
    ASSERT_EQ(c->posteffects.size(), 2u);
    EXPECT_EQ(c->posteffectflags, std::vector<bool>({true, true}));
    EXPECT_EQ(c->posteffects[0], world->posteffects[0]);
    // The link runs both ways: the camera holds the effect, and the effect lists the camera
    // through a weak pointer, so an effect does not keep its cameras alive.
    ASSERT_EQ(world->posteffects[0]->cameras.size(), 1u);
    EXPECT_EQ(world->posteffects[0]->cameras[0].lock(), c);
    // The list goes to the mirror at the next render of the world.
    EXPECT_EQ(Count(Sent(c), "SetPostEffects"), 0u);
    // Submitting the cameras is what sends the effect list. The numbers in the expected text are
    // lengths, here two effects and two flags.
    world->SubmitCameras(iVec2(64, 64));
    EXPECT_EQ(Count(Sent(c), "SetPostEffects([2],[2])"), 1u);
    EXPECT_EQ(Mirror(c).postEffects.size(), 2u);
}

TEST_F(Cameras, SettingsQueueOnlyWhatTheirRuleSays)
{
    auto c = CreateCamera(nullptr);
    Sent(c);
    // None of 3, 0 and 64 queues a command or disturbs the stored 0. Of the valid value 4, sent
    // twice below, only the first call queues.
    for (int samples : {3, 0, 64}) c->SetMsaa(samples);
    EXPECT_EQ(Count(Sent(c), "SetMsaa"), 0u);
    EXPECT_EQ(c->GetMsaa(), 0);
    c->SetMsaa(4);
    c->SetMsaa(4);
    EXPECT_EQ(c->GetMsaa(), 4);
    EXPECT_EQ(Count(Sent(c), "SetMsaa"), 1u);

    // Tessellation drops NaN but, unlike the sample count, does not compare with the stored value:
    // setting 2 twice queues two commands.
    c->SetTessellation(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Count(Sent(c), "SetTessellation"), 0u);
    c->SetTessellation(2.0f);
    c->SetTessellation(2.0f);
    EXPECT_EQ(Count(Sent(c), "SetTessellation(2)"), 2u);

    // Gamma 2.2 and clear mode 3 are already the camera's values and still queue, whereas these
    // wireframe and realtime values queue nothing. The rule differs from setter to setter, so
    // changing one to match its neighbours alters what the mirror receives.
    c->SetGamma(2.2f);
    c->SetClearMode(3);
    c->SetWireframe(false);
    c->SetRealtime(true);
    auto sent = Sent(c);
    EXPECT_EQ(Count(sent, "SetGamma"), 1u);
    EXPECT_EQ(Count(sent, "SetClearMode"), 1u);
    EXPECT_EQ(Count(sent, "SetWireframe"), 0u);
    EXPECT_EQ(Count(sent, "SetRealtime"), 0u);

    c->SetRenderMode(1);
    // The render mode is not limited to a known set: 7 is stored and sent as it is.
    c->SetRenderMode(7);
    EXPECT_EQ(Count(Sent(c), "SetRenderMode"), 2u);
    EXPECT_EQ(c->rendermode, 7);

    // Setting the same plane twice sends it once. Going back to a default plane counts as a change
    // and sends zeros, which is how the mirror learns that the plane is gone.
    const Plane p(0.0f, 1.0f, 0.0f, -2.0f);
    c->SetClipPlane(p);
    c->SetClipPlane(p);
    c->SetClipPlane(Plane());
    sent = Sent(c);
    EXPECT_EQ(Count(sent, "SetClipPlane(0,1,0,-2,0)"), 1u);
    EXPECT_EQ(Count(sent, "SetClipPlane(0,0,0,0,0)"), 1u);
}

TEST_F(Cameras, AFogChangeSendsTheWholeFogState)
{
    auto c = CreateCamera(world);
    EXPECT_EQ(c->GetFogRange(), Vec2(0.0f, 1000.0f));
    auto bare = CreateCamera(nullptr);
    Sent(bare);
    // A camera without a world already has the fog range 0 to 100, so this call changes nothing
    // and queues nothing. A camera in a world starts with the 0 to 1000 checked above.
    bare->SetFogRange(0.0f, 100.0f);
    EXPECT_EQ(Count(Sent(bare), "SetFog"), 0u);
    bare->SetFogRange(10.0f, 100.0f);
    const auto sent = Sent(bare);
    EXPECT_EQ(Count(sent, "SetFog"), 1u);
    // Only the near distance moved, from 0 to 10, yet the command carries every fog value,
    // including the mode, which is still false.
    EXPECT_EQ(Count(sent, "SetFog(false,10,100,1,1,1,1,0,35)"), 1u);
}

TEST_F(Cameras, TilesGoToTheMirrorInDrawingOrderWithoutHiddenOrReleasedOnes)
{
    auto c = CreateCamera(world);
    auto a = CreateTile(c, 10.0f, 10.0f);
    auto b = CreateTile(c, 10.0f, 10.0f);
    auto d = CreateTile(c, 10.0f, 10.0f);
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(c->tiles.size(), 3u);
    // Serial numbers start at 1 and rise by one with each tile made for the camera.
    EXPECT_EQ(a->GetSerial(), 1);
    EXPECT_EQ(d->GetSerial(), 3);
    // Sorting goes by order first and by z within equal orders. The blue tile (order 1, z 3) comes
    // first, then the green one (order 1, z 5), then the red one (order 2). One pure colour per
    // tile lets the test recognise each of them in the mirror.
    a->SetOrder(2);
    b->SetOrder(1);
    b->SetPosition(0.0f, 0.0f, 5.0f);
    d->SetOrder(1);
    d->SetPosition(0.0f, 0.0f, 3.0f);
    a->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    b->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    d->SetColor(0.0f, 0.0f, 1.0f, 1.0f);
    c->UpdateTiles();
    Sent(c);
    // The tiles are read only after UpdateTiles has queued them and Sent has been called, in that
    // order. Reading earlier would show the mirror's previous list.
    auto& rects = Mirror(c).rects;
    ASSERT_EQ(rects.size(), 3u);
    // The colour rides in the fourth values of the rows.
    EXPECT_EQ(rects[0].transform.k.w, 1.0f);
    EXPECT_EQ(rects[1].transform.j.w, 1.0f);
    EXPECT_EQ(rects[2].transform.i.w, 1.0f);

    // The two tiles vanish for different reasons. The hidden one stays in the camera's list and is
    // only left out of what is sent. The released one was held by the camera through a weak
    // pointer, so its entry is dropped, leaving two entries and one rectangle.
    b->SetHidden(true);
    d.reset();
    c->UpdateTiles();
    Sent(c);
    ASSERT_EQ(Mirror(c).rects.size(), 1u);
    EXPECT_EQ(Mirror(c).rects[0].transform.i.w, 1.0f);
    EXPECT_EQ(c->tiles.size(), 2u);
    // The list of visible tiles is scratch space for UpdateTiles and is empty again once the call
    // returns.
    EXPECT_TRUE(c->visibletiles.empty());
}

TEST_F(Cameras, PostEffectIndicesAndFlags)
{
    auto c = CreateCamera(world);
    auto e1 = std::make_shared<PostEffect>(), e2 = std::make_shared<PostEffect>();
    EXPECT_EQ(c->AddPostEffect(e1), 0);
    EXPECT_EQ(c->AddPostEffect(e2), 1);
    // A null effect is answered with -1 and adds no entry, so the indices of the effects already
    // there stay as they are.
    EXPECT_EQ(c->AddPostEffect(nullptr), -1);
    EXPECT_EQ(c->posteffects.size(), 2u);
    // With two effects the valid indices are 0 and 1, and the values tried are the nearest ones
    // outside. Enabling, disabling and setting a uniform must all refuse them with the same
    // message.
    for (int bad : {-1, 2})
    {
        EXPECT_EQ(ErrorOf([&] { c->EnablePostEffect(bad); }), "Index out of range") << bad;
        EXPECT_EQ(ErrorOf([&] { c->DisablePostEffect(bad); }), "Index out of range") << bad;
        EXPECT_EQ(ErrorOf([&] { c->SetUniform(bad, u"k", 1.0f); }), "Index out of range") << bad;
    }
    // Emptied first so that the checks below see only what enabling and disabling register.
    // Enabling an effect that is already on registers nothing. Turning one off puts the camera on
    // this list, and the next submit sends its effects.
    world->posteffectcameras.clear();
    c->EnablePostEffect(0);
    EXPECT_TRUE(world->posteffectcameras.empty());
    c->DisablePostEffect(0);
    EXPECT_EQ(world->posteffectcameras.size(), 1u);
    world->SubmitCameras(iVec2(64, 64));
    Sent(c);
    // Turning an effect off does not take it out of the list: the mirror still holds both, and the
    // first carries a flag that says it is off. Indices therefore stay valid across enabling and
    // disabling.
    ASSERT_EQ(Mirror(c).postEffects.size(), 2u);
    EXPECT_FALSE(Mirror(c).postEffects[0]->enabled);
    EXPECT_TRUE(Mirror(c).postEffects[1]->enabled);

    c->ClearPostEffects();
    world->SubmitCameras(iVec2(64, 64));
    // An emptied list has to be sent too. If the submit skipped cameras with no effects, the
    // mirror would go on drawing the old ones.
    EXPECT_EQ(Count(Sent(c), "SetPostEffects([0],[0])"), 1u);
    EXPECT_TRUE(Mirror(c).postEffects.empty());
}

TEST_F(Cameras, UniformsReachTheMirrorByTheirType)
{
    auto c = CreateCamera(world);
    c->AddPostEffect(std::make_shared<PostEffect>());
    c->SetUniform(0, u"f", 2.0f);
    c->SetUniform(0, u"v", iVec2(3, 4));
    c->SetUniform(0, u"m", Mat3());
    // A null texture sends an empty counterpart.
    c->SetUniform(0, u"t", std::shared_ptr<Texture>());
    // No submit is needed here: uniforms travel as commands of the camera, unlike the effect list,
    // which waits for the world's submit.
    Sent(c);
    auto& u = Mirror(c).uniforms;
    // The mirror keeps one table of uniforms per effect, looked up by the effect's index and then
    // by name.
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].at("f").type, 5126);
    EXPECT_EQ(u[0].at("f").floats, std::vector<float>({2.0f}));
    EXPECT_EQ(u[0].at("v").type, 35667);
    EXPECT_EQ(u[0].at("v").ints, std::vector<int>({3, 4}));
    // The count depends on the type: a Mat3 has 3, where a single iVec2 has 1. The null texture is
    // still stored under its name, with type 0 and no texture, so a lookup finds an entry.
    EXPECT_EQ(u[0].at("m").type, 35675);
    EXPECT_EQ(u[0].at("m").count, 3);
    EXPECT_EQ(u[0].at("t").type, 0);
    EXPECT_EQ(u[0].at("t").texture, nullptr);
}

TEST_F(Cameras, ProjectAndUnprojectInvertEachOther)
{
    auto c = CreateCamera(world);
    auto fb = FramebufferOf(1920, 1080);
    ExpectNear(c->Project(Vec3(0, 0, 10), fb), Vec3(960, 540, 10), 1e-3f, "centre");
    // At zoom 1 half the height, 540 pixels, covers a slope of 1. The point has slope 5 / 10, so x
    // is 960 + 0.5 x 540 = 1230. The third value returned is the distance along the view in world
    // units, and Unproject needs it to find the point again.
    ExpectNear(c->Project(Vec3(5, 0, 10), fb), Vec3(1230, 540, 10), 1e-3f, "right");
    ExpectNear(c->Unproject(Vec3(1230, 540, 10), fb), Vec3(5, 0, 10), 1e-4f, "unproject");

    auto o = CreateCamera(world, PROJECTION_ORTHOGRAPHIC);
    o->SetZoom(2.0f);
    // Orthographic zoom is pixels per unit, and depth plays no part in x and y: 10 units right is
    // 20 pixels right, 5 units up is 10 pixels towards the top, because pixel y grows downwards.
    ExpectNear(o->Project(Vec3(10, 5, 3), fb), Vec3(960 + 20, 540 - 10, 3), 1e-3f, "orthographic");
    ExpectNear(o->Unproject(o->Project(Vec3(10, 5, 3), fb), fb), Vec3(10, 5, 3), 1e-4f, "orthographic back");

    // A moved and turned camera: round trips through both projections.
    for (auto& cam : {c, o})
    {
        // Position and rotation about all three axes bring the full camera matrix and its inverse
        // into play, which the checks above, made at the origin, can't do. The tolerance is wider
        // for the extra rounding.
        cam->SetPosition(3.0f, -2.0f, 1.0f);
        cam->SetRotation(10.0f, 30.0f, 5.0f);
        for (const Vec3& p : {Vec3(1, 2, 30), Vec3(-4, 0.5f, 12), Vec3(0, 0, 5)})
        {
            const Vec3 s = cam->Project(p, fb);
            ExpectNear(cam->Unproject(s, fb), p, 2e-3f, "round trip");
        }
    }

    // This mode is refused at creation but can be set afterwards, so the functions that turn
    // pixels into rays or points have to check for it themselves.
    c->SetProjectionMode(PROJECTION_NONE);
    EXPECT_EQ(ErrorOf([&] { c->Unproject(Vec3(), fb); }), "Invalid projection mode.");
    EXPECT_EQ(ErrorOf([&] { c->Pick(fb, 1.0f, 1.0f); }), "Invalid projection mode.");
}

TEST_F(Cameras, WithoutAFramebufferProjectionSaysSoAndKeepsThePoint)
{
    auto c = CreateCamera(world);
    // Without a framebuffer there is no size to scale by. The call prints an error and hands back
    // its input unchanged, so a caller can't tell the failure from the returned value.
    Vec3 out;
    std::string printed = Printed([&] { out = c->Project(Vec3(1, 2, 3), nullptr); });
    EXPECT_NE(printed.find("Error: Camera has no framebuffer"), std::string::npos);
    EXPECT_EQ(out, Vec3(1, 2, 3));
    printed = Printed([&] { out = c->Unproject(Vec3(4, 5, 6), nullptr); });
    EXPECT_NE(printed.find("Error: Camera has no framebuffer"), std::string::npos);
    EXPECT_EQ(out, Vec3(4, 5, 6));
    PickInfo pick;
    // Set to true beforehand so that the false below has to come from the value Pick returns.
    pick.success = true;
    printed = Printed([&] { pick = c->Pick(nullptr, 1.0f, 1.0f); });
    EXPECT_NE(printed.find("Error: Camera has no framebuffer"), std::string::npos);
    EXPECT_FALSE(pick.success);
    EXPECT_EQ(pick.entity, nullptr);
}

TEST_F(Cameras, PickCastsThePixelsRayIntoTheWorld)
{
    auto c = CreateCamera(world);
    auto box = Make<TestBox>(world, Vec3(0.0f, 0.0f, 10.0f));
    world->UpdateOctree();
    auto fb = FramebufferOf(200, 100);
    PickInfo hit = c->Pick(fb, Vec2(100.0f, 50.0f));
    EXPECT_EQ(hit.entity, box);
    // The corner pixel's ray leans 2 across and 1 up for each unit forward. At the box's distance
    // of 10 it has reached about (-20, 10) and passes the box, while the centre pixel's ray runs
    // straight along +z into it.
    PickInfo miss = c->Pick(fb, 0.0f, 0.0f);
    EXPECT_EQ(miss.entity, nullptr);
    // The filter decides.
    PickInfo filtered = c->Pick(fb, 100.0f, 50.0f, 0.0f, false, [](const std::shared_ptr<Entity>&, const std::shared_ptr<Object>&) { return false; });
    EXPECT_EQ(filtered.entity, nullptr);
    // A framebuffer is not enough: a camera without a world has nothing to cast into and reports
    // no success.
    EXPECT_FALSE(CreateCamera(nullptr)->Pick(fb, 100.0f, 50.0f).success);
}

TEST_F(Cameras, TheFrustumVolumeTakesTheShapeOfWhatIsDrawn)
{
    auto c = CreateCamera(world);
    c->SetRange(1.0f, 100.0f);
    // Held by reference, so each later check reads the volume as it was last rebuilt. Vertex 6 is
    // the far +x +y corner, 3 the far -x -y corner and 5 the near +x +y one. Code that renumbers
    // them breaks these checks.
    const auto& v = c->frustumvolume->vertices;
    // Square: far corners at ±100.
    world->framebuffersize = iVec2(512, 512);
    c->UpdateFrustum();
    ExpectNear(v[6], Vec3(100, 100, 100), 1e-3f, "far +x +y square");
    ExpectNear(v[3], Vec3(-100, -100, 100), 1e-3f, "far -x -y square");
    ExpectNear(v[5], Vec3(1, 1, 1), 1e-5f, "near +x +y square");
    // 2:1 through the viewport, the render target or the last framebuffer.
    c->SetViewport(0, 0, 200, 100);
    // The height sets the scale: at distance 100 and zoom 1 the half height is 100, and the 2:1
    // shape doubles only the half width to 200.
    ExpectNear(v[6], Vec3(200, 100, 100), 1e-3f, "viewport 2:1");
    c->SetViewport(0, 0, 0, 0);
    world->SubmitCameras(iVec2(400, 200));
    ExpectNear(v[6], Vec3(200, 100, 100), 1e-3f, "framebuffer 2:1");
    EXPECT_EQ(c->bounds.max.x, v[6].x);

    auto o = CreateCamera(world, PROJECTION_ORTHOGRAPHIC);
    o->SetZoom(2.0f);
    // The new camera takes the world's last framebuffer size, 400 x 200. Half of each side divided
    // by the zoom gives 200 / 2 = 100 and 100 / 2 = 50, and the depth is the default far range of
    // 1.
    ExpectNear(o->frustumvolume->vertices[6], Vec3(100, 50, 1), 1e-4f, "orthographic 400 x 200 at zoom 2");
}

TEST_F(Cameras, CullKeepsWhatAWideViewShowsAndDropsTheRest)
{
    auto c = CreateCamera(world);
    c->SetRange(0.1f, 100.0f);
    world->SubmitCameras(iVec2(1920, 1080));
    // Beyond the square volume's 45 degrees, inside the wide view's.
    auto side = Make<TestBox>(world, Vec3(14.0f, 0.0f, 10.0f));
    auto ahead = Make<TestBox>(world, Vec3(0.0f, 0.0f, 10.0f));
    auto behind = Make<TestBox>(world, Vec3(0.0f, 0.0f, -10.0f));
    auto far = Make<TestBox>(world, Vec3(0.0f, 0.0f, 150.0f));
    // Cull returns true for what is dropped. At depth 10 the 16:9 view reaches 10 x 1.78 = 17.8 to
    // the side, so a box at 14 must be kept.
    EXPECT_FALSE(c->Cull(side));
    EXPECT_FALSE(c->Cull(ahead));
    EXPECT_TRUE(c->Cull(behind));
    EXPECT_TRUE(c->Cull(far));
    // Near a far corner but farther than radius + far range away.
    auto corner = Make<TestBox>(world, Vec3(150.0f, 80.0f, 99.0f));
    // At depth 99 the view is about 176 wide and 99 high to each side, so (150, 80) lies inside
    // its planes. The distance to the camera is about 197, though, against a far range of 100, so
    // the distance test alone drops it.
    EXPECT_TRUE(c->Cull(corner));

    // A mirrored camera still culls what lies behind it.
    c->SetScale(-1.0f, 1.0f, 1.0f);
    // A scale of -1 on one axis reverses the winding of the volume's faces. Planes taken from them
    // without allowing for that would face the wrong way and swap inside and outside.
    EXPECT_TRUE(c->Cull(behind));
    EXPECT_FALSE(c->Cull(ahead));

    // The volume follows the camera, and the camera its parent.
    c->SetScale(1.0f, 1.0f, 1.0f);
    c->SetRotation(0.0f, 180.0f, 0.0f);
    EXPECT_TRUE(c->Cull(ahead));
    EXPECT_FALSE(c->Cull(behind));
    auto parent = Make<Entity>(world);
    c->SetRotation(0.0f, 0.0f, 0.0f);
    c->SetParent(parent);
    // The camera now stands at z = 20 through its parent. The box at 10 is behind it, and the one
    // at 115 is 95 ahead, within the range of 100 that it would exceed from the origin.
    parent->SetPosition(0.0f, 0.0f, 20.0f);
    auto beyond = Make<TestBox>(world, Vec3(0.0f, 0.0f, 115.0f));
    EXPECT_TRUE(c->Cull(ahead));
    EXPECT_FALSE(c->Cull(beyond));
}

// The world's cull in one call over the octree gives what Cull gives each placed entity, over
// random scenes: boxes of many sizes (some across cells, some beyond the world's bounds and so
// in the root), hidden ones, parents whose children widen their bounds, every view-range class,
// both projections, and the same scene again after some entities moved.
TEST_F(Cameras, CullEntitiesAgreesWithCullOverRandomScenes)
{
    struct Case
    {
        unsigned seed;
        CameraProjectionMode projection;
        float zoom;
    };
    const Case cases[] = {{1, PROJECTION_PERSPECTIVE, 1.0f}, {2, PROJECTION_PERSPECTIVE, 3.0f},
                          {3, PROJECTION_ORTHOGRAPHIC, 2.0f}, {4, PROJECTION_ORTHOGRAPHIC, 8.0f}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE("seed " + std::to_string(k.seed));
        // Each case replaces the fixture's world, so no box of an earlier scene takes part.
        world = CreateWorld();
        std::mt19937 random(k.seed);
        // Every number comes from the one seeded generator, so a failing seed can be run again.
        // Adding, removing or moving a single draw shifts all later ones and produces another
        // scene.
        auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
        auto c = CreateCamera(world, k.projection);
        c->SetRange(0.5f, uniform(50.0f, 400.0f));
        c->SetZoom(k.zoom);
        c->SetPosition(uniform(-100, 100), uniform(-100, 100), uniform(-100, 100));
        c->SetRotation(uniform(-80, 80), uniform(-180, 180), uniform(-180, 180));
        // Submitting sets the framebuffer size that shapes the volume. With sides between 200 and
        // 2000 the view can be nearly ten times as wide as high, or the reverse.
        world->SubmitCameras(iVec2(int(uniform(200, 2000)), int(uniform(200, 2000))));
        std::vector<std::shared_ptr<TestBox>> boxes;
        for (int n = 0; n < 3000; ++n)
        {
            auto e = std::make_shared<TestBox>();
            // Every fiftieth box is large, up to 200 in half width. The rest are at most 8.
            const float h = n % 50 == 0 ? uniform(20.0f, 200.0f) : uniform(0.05f, 8.0f);
            // Two of the limits are shrunk by random factors, so the centre of the box is usually
            // not the entity's origin. Culling that took the origin for the centre would show up
            // here.
            e->box = Aabb(Vec3(-h, -h * uniform(0.1f, 1.0f), -h), Vec3(h, h, h * uniform(0.1f, 1.0f)));
            e->viewrangeclass = int(random() % 5);
            e->AddToWorld(world, nullptr);
            e->UpdateBounds(BOUNDS_LOCAL);
            const float spread = n % 20 == 0 ? 700.0f : 300.0f;
            e->SetPosition(uniform(-spread, spread), uniform(-spread, spread), uniform(-spread, spread), true);
            e->SetRotation(uniform(-180, 180), uniform(-180, 180), 0.0f, true);
            if (n % 17 == 0) e->SetHidden(true);
            // The parent is drawn from the boxes already stored, and this one is stored only
            // afterwards, so no cycle can form. The check for an empty list matters at n = 0,
            // which 29 divides and where the remainder by the size would divide by zero.
            if (n % 29 == 0 && !boxes.empty()) e->SetParent(boxes[random() % boxes.size()], true);
            boxes.push_back(e);
        }
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass == 0 ? "placed" : "moved");
            std::vector<Entity*> fast;
            c->CullEntities(fast);
            // Putting the result in a set removes repeats, so the two sizes differ if the walk
            // returned an entity twice.
            std::set<Entity*> got(fast.begin(), fast.end());
            EXPECT_EQ(got.size(), fast.size()) << "each entity once";
            std::set<Entity*> expected;
            std::size_t placed = 0;
            // Only entities with an octree node are compared, since the walk can't reach one that
            // is in no node.
            for (auto& e : world->GetEntities())
                if (e->octreenode)
                {
                    ++placed;
                    if (!c->Cull(e)) expected.insert(e.get());
                }
            // These three limits keep the comparison from passing for nothing: two empty results,
            // or two that keep everything, would agree as well.
            EXPECT_GT(placed, 2500u);
            EXPECT_GT(expected.size(), 20u) << "the scene shows something";
            EXPECT_LT(expected.size(), placed / 2) << "and drops much";
            // Both sets are ordered by pointer, the sorted order set_difference relies on.
            // Splitting the difference in two shows whether the walk drops too much or keeps too
            // much.
            std::vector<Entity*> missing, extra;
            std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
            std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
            EXPECT_EQ(missing.size(), 0u) << "visible entities the walk dropped";
            EXPECT_EQ(extra.size(), 0u) << "culled entities the walk kept";
            // Some boxes move and the camera turns between the passes, with no submit in between.
            // The second pass therefore checks that the walk works with current positions and not
            // with those of the first.
            for (int n = 0; n < 300; ++n)
            {
                auto& e = boxes[random() % boxes.size()];
                e->Move(uniform(-40, 40), uniform(-40, 40), uniform(-40, 40));
            }
            c->Turn(uniform(-20, 20), uniform(-20, 20), 0.0f);
        }
    }
}

TEST_F(Cameras, SceneKeysSaveAndLoad)
{
    auto c = CreateCamera(world);
    c->SetRange(0.5f, 500.0f);
    c->SetClearColor(0.2f, 0.3f, 0.4f, 0.5f);
    lumetra::table object;
    // The clear mode is stored as an integer, and the view is stored as a field of view in
    // degrees, from which loading works out the zoom again.
    EXPECT_TRUE(c->Save(object, nullptr, nullptr, 0, nullptr));
    lumetra::table cam = object["camera"];
    EXPECT_NEAR(double(cam["fov"].number), 90.0, 1e-4);
    EXPECT_EQ(cam["range"].size(), 2u);
    EXPECT_NEAR(cam["range"][0].number, 0.5, 1e-6);
    EXPECT_NEAR(cam["range"][1].number, 500.0, 1e-6);
    EXPECT_TRUE(cam["clearmode"].is_integer());
    EXPECT_EQ(cam["clearmode"].integer, 3);
    EXPECT_EQ(cam["clearcolor"].size(), 3u);
    EXPECT_NEAR(cam["clearcolor"][2].number, 0.4, 1e-6);

    auto back = CreateCamera(world);
    EXPECT_TRUE(back->Load(object, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(back->GetRange(), Vec2(0.5f, 500.0f));
    EXPECT_NEAR(back->GetZoom(), 1.0f, 1e-6f);
    // Only three colour values are saved, so the alpha of 0.5 is lost and comes back as 1.
    EXPECT_EQ(back->GetClearColor(), Vec4(0.2f, 0.3f, 0.4f, 1.0f));

    auto other = CreateCamera(world);
    // A range with three numbers and a negative clear mode are passed over without failing the
    // load, and the defaults stay. The valid field of view beside them is still applied. Missing
    // camera keys are no failure either, as the last load shows.
    EXPECT_TRUE(other->Load(Json(R"({"camera": {"range": [1, 2, 3], "clearmode": -1, "fov": 60}})"), nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(other->GetRange(), Vec2(0.1f, 1000.0f));
    EXPECT_EQ(other->GetClearMode(), 3);
    EXPECT_NEAR(other->GetFov(), 60.0f, 1e-4f);
    EXPECT_TRUE(other->Load(Json(R"({"name": "x"})"), nullptr, nullptr, 0, nullptr));

    // A type error in a key fails the entity's load with an "Error: " line.
    auto bad = CreateCamera(world);
    // Starts as true so that the false expected below can only come from Load.
    bool loaded = true;
    const std::string printed =
        Printed([&] { loaded = bad->Load(Json(R"({"camera": {"range": ["near", 2]}})"), nullptr, nullptr, 0, nullptr); });
    EXPECT_FALSE(loaded);
    EXPECT_NE(printed.find("Error: "), std::string::npos);
    EXPECT_NE(printed.find("camera.range"), std::string::npos);
    // The range stays whole: its second value, 2, was a valid number, but it is not applied on its
    // own.
    EXPECT_EQ(bad->GetRange(), Vec2(0.1f, 1000.0f));
}

TEST_F(Cameras, ScriptClassAndGlobals)
{
    // The bindings have to be registered before objects are handed over as globals and the script
    // runs. The objects go in as plain Object pointers, so the script side must find their real
    // class: Camera(c) gives the camera back, Camera(pivot) gives nil.
    Lua::State L;
    Core::InitLuaBindings(L);
    Lua::SetGlobal(L, "w", std::shared_ptr<Object>(world));
    Lua::SetGlobal(L, "pivot", std::shared_ptr<Object>(Make<Entity>(world)));
    Lua::SetGlobal(L, "effect", std::shared_ptr<Object>(std::make_shared<PostEffect>()));
    // Scripts count effects from 1. The C++ index 0 appears as 1 and the -1 for a null effect as
    // 0, so with one effect index 2 is already out of range. Errors raised in C++ have to arrive
    // as Lua errors that pcall can catch.
    EXPECT_EQ(LuaRun(L, R"(
        local c = CreateCamera(w)
        assert(c ~= nil and Camera(c) == c and Camera(pivot) == nil)
        assert(CreateCamera(w, PROJECTION_NONE) == nil and CreateCamera(w, 3) == nil)
        assert(CreateCamera(w, PROJECTION_ORTHOGRAPHIC):GetRange().x == -1)
        assert(CLEAR_COLOR == 1 and CLEAR_DEPTH == 2)
        assert(PROJECTION_NONE == 0 and PROJECTION_ORTHOGRAPHIC == 1 and PROJECTION_PERSPECTIVE == 2)
        assert(c:AddPostEffect(nil) == 0)
        assert(c:AddPostEffect(effect) == 1)
        c:DisablePostEffect(1)
        c:EnablePostEffect(1)
        local ok, e = pcall(function() c:EnablePostEffect(2) end)
        assert(not ok and tostring(e):find("Index out of range"))
        -- The extremes of a script's numbers are errors, never arithmetic faults or invalid modes.
        ok, e = pcall(function() c:EnablePostEffect(-2147483648) end)
        assert(not ok and tostring(e):find("Index out of range"), tostring(e))
        ok, e = pcall(function() c:SetProjectionMode(8) end)
        assert(not ok and tostring(e):find("Invalid projection mode"), tostring(e))
        assert(CreateCamera(w, 16) == nil and CreateCamera(w, -1) == nil)
        c:SetUniform(1, "k", 2)
        c:SetUniform(1, "i", iVec2(1, 2))
        c:SetUniform(1, "n", nil)
        c:SetClearColor(0.5)
        assert(SetCameraClearColor == CameraClass.SetClearColor)
        c.fov = 60
        assert(math.abs(c.zoom - 1.7320508) < 1e-5)
        assert(math.abs(c:GetFov() - 60) < 1e-3)
        c:SetRange(Vec2(1, 50))
        assert(c:GetRange().y == 50)
        c:SetViewport(1, 2, 3, 4)
        assert(c:GetViewport().z == 3)
        local d = c:debug()
        assert(d.zoom == c.zoom and d.fogmode == false)
        local t = CreateTile(c, 10, 10)
        assert(t ~= nil and CreateTile(nil, 10, 10) ~= nil)
        c:SetRenderTarget(pivot)
        assert(c:GetRenderTarget() == nil)
    )"), "");
    auto red = CreateCamera(world), grey = CreateCamera(world);
    // The uniforms set by the next script go to index 1, which exists only because of this effect.
    red->AddPostEffect(std::make_shared<PostEffect>());
    Lua::SetGlobal(L, "red", std::shared_ptr<Object>(red));
    Lua::SetGlobal(L, "grey", std::shared_ptr<Object>(grey));
    EXPECT_EQ(LuaRun(L, R"(
        SetCameraClearColor(red, 1, 0, 0)
        grey:SetClearColor(0.5)
        red:SetUniform(1, "k", 2)
        red:SetUniform(1, "i", iVec2(1, 2))
    )"), "");
    EXPECT_EQ(red->GetClearColor(), Vec4(1, 0, 0, 1));
    // A single number fills all four channels, alpha included, whereas three numbers leave alpha
    // at 1.
    EXPECT_EQ(grey->GetClearColor(), Vec4(0.5f, 0.5f, 0.5f, 0.5f));
    Sent(red);
    ASSERT_EQ(Mirror(red).uniforms.size(), 1u);
    // The script's whole number 2 arrives with the same type code as a C++ float, not as an
    // integer. Integer types come from values such as iVec2.
    EXPECT_EQ(Mirror(red).uniforms[0].at("k").type, 5126);
    EXPECT_EQ(Mirror(red).uniforms[0].at("i").type, 35667);
    EXPECT_EQ(Mirror(red).uniforms[0].at("i").count, 1);
}

TEST_F(Cameras, CopiesTakeTheSettingsAndEveryEffectEnabledWithAMirrorOfTheirOwn)
{
    auto c = CreateCamera(world, PROJECTION_ORTHOGRAPHIC);
    c->SetRange(2.0f, 200.0f);
    c->SetZoom(3.0f);
    c->SetClearMode(CLEAR_DEPTH);
    c->SetClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    c->SetRefraction(true);
    c->SetGamma(1.5f);
    std::shared_ptr<PostEffect> e[3] = {std::make_shared<PostEffect>(), std::make_shared<PostEffect>(), std::make_shared<PostEffect>()};
    for (auto& effect : e) c->AddPostEffect(effect);
    // Turned off here to show that the flag is not carried over: all three effects of a copy are
    // on.
    c->DisablePostEffect(1);
    auto other = CreateWorld();
    for (bool deep : {true, false})
    {
        // Both ways of duplicating return a base pointer and must give the same result, so one
        // body checks them in turn.
        auto copy = std::dynamic_pointer_cast<Camera>(deep ? c->Copy(other) : c->Instantiate(other));
        ASSERT_TRUE(copy) << deep;
        EXPECT_EQ(copy->GetProjectionMode(), PROJECTION_ORTHOGRAPHIC);
        EXPECT_EQ(copy->GetRange(), Vec2(2.0f, 200.0f));
        EXPECT_EQ(copy->GetZoom(), 3.0f);
        EXPECT_EQ(copy->halfangletangent, c->halfangletangent);
        EXPECT_EQ(copy->GetClearMode(), CLEAR_DEPTH);
        EXPECT_EQ(copy->GetClearColor(), Vec4(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_TRUE(copy->GetRefraction());
        // Gamma is not copied.
        EXPECT_EQ(copy->GetGamma(), 2.2f);
        ASSERT_EQ(copy->posteffects.size(), 3u);
        // The effects are shared, not duplicated: the copy's list holds the very same objects.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(copy->posteffects[std::size_t(i)], e[i]);
        EXPECT_EQ(copy->posteffectflags, std::vector<bool>({true, true, true}));
        // A shared mirror would let commands from the copy change the original's picture. The
        // copy's own one must also belong to the world it was copied into.
        EXPECT_NE(copy->rendernode, c->rendernode);
        EXPECT_EQ(copy->GetWorld(), other);
        Sent(copy);
        EXPECT_EQ(Mirror(copy).world.lock(), other->renderworld);
    }
}

TEST_F(Cameras, ProjectAgreesWithGlm)
{
    auto c = CreateCamera(world);
    c->SetRange(0.5f, 300.0f);
    c->SetPosition(2.0f, 3.0f, -4.0f);
    c->SetRotation(15.0f, -40.0f, 0.0f);
    auto fb = FramebufferOf(1280, 720);
    // The inverse of the camera's global matrix takes world points into camera space. Its sixteen
    // floats are then read in one run from the first element, which needs the matrix rows to lie
    // next to each other in memory.
    const Mat4 inverse = c->globalmatrix.Inverse();
    // The engine looks along +z, GL along -z; pixel y grows downwards.
    glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * glm::make_mat4(&inverse.i.x);
    // GL describes the view by its edges on the near plane: half height n x t = 0.5, half width a
    // x n x t = about 0.89.
    const float t = c->halfangletangent, a = 1280.0f / 720.0f, n = 0.5f;
    const glm::mat4 projection = glm::frustum(-n * a * t, n * a * t, -n * t, n * t, n, 300.0f);
    for (const Vec3& p : {Vec3(0, 0, 10), Vec3(5, -2, 40), Vec3(-20, 8, 100)})
    {
        const Vec3 s = c->Project(p, fb);
        const glm::vec3 g = glm::project(glm::vec3(p.x, p.y, p.z), view, projection, glm::vec4(0, 0, 1280, 720));
        EXPECT_NEAR(s.x, g.x, 1e-2f);
        EXPECT_NEAR(s.y, 720.0f - g.y, 1e-2f);
        // GL expects its own window depth, not the distance Project returns in z, so g.z goes in
        // here. That depth is far from linear and loses precision with distance, hence the wider
        // tolerance below.
        const glm::vec3 back = glm::unProject(glm::vec3(s.x, 720.0f - s.y, g.z), view, projection, glm::vec4(0, 0, 1280, 720));
        ExpectNear(c->Unproject(s, fb), Vec3(back.x, back.y, back.z), 2e-2f, "unproject against glm");
    }
}

TEST_F(Cameras, ScriptPicksTakeAFilterAndItsExtraValue)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    auto c = CreateCamera(world);
    auto box = Make<TestBox>(world, Vec3(0.0f, 0.0f, 10.0f));
    Lua::SetGlobal(L, "c", std::shared_ptr<Object>(c));
    Lua::SetGlobal(L, "box", std::shared_ptr<Object>(box));
    Lua::SetGlobal(L, "fb", FramebufferOf(200, 100));
    // A pixel may be given as two numbers or as one Vec2, with the later arguments in the same
    // order. A value after the filter is passed to it as its second argument: the filter accepts
    // the box only when x is the 7 given in the call.
    EXPECT_EQ(LuaRun(L, R"(
        assert(c:Pick(fb, 100, 50).entity == box)
        assert(c:Pick(fb, Vec2(100, 50), 0, true).entity == box)
        assert(c:Pick(fb, 100, 50, 0, false, function(e, x) return x == 7 end, 7).entity == box)
        assert(c:Pick(fb, Vec2(100, 50), 0, false, function(e) return false end).entity == nil)
        local p = c:Project(Vec3(0, 0, 10), fb)
        assert(p.x == 100 and p.y == 50 and p.z == 10)
        c:SetProjectionMode(PROJECTION_NONE)
        local ok, e = pcall(function() return c:Pick(fb, 1, 1) end)
        assert(not ok and tostring(e):find("Invalid projection mode."))
    )"), "");
}

TEST_F(Cameras, ARenderTargetIsSentOnceAndShapesTheVolume)
{
    auto target = CreateTextureBuffer(64, 32, 1, false, 0);
    // Creating the buffer can fail on a machine without the needed graphics support, and then the
    // test is skipped rather than failed.
    if (!target) GTEST_SKIP() << "no texture buffer";
    auto c = CreateCamera(world);
    c->SetRange(1.0f, 100.0f);
    Sent(c);
    c->SetRenderTarget(target);
    c->SetRenderTarget(target);
    EXPECT_EQ(Count(Sent(c), "SetRenderTarget(object,0)"), 1u);
    iVec2 size;
    EXPECT_TRUE(c->GetRenderTargetSize(size));
    EXPECT_EQ(size, iVec2(64, 32));
    // The target's 64 x 32 shape takes effect as soon as it is set, without a submit: the far half
    // width is twice the half height of 100.
    ExpectNear(c->frustumvolume->vertices[6], Vec3(200, 100, 100), 1e-3f, "2:1 target");
    c->SetRenderTarget(nullptr);
    EXPECT_EQ(Count(Sent(c), "SetRenderTarget(null,0)"), 1u);
    // The size comes back through the argument, and the return value says whether there is a
    // target at all, so it has to be checked before the size is used.
    EXPECT_FALSE(c->GetRenderTargetSize(size));
    EXPECT_EQ(Mirror(c).renderTarget, nullptr);
}
