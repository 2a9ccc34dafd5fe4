#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "SceneTestSupport.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/EntitySlab.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Entities/Pivot.h"
#include "Entities/Sprite.h"
#include "Render/RenderNode.h"

using namespace Korvelund;

namespace
{
    std::uintptr_t ChunkOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(EntitySlab::ChunkBytes) - 1); }

    // Fills a piece with a pattern of its own and checks it back.
    void Fill(void* p, std::size_t bytes, std::uint32_t seed)
    {
        auto* b = static_cast<unsigned char*>(p);
        for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(seed * 31u + i);
    }
    bool Holds(const void* p, std::size_t bytes, std::uint32_t seed)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < bytes; ++i)
            if (b[i] != static_cast<unsigned char>(seed * 31u + i)) return false;
        return true;
    }
}

TEST(EntitySlab, PiecesOfEverySizeAreAlignedApartAndInsideTheirChunks)
{
    if (!EntitySlab::Enabled) GTEST_SKIP() << "entities come from the heap in this build";
    for (std::size_t size : {std::size_t(1), std::size_t(8), std::size_t(63), std::size_t(64), std::size_t(65), std::size_t(2000),
                             EntitySlab::MaxPieceBytes})
    {
        SCOPED_TRACE(size);
        EntitySlab slab(size);
        const std::size_t count = 3 * (EntitySlab::ChunkBytes / std::max<std::size_t>(size, 64)) + 5;
        std::vector<void*> pieces;
        for (std::size_t i = 0; i < count; ++i)
        {
            void* p = slab.Allocate();
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % EntitySlab::Alignment, 0u);
            // The head of the chunk stays whole, and the piece ends inside the chunk.
            ASSERT_GE(reinterpret_cast<std::uintptr_t>(p), ChunkOf(p) + EntitySlab::Alignment);
            ASSERT_LE(reinterpret_cast<std::uintptr_t>(p) + size, ChunkOf(p) + EntitySlab::ChunkBytes);
            Fill(p, size, std::uint32_t(i));
            pieces.push_back(p);
        }
        EXPECT_EQ(slab.LiveCount(), count);
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(Holds(pieces[i], size, std::uint32_t(i))) << "piece " << i << " overlaps";
        std::set<std::uintptr_t> chunks;
        for (void* p : pieces) chunks.insert(ChunkOf(p));
        EXPECT_EQ(slab.ChunkCount(), chunks.size());
        EXPECT_GE(chunks.size(), 3u);
        for (void* p : pieces) EntitySlab::Release(p);
        EXPECT_EQ(slab.LiveCount(), 0u);
        EXPECT_EQ(slab.ChunkCount(), 1u);
    }
}

TEST(EntitySlab, AChunkGoesWithItsLastPieceAndFreedPiecesAreReused)
{
    if (!EntitySlab::Enabled) GTEST_SKIP() << "entities come from the heap in this build";
    EntitySlab slab(2000);
    std::vector<void*> pieces;
    while (slab.ChunkCount() < 3) pieces.push_back(slab.Allocate());
    std::map<std::uintptr_t, std::vector<void*>> bychunk;
    for (void* p : pieces) bychunk[ChunkOf(p)].push_back(p);
    ASSERT_EQ(bychunk.size(), 3u);
    // Freeing all but one piece of a chunk keeps it; a new piece takes a freed place.
    const std::uintptr_t first = ChunkOf(pieces.front());
    auto& firsts = bychunk[first];
    for (std::size_t i = 1; i < firsts.size(); ++i) EntitySlab::Release(firsts[i]);
    EXPECT_EQ(slab.ChunkCount(), 3u);
    void* again = slab.Allocate();
    EXPECT_EQ(ChunkOf(again), first);
    EXPECT_NE(std::find(firsts.begin() + 1, firsts.end(), again), firsts.end());
    EntitySlab::Release(again);
    // The chunk's last piece takes the chunk with it.
    EntitySlab::Release(firsts.front());
    EXPECT_EQ(slab.ChunkCount(), 2u);
    EXPECT_EQ(slab.LiveCount(), pieces.size() - firsts.size());
    // The slab's last chunk stays, and hands pieces out from its start again.
    for (auto& [chunk, list] : bychunk)
        if (chunk != first)
            for (void* p : list) EntitySlab::Release(p);
    EXPECT_EQ(slab.ChunkCount(), 1u);
    EXPECT_EQ(slab.LiveCount(), 0u);
    void* a = slab.Allocate();
    void* b = slab.Allocate();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a), ChunkOf(a) + EntitySlab::Alignment);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b), reinterpret_cast<std::uintptr_t>(a) + 2048);
    EntitySlab::Release(a);
    EntitySlab::Release(b);
}

TEST(EntitySlab, ThreadsAllocateAndFreeTogether)
{
    if (!EntitySlab::Enabled) GTEST_SKIP() << "entities come from the heap in this build";
    EntitySlab slab(600);
    constexpr int Threads = 4;
    std::vector<std::thread> threads;
    std::vector<int> bad(Threads, 0);
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&slab, &bad, t] {
            std::mt19937 random(std::uint32_t(t) + 1);
            std::vector<std::pair<void*, std::uint32_t>> held;
            for (std::uint32_t i = 0; i < 20000; ++i)
            {
                if (held.size() < 2000 && (held.empty() || random() % 3 != 0))
                {
                    void* p = slab.Allocate();
                    const std::uint32_t seed = std::uint32_t(t) * 1000003u + i;
                    Fill(p, 600, seed);
                    held.emplace_back(p, seed);
                }
                else
                {
                    const std::size_t k = random() % held.size();
                    if (!Holds(held[k].first, 600, held[k].second)) ++bad[std::size_t(t)];
                    EntitySlab::Release(held[k].first);
                    held[k] = held.back();
                    held.pop_back();
                }
            }
            for (auto& [p, seed] : held)
            {
                if (!Holds(p, 600, seed)) ++bad[std::size_t(t)];
                EntitySlab::Release(p);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(bad[std::size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(slab.LiveCount(), 0u);
    EXPECT_EQ(slab.ChunkCount(), 1u);
}

TEST(EntitySlab, EveryKindsFactoryTakesItsEntityFromASlabUntilTheLastWeakReferenceGoes)
{
    if (!EntitySlab::Enabled) GTEST_SKIP() << "entities come from the heap in this build";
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
        const std::size_t before = EntitySlab::TotalLiveCount();
        auto e = c.make();
        ASSERT_TRUE(e);
        EXPECT_EQ(EntitySlab::TotalLiveCount(), before + 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.get()) % 16, 0u);
        std::weak_ptr<Entity> weak = e;
        e.reset();
        EXPECT_TRUE(weak.expired());
        // The memory of a made-together object and count stays while weak references do.
        EXPECT_EQ(EntitySlab::TotalLiveCount(), before + 1);
        weak.reset();
        EXPECT_EQ(EntitySlab::TotalLiveCount(), before);
    }
    Testing::SyncRender();
}
