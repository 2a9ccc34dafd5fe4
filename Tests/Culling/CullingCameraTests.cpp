// Culling cameras: frustum corners and hulls, swept culling, projection to the screen and back.
#include <gtest/gtest.h>

#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"

using namespace Korvelund;

namespace
{
    // A camera whose engine threading the test sets.
    class TestCamera : public Culling::CullingCamera
    {
    public:
        // Returned by IsMultithreaded below, so a test can change the threading answer between two
        // UpdateFrustum calls on the same camera.
        bool multithreaded = true;

    protected:
        bool IsMultithreaded() const override { return multithreaded; }
    };

    // Compares component by component with an absolute tolerance, so a failure names the axis that
    // differs.
    void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1.0e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    std::shared_ptr<TestCamera> Perspective(float zoom, float nearrange, float farrange)
    {
        auto c = std::make_shared<TestCamera>();
        // Swept culling is switched off before the first UpdateFrustum, so these tests deal with
        // the current hull alone. The SweptCulling test therefore builds its camera without this
        // helper.
        c->sweptculling = false;
        c->SetZoom(zoom);
        c->SetRange(nearrange, farrange);
        return c;
    }
}

TEST(CullingCameraTest, PerspectiveCornersAndZoom)
{
    for (float zoom : {1.0f, 2.0f, 4.0f})
    {
        auto c = Perspective(zoom, 1.0f, 10.0f);
        c->UpdateFrustum(Culling::CullingBuffer(100, 100));
        const auto& v = c->frustum->vertices;
        ASSERT_EQ(v.size(), 8u);
        // The half extent at depth z is z / zoom. With zoom 2, e is 0.5, so the near corners lie
        // at 0.5 and the far ones, at depth 10, at 5.
        const float e = 1.0f / zoom;
        // The vertex order is fixed: 0, 1, 5, 4 run round the near face and 3, 2, 6, 7 round the
        // far one. Later tests rely on vertex 6 being the far corner at +x and +y.
        ExpectNear(v[0], Vec3(-e, -e, 1.0f));
        ExpectNear(v[1], Vec3(e, -e, 1.0f));
        ExpectNear(v[5], Vec3(e, e, 1.0f));
        ExpectNear(v[4], Vec3(-e, e, 1.0f));
        ExpectNear(v[2], Vec3(10.0f * e, -10.0f * e, 10.0f));
        ExpectNear(v[3], Vec3(-10.0f * e, -10.0f * e, 10.0f));
        ExpectNear(v[6], Vec3(10.0f * e, 10.0f * e, 10.0f));
        ExpectNear(v[7], Vec3(-10.0f * e, 10.0f * e, 10.0f));
    }
    // The aspect widens x only.
    auto wide = Perspective(1.0f, 1.0f, 10.0f);
    // The aspect is 200 / 100 = 2, so the far corner's x grows from 10 to 20 while y stays 10.
    wide->UpdateFrustum(Culling::CullingBuffer(200, 100));
    ExpectNear(wide->frustum->vertices[6], Vec3(20.0f, 10.0f, 10.0f));
}

TEST(CullingCameraTest, FrustumHullIsClosedAndFacesOutward)
{
    // A turned and moved camera, and a mirroring one.
    for (float mirror : {1.0f, -1.0f})
    {
        auto c = Perspective(1.0f, 1.0f, 10.0f);
        // Position, rotation and scale. An x scale of -1 flips the handedness, which would turn
        // the hull's faces inward if the winding were not handled, and every inside test below
        // would then be reversed.
        Mat4 m(Vec3(5.0f, 0.0f, 0.0f), Vec3(0.0f, 90.0f, 0.0f), Vec3(mirror, 1.0f, 1.0f));
        c->SetMatrix(m, false);
        c->UpdateFrustum(Culling::CullingBuffer(100, 100));
        // The points are chosen in camera space, where the range is 1 to 10, and carried to the
        // world by m, so the same expectations hold for both matrices.
        const Vec3 ahead = m * Vec3(0.0f, 0.0f, 5.0f), behind = m * Vec3(0.0f, 0.0f, -5.0f), beyond = m * Vec3(0.0f, 0.0f, 11.0f);
        // At depth 5 the half width is 5, so x = 6 is outside. The slanted side plane is 1 /
        // sqrt(2), about 0.71, away, which the sphere of radius 1.5 reaches.
        const Vec3 aside = m * Vec3(6.0f, 0.0f, 5.0f);
        EXPECT_TRUE(c->frustum->IntersectsPoint(ahead)) << mirror;
        EXPECT_FALSE(c->frustum->IntersectsPoint(behind)) << mirror;
        EXPECT_FALSE(c->frustum->IntersectsPoint(beyond)) << mirror;
        EXPECT_FALSE(c->frustum->IntersectsPoint(aside)) << mirror;
        EXPECT_TRUE(c->frustum->IntersectsSphere(aside, 1.5f)) << mirror;
    }
}

TEST(CullingCameraTest, OrthographicExtentsFromBufferOrViewport)
{
    auto c = Perspective(1.0f, 1.0f, 10.0f);
    c->SetProjectionMode(1);
    // In mode 1 the half extents are half the buffer's pixels divided by the zoom: 200 by 100
    // gives 100 and 50, and zoom 2 gives 50 and 25. Near and far corners share them.
    c->UpdateFrustum(Culling::CullingBuffer(200, 100));
    ExpectNear(c->frustum->vertices[0], Vec3(-100.0f, -50.0f, 1.0f));
    ExpectNear(c->frustum->vertices[6], Vec3(100.0f, 50.0f, 10.0f));
    c->SetZoom(2.0f);
    c->UpdateFrustum(Culling::CullingBuffer(200, 100));
    ExpectNear(c->frustum->vertices[6], Vec3(50.0f, 25.0f, 10.0f));
    c->SetZoom(1.0f);
    // A viewport replaces the buffer's size, giving 40 / 2 = 20 and 20 / 2 = 10. Its offset of 10
    // does not shift the corner.
    c->SetViewport(10, 10, 40, 20);
    c->UpdateFrustum(Culling::CullingBuffer(200, 100));
    ExpectNear(c->frustum->vertices[6], Vec3(20.0f, 10.0f, 10.0f));
    // A viewport of zero size clears viewportset, and the extents come from the buffer again.
    c->SetViewport(0, 0, 0, 0);
    EXPECT_FALSE(c->viewportset);
    c->UpdateFrustum(Culling::CullingBuffer(200, 100));
    ExpectNear(c->frustum->vertices[6], Vec3(100.0f, 50.0f, 10.0f));
}

TEST(CullingCameraTest, ZeroSizeBufferAndMalformedHull)
{
    auto c = Perspective(1.0f, 1.0f, 10.0f);
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    // A copy, since the vertex itself may be rewritten by the next update.
    const Vec3 before = c->frustum->vertices[6];
    c->SetZoom(2.0f);
    // A buffer without size leaves the hull as it was: the new zoom of 2 would have moved the far
    // corner from 10 to 5.
    c->UpdateFrustum(Culling::CullingBuffer(0, 0));
    ExpectNear(c->frustum->vertices[6], before);
    Vec3 p;
    EXPECT_FALSE(c->Project(Vec3(0.0f, 0.0f, 5.0f), Culling::CullingBuffer(0, 100), p));

    // A cone hull does not have the box's eight vertices and six faces, so the update has to
    // rebuild the hull before placing corners. The zoom of 2 set above now applies: 10 / 2 = 5.
    c->frustum = Core::CreateConeConvexHull(1.0f, 1.0f, 1.0f, 8);
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    ASSERT_EQ(c->frustum->vertices.size(), 8u);
    ASSERT_EQ(c->frustum->faces.size(), 6u);
    ExpectNear(c->frustum->vertices[6], Vec3(5.0f, 5.0f, 10.0f));
}

TEST(CullingCameraTest, SweptCulling)
{
    auto c = std::make_shared<TestCamera>();
    c->SetRange(1.0f, 10.0f);
    // Not moved: all three hulls coincide.
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    ASSERT_TRUE(c->previousfrustum && c->predictedfrustum);
    for (std::size_t k = 0; k < 8; ++k)
    {
        ExpectNear(c->previousfrustum->vertices[k], c->frustum->vertices[k]);
        ExpectNear(c->predictedfrustum->vertices[k], c->frustum->vertices[k]);
    }
    // Moved by 1 along x: previous at 0, current at 1, predicted at 4.
    Mat4 m;
    m.t = Vec4(1.0f, 0.0f, 0.0f, 1.0f);
    c->SetMatrix(m, false);
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    ExpectNear(c->previousfrustum->vertices[0], Vec3(-1.0f, -1.0f, 1.0f));
    ExpectNear(c->frustum->vertices[0], Vec3(0.0f, -1.0f, 1.0f));
    // The prediction continues the last move three times over: 1 + 3 * (1 - 0) = 4. Vertex 0
    // starts at x = -1, so it lands at 3.
    ExpectNear(c->predictedfrustum->vertices[0], Vec3(3.0f, -1.0f, 1.0f));

    // Single-threaded: swept culling goes off for good.
    c->multithreaded = false;
    // UpdateFrustum itself clears the flag when the engine is single-threaded, and threading
    // coming back does not set it again.
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    EXPECT_FALSE(c->sweptculling);
    c->multithreaded = true;
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    EXPECT_FALSE(c->sweptculling);

    // Lights never sweep.
    auto light = std::make_shared<Culling::CullingLight>();
    EXPECT_FALSE(light->sweptculling);
}

TEST(CullingCameraTest, ProjectBehindTheCameraGoesToTheCornerOfItsSigns)
{
    auto c = Perspective(1.0f, 1.0f, 10.0f);
    const Culling::CullingBuffer buffer(160, 80);
    struct Case
    {
        Vec3 point;
        Vec3 expected;
    };
    // A negative camera-space x or y gives 0, zero or positive gives the full width or height, and
    // the depth is 0. A point at z = 0 already counts as behind, and one straight behind goes to
    // (160, 80).
    for (const Case& k : {Case{Vec3(1.0f, 1.0f, -1.0f), Vec3(160.0f, 80.0f, 0.0f)}, Case{Vec3(-1.0f, 1.0f, -1.0f), Vec3(0.0f, 80.0f, 0.0f)},
                          Case{Vec3(1.0f, -1.0f, -3.0f), Vec3(160.0f, 0.0f, 0.0f)}, Case{Vec3(-1.0f, -1.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)},
                          Case{Vec3(0.0f, 0.0f, -2.0f), Vec3(160.0f, 80.0f, 0.0f)}})
    {
        Vec3 p;
        ASSERT_TRUE(c->Project(k.point, buffer, p));
        ExpectNear(p, k.expected);
    }
}

TEST(CullingCameraTest, ProjectAndUnprojectInvertEachOther)
{
    const Culling::CullingBuffer buffer(160, 80);
    for (int mode : {2, 1})
    {
        auto c = Perspective(1.5f, 0.5f, 50.0f);
        c->SetProjectionMode(mode);
        Mat4 m(Vec3(3.0f, -2.0f, 1.0f), Vec3(10.0f, 30.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f));
        c->SetMatrix(m, false);
        // Both matrices are set to the same pose, so projection and frustum work in one frame.
        c->viewmatrix = c->matrix;
        c->UpdateFrustum(buffer);

        Vec3 centre;
        ASSERT_TRUE(c->Project(m * Vec3(0.0f, 0.0f, 20.0f), buffer, centre));
        // Depth is z / far, here 20 / 50 = 0.4. Measuring from the near plane would give 19.5 /
        // 49.5, about 0.394, which is outside the tolerance.
        ExpectNear(centre, Vec3(80.0f, 40.0f, 0.4f), 1.0e-3f);
        for (const Vec3& local : {Vec3(4.0f, -3.0f, 10.0f), Vec3(-20.0f, 9.0f, 40.0f), Vec3(0.5f, 0.5f, 1.0f)})
        {
            const Vec3 world = m * local;
            Vec3 p;
            ASSERT_TRUE(c->Project(world, buffer, p));
            // Unproject takes x and y as fractions of the buffer, while Project returns them in
            // pixels. The depth is already a fraction and passes unchanged.
            const Vec3 normalised(p.x / 160.0f, p.y / 80.0f, p.z);
            ExpectNear(c->Unproject(normalised, buffer), world, 1.0e-3f);
            // Without a buffer the camera must use what it kept from the earlier calls, which all
            // had this size.
            ExpectNear(c->Unproject(normalised), world, 1.0e-3f);
        }
        // Points on the frustum's far corners land on the buffer's corners.
        Vec3 corner;
        ASSERT_TRUE(c->Project(c->frustum->vertices[6], buffer, corner));
        ExpectNear(corner, Vec3(160.0f, 80.0f, 1.0f), 1.0e-2f);
    }
}

TEST(CullingCameraTest, ProjectionModeNoneProjectsNothing)
{
    auto c = Perspective(1.0f, 1.0f, 10.0f);
    c->SetProjectionMode(0);
    Vec3 p(7.0f, 7.0f, 7.0f);
    // With mode 0 Project reports failure even for a point straight ahead, yet the update below
    // still leaves a hull of eight vertices.
    EXPECT_FALSE(c->Project(Vec3(0.0f, 0.0f, 5.0f), Culling::CullingBuffer(100, 100), p));
    c->UpdateFrustum(Culling::CullingBuffer(100, 100));
    EXPECT_EQ(c->frustum->vertices.size(), 8u);
}
