/*
 * Checks that Euler angles, quaternions and matrices describe the same rotations, and pins the
 * conventions of the matrix builders. Conversions are tested by going round: angles to quaternion
 * or matrix and back, compared as angles where these are unique and as rotations where they are
 * not. Quaternions and matrices multiply in opposite orders, which one test ties together. Matrix
 * rows i, j and k are the axes and t is the translation.
 */
#include <cmath>

#include "VectorTestSupport.h"
#include "Math/dMat4.h"

using namespace Korvelund;
using Korvelund::Testing::ExpectNear;

namespace
{
    // Same rotation: q or -q.
    void ExpectSameRotation(const Quat& a, const Quat& b, float tol = 1e-5f)
    {
        // q and -q are the same rotation. A negative dot product means that the two have opposite
        // signs, so b is flipped before the components are compared.
        float s = a.Dot(b) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(a.x, s * b.x, tol);
        EXPECT_NEAR(a.y, s * b.y, tol);
        EXPECT_NEAR(a.z, s * b.z, tol);
        EXPECT_NEAR(a.w, s * b.w, tol);
    }
    void ExpectRowsNear(const Mat4& a, const Mat4& b, float tol = 1e-5f)
    {
        // Only the three axes are compared; translation and the fourth column are left out.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[r][c], b[r][c], tol) << r << "," << c;
    }
}

TEST(Rotations, EulerQuaternionMatrixRoundTrips)
{
    // Pitch stays between -90 and 90 here, so each rotation has one set of angles and the result
    // can be compared with the input directly.
    const Vec3 angles[] = {{0, 0, 0}, {10, 20, 30}, {-30, 100, -45}, {45, -170, 120}, {89, 10, 20}, {-60, 0, 0}, {0, 0, 179}};
    for (const Vec3& a : angles)
    {
        Quat q(a);
        ExpectNear(q.ToEuler(), a, 2e-3f);
        Mat4 m;
        m.MakeRotation(a);
        Mat4 fromQ;
        fromQ.MakeRotation(q);
        ExpectRowsNear(fromQ, m);
        ExpectSameRotation(m.GetQuaternion(), q);
        ExpectNear(m.GetRotation(), a, 2e-3f);
        // The braces matter: with parentheses this line would declare a function instead of a
        // variable.
        dQuat dq{dVec3(a)};
        dVec3 de = dq.ToEuler();
        EXPECT_NEAR(de.x, a.x, 1e-6);
        EXPECT_NEAR(de.y, a.y, 1e-6);
        EXPECT_NEAR(de.z, a.z, 1e-6);
    }
}

TEST(Rotations, QuaternionEdgeCases)
{
    EXPECT_EQ(Quat(), Quat(0, 0, 0, 1));
    EXPECT_EQ(Quat(Vec3(0, 0, 0)), Quat(0, 0, 0, 1));
    // A yaw of 90 gives a negative y, while 90 degrees about the axis (0, 1, 0) gives a positive
    // one: the two constructors turn in opposite directions.
    Quat yaw90(Vec3(0, 90, 0));
    EXPECT_NEAR(yaw90.y, -0.7071068f, 1e-6f);
    EXPECT_NEAR(yaw90.w, 0.7071068f, 1e-6f);
    Quat axis(90.0f, Vec3(0, 1, 0));
    EXPECT_NEAR(axis.y, 0.7071068f, 1e-6f);
    ExpectSameRotation(Quat(Vec3(370, 0, 0)), Quat(Vec3(10, 0, 0)));
    // At the pole: pitch kept, yaw from the first row, roll dropped.
    ExpectNear(Quat(Vec3(90, 30, 0)).ToEuler(), Vec3(90, 30, 0), 0.05f);
    Quat a(Vec3(10, 20, 30));
    // Unary minus gives the inverse rotation, not the four negated components; tests that need the
    // latter spell them out.
    ExpectSameRotation(a * -a, Quat());
}

// Near the pole the angles must still give back the rotation, roll and pitches past 90 included.
TEST(Rotations, EulerAnglesNearThePoleReproduceTheRotation)
{
    // Past 90 the same rotation comes back as other angles, so the rebuilt rotation is compared
    // and not the angles. The double version checks that the dot product is 1 or -1, as either
    // sign will do.
    for (float p : {89.7f, 89.75f, 89.9f, 89.99f, 90.0f, 90.01f, 90.1f, 90.26f, -89.8f, -90.0f, -90.26f})
        for (float roll : {0.0f, 20.0f, 100.0f, -170.0f})
        {
            Vec3 e(p, 30.0f, roll);
            Mat4 a, b;
            a.MakeRotation(e);
            b.MakeRotation(Quat(e).ToEuler());
            ExpectRowsNear(a, b, 2e-3f);
            dQuat dq{dVec3(e)};
            dQuat back(dq.ToEuler());
            EXPECT_NEAR(std::fabs(dq.x * back.x + dq.y * back.y + dq.z * back.z + dq.w * back.w), 1.0, 1e-13) << p << " " << roll;
        }
}

TEST(Rotations, ProductTurnsByTheFirstThenTheSecond)
{
    Quat a(Vec3(0, 90, 0)), b(Vec3(90, 0, 0));
    Mat4 ma, mb, mab;
    ma.MakeRotation(a);
    mb.MakeRotation(b);
    mab.MakeRotation(a * b);
    // The quaternion product a * b turns by a first, while the matrix product applies its right
    // factor first, so it equals mb * ma. Swapping one without the other breaks code that mixes
    // them.
    ExpectRowsNear(mab, mb * ma);
    Vec3 p(1, 0, 0);
    ExpectNear(mab * p, mb * (ma * p));
}

TEST(Rotations, Slerp)
{
    Quat q(Vec3(10, 20, 30));
    EXPECT_EQ(q.Slerp(q, 0.3f), q);
    // Neither has unit length, yet the ends of the path must return the inputs exactly, without
    // normalising them.
    Quat a(0, 0, 0, 2), b(0, 3, 0, 0);
    EXPECT_EQ(a.Slerp(b, 0.0f), a);
    EXPECT_EQ(a.Slerp(b, 1.0f), b);
    // Blending q and -q without flipping one of them would meet at zero halfway and lose the
    // rotation.
    Quat n = q.Slerp(Quat(-q.x, -q.y, -q.z, -q.w), 0.5f);
    ExpectSameRotation(n, q);
    ExpectSameRotation(Quat().Slerp(Quat(Vec3(0, 90, 0)), 0.5f), Quat(Vec3(0, 45, 0)));
    Quat close(Vec3(10, 21, 30));
    Quat r = q.Slerp(Quat(-close.x, -close.y, -close.z, -close.w), 0.5f);
    EXPECT_GT(std::fabs(r.Dot(q)), 0.999f);
    dQuat dv = dQuat().Slerp(dQuat(dVec3(0, 90, 0)), 0.5);
    // Half of a 90 degree turn is 45, and a quaternion stores the sine of half the angle, hence
    // 22.5.
    EXPECT_NEAR(std::fabs(dv.y), std::sin(22.5 * M_PI / 180), 1e-9);
}

TEST(Rotations, AngularVelocity)
{
    // 90 degrees in 2 units of time give 45 degrees per unit. Two equal rotations have no axis to
    // divide by and must give exactly zero, not NaN.
    dVec3 w = dQuat().AngularVelocity(dQuat(90.0, dVec3(0, 1, 0)), 2.0);
    EXPECT_NEAR(w.x, 0, 1e-9);
    EXPECT_NEAR(w.y, 45, 1e-9);
    EXPECT_NEAR(w.z, 0, 1e-9);
    EXPECT_EQ(dQuat().AngularVelocity(dQuat(), 1.0), dVec3());
}

TEST(Matrices, ProductOrderAndAxisRotations)
{
    Mat4 a, b;
    a.MakeTranslation(10, 0, 0);
    b.MakeRotationZ(90);
    // The right factor acts first: (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0).
    ExpectNear((a * b) * Vec3(1, 0, 0), Vec3(10, 1, 0));
    Mat4 y;
    y.MakeRotationY(90);
    ExpectNear(y * Vec3(1, 0, 0), Vec3(0, 0, -1));
    ExpectNear(y * Vec3(0, 0, 1), Vec3(1, 0, 0));
    Mat4 x;
    x.MakeRotationX(90);
    ExpectNear(x * Vec3(0, 1, 0), Vec3(0, 0, 1));
    Mat4 t;
    t.MakeTranslation(Vec3(1, 2, 3));
    EXPECT_EQ(t * Vec3(), Vec3(1, 2, 3));
    EXPECT_EQ(Mat4() * Vec3(4, 5, 6), Vec3(4, 5, 6));
    // MakeRotation rewrites the axes and keeps the translation already there.
    Mat4 kept;
    kept.t = Vec4(7, 8, 9, 1);
    kept.MakeRotation(0, 0, 0);
    EXPECT_EQ(kept.i, Vec4(1, 0, 0, 0));
    EXPECT_EQ(kept.t, Vec4(7, 8, 9, 1));
}

TEST(Matrices, Constructors)
{
    // One number fills the diagonal of the three axes only; t.w stays 0, so this is not a scaling
    // matrix for points.
    Mat4 two(2.0f);
    EXPECT_EQ(two.i.x, 2);
    EXPECT_EQ(two.k.z, 2);
    EXPECT_EQ(two.t.w, 0);
    EXPECT_EQ(Mat4(Vec3(1, 2, 3), Vec3(0, 0, 0), Vec3(1, 1, 1)).t, Vec4(1, 2, 3, 1));
    Mat4 s(Vec3(), Vec3(0, 90, 0), Vec3(2, 3, 4));
    EXPECT_NEAR(s.GetScale().y, 3, 1e-6f);
    // A null pointer is accepted and gives a t of zeros, w included.
    EXPECT_EQ(Mat4(static_cast<const float*>(nullptr)).t, Vec4());
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Mat4(values).k, Vec4(9, 10, 11, 12));
    EXPECT_EQ(Mat4(values).Transpose().i, Vec4(1, 5, 9, 13));
    dMat4 w{Mat4(values)};
    EXPECT_EQ(w.t.w, 16.0);
}

TEST(Matrices, InverseAndQuaternion)
{
    Mat4 m(Vec3(1, -2, 3), Vec3(20, 30, 40), Vec3(2, 1, 0.5f));
    Mat4 id = m * m.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id[r][c], Mat4()[r][c], 1e-5f);
    // With a zero row the determinant is 0. Inverse does not report this; it returns values that
    // are not finite, so a caller has to check for them.
    Mat4 singular;
    singular.j = Vec4();
    Mat4 inv = singular.Inverse();
    EXPECT_FALSE(std::isfinite(inv.i.x) && std::isfinite(inv.j.y) && std::isfinite(inv.t.x));
    // At 180 degrees w is 0, so a conversion that divides by w would fail here.
    Mat4 y180;
    y180.MakeRotationY(180);
    Quat q = y180.GetQuaternion();
    EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    Mat3 m3(Quat(Vec3(10, 20, 30)));
    ExpectSameRotation(m3.GetQuaternion(), Quat(Vec3(10, 20, 30)));
    Mat3 i3 = m3 * m3.Inverse();
    EXPECT_NEAR(i3.j.y, 1.0f, 1e-6f);
    EXPECT_NEAR(i3.j.x, 0.0f, 1e-6f);
}

TEST(Matrices, AlignToVector)
{
    Mat4 a;
    a.AlignToVector(Vec3(0, 1, 0), 0);
    EXPECT_EQ(a.i.xyz(), Vec3(0, 1, 0));
    EXPECT_EQ(a.k.xyz(), Vec3(1, 0, 0)); // the auxiliary (0, 0, 1) was taken
    EXPECT_TRUE(a.IsRightHanded());
    Mat4 b;
    // The vector is normalised and becomes axis j. The triple product is -1, so this basis is
    // mirrored, unlike the one built for axis 0 above.
    b.AlignToVector(Vec3(0, 0, 5), 1);
    EXPECT_NEAR(b.i.xyz().Cross(b.j.xyz()).Dot(b.k.xyz()), -1.0f, 1e-6f);
    Mat4 c;
    c.t = Vec4(1, 2, 3, 1);
    // There is no axis 5: the first axis ends up zero and the translation is kept.
    c.AlignToVector(Vec3(1, 1, 1), 5);
    EXPECT_EQ(c.i, Vec4());
    EXPECT_EQ(c.t, Vec4(1, 2, 3, 1));
    dMat4 d;
    d.AlignToVector(dVec3(0, 0, 1), 2);
    EXPECT_EQ(d.k.xyz(), dVec3(0, 0, 1));
}

TEST(Matrices, Projections)
{
    Mat4 o;
    // The third argument is the y that maps to 1 and the fourth the y that maps to -1; MakeFrustum
    // below takes them the other way round. Depth grows along positive z here, while the frustum
    // looks along negative z.
    o.MakeOrthographic(-2, 2, 1, -1, 0.5f, 10);
    Vec4 lo = o * Vec4(-2, 1, 0.5f, 1), hi = o * Vec4(2, -1, 10, 1);
    EXPECT_NEAR(lo.x, -1, 1e-6f);
    EXPECT_NEAR(lo.y, 1, 1e-6f);
    EXPECT_NEAR(lo.z, -1, 1e-6f);
    EXPECT_NEAR(hi.x, 1, 1e-6f);
    EXPECT_NEAR(hi.y, -1, 1e-6f);
    EXPECT_NEAR(hi.z, 1, 1e-6f);
    Mat4 f;
    f.MakeFrustum(-1, 1, -1, 1, 1, 100);
    // At 100 times the near distance the edge is 100 times farther out, so (100, 100, -100) is a
    // far corner. It reaches 1 only after the division by w.
    Vec4 n = f * Vec4(1, 1, -1, 1), fa = f * Vec4(100, 100, -100, 1);
    EXPECT_NEAR(n.x / n.w, 1, 1e-5f);
    EXPECT_NEAR(n.z / n.w, -1, 1e-5f);
    EXPECT_NEAR(fa.y / fa.w, 1, 1e-4f);
    EXPECT_NEAR(fa.z / fa.w, 1, 1e-4f);
}

TEST(Matrices, DoubleRotationUsesItsLiteral)
{
    dMat4 x;
    x.MakeRotationX(90);
    // The cosine of 90 degrees is not quite 0, because the factor from degrees to radians has
    // limited digits. Equality is exact, so even this small difference makes two matrices unequal.
    EXPECT_NEAR(x.j.y, 1.79e-9, 0.01e-9);
    dMat4 y = x;
    y.j.y = 0;
    EXPECT_NE(x, y);
    dMat4 r(dVec3(1, 2, 3), dVec3(10, 20, 30), dVec3(1, 1, 1));
    EXPECT_EQ(r.t, dVec4(1, 2, 3, 1));
    dMat4 id = r * r.Inverse();
    EXPECT_NEAR(id.t.x, 0, 1e-12);
    EXPECT_NEAR(id.k.z, 1, 1e-12);
}

TEST(Matrices, Orthogonalize)
{
    Mat4 m(Vec3(), Vec3(10, 20, 30), Vec3(2, 3, 4));
    m.j = m.j + m.i * 0.5f; // well past the 0.999 tolerance
    m.Orthogonalize();
    // The axes are normalised first, so that any scale left in them does not affect the dot
    // products.
    Vec3 i = m.i.xyz().Normalize(), j = m.j.xyz().Normalize(), k = m.k.xyz().Normalize();
    EXPECT_NEAR(i.Dot(j), 0, 1e-3f);
    EXPECT_NEAR(j.Dot(k), 0, 1e-3f);
    EXPECT_NEAR(i.Dot(k), 0, 1e-3f);
}
