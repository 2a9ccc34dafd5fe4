// Models: defaults, levels of detail and their limits, merging, bounds, picks, and the commands
// the render mirror receives.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Entities/Model.h"
#include "ErrorSupport.h"
#include "Events/Event.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Physics/Collider.h"
#include "Render/RenderMesh.h"
#include "Render/RenderModel.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    std::vector<std::string>& printed = PrintedLines();

    // Records the model calls the rendering thread runs on it.
    class RecordingRenderModel : public Render::RenderModel
    {
    public:
        // Swapping under the lock hands over the calls and empties the list in one step, so each
        // batch holds just what came since the last one.
        std::vector<std::string> Take()
        {
            std::lock_guard lock(mutex);
            std::vector<std::string> out;
            out.swap(calls);
            return out;
        }
        // Each override notes its call and then runs the real one. Without the forwarding the
        // mirror's own LOD list would not change, and a test that reads it would fail.
        void SetWorld(std::shared_ptr<Render::RenderWorld> w) override { Note("SetWorld"), RenderModel::SetWorld(w); }
        void AddMesh(std::shared_ptr<Render::RenderMesh> m, std::int32_t level) override
        {
            Note("AddMesh(" + std::to_string(level) + ")");
            RenderModel::AddMesh(m, level);
        }
        void Clear() override { Note("Clear"), RenderModel::Clear(); }
        void ClearLod(std::int32_t level) override
        {
            Note("ClearLod(" + std::to_string(level) + ")");
            RenderModel::ClearLod(level);
        }
        void SetLodDistance(const Vec3& d) override
        {
            std::ostringstream s;
            s << "SetLodDistance(" << d.x << "," << d.y << "," << d.z << ")";
            Note(s.str());
            RenderModel::SetLodDistance(d);
        }

    private:
        void Note(const std::string& what)
        {
            std::lock_guard lock(mutex);
            calls.push_back(what);
        }
        // Guards the list, which the rendering thread appends to while the test thread takes from
        // it.
        std::mutex mutex;
        std::vector<std::string> calls;
    };

    // A triangle facing +Y at height y, spanning x, z in -1..1.
    std::shared_ptr<Mesh> FloorMesh(float y)
    {
        // The corners lie at -1 and 3, so a vertical ray at x = z = 0 passes through the inside of
        // the triangle and not along an edge. The cross product of the first two edges, (0,0,4)
        // and (4,0,0), is (0,16,0).
        auto m = CreateMesh(MESH_TRIANGLES);
        m->AddVertex(Vec3(-1, y, -1), Vec3(0, 1, 0), Vec2(0, 0), 1.0f);
        m->AddVertex(Vec3(-1, y, 3), Vec3(0, 1, 0), Vec2(0, 1), 1.0f);
        m->AddVertex(Vec3(3, y, -1), Vec3(0, 1, 0), Vec2(1, 0), 1.0f);
        // (B - A) x (C - A) points up.
        m->AddPrimitive(0u, 1u, 2u);
        m->UpdateBounds();
        return m;
    }

    class ModelTest : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        void SetUp() override
        {
            CatchPrints();
            printed.clear();
        }
        // Compares whole lines, so the expected text has to include the "Error: " prefix and any
        // final full stop.
        static bool Printed(const std::string& line)
        {
            for (const auto& p : printed)
                if (p == line) return true;
            return false;
        }
        // A model whose mirror records its calls, in the world.
        std::shared_ptr<Model> Recorded()
        {
            // Builds the model by hand because the recording node must be in place before the
            // model joins the world. Otherwise the first command would go to a node that does not
            // record.
            auto m = std::make_shared<Model>();
            m->SetRenderNode(std::make_shared<RecordingRenderModel>());
            m->AddToWorld(world, m->rendernode);
            return m;
        }
        static std::vector<std::string> Sent(const Model& m)
        {
            // Commands run on the rendering thread, so they must have finished before the list is
            // taken. The cast below holds just for models made by Recorded.
            SyncRender();
            return static_cast<RecordingRenderModel&>(*m.rendernode).Take();
        }
    };
}

TEST_F(ModelTest, NewModelHasOneEmptyLodAndTheModelDefaults)
{
    for (auto w : {world, std::shared_ptr<World>()})
    {
        auto m = CreateModel(w);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->CountLods(), 1);
        EXPECT_EQ(m->CountMeshes(0), 0);
        EXPECT_EQ(m->GetLod(0)->distance, 512.0f);
        EXPECT_EQ(m->GetLodDistance(), Vec3(16.0f, 32.0f, 64.0f));
        EXPECT_EQ(m->GetPickMode(), int(PICK_MESH));
        EXPECT_EQ(m->GetCollisionType(), int(COLLISION_PROP));
        EXPECT_TRUE(m->GetShadows());
        EXPECT_TRUE(m->navobstacle);
        EXPECT_EQ(m->renderablecount, 1);
        ASSERT_NE(m->GetRenderModel(), nullptr);
        EXPECT_EQ(m->GetRenderModel()->renderableCount, 1);
        EXPECT_TRUE(m->GetRenderModel()->renderable);
        EXPECT_EQ(m->GetWorld(), w);
    }
    // The world's list holds weak pointers, so each entry has to be locked before it can be
    // compared with the model.
    auto inworld = CreateModel(world);
    bool listed = false;
    for (const auto& e : world->entities)
        if (e.lock() == inworld) listed = true;
    EXPECT_TRUE(listed);
}

TEST_F(ModelTest, AddLodHalvesTheDistanceAndAddMeshGrowsTheList)
{
    auto m = CreateModel(world);
    // The return value is the index of the new level. Starting from 512, the levels get 256, 128
    // and 64.
    EXPECT_EQ(m->AddLod(), 1);
    EXPECT_EQ(m->GetLod(1)->distance, 256.0f);
    EXPECT_EQ(m->AddLod(), 2);
    EXPECT_EQ(m->AddLod(), 3);
    EXPECT_EQ(m->GetLod(2)->distance, 128.0f);
    EXPECT_EQ(m->GetLod(3)->distance, 64.0f);

    auto n = CreateModel(world);
    // The form that creates a mesh fills the gap up to the level asked for: level 5 on a new model
    // makes six LODs, five of them empty.
    auto mesh = n->AddMesh(MESH_TRIANGLES, 5);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(n->CountLods(), 6);
    EXPECT_EQ(n->GetMesh(0, 5), mesh);
    for (int lod = 0; lod < 5; ++lod) EXPECT_EQ(n->CountMeshes(lod), 0) << lod;
    // The existing-mesh form stops at four levels.
    auto fresh = CreateModel(world);
    // Level 4 would be a fifth LOD. The call is ignored as a whole, so no levels are added on the
    // way to it either.
    fresh->AddMesh(CreateMesh(MESH_TRIANGLES), 4);
    EXPECT_EQ(fresh->CountLods(), 1);
    fresh->AddMesh(CreateMesh(MESH_TRIANGLES), 3);
    EXPECT_EQ(fresh->CountLods(), 4);

    // These values lie on both sides of the valid kinds. They are refused before anything is
    // changed, which the LOD and mesh counts confirm.
    for (int kind : {0, 5, -1})
    {
        EXPECT_EQ(fresh->AddMesh(kind, 0), nullptr) << kind;
        EXPECT_EQ(fresh->CountLods(), 4);
        EXPECT_EQ(fresh->CountMeshes(0), 0);
    }
    EXPECT_EQ(fresh->AddMesh(MESH_TRIANGLES, -1), nullptr);
}

TEST_F(ModelTest, MeshIndicesAreCheckedAndCountsOfMissingLodsAreZero)
{
    auto m = CreateModel(world);
    m->AddMesh(MESH_QUADS, 0);
    EXPECT_EQ(m->CountMeshes(0), 1);
    EXPECT_EQ(m->CountMeshes(1), 0);
    EXPECT_EQ(m->CountMeshes(-1), 0);
    // Asking for a mesh that is not there raises an error, while the count calls answer 0 and
    // GetLod answers null. Callers can therefore probe a level first without handling errors.
    EXPECT_EQ(ErrorOf([&] { m->GetMesh(1, 0); }), "Index out of range");
    EXPECT_EQ(ErrorOf([&] { m->GetMesh(0, 1); }), "Index out of range");
    EXPECT_EQ(ErrorOf([&] { m->GetMesh(-1, 0); }), "Index out of range");
    EXPECT_EQ(m->GetLod(1), nullptr);
    m->Clear();
    EXPECT_EQ(m->CountLods(), 1);
    EXPECT_EQ(m->CountMeshes(0), 0);
    // Clearing does not leave the model without levels. It goes back to a single empty one with
    // the starting distance.
    EXPECT_EQ(m->GetLod(0)->distance, 512.0f);
}

TEST_F(ModelTest, AddLodOfAModelSharesItsMeshesAndRefusesAFifthOrAMismatchedHierarchy)
{
    auto m = CreateModel(world);
    auto lodmodel = CreateModel(world);
    auto a = lodmodel->AddMesh(MESH_TRIANGLES, 0);
    auto b = lodmodel->AddMesh(MESH_TRIANGLES, 0);
    // The other model's first level becomes the new level here. The mesh pointers are the same
    // ones, so a later change to either model's mesh shows in both.
    EXPECT_EQ(m->AddLod(lodmodel), 1);
    EXPECT_EQ(m->GetMesh(0, 1), a);
    EXPECT_EQ(m->GetMesh(1, 1), b);
    EXPECT_EQ(m->AddLod(lodmodel), 2);
    EXPECT_EQ(m->AddLod(lodmodel), 3);
    // The base level counts towards the limit, so three added levels fill it and the next attempt
    // returns -1 and adds nothing.
    EXPECT_EQ(m->AddLod(lodmodel), -1);
    EXPECT_TRUE(Printed("Error: Models may have up to 4 Lods"));
    EXPECT_EQ(m->CountLods(), 4);

    auto parent = CreateModel(world);
    auto bigger = CreateModel(world);
    // No variable holds the child, so it must be kept alive by its parent for the mismatch below
    // to exist. The other model has no child to pair it with.
    CreateModel(world)->SetParent(bigger);
    printed.clear();
    EXPECT_EQ(parent->AddLod(bigger), -1);
    EXPECT_TRUE(Printed("Error: Lod model hierarchy does not match base level."));
    EXPECT_EQ(parent->CountLods(), 1);
}

// The textured, quad and skinned meshes each differ from the plain one in a single property, so a
// search that ignored one of them would return the wrong mesh.
TEST_F(ModelTest, FindMeshMatchesMaterialKindAndSkinning)
{
    auto m = CreateModel(world);
    auto mat = CreateMaterial();
    auto plain = m->AddMesh(MESH_TRIANGLES, 0);
    auto quads = m->AddMesh(MESH_QUADS, 0);
    auto textured = m->AddMesh(MESH_TRIANGLES, 0);
    textured->SetMaterial(mat, 0);
    auto skinned = m->AddMesh(MESH_TRIANGLES, 0);
    skinned->SetSkinned(true);
    EXPECT_EQ(m->FindMesh(nullptr, 0, MESH_TRIANGLES, false), plain);
    EXPECT_EQ(m->FindMesh(nullptr, 0, MESH_QUADS, false), quads);
    EXPECT_EQ(m->FindMesh(mat, 0, MESH_TRIANGLES, false), textured);
    EXPECT_EQ(m->FindMesh(nullptr, 0, MESH_TRIANGLES, true), skinned);
    // The material and the kind both exist in the model, but not on the same mesh. The properties
    // have to match together.
    EXPECT_EQ(m->FindMesh(mat, 0, MESH_QUADS, false), nullptr);
    EXPECT_EQ(m->FindMesh(nullptr, 1, MESH_TRIANGLES, false), nullptr);
}

TEST_F(ModelTest, CollapseMergesChildrenSharingAMaterialIntoOneMeshInTheParentsSpace)
{
    auto mat = CreateMaterial();
    auto parent = CreateModel(world);
    parent->AddMesh(FloorMesh(0.0f), 0);
    parent->GetMesh(0, 0)->SetMaterial(mat, 0);
    std::vector<std::shared_ptr<Model>> kids;
    for (float x : {10.0f, 20.0f})
    {
        auto kid = CreateModel(world);
        kid->AddMesh(FloorMesh(0.0f), 0);
        kid->GetMesh(0, 0)->SetMaterial(mat, 0);
        kid->SetParent(parent);
        kid->SetPosition(x, 0.0f, 0.0f);
        kids.push_back(kid);
    }
    // Moving the parent up after attaching the children makes world and parent space differ. A
    // merge that used world positions would put the vertices at y = 5.
    parent->SetPosition(0.0f, 5.0f, 0.0f, true);
    // Taken before the merge, as the check below must look at the child's mesh in its state
    // afterwards.
    auto source = kids[1]->GetMesh(0, 0);
    parent->Collapse();
    ASSERT_EQ(parent->CountMeshes(0), 1);
    auto merged = parent->GetMesh(0, 0);
    EXPECT_EQ(merged->GetMaterial(0), mat);
    EXPECT_EQ(merged->CountVertices(), 9);
    EXPECT_EQ(merged->CountPrimitives(), 3);
    EXPECT_TRUE(parent->kids.empty());
    // The second child's first vertex, at its offset in the parent's space.
    EXPECT_NEAR(merged->GetVertexPosition(6).x, 19.0f, 1e-5f);
    // Vertex 6 is the first of the third triangle: x is -1 + 20 = 19, and y stays 0 because the
    // parent's own height of 5 is not baked in.
    EXPECT_NEAR(merged->GetVertexPosition(6).y, 0.0f, 1e-5f);
    // The children stay where they were and their meshes are unchanged.
    EXPECT_NEAR(kids[1]->GetPosition(true).y, 5.0f, 1e-5f);
    EXPECT_EQ(source->CountVertices(), 3);
    // The bounds are already up to date after the merge: the farthest corner is 3 + 20 = 23.
    EXPECT_NEAR(parent->localbounds.max.x, 23.0f, 1e-5f);
}

TEST_F(ModelTest, BoundsComeFromLodZeroAndTheCollider)
{
    auto m = CreateModel(world);
    // A mesh in the second level does not count, so the bounds stay those of an empty box.
    m->AddMesh(FloorMesh(0.0f), 1);
    m->UpdateBounds(BOUNDS_LOCAL);
    EXPECT_EQ(m->localbounds.min, Aabb().min);
    EXPECT_EQ(m->localbounds.max, Aabb().max);

    m->AddMesh(FloorMesh(2.0f), 0);
    m->UpdateBounds(BOUNDS_LOCAL);
    EXPECT_EQ(m->localbounds.min, Vec3(-1, 2, -1));
    EXPECT_EQ(m->localbounds.max, Vec3(3, 2, 3));
    m->SetCollider(CreateBoxCollider(10.0f, 10.0f, 10.0f));
    m->UpdateBounds(BOUNDS_LOCAL);
    // The collider's box of -5 to 5 encloses the mesh, which spans -1 to 3 in x and z at a height
    // of 2, so the collider alone sets these limits.
    EXPECT_EQ(m->localbounds.min, Vec3(-5, -5, -5));
    EXPECT_EQ(m->localbounds.max, Vec3(5, 5, 5));
}

TEST_F(ModelTest, PickReportsTheFirstMeshOrWithClosestTheNearerInWorldSpace)
{
    auto m = CreateModel(world);
    auto lower = FloorMesh(0.0f), upper = FloorMesh(1.0f);
    m->AddMesh(lower, 0);
    m->AddMesh(upper, 0);
    m->SetPosition(0.0f, 10.0f, 0.0f, true);
    m->UpdateBounds();
    const Vec3 from(0, 20, 0), to(0, 0, 0);
    PickInfo first;
    // Without the closest flag the first mesh in the list that is hit wins, even though the ray
    // from above reaches the upper one earlier. The hit is at 0 + 10 in world space.
    ASSERT_TRUE(m->Pick(from, to, first, 0.0f, false, nullptr, nullptr, true));
    EXPECT_EQ(first.mesh, lower);
    EXPECT_EQ(first.entity, m);
    EXPECT_NEAR(first.position.y, 10.0f, 1e-4f);
    PickInfo nearest;
    // With the flag the search goes on past the first hit, and the upper mesh at 1 + 10 = 11 is
    // nearer to the start at 20.
    ASSERT_TRUE(m->Pick(from, to, nearest, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(nearest.mesh, upper);
    EXPECT_NEAR(nearest.position.y, 11.0f, 1e-4f);
    EXPECT_NEAR(nearest.normal.y, 1.0f, 1e-4f);
    PickInfo miss;
    EXPECT_FALSE(m->Pick(Vec3(50, 20, 0), Vec3(50, 0, 0), miss, 0.0f, true, nullptr, nullptr, true));

    // Meshes whose material is not pickable are skipped.
    auto off = CreateMaterial();
    // The material decides for the mesh, so the same ray that hit twice above now finds nothing.
    off->SetPickMode(false);
    lower->SetMaterial(off, 0);
    upper->SetMaterial(off, 0);
    PickInfo none;
    EXPECT_FALSE(m->Pick(from, to, none, 0.0f, true, nullptr, nullptr, true));
}

TEST_F(ModelTest, EveryLodChangeReachesTheRenderMirrorInOrder)
{
    auto m = Recorded();
    // Taking the calls here also empties the list, so the comparison further down starts after the
    // model joined the world.
    EXPECT_EQ(Sent(*m), (std::vector<std::string>{"SetWorld"}));
    // Growing the list to three levels sends no command of its own. The mirror gets just the mesh
    // with its level and has to make room itself.
    auto mesh = m->AddMesh(MESH_TRIANGLES, 2);
    m->AddMesh(mesh, 0);
    m->ClearLod(1);  // empty: nothing sent
    m->ClearLod(2);
    m->SetLodDistance(1.0f, 2.0f, 3.0f);
    m->Clear();
    EXPECT_EQ(Sent(*m), (std::vector<std::string>{"AddMesh(2)", "AddMesh(0)", "ClearLod(2)", "SetLodDistance(1,2,3)", "Clear"}));
    EXPECT_EQ(m->GetLodDistance(), Vec3(1.0f, 2.0f, 3.0f));
    auto rm = std::static_pointer_cast<Render::RenderModel>(m->rendernode);
    SyncRender();
    // The mirror, like the model, is left with one level after a clear.
    EXPECT_EQ(rm->lods.size(), 1u);
}

TEST_F(ModelTest, SetLodDistanceReachesChildModels)
{
    auto parent = CreateModel(world);
    auto kid = CreateModel(world);
    kid->SetParent(parent);
    // The distances are handed down when they are set. A child attached later is not covered by
    // this test.
    parent->SetLodDistance(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(kid->GetLodDistance(), Vec3(5.0f, 6.0f, 7.0f));
}

TEST_F(ModelTest, ApplyScaleScalesEachSharedMeshOnceAndResetsTheScale)
{
    auto m = CreateModel(world);
    auto mesh = FloorMesh(1.0f);
    m->AddMesh(mesh, 0);
    m->AddMesh(mesh, 1);
    m->SetScale(2.0f, 3.0f, 4.0f);
    m->ApplyScale();
    // Vertex 1 starts at (-1,1,3) and becomes (-2,3,12). If the mesh were scaled once per level it
    // would end at (-4,9,48).
    EXPECT_EQ(mesh->GetVertexPosition(1), Vec3(-2.0f, 3.0f, 12.0f));
    // The scale has moved into the vertices, so leaving it on the model would apply it a second
    // time.
    EXPECT_EQ(m->GetScale(), Vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(m->localbounds.max, Vec3(6.0f, 3.0f, 12.0f));
}

TEST_F(ModelTest, AClosestPickStillFindsANearerChildAndTheFilterSkipsTheModel)
{
    auto parent = CreateModel(world);
    parent->AddMesh(FloorMesh(0.0f), 0);
    auto kid = CreateModel(world);
    auto kidmesh = FloorMesh(0.0f);
    kid->AddMesh(kidmesh, 0);
    kid->SetParent(parent);
    kid->SetPosition(0.0f, 4.0f, 0.0f);
    // Both models have moved or gained meshes, so their bounds are brought up to date before the
    // ray is tested.
    parent->UpdateBounds();
    kid->UpdateBounds();
    PickInfo nearest;
    // The ray hits the parent's mesh at height 0 and the child's at 4. The parent's own hit must
    // not end the search, since the child's is nearer to the start.
    ASSERT_TRUE(parent->Pick(Vec3(0, 20, 0), Vec3(0, -5, 0), nearest, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(nearest.entity, kid);
    EXPECT_EQ(nearest.mesh, kidmesh);
    EXPECT_NEAR(nearest.position.y, 4.0f, 1e-4f);

    PickInfo filtered;
    // Refuses whatever it is asked about, so the ray that hit two models above must now hit
    // neither.
    PickFilter none = [](const std::shared_ptr<Entity>&, const std::shared_ptr<Object>&) { return false; };
    EXPECT_FALSE(parent->Pick(Vec3(0, 20, 0), Vec3(0, -5, 0), filtered, 0.0f, true, none, nullptr, true));
}

TEST_F(ModelTest, AddLodOfAModelReachesMatchingChildModels)
{
    auto m = CreateModel(world);
    auto kid = CreateModel(world);
    kid->SetParent(m);
    auto lodmodel = CreateModel(world);
    auto lodkid = CreateModel(world);
    lodkid->SetParent(lodmodel);
    auto kidmesh = lodkid->AddMesh(MESH_TRIANGLES, 0);
    // The call is made on the parents alone, yet the child gets a second level from the child at
    // the same place in the other model. This is why the two hierarchies have to match.
    EXPECT_EQ(m->AddLod(lodmodel), 1);
    ASSERT_EQ(kid->CountLods(), 2);
    EXPECT_EQ(kid->GetMesh(0, 1), kidmesh);
}
