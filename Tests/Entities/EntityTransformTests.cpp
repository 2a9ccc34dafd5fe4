/*
 * Checks the free transform functions with matrices simple enough to work out by hand. Each call
 * takes a source and a target space, given as matrices or as entities, where a null entity stands
 * for world space. The entities here have no world; their globalmatrix is written directly, so no
 * update may run between that and the call.
 */
#include <cmath>

#include "VectorTestSupport.h"
#include "Entities/Entity.h"
#include "Entities/EntityTransforms.h"

using namespace Korvelund;
using Korvelund::Testing::ExpectNear;

TEST(Transforms, PointsVectorsAndNormals)
{
    auto e = std::make_shared<Entity>();
    e->globalmatrix.MakeTranslation(10, 0, 0);
    ExpectNear(TransformPoint(Vec3(1, 0, 0), e, nullptr), Vec3(11, 0, 0));
    ExpectNear(TransformPoint(Vec3(11, 0, 0), nullptr, e), Vec3(1, 0, 0));
    // A vector has no position, so the translation by 10 that moved the point leaves it alone.
    ExpectNear(TransformVector(Vec3(1, 0, 0), e, nullptr), Vec3(1, 0, 0));
    EXPECT_EQ(TransformPoint(Vec3(1, 2, 3), Mat4(), Mat4()), Vec3(1, 2, 3));

    auto r = std::make_shared<Entity>();
    r->globalmatrix.MakeRotation(0, 90, 0);
    ExpectNear(TransformVector(Vec3(1, 0, 0), r, nullptr), r->globalmatrix.i.xyz());
    ExpectNear(TransformVector(TransformVector(Vec3(1, 0, 0), r, nullptr), nullptr, r), Vec3(1, 0, 0));

    auto s = std::make_shared<Entity>();
    s->globalmatrix.MakeScale(Vec3(2, 2, 2));
    EXPECT_FLOAT_EQ(TransformVector(Vec3(1, 0, 0), s, nullptr).Length(), 2);
    EXPECT_FLOAT_EQ(TransformNormal(Vec3(1, 0, 0), s, nullptr).Length(), 1);
    Mat4 n;
    n.MakeScale(Vec3(2, 1, 1));
    ExpectNear(TransformNormal(Vec3(1, 1, 0).Normalize(), n, Mat4()), Vec3(2, 1, 0).Normalize());
    Mat4 turned;
    turned.MakeRotation(10, 20, 30);
    Mat4 scaled = turned;
    scaled.i = scaled.i * 2.0f;
    scaled.j = scaled.j * 2.0f;
    scaled.k = scaled.k * 2.0f;
    // The doubled axes must be normalized before the rotation is taken, so the result has to match
    // the unscaled matrix.
    Quat q = TransformRotation(Quat(), scaled, Mat4());
    Quat want = turned.GetQuaternion();
    EXPECT_NEAR(std::fabs(q.Dot(want)), 1.0f, 1e-5f);
    Vec3 back = TransformRotation(TransformRotation(Vec3(5, 6, 7), turned, Mat4()), Mat4(), turned);
    ExpectNear(back, Vec3(5, 6, 7), 1e-2f);
}

TEST(Transforms, PlanesAndBoxes)
{
    auto e = std::make_shared<Entity>();
    e->globalmatrix.MakeTranslation(0, 10, 0);
    // The plane y - 5 = 0 lies at height 5. Raised by 10 it lies at 15, so d becomes -15.
    Plane p = TransformPlane(Plane(0, 1, 0, -5), e, nullptr);
    EXPECT_NEAR(p.y, 1, 1e-6f);
    EXPECT_NEAR(p.d, -15, 1e-5f);
    EXPECT_EQ(TransformPlane(Plane(0, 1, 0, -5), Mat4(), Mat4()), Plane(0, 1, 0, -5));

    Aabb box(Vec3(-0.5f), Vec3(0.5f));
    Mat4 yaw;
    yaw.MakeRotation(0, 45, 0);
    Aabb precise = TransformAabb(box, yaw, Mat4(), true);
    // The exact box of the turned corners reaches 0.5 * cos 45 + 0.5 * sin 45 = 0.7071 in x; y is
    // untouched by a yaw.
    EXPECT_NEAR(precise.max.x, 0.7071f, 1e-4f);
    EXPECT_NEAR(precise.max.y, 0.5f, 1e-5f);
    Aabb fast = TransformAabb(box, yaw, Mat4(), false);
    // The fast path boxes the bounding sphere, whose radius is 0.5 * sqrt(3) = 0.866, so y grows
    // as well. A scale of 2 doubles that to 1.732.
    EXPECT_NEAR(fast.max.x, 0.866f, 1e-3f);
    EXPECT_NEAR(fast.min.y, -0.866f, 1e-3f);
    Mat4 twice = yaw;
    twice.i = twice.i * 2.0f;
    twice.j = twice.j * 2.0f;
    twice.k = twice.k * 2.0f;
    EXPECT_NEAR(TransformAabb(box, twice, Mat4(), false).max.z, 1.732f, 1e-3f);
    Aabb same = TransformAabb(box, Mat4(), Mat4(), true);
    EXPECT_EQ(same.min, box.min);
    EXPECT_EQ(same.max, box.max);
    dAabb wide = TransformAabb(dAabb(dVec3(-1), dVec3(1)), dMat4(), dMat4(), false);
    // Even identity matrices give the sphere's box on the fast path: a half size of 1 becomes
    // sqrt(3).
    EXPECT_NEAR(wide.max.x, std::sqrt(3.0), 1e-12);
}
