// The primitive builders: vertex and primitive counts, the values other code relies on (order,
// weights, edge flags), colliders, and the bad counts that give no model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Entities/Model.h"
#include "Graphics/Mesh.h"
#include "Physics/Collider.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // GoogleTest constructs a new fixture object for each test, so each test starts with a world
    // of its own and entity counts do not carry over.
    class ModelBuilders : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
    };

    // Answers null for a null model, for one with no LOD, and for one whose first LOD does not
    // hold exactly one mesh. A test that asserts the result is not null therefore also checks that
    // the builder made a single mesh.
    std::shared_ptr<Mesh> MeshOf(const std::shared_ptr<Model>& m)
    {
        return m && m->CountLods() > 0 && m->CountMeshes(0) == 1 ? m->GetMesh(0, 0) : nullptr;
    }
}

TEST_F(ModelBuilders, CountsOfEveryShape)
{
    // The box, plane and cube sphere counts follow from faces that do not share vertices. The box
    // split 2, 3, 4 has 2 * (4 * 5 + 3 * 5 + 3 * 4) = 94 vertices and 2 * (12 + 8 + 6) = 52 quads,
    // or 104 triangles. The plane split 4 by 5 has 5 * 6 = 30 vertices. The cube sphere with 8
    // segments has 6 * 81 = 486 vertices and 6 * 64 * 2 = 768 triangles.
    struct Case
    {
        const char* name;
        // The world is a parameter rather than a capture, so that one row can be built both inside
        // a world and without one.
        std::function<std::shared_ptr<Model>(const std::shared_ptr<World>&)> build;
        // For the capped cylinder with 16 sides, the wall is 2 rows of 17 vertices and the caps
        // add 36, giving 70. One vertex per row is doubled where the wall closes. The cone with 16
        // sides has the same 34 on its wall but a single cap of 18, giving 52.
        int vertices, primitives;
        MeshPrimitives kind;
    } cases[] = {
        {"box 1", [](auto w) { return CreateBox(w, 1.0f); }, 24, 12, MESH_TRIANGLES},
        {"box 2,3,4", [](auto w) { return CreateBox(w, 2, 3, 4, 2, 3, 4, MESH_TRIANGLES); }, 94, 104, MESH_TRIANGLES},
        {"box 2,3,4 quads", [](auto w) { return CreateBox(w, 2, 3, 4, 2, 3, 4, MESH_QUADS); }, 94, 52, MESH_QUADS},
        {"plane 1", [](auto w) { return CreatePlane(w, 1, 1, 1, 1, MESH_TRIANGLES); }, 4, 2, MESH_TRIANGLES},
        {"plane 2,3,4,5", [](auto w) { return CreatePlane(w, 2, 3, 4, 5, MESH_TRIANGLES); }, 30, 40, MESH_TRIANGLES},
        {"plane quads", [](auto w) { return CreatePlane(w, 2, 3, 4, 5, MESH_QUADS); }, 30, 20, MESH_QUADS},
        {"cylinder", [](auto w) { return CreateCylinder(w, 0.5f, 1, 16, 1, 1); }, 70, 64, MESH_TRIANGLES},
        {"open cylinder", [](auto w) { return CreateCylinder(w, 0.5f, 1, 16, 1, 0); }, 34, 32, MESH_TRIANGLES},
        {"cylinder 2 caps", [](auto w) { return CreateCylinder(w, 0.5f, 1, 8, 3, 2); }, 2 * (2 * 9 + 1) + 4 * 9,
         2 * 8 * 3 + 2 * 8 * 3, MESH_TRIANGLES},
        {"cone", [](auto w) { return CreateCone(w, 0.5f, 1, 16, 1, 1); }, 52, 32, MESH_TRIANGLES},
        {"cone 2 caps 3 rows", [](auto w) { return CreateCone(w, 0.5f, 1, 8, 3, 2); }, 2 * 9 + 1 + 4 * 9, 8 * 3 + 8 * 5,
         MESH_TRIANGLES},
        {"sphere 2", [](auto w) { return CreateSphere(w, 0.5f, 2); }, 16, 8, MESH_TRIANGLES},
        {"sphere 3", [](auto w) { return CreateSphere(w, 0.5f, 3); }, 60, 24, MESH_TRIANGLES},
        {"sphere 16", [](auto w) { return CreateSphere(w, 0.5f, 16); }, 1984, 960, MESH_TRIANGLES},
        {"cube sphere 8", [](auto w) { return CreateCubeSphere(w, 0.5f, 8, MESH_TRIANGLES); }, 486, 768, MESH_TRIANGLES},
    };
    // Each row runs twice, the second time with a null world, which must change neither the
    // geometry nor the success of the build.
    for (const auto& c : cases)
        for (auto w : {world, std::shared_ptr<World>()})
        {
            auto model = c.build(w);
            auto mesh = MeshOf(model);
            // This has to stop the test, since the lines below dereference the mesh. The streamed
            // name tells which row failed.
            ASSERT_NE(mesh, nullptr) << c.name;
            EXPECT_EQ(model->CountLods(), 1) << c.name;
            EXPECT_EQ(mesh->CountVertices(), c.vertices) << c.name;
            EXPECT_EQ(mesh->CountPrimitives(), c.primitives) << c.name;
            EXPECT_EQ(mesh->type, c.kind) << c.name;
            // With the null world this checks that the model belongs to no world, not to some
            // default one.
            EXPECT_EQ(model->GetWorld(), w) << c.name;
        }
}

// The rows sit just below the smallest counts: a cylinder or cone with 2 sides is refused, and so
// is a sphere of 1, while the table above builds a sphere of 2. Boxes and cube spheres also refuse
// kinds other than triangles and quads.
TEST_F(ModelBuilders, BadCountsAndKindsGiveNoModel)
{
    struct Case
    {
        const char* name;
        // These builders capture the fixture, so each attempt is made against the same world and a
        // stray entity would show in the size check at the end.
        std::function<std::shared_ptr<Model>()> build;
    } cases[] = {
        {"box x 0", [this] { return CreateBox(world, 1, 1, 1, 0, 1, 1, MESH_TRIANGLES); }},
        {"box y 0", [this] { return CreateBox(world, 1, 1, 1, 1, 0, 1, MESH_TRIANGLES); }},
        {"box z 0", [this] { return CreateBox(world, 1, 1, 1, 1, 1, 0, MESH_TRIANGLES); }},
        {"box points", [this] { return CreateBox(world, 1, 1, 1, 1, 1, 1, MESH_POINTS); }},
        {"box lines", [this] { return CreateBox(world, 1, 1, 1, 1, 1, 1, MESH_LINES); }},
        {"box kind 7", [this] { return CreateBox(world, 1, 1, 1, 1, 1, 1, MeshPrimitives(7)); }},
        {"plane x 0", [this] { return CreatePlane(world, 1, 1, 0, 1, MESH_TRIANGLES); }},
        {"plane z 0", [this] { return CreatePlane(world, 1, 1, 1, 0, MESH_TRIANGLES); }},
        {"cylinder sides 2", [this] { return CreateCylinder(world, 0.5f, 1, 2, 1, 1); }},
        {"cylinder rows 0", [this] { return CreateCylinder(world, 0.5f, 1, 16, 0, 1); }},
        {"cone sides 2", [this] { return CreateCone(world, 0.5f, 1, 2, 1, 1); }},
        {"cone rows 0", [this] { return CreateCone(world, 0.5f, 1, 16, 0, 1); }},
        {"sphere 1", [this] { return CreateSphere(world, 0.5f, 1); }},
        {"cube sphere 0", [this] { return CreateCubeSphere(world, 0.5f, 0, MESH_TRIANGLES); }},
        {"cube sphere lines", [this] { return CreateCubeSphere(world, 0.5f, 4, MESH_LINES); }},
    };
    // Taken before the first attempt, because a builder could add its model to the world and then
    // still return null. The null checks alone would not notice that.
    const std::size_t before = world->entities.size();
    for (const auto& c : cases) EXPECT_EQ(c.build(), nullptr) << c.name;
    EXPECT_EQ(world->entities.size(), before) << "no model joined the world";
}

TEST_F(ModelBuilders, BoxHasUnitWeightsAFittingColliderAndColliderPicks)
{
    auto box = CreateBox(world, 1.0f);
    auto mesh = MeshOf(box);
    ASSERT_NE(mesh, nullptr);
    // The box here has one segment per side. With more segments some rows carry a weight of zero,
    // which the last test of this group covers.
    for (int v = 0; v < mesh->CountVertices(); ++v) EXPECT_EQ(mesh->GetVertexDisplacement(std::uint32_t(v)), 1.0f) << v;
    ASSERT_NE(box->GetCollider(), nullptr);
    EXPECT_EQ(box->GetCollider()->GetBounds().size, Vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(box->GetPickMode(), int(PICK_COLLIDER));
    // The box is centred on its origin, so a size of 1 gives -0.5 to 0.5 on each axis.
    EXPECT_EQ(box->localbounds.min, Vec3(-0.5f));
    EXPECT_EQ(box->localbounds.max, Vec3(0.5f));

    // A plane gets no collider, so its pick mode has to be the mesh one. With the box's collider
    // mode there would be nothing to hit.
    auto plane = CreatePlane(world, 1, 1, 1, 1, MESH_TRIANGLES);
    EXPECT_EQ(plane->GetCollider(), nullptr);
    EXPECT_EQ(plane->GetPickMode(), int(PICK_MESH));
}

TEST_F(ModelBuilders, TrianglesFaceOutwardsAndQuadsTheOtherWay)
{
    // Tests winding by the sign of a dot product, which works because these shapes are convex and
    // centred on the origin: the vector to a face's middle then points outwards. The corners
    // (0,0,1), (1,0,1), (0,1,1) give the cross product (0,0,1) and a dot product of 1, so that
    // triangle faces out.
    auto check = [](const std::shared_ptr<Mesh>& mesh, const char* name, bool quads) {
        const int n = mesh->CountPrimitives();
        int wrong = 0;
        for (int p = 0; p < n; ++p)
        {
            // The first three corners are enough for a quad too, as its four corners lie in one
            // plane.
            const Vec3 a = mesh->GetVertexPosition(mesh->GetPrimitiveVertex(p, 0));
            const Vec3 b = mesh->GetVertexPosition(mesh->GetPrimitiveVertex(p, 1));
            const Vec3 c = mesh->GetVertexPosition(mesh->GetPrimitiveVertex(p, 2));
            Vec3 face = (b - a).Cross(c - a);
            // A triangle without area has no direction, and rounding could give its dot product
            // either sign.
            if (face.Length() < 1e-9f) continue;  // apex triangles
            const Vec3 centre = (a + b + c) / 3.0f;
            const float d = face.Dot(centre);
            // Triangles count as wrong when they face inwards, quads when they face outwards. A
            // dot product of exactly zero passes in both cases.
            if (quads ? d > 0.0f : d < 0.0f) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << name;
    };
    check(MeshOf(CreateBox(world, 2, 3, 4, 2, 3, 4, MESH_TRIANGLES)), "box", false);
    check(MeshOf(CreateBox(world, 2, 3, 4, 2, 3, 4, MESH_QUADS)), "box quads", true);
    check(MeshOf(CreateCylinder(world, 0.5f, 1, 16, 2, 2)), "cylinder", false);
    check(MeshOf(CreateCone(world, 0.5f, 1, 16, 2, 2)), "cone", false);
    check(MeshOf(CreateSphere(world, 0.5f, 5)), "sphere", false);
    check(MeshOf(CreateCubeSphere(world, 0.5f, 3, MESH_TRIANGLES)), "cube sphere", false);
    // A plane encloses no inside, so the dot product with the face's middle says nothing about it.
    // The upward part of the cross product is tested directly instead.
    auto plane = MeshOf(CreatePlane(world, 2, 2, 2, 2, MESH_TRIANGLES));
    for (int p = 0; p < plane->CountPrimitives(); ++p)
    {
        const Vec3 a = plane->GetVertexPosition(plane->GetPrimitiveVertex(p, 0));
        const Vec3 b = plane->GetVertexPosition(plane->GetPrimitiveVertex(p, 1));
        const Vec3 c = plane->GetVertexPosition(plane->GetPrimitiveVertex(p, 2));
        EXPECT_GT((b - a).Cross(c - a).y, 0.0f) << p;
    }
}

// The flags are looked up by primitive index, so this test also fixes the order in which the
// builders append their parts.
TEST_F(ModelBuilders, EdgeFlagsOfTheConeAndCylinderCaps)
{
    auto cone = MeshOf(CreateCone(world, 0.5f, 1, 16, 1, 1));
    ASSERT_NE(cone, nullptr);
    // Base fan first (16), then the 16 apex triangles.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(cone->GetPrimitiveEdgeFlags(std::uint32_t(p)), 18) << p;
    // With one row the cone's wall is a single triangle per side, which gives indices 16 to 31.
    for (int p = 16; p < 32; ++p) EXPECT_EQ(cone->GetPrimitiveEdgeFlags(std::uint32_t(p)), 6) << p;

    // The 64 triangles are two caps of 16 followed by 32 for the wall. Each cap takes 18 vertices,
    // 17 around the rim and one more, so the wall starts at vertex 36. Its first row has 17
    // vertices because the last repeats the first one's place with u = 1 instead of 0.
    auto cylinder = MeshOf(CreateCylinder(world, 0.5f, 1, 16, 1, 1));
    for (int p = 0; p < 16; ++p) EXPECT_EQ(cylinder->GetPrimitiveEdgeFlags(std::uint32_t(p)), 17) << p;
    for (int p = 16; p < 32; ++p) EXPECT_EQ(cylinder->GetPrimitiveEdgeFlags(std::uint32_t(p)), 18) << p;
    for (int p = 32; p < 64; ++p) EXPECT_EQ(cylinder->GetPrimitiveEdgeFlags(std::uint32_t(p)), 15) << p;
    // The side's u runs 0 .. 1 around, from vertex 36 on.
    for (int j = 0; j <= 16; ++j) EXPECT_FLOAT_EQ(cylinder->GetVertexTexCoords(std::uint32_t(36 + j), 0).x, float(j) / 16.0f);
}

TEST_F(ModelBuilders, CubeSphereVerticesLieOnTheSphereWithFullWeight)
{
    auto mesh = MeshOf(CreateCubeSphere(world, 0.5f, 8, MESH_TRIANGLES));
    ASSERT_NE(mesh, nullptr);
    for (int v = 0; v < mesh->CountVertices(); ++v)
    {
        // The tolerance leaves room for rounding when a point is scaled to the radius. The weight
        // below is a stored value and is compared exactly.
        EXPECT_NEAR(mesh->GetVertexPosition(std::uint32_t(v)).Length(), 0.5f, 1e-6f) << v;
        EXPECT_EQ(mesh->GetVertexDisplacement(std::uint32_t(v)), 1.0f) << v;
    }
    // The other sphere builder has to meet the same radius. Its weights are not checked here.
    auto sphere = MeshOf(CreateSphere(world, 0.5f, 6));
    for (int v = 0; v < sphere->CountVertices(); ++v)
        EXPECT_NEAR(sphere->GetVertexPosition(std::uint32_t(v)).Length(), 0.5f, 1e-6f) << v;
}

// One segment in x and y and four in z makes the rows of the +Y face run along z, so that there
// are inner rows between the two ends.
TEST_F(ModelBuilders, BoxRowsOnTheYFacesCarryZeroWeightAtTheirEnds)
{
    auto mesh = MeshOf(CreateBox(world, 1, 1, 1, 1, 1, 4, MESH_TRIANGLES));
    ASSERT_NE(mesh, nullptr);
    // Faces 1 and 2: 5 × 2 vertices each; face 3 (+Y) starts at 20 with rows of 2.
    const float expectv[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (int r = 0; r <= 4; ++r)
        for (int j = 0; j <= 1; ++j)
        {
            // Five rows of two vertices follow the first 20, so the face covers vertices 20 (r =
            // 0, j = 0) to 29 (r = 4, j = 1).
            const std::uint32_t v = std::uint32_t(20 + r * 2 + j);
            EXPECT_FLOAT_EQ(mesh->GetVertexTexCoords(v, 0).y, expectv[r]) << v;
            // Just the first and last row drop to zero. The three rows between them keep the full
            // weight, including their vertices on the sides of the face.
            EXPECT_EQ(mesh->GetVertexDisplacement(v), r == 0 || r == 4 ? 0.0f : 1.0f) << v;
        }
    // The first two faces also have four segments in z, yet their end rows keep full weight. The
    // zero rows are therefore not a general rule for split faces.
    for (std::uint32_t v = 0; v < 20; ++v) EXPECT_EQ(mesh->GetVertexDisplacement(v), 1.0f) << v;
}
