/*
 * Checks what the collider factories produce: the Collider, the PhysicsShape record it carries in
 * `physicsshape`, and the bounds from GetBounds. Primitives go through one table, then hulls,
 * polygon meshes, compounds and heightfields get tests of their own, and the last test drives the
 * factories from Lua. The hull and mesh factories return null for input they cannot use, so a
 * result has to be tested before it is read. Each test builds its own colliders.
 */
#include <gtest/gtest.h>

#include "Graphics/Mesh.h"
#include "LuaTestSupport.h"
#include "Physics/Collider.h"
#include "Physics/PhysicsShape.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    void ExpectBox(const Aabb& box, const Vec3& min, const Vec3& max, float eps = 1e-5f)
    {
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(box.min[a], min[a], eps) << "axis " << a;
            EXPECT_NEAR(box.max[a], max[a], eps) << "axis " << a;
        }
    }

    // Two parallel unit quads at y = 0 and y = 2. Indices count from 0 here, so the third corner
    // of the second quad is vertex 6, (1, 2, 1).
    std::shared_ptr<Mesh> QuadMesh()
    {
        auto m = CreateMesh(MESH_QUADS);
        m->AddVertex(Vec3(0, 0, 0), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(1, 0, 0), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(1, 0, 1), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(0, 0, 1), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(0, 2, 0), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(1, 2, 0), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(1, 2, 1), Vec3(), Vec2(), 1.0f);
        m->AddVertex(Vec3(0, 2, 1), Vec3(), Vec2(), 1.0f);
        m->AddPrimitive(0u, 1u, 2u, 3u);
        m->AddPrimitive(4u, 5u, 6u, 7u);
        return m;
    }
}

// Each primitive's record, kind flag and bounds: size and offset are kept as given, the rotation
// turns only the bounds.
TEST(Collider, PrimitiveRecordsAndBounds)
{
    // Sizes are full extents: a sphere of radius 0.5 has size 1. The box turned 90 degrees about Y
    // keeps size (1, 2, 3), but its bounds reach 1.5 along x and 0.5 along z. A capsule's height
    // includes its round ends, so radius 0.5 with height 1 leaves no middle.
    struct Case
    {
        const char* name;
        std::shared_ptr<Collider> c;
        int type;
        Vec3 size, min, max;
        bool Physics::PhysicsShape::*flag;
    } cases[] = {
        {"box", CreateBoxCollider(1, 2, 3), COLLIDER_BOX, Vec3(1, 2, 3), Vec3(-0.5f, -1, -1.5f), Vec3(0.5f, 1, 1.5f),
         &Physics::PhysicsShape::box},
        {"box turned 90 about Y", CreateBoxCollider(Vec3(1, 2, 3), Vec3(), Vec3(0, 90, 0)), COLLIDER_BOX, Vec3(1, 2, 3),
         Vec3(-1.5f, -1, -0.5f), Vec3(1.5f, 1, 0.5f), &Physics::PhysicsShape::box},
        {"box offset", CreateBoxCollider(2, 2, 2, 10, 0, -4), COLLIDER_BOX, Vec3(2), Vec3(9, -1, -5), Vec3(11, 1, -3),
         &Physics::PhysicsShape::box},
        {"sphere", CreateSphereCollider(0.5f), COLLIDER_SPHERE, Vec3(1), Vec3(-0.5f), Vec3(0.5f), &Physics::PhysicsShape::sphere},
        {"sphere offset", CreateSphereCollider(1, Vec3(0, 3, 0)), COLLIDER_SPHERE, Vec3(2), Vec3(-1, 2, -1), Vec3(1, 4, 1),
         &Physics::PhysicsShape::sphere},
        {"cylinder", CreateCylinderCollider(0.5f, 4), COLLIDER_CYLINDER, Vec3(1, 4, 1), Vec3(-0.5f, -2, -0.5f),
         Vec3(0.5f, 2, 0.5f), &Physics::PhysicsShape::cylinder},
        {"cylinder on its side", CreateCylinderCollider(0.5f, 4, 0, 0, 0, 0, 0, 90), COLLIDER_CYLINDER, Vec3(1, 4, 1),
         Vec3(-2, -0.5f, -0.5f), Vec3(2, 0.5f, 0.5f), &Physics::PhysicsShape::cylinder},
        {"cone", CreateConeCollider(1, 2), COLLIDER_CONE, Vec3(2, 2, 2), Vec3(-1), Vec3(1), &Physics::PhysicsShape::cone},
        {"capsule with no middle", CreateCapsuleCollider(0.5f, 1), COLLIDER_CAPSULE, Vec3(1, 1, 1), Vec3(-0.5f), Vec3(0.5f),
         &Physics::PhysicsShape::capsule},
        {"capsule", CreateCapsuleCollider(0.5f, 3), COLLIDER_CAPSULE, Vec3(1, 3, 1), Vec3(-0.5f, -1.5f, -0.5f),
         Vec3(0.5f, 1.5f, 0.5f), &Physics::PhysicsShape::capsule},
        {"chamfer cylinder", CreateChamferCylinderCollider(1, 0.5f), COLLIDER_CHAMFERCYLINDER, Vec3(2, 0.5f, 2),
         Vec3(-1, -0.25f, -1), Vec3(1, 0.25f, 1), &Physics::PhysicsShape::capsule},
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(k.c);
        // The flag does not tell all kinds apart: a chamfer cylinder sets `capsule` as well, so
        // `type` is compared too.
        EXPECT_EQ(k.c->type, k.type);
        EXPECT_EQ(k.c->size, k.size);
        EXPECT_EQ(k.c->physicsshape->size, k.size);
        EXPECT_TRUE((*k.c->physicsshape).*k.flag);
        // Bools add up as 0 or 1; a sum of 1 with the expected flag set shows that none of the
        // others is.
        int flags = k.c->physicsshape->box + k.c->physicsshape->sphere + k.c->physicsshape->cylinder +
                    k.c->physicsshape->cone + k.c->physicsshape->capsule + k.c->physicsshape->mesh +
                    k.c->physicsshape->convexhull + k.c->physicsshape->compound + k.c->physicsshape->heightfield;
        EXPECT_EQ(flags, 1);
        ExpectBox(k.c->GetBounds(), k.min, k.max);
    }
    // The sphere's shape record carries no rotation.
    EXPECT_EQ(CreateBoxCollider(Vec3(1), Vec3(1, 2, 3), Vec3(10, 20, 30))->physicsshape->rotation, Vec3(10, 20, 30));
    EXPECT_EQ(CreateSphereCollider(1, Vec3(1, 2, 3))->physicsshape->offset, Vec3(1, 2, 3));
}

TEST(Collider, ConvexHulls)
{
    EXPECT_FALSE(CreateConvexHullCollider(std::vector<Vec3>{Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0)}));
    auto hull = CreateConvexHullCollider({Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -2)}, 0.01f);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->type, COLLIDER_CONVEXHULL);
    // Points are flattened to x, y, z in a row: 4 points give 12 floats.
    EXPECT_EQ(hull->points, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -2}));
    EXPECT_EQ(hull->physicsshape->points, hull->points);
    EXPECT_FLOAT_EQ(hull->tolerance, 0.01f);
    ExpectBox(hull->GetBounds(), Vec3(0, 0, -2), Vec3(1, 1, 0));

    // A mesh gives every vertex, whatever its primitives, and stays referenced; two vertices
    // still make a hull record.
    auto line = CreateMesh(MESH_LINES);
    line->AddVertex(Vec3(0, 0, 0), Vec3(), Vec2(), 1.0f);
    line->AddVertex(Vec3(3, 4, 5), Vec3(), Vec2(), 1.0f);
    auto fromline = CreateConvexHullCollider(line);
    ASSERT_TRUE(fromline);
    EXPECT_EQ(fromline->type, COLLIDER_CONVEXHULL);
    EXPECT_EQ(fromline->points.size(), 6u);
    ASSERT_EQ(fromline->sourcemeshes.size(), 1u);
    EXPECT_EQ(fromline->sourcemeshes[0], line);
    // A hull record does not imply a debug mesh: this one has none, so the result must be checked
    // for null.
    EXPECT_FALSE(fromline->GetDebugMesh(MESH_LINES));
    EXPECT_FALSE(CreateConvexHullCollider(CreateMesh(MESH_TRIANGLES)));
    EXPECT_FALSE(CreateConvexHullCollider(std::shared_ptr<Mesh>()));
}

// Polygons of fewer than three points and slivers are skipped; the tree counts as built only
// when one polygon is usable.
TEST(Collider, MeshCollidersSkipUnusablePolygons)
{
    std::vector<Vec3> two{Vec3(0), Vec3(1, 0, 0)};
    std::vector<Vec3> triangle{Vec3(0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
    // Sides 0.01, 0.01 and about 0.014: an area of 0.00005.
    std::vector<Vec3> sliver{Vec3(0), Vec3(0.01f, 0, 0), Vec3(0, 0, 0.01f)};

    // Without optimizing, the unusable two-point polygon stays in the list, so the polygon count
    // says nothing about what the tree holds.
    auto c = CreateMeshCollider({two, triangle}, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->type, COLLIDER_MESH);
    EXPECT_TRUE(c->polygontree);
    EXPECT_EQ(c->polygons.size(), 2u);
    EXPECT_EQ(c->physicsshape->polygons.size(), 2u);
    ExpectBox(c->GetBounds(), Vec3(0), Vec3(1, 0, 1));

    // Optimizing filters the collider's own list, 3 down to 1, while the shape record still holds
    // 3 polygons. An index into one list therefore cannot be used in the other.
    auto optimized = CreateMeshCollider({two, sliver, triangle}, true);
    ASSERT_TRUE(optimized);
    EXPECT_TRUE(optimized->optimize);
    EXPECT_TRUE(optimized->physicsshape->optimize);
    EXPECT_EQ(optimized->physicsshape->polygons.size(), 3u);
    ASSERT_EQ(optimized->polygons.size(), 1u);
    EXPECT_EQ(optimized->polygons[0], triangle);

    EXPECT_FALSE(CreateMeshCollider({sliver}, true));
    EXPECT_FALSE(CreateMeshCollider(std::vector<std::vector<Vec3>>{}, true));
    EXPECT_FALSE(CreateMeshCollider({two}, false));

    auto quads = CreateMeshCollider(QuadMesh(), false);
    ASSERT_TRUE(quads);
    ASSERT_EQ(quads->polygons.size(), 2u);
    EXPECT_EQ(quads->polygons[1].size(), 4u);
    EXPECT_EQ(quads->polygons[1][2], Vec3(1, 2, 1));
    ExpectBox(quads->GetBounds(), Vec3(0), Vec3(1, 2, 1));
    EXPECT_FALSE(CreateMeshCollider(CreateMesh(MESH_LINES), true));
}

TEST(Collider, CompoundsTakeTheirPartsApart)
{
    auto box = CreateBoxCollider(1, 1, 1);
    auto spheres = CreateCompoundCollider({CreateSphereCollider(1, 5, 0, 0), CreateSphereCollider(1, -5, 0, 0)});
    ASSERT_EQ(spheres->subshapes.size(), 2u);
    auto c = CreateCompoundCollider({box, spheres});
    EXPECT_EQ(c->type, COLLIDER_COMPOUND);
    // The nested compound is dissolved: one box plus its two spheres makes 3. The comparisons
    // below are of pointers, so a part is shared with the compound it came from, and changing it
    // would show in both.
    ASSERT_EQ(c->subshapes.size(), 3u);
    EXPECT_EQ(c->subshapes[0], box);
    EXPECT_EQ(c->subshapes[1], spheres->subshapes[0]);
    ASSERT_EQ(c->physicsshape->subshapes.size(), 3u);
    EXPECT_EQ(c->physicsshape->subshapes[0], box->physicsshape);
    // One matrix per collider passed in.
    EXPECT_EQ(c->physicsshape->matrices.size(), 2u);
    // The spheres sit at x = 5 and x = -5 with radius 1, which gives 6 and -6; the box, with a
    // half size of 0.5, lies inside that.
    ExpectBox(c->GetBounds(), Vec3(-6, -1, -1), Vec3(6, 1, 1));
    EXPECT_EQ(CreateCompoundCollider({})->GetBounds().min, Vec3());
}

TEST(Collider, HeightfieldsAndResets)
{
    auto heights = std::make_shared<Object>();
    auto h = CreateHeightfieldCollider(heights, Vec3(256, 10, 128));
    EXPECT_EQ(h->type, COLLIDER_HEIGHTFIELD);
    EXPECT_TRUE(h->physicsshape->heightfield);
    // The resolution comes from x and z of the size, 256 and 128; y is 10 and takes no part. The
    // bounds stay zero, so they say nothing about the field's extent.
    EXPECT_EQ(h->physicsshape->resolution, (std::array<std::int32_t, 2>{256, 128}));
    EXPECT_EQ(h->physicsshape->heightsource, heights);
    EXPECT_EQ(h->GetBounds().min, Vec3());
    EXPECT_EQ(h->GetBounds().max, Vec3());

    auto box = CreateBoxCollider(1, 1, 1);
    // Keeps the old shape alive across Reset. Were it freed, the new one could land at the same
    // address and the comparison of pointers would mean nothing.
    auto oldshape = box->physicsshape;
    box->Reset();
    EXPECT_EQ(box->type, COLLIDER_NONE);
    EXPECT_NE(box->physicsshape, oldshape);
    EXPECT_FALSE(box->physicsshape->box);
    // Copy does not carry the sphere over: the result is of type COLLIDER_NONE, with tolerance
    // 0.001 and scale 1.
    auto copy = std::static_pointer_cast<Collider>(CreateSphereCollider(1)->Copy());
    EXPECT_EQ(copy->type, COLLIDER_NONE);
    EXPECT_FLOAT_EQ(copy->tolerance, 0.001f);
    EXPECT_EQ(copy->scale, Vec3(1));
}

TEST(Collider, ScriptFactoriesAndContacts)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // Offsets may come as one Vec3 or as separate numbers, so both forms are called. Indices count
    // from 1 in Lua: AddPrimitive(1, 2, 3) names the three vertices just added. For Collide, the
    // box reaches up to y = 1 and the sphere of radius 1 at y = 2 reaches down to y = 1; they
    // touch at most, and an empty contact table is expected, with and without the four extra
    // vectors.
    EXPECT_EQ(LuaRun(L, R"(
        local b = CreateBoxCollider(1, 2, 3)
        assert(b ~= nil)
        local turned = CreateBoxCollider(Vec3(1, 2, 3), Vec3(0), Vec3(0, 90, 0))
        local c = CreateCylinderCollider(0.5, 2, Vec3(1, 0, 0))
        local s = CreateSphereCollider(1, 0, 2, 0)
        local k = CreateCapsuleCollider(0.5, 1, 0, 0, 0, 0, 0, 90)
        local n = CreateConeCollider(1, 2)
        local all = CreateCompoundCollider({b, c, s, k, n, turned})
        assert(all ~= nil)
        assert(CreateConvexHullCollider({Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0)}) == nil)
        assert(CreateConvexHullCollider({Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}, 0.01) ~= nil)
        local m = CreateMesh()
        m:AddVertex(0, 0, 0) m:AddVertex(1, 0, 0) m:AddVertex(0, 0, 1)
        m:AddPrimitive(1, 2, 3)
        assert(CreateMeshCollider(m) ~= nil)
        assert(CreateMeshCollider(m, false) ~= nil)
        assert(#b:Collide(s, Mat4(), Mat4()) == 0)
        assert(#b:Collide(s, Mat4(), Mat4(), Vec3(1, 0, 0), Vec3(0), Vec3(0), Vec3(0)) == 0)
        assert(PICK_COLLIDER == 2 and COLLISION_PROP == 1 and COLLISION_SCENE == 2)
    )"), "");
    // Wrong arguments are script errors, not crashes.
    EXPECT_NE(LuaFails(L, "CreateBoxCollider('a')"), "no error");
    // Here the bad values sit inside a table, so its elements have to be checked and not just the
    // table.
    EXPECT_NE(LuaFails(L, "CreateCompoundCollider({1, 2})"), "no error");
    EXPECT_NE(LuaFails(L, "CreateBoxCollider(1,1,1):Collide(nil)"), "no error");
}
