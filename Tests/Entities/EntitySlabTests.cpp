#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SceneTestSupport.h"
#include "Core/Slab.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/EntitySlab.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Entities/Pivot.h"
#include "Entities/Sprite.h"
#include "Render/RenderNode.h"

using namespace Korvelund;
using Core::Slab;

TEST(EntitySlab, EveryKindsFactoryTakesItsEntityFromASlabUntilTheLastWeakReferenceGoes)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    Core::GameEngine::Get();
    struct Case
    {
        const char* kind;
        std::function<std::shared_ptr<Entity>()> make;
    };
    const std::shared_ptr<World> none;
    const std::vector<Case> cases = {
        {"pivot", [&] { return std::shared_ptr<Entity>(CreatePivot(none)); }},
        {"model", [&] { return std::shared_ptr<Entity>(CreateModel(none)); }},
        {"camera", [&] { return std::shared_ptr<Entity>(CreateCamera(none)); }},
        {"sprite", [&] { return std::shared_ptr<Entity>(CreateSprite(none, 1.0f, 1.0f)); }},
        {"point light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_POINT)); }},
        {"spot light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_SPOT)); }},
        {"box light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_BOX)); }},
        {"directional light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_DIRECTIONAL)); }},
        {"probe", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_PROBE)); }},
        {"copy of a pivot", [&] { return CreatePivot(none)->Copy(none, false, false); }},
        {"instance of a pivot", [&] { return CreatePivot(none)->Instantiate(none, false, false); }},
        {"copy of an entity", [&] {
             auto e = MakeEntity<Entity>();
             e->AddToWorld(none, std::make_shared<Render::RenderNode>());
             return e->Copy(none, false, false);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const std::size_t before = Slab::TotalLiveCount();
        auto e = c.make();
        ASSERT_TRUE(e);
        EXPECT_EQ(Slab::TotalLiveCount(), before + 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.get()) % 16, 0u);
        std::weak_ptr<Entity> weak = e;
        e.reset();
        EXPECT_TRUE(weak.expired());
        // The memory of a made-together object and count stays while weak references do.
        EXPECT_EQ(Slab::TotalLiveCount(), before + 1);
        weak.reset();
        EXPECT_EQ(Slab::TotalLiveCount(), before);
    }
    Testing::SyncRender();
}
