// Render models: their mesh lists per level, the record their world gives them, and the
// changes that reach their culling twins, in order, through the culling thread.
#include "RenderTestSupport.h"

#include <chrono>
#include <future>

#include "Culling/CullingModel.h"
#include "Graphics/Mesh.h"
#include "Render/RenderMesh.h"
#include "Render/RenderModel.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    using MeshPtr = std::shared_ptr<Render::RenderMesh>;

    class RenderModelTest : public RenderTest
    {
    protected:
        // A render mesh with its culling surface (kept alive by the returned mesh).
        static MeshPtr Surface(std::vector<std::shared_ptr<Mesh>>& keep)
        {
            auto m = CreateMesh(MESH_TRIANGLES);
            // The mesh is kept by the caller because the returned render mesh does not keep the
            // culling surface alive by itself.
            keep.push_back(m);
            return m->GetRenderMesh();
        }
        static std::vector<std::size_t> Sizes(const std::vector<std::vector<MeshPtr>>& lods)
        {
            std::vector<std::size_t> out;
            for (const auto& l : lods) out.push_back(l.size());
            return out;
        }
    };
}

TEST_F(RenderModelTest, LevelsGrowToTheOneNamedAndClearingKeepsOrLeavesOneLevel)
{
    std::vector<std::shared_ptr<Mesh>> keep;
    auto a = Surface(keep), b = Surface(keep);
    auto model = std::make_shared<Render::RenderModel>();
    EXPECT_TRUE(model->lods.empty());
    EXPECT_TRUE(model->renderable);
    OnRenderThread([&] {
        // Naming level 3 creates the levels before it as well, left empty.
        model->AddMesh(a, 3);
        EXPECT_EQ(Sizes(model->lods), (std::vector<std::size_t>{0, 0, 0, 1}));
        model->AddMesh(b, 1);
        // The same mesh may stand in a level twice; nothing filters duplicates.
        model->AddMesh(b, 1);
        EXPECT_EQ(model->lods[1], (std::vector<MeshPtr>{b, b}));
        // Clearing a level empties it but keeps its place, so the levels after it hold their
        // numbers.
        model->ClearLod(1);
        EXPECT_EQ(Sizes(model->lods), (std::vector<std::size_t>{0, 0, 0, 1}));
        // A level that does not exist is passed over and is not created.
        model->ClearLod(7);
        EXPECT_EQ(model->lods.size(), 4u);
        // A cleared model has one empty level, unlike a new one, which has none.
        model->Clear();
        EXPECT_EQ(Sizes(model->lods), (std::vector<std::size_t>{0}));
        model->AddMesh(a, 0);
        EXPECT_EQ(model->lods[0], (std::vector<MeshPtr>{a}));
        // A negative level adds nothing.
        model->AddMesh(a, -1);
        EXPECT_EQ(model->lods.size(), 1u);
    });
}

TEST_F(RenderModelTest, EveryChangeReachesTheCullingModelInOrder)
{
    std::vector<std::shared_ptr<Mesh>> keep;
    auto a = Surface(keep), b = Surface(keep);
    auto model = std::make_shared<Render::RenderModel>();
    auto twin = std::dynamic_pointer_cast<Culling::CullingModel>(model->cullingNode);
    ASSERT_NE(twin, nullptr);
    // Both pointers name one object through different base classes, hence the cast before the
    // addresses are compared.
    EXPECT_EQ(model->cullingModel.get(), static_cast<Render::CullingModelLink*>(twin.get()));
    Queue([=] {
        model->AddMesh(a, 2);
        model->AddMesh(b, 0);
        model->ClearLod(2);
        model->AddMesh(b, 0);
        model->SetLodDistance(Vec3(4.0f, 5.0f, 6.0f));
    });
    auto sa = a->cullingsurface, sb = b->cullingsurface;
    ASSERT_NE(sb, nullptr);
    // Runs on the culling thread, which owns the twin's lists. The result depends on order: had
    // ClearLod(2) overtaken the first AddMesh, level 2 would still hold a mesh. Level 0 shows that
    // both additions of b arrived.
    EXPECT_TRUE(OnCulling([twin, sb] {
        return twin->levels.size() == 3 && twin->levels[0] == std::vector<std::shared_ptr<Render::CullingSurfaceLink>>{sb, sb} &&
               twin->levels[1].empty() && twin->levels[2].empty() && twin->loddistances == Vec3(4.0f, 5.0f, 6.0f);
    }));
    Queue([=] { model->Clear(); });
    EXPECT_TRUE(OnCulling([twin] { return twin->levels.size() == 1 && twin->levels[0].empty(); }));
}

TEST_F(RenderModelTest, JoiningAWorldAllocatesTheRecordAndTellsTheTwinItsIndex)
{
    auto world = std::make_shared<Render::RenderWorld>();
    auto model = std::make_shared<Render::RenderModel>();
    OnRenderThread([=] {
        model->SetWorld(world);
        EXPECT_NE(model->GetIndex(), -1);
        EXPECT_NE(model->idHandle, nullptr);
        ASSERT_NE(model->cullingNode, nullptr);
        // The twin knows its node by this number, so it has to match the index the record was
        // given.
        EXPECT_EQ(model->cullingNode->id, model->GetIndex());
        // The link back is weak, so the twin does not keep its render node alive.
        EXPECT_EQ(model->cullingNode->rendernode.lock(), model);
        model->Remove();
    });
}
