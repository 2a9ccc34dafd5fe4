/*
 * Tests picking against meshes, first on MeshCollider directly and last through Mesh::Pick. Build
 * turns positions and indices into numbered triangles grouped in a tree, and Pick sends a segment,
 * or a sphere moved along it when the radius is above zero, at those triangles and fills a
 * PickInfo. A collider takes one successful Build before it can be picked; picking earlier or
 * building again raises an error. The tests use either the shared unit quad or a Soup, where a
 * triangle's number is its place in the order of Add calls, so the expected face numbers can be
 * read from the setup.
 */
#include <array>
#include <cmath>
#include <vector>

#include "ErrorSupport.h"
#include "Graphics/CollisionTree.h"
#include "Graphics/MeshCollider.h"
#include "Graphics/PickInfo.h"
#include "MeshTestSupport.h"

using namespace Korvelund;

namespace
{
    using Corners = std::array<Vec3, 3>;

    // A triangle soup: every triangle gets three vertices of its own.
    struct Soup
    {
        std::vector<Vec3> positions;
        std::vector<std::uint32_t> indices;

        void Add(const Corners& c)
        {
            for (const Vec3& p : c)
            {
                // The index goes in before the position, so size() is still the number of the
                // vertex about to be added.
                indices.push_back(static_cast<std::uint32_t>(positions.size()));
                positions.push_back(p);
            }
        }
        std::shared_ptr<MeshCollider> Build() const
        {
            auto collider = std::make_shared<MeshCollider>();
            // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
            // so can't be used in a function that returns one.
            EXPECT_TRUE(collider->Build(positions, indices, 3));
            return collider;
        }
    };

    // Faces -z: counter-clockwise seen from below.
    Corners Facing(const Vec3& p, float size = 1.0f)
    {
        // The cross product of the two edges, (0, 1, 0) x (1, 0, 0), is (0, 0, -1). Swapping the
        // last two corners would turn the face round, and segments going up in z would then miss
        // it.
        return {p, p + Vec3(0.0f, size, 0.0f), p + Vec3(size, 0.0f, 0.0f)};
    }

    // The unit quad in z = 0, corners 0 1 2 3 counter-clockwise seen from -z... as a quad mesh.
    const std::vector<Vec3> quadpositions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

    // Takes a copy, so the triangle list inside a const leaf can be passed in and keeps its own
    // order.
    std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
}

TEST(MeshCollider, LeavesHoldAtMostSixteenTriangles)
{
    // 16 is the most one leaf may hold and 17 the least that forces a split; 40 needs at least
    // three leaves.
    for (int count : {1, 16, 17, 40})
    {
        Soup soup;
        // Triangle n spans x from 2n to 2n + 1, so the triangles don't overlap and their order
        // along x is their numbering.
        for (int n = 0; n < count; ++n) soup.Add(Facing(Vec3(2.0f * static_cast<float>(n), 0.0f, 0.0f)));
        auto collider = soup.Build();
        const CollisionTree& tree = *collider->GetTree();
        std::vector<std::uint32_t> all;
        for (const CollisionNode* leaf : tree.leaves)
        {
            EXPECT_LE(leaf->triangles.size(), 16u) << count;
            EXPECT_FALSE(leaf->triangles.empty()) << count;
            all.insert(all.end(), leaf->triangles.begin(), leaf->triangles.end());
        }
        // Together with the sorted comparison below, this shows that each triangle lands in
        // exactly one leaf: none lost, none stored twice.
        ASSERT_EQ(all.size(), static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n) EXPECT_EQ(Sorted(all)[n], static_cast<std::uint32_t>(n));
        EXPECT_TRUE(tree.centroids.empty());
        if (count == 16) EXPECT_EQ(tree.leaves.size(), 1u);
        if (count == 17)
        {
            // Split along x (the longest axis) at the median: the 8 leftmost, then 9.
            ASSERT_TRUE(tree.root->left && tree.root->right);
            EXPECT_EQ(tree.root->left->triangles, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
            EXPECT_EQ(tree.root->right->triangles.size(), 9u);
            EXPECT_EQ(tree.root->box.min[0], 0.0f);
            // The last triangle starts at x = 2 * 16 = 32 and is 1 wide.
            EXPECT_EQ(tree.root->box.max[0], 33.0f);
        }
    }
}

TEST(MeshCollider, SplitAxisTiesGoToYThenZ)
{
    struct Case
    {
        float yscale;
        int axis;
    };
    // At scale 1 the box is 16.1 long on all three axes and y must win. At 0.5 the y side shrinks
    // to 8.05, leaving x and z tied, and z must win.
    for (const Case& c : {Case{1.0f, 1}, Case{0.5f, 2}})
    {
        Soup soup;
        std::vector<Vec3> where;
        for (int n = 0; n < 17; ++n)
        {
            // x rises with n, y falls, and z is shuffled: 7 and 17 share no factor, so n * 7 % 17
            // takes each value from 0 to 16 once. Each axis therefore puts a different set of
            // triangles on the left, which reveals the axis used.
            const Vec3 p(static_cast<float>(n), (16.0f - static_cast<float>(n)) * c.yscale, static_cast<float>((n * 7) % 17));
            where.push_back(p);
            soup.Add({p, p + Vec3(0.1f, 0.0f, 0.1f), p + Vec3(0.0f, 0.1f * c.yscale, 0.1f)});
        }
        auto collider = soup.Build();
        std::vector<std::uint32_t> expected;
        for (int n = 0; n < 17; ++n)
        {
            const float key = where[n][c.axis];
            int below = 0;
            for (const Vec3& w : where) below += w[c.axis] < key;
            // Keys on an axis are distinct, so exactly eight triangles have fewer than 8 keys
            // below them. For y these are n = 9 to 16; for z they are 0, 1, 3, 5, 8, 10, 13 and
            // 15.
            if (below < 8) expected.push_back(static_cast<std::uint32_t>(n));
        }
        EXPECT_EQ(Sorted(collider->GetTree()->root->left->triangles), expected) << c.axis;
    }
}

TEST(MeshCollider, QuadsSplitIntoTwoTrianglesEach)
{
    MeshCollider collider;
    ASSERT_TRUE(collider.Build(quadpositions, {0, 1, 2, 3}, 4));
    const auto& triangles = collider.GetTree()->triangles;
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[0], (std::array<std::uint32_t, 3>{0, 2, 1}));
    EXPECT_EQ(triangles[1], (std::array<std::uint32_t, 3>{2, 0, 3}));

    // (0.25, 0.75) lies in the second triangle: triangle 1, the mesh's face 0.
    PickInfo info;
    ASSERT_TRUE(collider.Pick(Vec3(0.25f, 0.75f, -1.0f), Vec3(0.25f, 0.75f, 1.0f), 0.0f, true, info));
    EXPECT_EQ(info.faceindex, 1);
    // The collider counts triangles, two to a quad, so halving the number gives the quad.
    EXPECT_EQ(info.faceindex / 2, 0);
    EXPECT_EQ(info.position, Vec3(0.25f, 0.75f, 0.0f));
    EXPECT_EQ(info.normal, Vec3(0.0f, 0.0f, -1.0f));

    MeshCollider triangles3;
    // Seven indices make two whole triangles; the one left over is ignored and doesn't make Build
    // fail.
    ASSERT_TRUE(triangles3.Build(std::vector<Vec3>(6), {0, 1, 2, 3, 4, 5, 0}, 3));
    EXPECT_EQ(triangles3.GetTree()->triangles.size(), 2u);
}

TEST(MeshCollider, SegmentsHitOnlyFrontFacesWithinTheirLength)
{
    MeshCollider collider;
    ASSERT_TRUE(collider.Build(quadpositions, {0, 1, 2, 3}, 4));
    struct Case
    {
        Vec3 p0, p1;
        float radius;
        bool hit;
        float z; // the reported position's z
    };
    const Case cases[] = {
        {{0.5f, 0.3f, -1.0f}, {0.5f, 0.3f, 0.0f}, 0.0f, true, 0.0f},     // ends exactly on the face
        {{0.5f, 0.3f, -1.0f}, {0.5f, 0.3f, -0.01f}, 0.0f, false, 0.0f},  // stops short
        {{0.5f, 0.3f, 0.0f}, {0.5f, 0.3f, 1.0f}, 0.0f, true, 0.0f},      // starts on it, t = 0
        {{0.5f, 0.3f, 1.0f}, {0.5f, 0.3f, -1.0f}, 0.0f, false, 0.0f},    // from behind
        {{0.5f, 0.3f, 1.0f}, {0.5f, 0.3f, -1.0f}, 0.25f, false, 0.0f},   // sphere from behind
        {{0.5f, 0.3f, 0.0f}, {0.5f, 0.3f, 0.0f}, 0.0f, false, 0.0f},     // zero length
        {{2.0f, 2.0f, -1.0f}, {2.0f, 2.0f, 1.0f}, 0.0f, false, 0.0f},    // beside the quad
        {{0.5f, 0.3f, -2.0f}, {0.5f, 0.3f, 2.0f}, 0.5f, true, -0.5f},    // sphere stops a radius before
    };
    for (const Case& c : cases)
    {
        PickInfo info;
        // A marker no pick here could produce: the quad only has triangles 0 and 1. If it is still
        // there after a miss, Pick left the face number alone.
        info.faceindex = 77;
        for (bool closest : {false, true})
        {
            EXPECT_EQ(collider.Pick(c.p0, c.p1, c.radius, closest, info), c.hit) << c.p0.z << " " << c.p1.z;
            if (c.hit)
                EXPECT_NEAR(info.position.z, c.z, 1e-6f);
            else
                EXPECT_EQ(info.faceindex, 77);
        }
    }
}

TEST(MeshCollider, ClosestFindsTheNearestAndFirstTheFirstInOrder)
{
    Soup soup;
    soup.Add(Facing(Vec3(0.0f, 0.0f, 0.5f))); // farther along the segment, listed first
    soup.Add(Facing(Vec3(0.0f, 0.0f, 0.0f)));
    auto collider = soup.Build();
    PickInfo info;
    // The segment crosses z = 0 before z = 0.5, so the closest hit is triangle 1 although triangle
    // 0 comes first in the list.
    ASSERT_TRUE(collider->Pick(Vec3(0.2f, 0.2f, -1.0f), Vec3(0.2f, 0.2f, 2.0f), 0.0f, true, info));
    EXPECT_EQ(info.faceindex, 1);
    EXPECT_NEAR(info.position.z, 0.0f, 1e-6f);
    // Without closest, the search settles for the first hit it meets, here triangle 0, even though
    // triangle 1 is nearer.
    ASSERT_TRUE(collider->Pick(Vec3(0.2f, 0.2f, -1.0f), Vec3(0.2f, 0.2f, 2.0f), 0.0f, false, info));
    EXPECT_EQ(info.faceindex, 0);
    EXPECT_NEAR(info.position.z, 0.5f, 1e-6f);
}

TEST(MeshCollider, SphereGrazingAnEdgeReportsTheNormalFromTheEdge)
{
    MeshCollider collider;
    ASSERT_TRUE(collider.Build(quadpositions, {0, 1, 2, 3}, 4));
    // Passes 0.3 beside the edge x = 1: touches it when the centre is at z = -0.4.
    PickInfo info;
    // With radius 0.5 and 0.3 of sideways distance, contact comes at a height of sqrt(0.25 - 0.09)
    // = 0.4. The normal is the offset from edge to centre over the radius: (0.3, 0, -0.4) / 0.5 =
    // (0.6, 0, -0.8).
    ASSERT_TRUE(collider.Pick(Vec3(1.3f, 0.5f, -2.0f), Vec3(1.3f, 0.5f, 2.0f), 0.5f, true, info));
    EXPECT_NEAR(info.position.x, 1.3f, 1e-5f);
    EXPECT_NEAR(info.position.z, -0.4f, 1e-5f);
    EXPECT_NEAR(info.normal.x, 0.6f, 1e-5f);
    EXPECT_NEAR(info.normal.y, 0.0f, 1e-5f);
    EXPECT_NEAR(info.normal.z, -0.8f, 1e-5f);
    // Past a corner: the normal points from the corner (1, 1, 0) to the centre.
    ASSERT_TRUE(collider.Pick(Vec3(1.3f, 1.0f + 0.3f, -2.0f), Vec3(1.3f, 1.3f, 2.0f), 0.5f, true, info));
    const Vec3 centre = info.position, corner(1.0f, 1.0f, 0.0f);
    EXPECT_NEAR((centre - corner).Length(), 0.5f, 1e-4f);
    // The offset is one radius long, so dividing by 0.5, that is doubling, gives it unit length.
    const Vec3 expected = (centre - corner) * 2.0f;
    EXPECT_NEAR(info.normal.x, expected.x, 1e-4f);
    EXPECT_NEAR(info.normal.z, expected.z, 1e-4f);
}

TEST(MeshCollider, ZeroAreaTrianglesNeverGiveAContactAndKeepTheirNumbers)
{
    Soup soup;
    const Corners flat[] = {
        {Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(2, 2, 0)}, // collinear
        {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)}, // two equal corners
        {Vec3(0.5f, 0.5f, 0), Vec3(0.5f, 0.5f, 0), Vec3(0.5f, 0.5f, 0)},
    };
    for (const Corners& c : flat) soup.Add(c);
    // The one real triangle, far enough away that the segments aimed at the flat ones miss it even
    // with radius 1. It must still be number 3, so the flat ones may not be dropped from the
    // numbering.
    soup.Add(Facing(Vec3(5.0f, 5.0f, 0.0f)));
    auto collider = soup.Build();
    for (float radius : {0.0f, 0.3f, 1.0f})
        for (bool closest : {false, true})
        {
            PickInfo info;
            EXPECT_FALSE(collider->Pick(Vec3(0.5f, 0.5f, -2.0f), Vec3(0.5f, 0.5f, 2.0f), radius, closest, info)) << radius;
            EXPECT_FALSE(collider->Pick(Vec3(0.5f, 0.5f, 2.0f), Vec3(0.5f, 0.5f, -2.0f), radius, closest, info)) << radius;
            // Runs within the plane of the flat triangles, after the passes from either side.
            EXPECT_FALSE(collider->Pick(Vec3(-1.0f, 0.2f, 0.0f), Vec3(3.0f, 0.2f, 0.0f), radius, closest, info)) << radius;
            ASSERT_TRUE(collider->Pick(Vec3(5.2f, 5.2f, -2.0f), Vec3(5.2f, 5.2f, 2.0f), radius, closest, info));
            EXPECT_EQ(info.faceindex, 3);
            // Normalizing the zero normal of a flat triangle would give NaN; none of that may
            // reach the result.
            EXPECT_TRUE(std::isfinite(info.normal.x) && std::isfinite(info.normal.z));
        }
}

TEST(MeshCollider, RefusesBadInputAndMisuse)
{
    struct Case
    {
        std::vector<Vec3> positions;
        std::vector<std::uint32_t> indices;
        int perprimitive;
    };
    const Case refused[] = {
        {quadpositions, {}, 3},
        {{}, {0, 1, 2}, 3},
        {quadpositions, {0, 1}, 2},
        {quadpositions, {0, 1, 2, 3, 0}, 5},
        {quadpositions, {0, 1, 4}, 3},          // index past the vertices
        {quadpositions, {0, 1, 2, 0xFFFFFFFFu}, 4},
    };
    for (const Case& c : refused)
    {
        MeshCollider collider;
        EXPECT_FALSE(collider.Build(c.positions, c.indices, c.perprimitive));
        EXPECT_EQ(collider.GetTree(), nullptr);
    }
    // Fewer indices than one primitive: a tree whose root is an empty leaf, which nothing hits.
    MeshCollider small;
    ASSERT_TRUE(small.Build(quadpositions, {0, 1}, 3));
    PickInfo info;
    EXPECT_FALSE(small.Pick(Vec3(0.5f, 0.5f, -1.0f), Vec3(0.5f, 0.5f, 1.0f), 0.0f, true, info));

    // The build with too few indices above counts as a success, so even this empty collider
    // refuses a second one.
    EXPECT_EQ(Testing::ErrorOf([&] { small.Build(quadpositions, {0, 1, 2}, 3); }), "MeshCollider: line 148: the collider is built already");
    MeshCollider never;
    EXPECT_EQ(Testing::ErrorOf([&] { never.Pick(Vec3(), Vec3(1.0f), 0.0f, true, info); }), "MeshCollider: line 122: the collider was never built");
}

// 0 is a real face number, so -1 is what marks a result that holds no face; meshLayerindex alone
// among the index fields starts at 0.
TEST(MeshCollider, NewPickInfoHasItsDefaults)
{
    PickInfo info;
    EXPECT_FALSE(info.success);
    EXPECT_EQ(info.fraction, -1.0f);
    EXPECT_EQ(info.faceindex, -1);
    EXPECT_EQ(info.meshlayer, -1);
    EXPECT_EQ(info.meshlayerinstance, iVec2(-1, -1));
    EXPECT_EQ(info.meshLayerindex, iVec2(0, 0));
    EXPECT_EQ(info.hitmatrix, Mat4());
    EXPECT_EQ(info.entity, nullptr);
    EXPECT_EQ(info.mesh, nullptr);
    EXPECT_TRUE(info.face.expired());
}

// Mesh::Pick reports faces of the mesh, not triangles of the collider: both halves of a quad give
// face 0, while the second triangle of a triangle mesh gives 1.
TEST(MeshCollider, MeshPickReportsQuadsByNumberAndItself)
{
    using Testing::At;
    const std::vector<Vertex> corners = {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0)};
    struct Case
    {
        MeshPrimitives type;
        std::vector<std::uint32_t> indices;
        Vec3 through;
        // The expected face, or -1 where the segment must miss.
        int face;
    };
    const Case cases[] = {
        {MESH_QUADS, {0, 1, 2, 3}, {0.25f, 0.75f, 0.0f}, 0}, // the quad's second triangle
        {MESH_QUADS, {0, 1, 2, 3}, {0.75f, 0.25f, 0.0f}, 0},
        {MESH_TRIANGLES, {0, 2, 1, 0, 3, 2}, {0.25f, 0.75f, 0.0f}, 1},
        {MESH_TRIANGLES, {}, {0.7f, 0.2f, 0.0f}, -1},        // non-indexed: vertices 0 1 2 face +z
    };
    for (const Case& c : cases)
    {
        auto mesh = Testing::MeshOf(c.type, corners, c.indices);
        ASSERT_NE(mesh, nullptr);
        PickInfo info;
        Vec3 radius(0.0f);
        // The segment runs one unit either side of the point towards +z, so only faces turned to
        // -z can be hit.
        const bool hit = mesh->Pick(c.through - Vec3(0, 0, 1), c.through + Vec3(0, 0, 1), info, radius, true);
        EXPECT_EQ(hit, c.face >= 0) << c.indices.size();
        if (!hit) continue;
        EXPECT_EQ(info.faceindex, c.face);
        EXPECT_EQ(info.mesh, mesh);
        ASSERT_NE(mesh->GetCollider(), nullptr);
    }
    // Non-indexed triangles are picked from their front (+z here).
    auto plain = Testing::MeshOf(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0)});
    PickInfo info;
    Vec3 radius(0.0f);
    ASSERT_TRUE(plain->Pick(Vec3(0.7f, 0.2f, 1.0f), Vec3(0.7f, 0.2f, -1.0f), info, radius, false));
    EXPECT_EQ(info.faceindex, 0);
    // Lines are never picked.
    auto lines = Testing::MeshOf(MESH_LINES, corners, {0, 1, 2, 3});
    // The segment passes right through the line between the first two corners and still misses,
    // and no collider is made for the mesh.
    EXPECT_FALSE(lines->Pick(Vec3(0.5f, 0, -1), Vec3(0.5f, 0, 1), info, radius, true));
    EXPECT_EQ(lines->GetCollider(), nullptr);
}
