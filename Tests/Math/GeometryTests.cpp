/*
 * Checks plane, box and triangle queries against results worked out by hand, in float and, for
 * many of the calls, in the double types as well. The tests build a shape, run a query and compare
 * the returned value, and often the output argument too, since some queries leave the output alone
 * on a miss and others write to it. Tables of cases drive the intersection, split and sweep tests.
 * Triangles also keep derived data such as the plane and bounds, which can lag behind the vertices
 * until it is refreshed.
 */
#include <cmath>

#include "VectorTestSupport.h"
#include "Core/WString.h"
#include "Math/dTriangle.h"
#include "Math/Triangle.h"

using namespace Korvelund;
using Korvelund::Testing::ExpectNear;

TEST(Planes, Construction)
{
    // The distance to a point is normal · point + d. The three points wind so that the normal is
    // (0, 0, 1). The point and normal form keeps the normal's length: d = -(5 * 2) = -10, and the
    // point at z = 6 is at 2 * 6 - 10 = 2.
    EXPECT_EQ(Plane(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)), Plane(0, 0, 1, 0));
    Plane p(Vec3(0, 0, 5), Vec3(0, 0, 2));
    EXPECT_EQ(p, Plane(0, 0, 2, -10));
    EXPECT_EQ(p.DistanceToPoint(Vec3(0, 0, 6)), 2);
    // Normalize rescales the normal only and d stays -10, so the same point now gives 6 - 10 = -4
    // instead of 2.
    p.Normalize();
    EXPECT_EQ(p, Plane(0, 0, 1, -10));
    EXPECT_EQ(p.DistanceToPoint(0, 0, 6), -4);
    EXPECT_EQ(Plane(0, 0, 1, -10).Inverse(), Plane(0, 0, -1, 10));
    EXPECT_EQ(Plane(1, 2, 3, 4).ToString().ToUtf8String(), "1, 2, 3, 4");
}

TEST(Planes, SegmentIntersection)
{
    // The plane is z = 5, facing up. Without twosided only a crossing from front to back counts,
    // so 4 to 6 misses until twosided is set. infinite lets the line run past p1, so 6 to 5.5 hits
    // only then. A line parallel to the plane misses whatever the flags.
    const Plane plane(0, 0, 1, -5);
    struct Case
    {
        Vec3 p0, p1;
        bool twosided, infinite, hits;
    };
    const Case cases[] = {
        {{0, 0, 6}, {0, 0, 4}, false, false, true},  {{0, 0, 6}, {0, 0, 4}, true, false, true},
        {{0, 0, 6}, {0, 0, 4}, true, true, true},    {{0, 0, 4}, {0, 0, 6}, false, false, false},
        {{0, 0, 4}, {0, 0, 6}, true, false, true},   {{0, 0, 6}, {0, 0, 5.5f}, false, false, false},
        {{0, 0, 6}, {0, 0, 5.5f}, true, false, false}, {{0, 0, 6}, {0, 0, 5.5f}, true, true, true},
        {{0, 0, 6}, {1, 0, 6}, true, true, false},   {{0, 0, 6}, {1, 0, 6}, false, false, false},
    };
    for (const Case& c : cases)
    {
        // The sentinel shows that a miss leaves the output as the caller set it.
        Vec3 out(9, 9, 9);
        EXPECT_EQ(plane.IntersectsLine(c.p0, c.p1, out, c.twosided, c.infinite, 0.0f), c.hits)
            << c.p0.z << "->" << c.p1.z << " " << c.twosided << c.infinite;
        if (c.hits) ExpectNear(out, Vec3(0, 0, 5));
        else EXPECT_EQ(out, Vec3(9, 9, 9));
    }
    dVec3 d;
    EXPECT_TRUE(dPlane(0, 0, 1, -5).IntersectsLine(dVec3(0, 0, 6), dVec3(0, 0, 4), d));
    EXPECT_EQ(d.z, 5.0);
}

TEST(Planes, ThreePlanes)
{
    Vec3 out;
    EXPECT_TRUE(Plane(1, 0, 0, -1).IntersectPlanes(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3), out));
    EXPECT_EQ(out, Vec3(1, 2, 3));
    out = Vec3(7);
    // z = 1 and z = 2 are parallel, so the three planes share no single point: the call fails and
    // out keeps its 7s.
    EXPECT_FALSE(Plane(0, 0, 1, -1).IntersectPlanes(Plane(0, 0, 1, -2), Plane(1, 0, 0, 0), out));
    EXPECT_EQ(out, Vec3(7));
    dVec3 d;
    EXPECT_TRUE(dPlane(1, 0, 0, -1).IntersectPlanes(dPlane(0, 1, 0, -2), dPlane(0, 0, 1, -3), d));
    EXPECT_EQ(d, dVec3(1, 2, 3));
}

TEST(Boxes, Construction)
{
    // The six number form sorts each axis, so 1 and -1 become min.x = -1 and max.x = 1. The radius
    // is half the diagonal: sqrt(4 + 9 + 1) / 2.
    Aabb b(1, 5, 3, -1, 2, 4);
    EXPECT_EQ(b.min, Vec3(-1, 2, 3));
    EXPECT_EQ(b.max, Vec3(1, 5, 4));
    EXPECT_EQ(b.size, Vec3(2, 3, 1));
    EXPECT_EQ(b.center, Vec3(0, 3.5f, 3.5f));
    EXPECT_FLOAT_EQ(b.radius, std::sqrt(14.0f) / 2);
    // The form taking two corners does not sort them, so swapped corners give a negative size.
    Aabb inverted(Vec3(1, 1, 1), Vec3(0, 0, 0));
    EXPECT_EQ(inverted.size, Vec3(-1, -1, -1));
    // A default box takes part in a merge with its corner at the origin: the result starts at 0,
    // not at the 1 of the box merged in. To bound a set of boxes, start from the first one.
    Aabb merged;
    merged.Merge(Aabb(Vec3(1), Vec3(2)));
    EXPECT_EQ(merged.min, Vec3(0));
    EXPECT_EQ(merged.max, Vec3(2));
    EXPECT_EQ(Aabb(Vec3(0), Vec3(1)).ToString().ToUtf8String(), "0, 0, 0; 1, 1, 1");
    EXPECT_EQ(dAabb(0, 0, 0, 1, 2, 3).ToNarrowString(), "0.000000, 0.000000, 0.000000, 1.000000, 2.000000, 3.000000");
}

TEST(Boxes, PointBoxAndSegmentTests)
{
    const Aabb unit(Vec3(0), Vec3(1));
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(1, 0.5f, 0.5f), 0));
    // The radius widens the box: the point is 0.4 outside the face, within 0.5. Touching counts as
    // a hit, for points and for boxes that share a face.
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(1.4f, 0.5f, 0.5f), 0.5f));
    EXPECT_FALSE(unit.IntersectsPoint(Vec3(1.4f, 0.5f, 0.5f), 0));
    EXPECT_TRUE(unit.IntersectsAabb(Aabb(Vec3(1, 0, 0), Vec3(2, 1, 1)), 0));
    EXPECT_FALSE(unit.IntersectsAabb(Aabb(Vec3(1.1f, 0, 0), Vec3(2, 1, 1)), 0));
    EXPECT_TRUE(unit.Contains(Aabb(Vec3(0), Vec3(1))));
    struct Case
    {
        Vec3 p0, p1;
        bool hits;
    };
    // A segment wholly inside counts as a hit. The last segment's own bounds touch the box at x =
    // 0, y = 0, but its line x + y = -1 passes by, so comparing bounds alone would wrongly accept
    // it.
    const Case segments[] = {
        {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},  // through
        {{-1, 1, 0.5f}, {2, 1, 0.5f}, true},        // along a face
        {{0.5f, 0.5f, 0.5f}, {0.6f, 0.5f, 0.5f}, true},
        {{2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, false},  // wholly beyond one face
        {{-1, 2, 0.5f}, {2, 2, 0.5f}, false},
        {{-1, -1, 0.5f}, {2, 2, 0.5f}, true},       // diagonal
        {{-1, 0, 0.5f}, {0, -1, 0.5f}, false},      // misses the corner
    };
    for (const Case& c : segments) EXPECT_EQ(unit.IntersectsLine(c.p0, c.p1, 0.0f), c.hits) << c.p0.x << "," << c.p0.y;
    // With radius 1.5 the box reaches x = 2.5, so a segment starting at x = 2 is already inside.
    EXPECT_TRUE(unit.IntersectsLine(Vec3(2, 0.5f, 0.5f), Vec3(3, 0.5f, 0.5f), 1.5f));
    Vec3 hit;
    EXPECT_TRUE(unit.IntersectsLine(Vec3(-1, 0.5f, 0.5f), Vec3(2, 0.5f, 0.5f), hit));
    ExpectNear(hit, Vec3(0, 0.5f, 0.5f));
    // From inside, the faces are tried as lines: the first face in order answers.
    EXPECT_TRUE(unit.IntersectsLine(Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 3, 0.5f), hit));
    EXPECT_FALSE(unit.IntersectsLine(Vec3(2, 0.5f, 0.5f), Vec3(3, 0.5f, 0.5f), hit));
}

TEST(Boxes, PlanesAndDistances)
{
    const Aabb unit(Vec3(0), Vec3(1));
    // For boxes 1 means that the plane cuts through. Touching one corner gives 0, just like a
    // plane that is well away.
    EXPECT_EQ(unit.IntersectsPlane(Plane(Vec3(0.5f), Vec3(1, 1, 1).Normalize())), 1);
    EXPECT_EQ(unit.IntersectsPlane(Plane(Vec3(0, 0, 0), Vec3(1, 1, 1).Normalize())), 0); // touches a corner
    EXPECT_EQ(unit.IntersectsPlane(Plane(0, 0, 1, 5)), 0);
    // The distance is signed and taken at the farthest corner: for z + 5 the corners give 5 to 6,
    // so 6; for z - 5 they give -5 to -4, so -5. A plane that cuts the box gives 0.
    EXPECT_FLOAT_EQ(unit.DistanceToPlane(Plane(0, 0, 1, 5)), 6);
    EXPECT_FLOAT_EQ(unit.DistanceToPlane(Plane(0, 0, 1, -5)), -5); // the farthest corner
    EXPECT_EQ(unit.DistanceToPlane(Plane(0, 0, 1, -0.5f)), 0);
    const dAabb d(dVec3(0), dVec3(1));
    EXPECT_EQ(d.PlaneSide(dPlane(0, 0, 1, 10)), 1);
    EXPECT_EQ(d.PlaneSide(dPlane(0, 0, 1, -10)), -1);
    EXPECT_EQ(d.PlaneSide(dPlane(0, 0, 1, -0.5)), 0);
    EXPECT_EQ(unit.DistanceToPoint(Vec3(0.5f), 0), 0);
    // x = 3 is 2 beyond the face, and the radius of 1 is taken off.
    EXPECT_FLOAT_EQ(unit.DistanceToPoint(Vec3(3, 0, 0), 1), 1);
    EXPECT_EQ(unit.ClosestPoint(Vec3(3, 0.5f, -2), 0), Vec3(1, 0.5f, 0));
    // The point lies inside the box grown by 1, which reaches x = 2, so it comes back unchanged
    // instead of being clamped to the face.
    EXPECT_EQ(unit.ClosestPoint(Vec3(1.5f, 0.5f, 0.5f), 1), Vec3(1.5f, 0.5f, 0.5f));
    EXPECT_EQ(d.DistanceToPointOutside(dVec3(1.5, 0.5, 0.5), 0.6), 0);
    EXPECT_DOUBLE_EQ(d.DistanceToPointOutside(dVec3(3, 0.5, 0.5), 0.5), 1.5);
}

TEST(Triangles, BasicsAndSegments)
{
    Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(t.GetArea(), 0.5f);
    EXPECT_EQ(t.plane, Plane(0, 0, 1, 0));
    EXPECT_EQ(t.GetNormal(), Vec3(0, 0, 1));
    // An index outside 0 to 2 falls back to V0 and gives no error.
    EXPECT_EQ(&t.GetVertex(5), &t.V0);
    Vec3 hit;
    EXPECT_TRUE(t.IntersectsLine(Vec3(0.25f, 0.25f, 1), Vec3(0.25f, 0.25f, -1), hit, 0));
    ExpectNear(hit, Vec3(0.25f, 0.25f, 0));
    EXPECT_FALSE(t.IntersectsLine(Vec3(0.25f, 0.25f, -1), Vec3(0.25f, 0.25f, 1), hit, 0));
    // Here a miss does write the output: it holds the point where the line meets the triangle's
    // plane, outside the triangle. Only the return value tells whether hit is on the triangle.
    EXPECT_FALSE(t.IntersectsLine(Vec3(2, 2, 1), Vec3(2, 2, -1), hit, 0));
    ExpectNear(hit, Vec3(2, 2, 0));
    Triangle f = t;
    // Flip turns the normal that GetNormal gives, but the stored plane keeps its old direction, so
    // the two disagree afterwards.
    f.Flip();
    EXPECT_EQ(f.GetNormal(), Vec3(0, 0, -1));
    EXPECT_EQ(f.plane.GetNormal(), Vec3(0, 0, 1));
    EXPECT_TRUE(std::is_polymorphic_v<Triangle>);
}

TEST(Triangles, Split)
{
    const Plane ground(0, 0, 1, 0);
    struct Case
    {
        Vec3 v0, v1, v2;
        int result;
    };
    // 2 and -2 mean wholly in front and wholly behind; vertices within the tolerance of 0.001 do
    // not count against either, and a triangle lying in the plane gives 2. 1 and -1 mean cut into
    // three, with two vertices in front or two behind. 0 means that one vertex is on the plane and
    // the others on opposite sides, which gives two pieces.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 2}, {0, 1, 0.0001f}, 2},
        {{0, 0, -1}, {1, 0, -2}, {0, 1, 0}, -2},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2},
        {{0, 0, 1}, {1, 0, 1}, {0, 0, -1}, 1},
        {{0, 0, -1}, {1, 0, -1}, {0, 1, 1}, -1},
        {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, 0},
    };
    for (const Case& c : cases)
    {
        Triangle t(c.v0, c.v1, c.v2), a, b, cc;
        EXPECT_EQ(t.Split(ground, a, b, cc, 0.001f), c.result);
        if (c.result == 1 || c.result == -1)
        {
            Vec3 n = t.GetNormal();
            for (Triangle* piece : {&a, &b, &cc}) EXPECT_GE(piece->GetNormal().Dot(n), 0.0f);
            // The bounds are refreshed before they are read. B is not checked, because it goes
            // with the side that has two vertices: in front for 1, behind for -1.
            a.Update();
            cc.Update();
            EXPECT_LE(a.bounds.max.z, 1e-6f);   // A behind
            EXPECT_GE(cc.bounds.min.z, -1e-6f); // C in front
        }
    }
    Triangle t(Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 0, -1)), a, b, c;
    EXPECT_EQ(t.Split(ground, a, b, c, 0.001f), 0);
    // A = (V0, V1, I) and B = (V2, V1, I), each turned to face like the source.
    ExpectNear(a.V2, Vec3(0, 0, 0));
    // Turning a piece swaps its first two vertices, so both orders are accepted.
    EXPECT_TRUE((a.V0 == Vec3(0, 0, 1) && a.V1 == Vec3(1, 0, 0)) || (a.V1 == Vec3(0, 0, 1) && a.V0 == Vec3(1, 0, 0)));
    EXPECT_TRUE(b.V0 == Vec3(0, 0, -1) || b.V1 == Vec3(0, 0, -1));
}

TEST(Triangles, SweptSphere)
{
    const float r = 0.5f;
    struct Case
    {
        Vec3 p0, p1;
        bool hits;
        Vec3 hit;
    };
    // The hit is the sphere's centre at first contact. Over the face that is one radius up. Beside
    // edge 0-1, 0.3 away, it is sqrt(0.25 - 0.09) = 0.4. The point (0.7, 0.7) has a squared
    // distance of 0.08 from the line x + y = 1, which leaves sqrt(0.17).
    const Case cases[] = {
        {{0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}, true, {0.25f, 0.25f, 0.5f}},  // face
        {{0.25f, -0.3f, 2}, {0.25f, -0.3f, -2}, true, {0.25f, -0.3f, 0.4f}}, // beside edge 0-1
        {{0.7f, 0.7f, 2}, {0.7f, 0.7f, -2}, true, {0.7f, 0.7f, std::sqrt(0.17f)}}, // beside edge 1-2
        {{-0.3f, 0.25f, 2}, {-0.3f, 0.25f, -2}, true, {-0.3f, 0.25f, 0.4f}}, // beside edge 2-0
        {{-0.2f, -0.2f, 2}, {-0.2f, -0.2f, -2}, true, {-0.2f, -0.2f, 0.5f}}, // at the corner V0
        {{3, 3, 2}, {3, 3, -2}, false, {}},
        {{0.25f, 0.25f, -2}, {0.25f, 0.25f, 2}, false, {}},                 // from behind
        {{0.25f, 0.25f, 2}, {0.25f, 0.25f, 1}, false, {}},                  // stops short
    };
    const Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    const dTriangle d(dVec3(0, 0, 0), dVec3(1, 0, 0), dVec3(0, 1, 0));
    for (const Case& c : cases)
    {
        // The sweep runs on a copy, so that its plane can be compared with the untouched triangle
        // afterwards: the call must not leave it shifted.
        Triangle copy = t;
        Vec3 hit;
        EXPECT_EQ(copy.IntersectsLine(c.p0, c.p1, hit, r), c.hits) << c.p0.x << "," << c.p0.y;
        if (c.hits) ExpectNear(hit, c.hit, 2e-3f);
        EXPECT_EQ(copy.plane, t.plane);
        dTriangle dcopy = d;
        dVec3 dhit;
        EXPECT_EQ(dcopy.IntersectsLine(dVec3(c.p0), dVec3(c.p1), dhit, r), c.hits) << c.p0.x << "," << c.p0.y;
    }
}

// Rounding in Heron's formula must not turn the zero area of a flat triangle into NaN.
TEST(Triangles, FlatTrianglesHaveZeroArea)
{
    const Vec3 a(1.1f, 2.3f, -0.7f), b(-3.3f, 4.1f, 5.9f);
    // c lies on the line through a and b: between them for 0 to 1, beyond an end for -0.5, 1.5 and
    // 2.3.
    for (float t : {0.1f, 0.2f, 0.3f, 0.37f, 0.5f, 0.61f, 0.7f, 0.9f, -0.5f, 1.5f, 2.3f})
    {
        Vec3 c = a + (b - a) * t;
        Triangle f(a, b, c);
        // NaN fails this check too, since every ordered comparison with it is false. The upper
        // bound is loose because the formula ends in a square root: an error of 1e-6 under the
        // root is already an area of 1e-3.
        EXPECT_GE(f.GetArea(), 0.0f) << t;
        EXPECT_LT(f.GetArea(), 0.1f) << t; // float edge lengths
        dVec3 da(a), db(b);
        // The third point is worked out again in double; widening the float c would carry its
        // rounding along and the triangle would not be flat enough for 1e-6.
        dTriangle d(da, db, da + (db - da) * double(t));
        EXPECT_GE(d.GetArea(), 0.0) << t;
        EXPECT_LT(d.GetArea(), 1e-6) << t;
    }
}

TEST(Triangles, DoublePrecisionTwin)
{
    dTriangle t(dVec3(0, 0, 0), dVec3(1, 0, 0), dVec3(0, 1, 0));
    EXPECT_DOUBLE_EQ(t.GetArea(), 0.5);
    EXPECT_EQ(&t.GetVertex(-1), &t.V0);
    EXPECT_EQ(&t.GetVertex(3), &t.V0);
    dVec3 out;
    // A segment that starts on the plane hits at its start, and a point on the edge x + y = 1
    // counts as inside.
    EXPECT_TRUE(t.IntersectsLine(dVec3(0.2, 0.2, 0), dVec3(0.2, 0.2, -1), out));
    EXPECT_EQ(out, dVec3(0.2, 0.2, 0));
    EXPECT_TRUE(t.IntersectsLine(dVec3(0.5, 0.5, 1), dVec3(0.5, 0.5, -1), out)); // through the edge
    dTriangle s(dVec3(0, 0, -1), dVec3(1, 0, -1), dVec3(0, 1, 1)), a, b, c;
    c.V0 = dVec3(7, 7, 7);
    EXPECT_EQ(s.Split(dPlane(0, 0, 1, 0), a, b, c, 0.001), -1);
    EXPECT_EQ(a.V0, dVec3(0, 0, -1));
    dTriangle v(dVec3(0, 0, 0), dVec3(1, 0, -1), dVec3(0, 1, -1)), x, y, z;
    // V0 is on the plane and the others are behind, so nothing is cut and the third output must
    // stay untouched.
    z.V0 = dVec3(7, 7, 7);
    EXPECT_EQ(v.Split(dPlane(0, 0, 1, 0), x, y, z, 0.001), -2);
    EXPECT_EQ(z.V0, dVec3(7, 7, 7));
    EXPECT_EQ(dPlane(t).GetNormal(), dVec3(0, 0, 1));
}
