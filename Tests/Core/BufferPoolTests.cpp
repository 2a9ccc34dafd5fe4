/*
 * Checks how a buffer pool answers Get from the buffers handed to Release. The smallest pooled
 * buffer that can hold the request is taken and resized to it, unless it is more than 2.5 times
 * the request; failing that, a new buffer is made. Comparing pointers tells the two apart, and the
 * pooled count shows what stayed behind.
 */
#include "Core/Buffer.h"
#include "Core/BufferPool.h"
#include "Engine/GameEngine.h"

using namespace Korvelund;

TEST(BufferPool, EmptyPoolMakesANewBuffer)
{
    auto pool = Core::CreateBufferPool();
    auto b = pool->Get(100);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetSize(), 100u);
}

TEST(BufferPool, ReusesOrDeclinesByTheRatio)
{
    struct Case
    {
        std::uint64_t pooled, asked;
        bool reused;
    };
    const Case cases[] = {
        {100, 60, true},   // fits, well under 2.5 times
        {100, 30, false},  // 100 > 2.5 * 30
        {250, 100, true},  // exactly 2.5 times is still taken
        {251, 100, false}, // just over
        {100, 100, true},
        {100, 101, false}, // too small
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.pooled) + " for " + std::to_string(c.asked));
        auto pool = Core::CreateBufferPool();
        auto pooled = CreateBuffer(c.pooled);
        pool->Release(pooled);
        auto got = pool->Get(c.asked);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->GetSize(), c.asked);
        // The test still holds pooled, so a new buffer cannot have its address and equal pointers
        // prove reuse.
        EXPECT_EQ(got == pooled, c.reused);
        // A declined buffer stays in the pool.
        EXPECT_EQ(pool->GetPooledCount(), c.reused ? 0u : 1u);
    }
}

TEST(BufferPool, PicksTheSmallestLargeEnough)
{
    auto pool = Core::CreateBufferPool();
    auto big = CreateBuffer(200), small = CreateBuffer(90), tiny = CreateBuffer(10);
    pool->Release(big);
    pool->Release(small);
    pool->Release(tiny);
    EXPECT_EQ(pool->Get(80), small);
    // With 90 gone, 200 is next: it is exactly 2.5 * 80, so still within the ratio, and the
    // 10-byte buffer is left over.
    EXPECT_EQ(pool->Get(80), big);
    EXPECT_EQ(pool->GetPooledCount(), 1u);
}

TEST(BufferPool, MinimumSizeRaisesSmallRequests)
{
    auto pool = Core::CreateBufferPool(64);
    EXPECT_EQ(pool->Get(10)->GetSize(), 64u);
    EXPECT_EQ(pool->Get(100)->GetSize(), 100u);
    // The ratio is measured against the raised size: 160 = 2.5 * 64.
    auto b = CreateBuffer(160);
    pool->Release(b);
    EXPECT_EQ(pool->Get(10), b);
    EXPECT_EQ(b->GetSize(), 64u);
}

TEST(BufferPool, KeepsBuffersOfOneSizeAndTheirBytes)
{
    auto pool = Core::CreateBufferPool();
    auto a = CreateBuffer(32), b = CreateBuffer(32);
    a->PokeInt(0, 1234);
    b->PokeInt(0, 1234);
    pool->Release(a);
    pool->Release(b);
    pool->Release(nullptr);
    EXPECT_EQ(pool->GetPooledCount(), 2u);
    auto x = pool->Get(32), y = pool->Get(32);
    EXPECT_NE(x, y);
    EXPECT_TRUE((x == a && y == b) || (x == b && y == a));
    // Reused bytes are not cleared.
    EXPECT_EQ(x->PeekInt(0), 1234);
    EXPECT_NE(pool->Get(32), a);
}

TEST(BufferPool, EngineStartsWithAPoolOfMinimumZero)
{
    auto* engine = Core::GameEngine::Get();
    ASSERT_TRUE(engine->bufferpool);
    EXPECT_EQ(engine->bufferpool->GetMinimumSize(), 0u);
}

TEST(BufferPool, StaticBuffersServeOnlyTheirOwnSize)
{
    // A static buffer cannot be resized: it must not turn requests of other sizes into errors.
    auto pool = Core::CreateBufferPool();
    std::vector<std::uint8_t> memory(100);
    auto fixed = CreateStaticBuffer(memory.data(), memory.size());
    auto dynamic = CreateBuffer(120);
    pool->Release(fixed);
    pool->Release(dynamic);
    // At 100 bytes the static buffer is the closer fit for 60, but using it would need a resize,
    // so the 120-byte one is taken and shrunk.
    auto a = pool->Get(60);
    EXPECT_EQ(a, dynamic);
    EXPECT_EQ(a->GetSize(), 60u);
    // The static buffer is alone in the pool now. 100 is within 2.5 * 70 = 175, yet a new buffer
    // is made.
    auto b = pool->Get(70);
    ASSERT_TRUE(b);
    EXPECT_NE(b, fixed);
    EXPECT_EQ(b->GetSize(), 70u);
    // An exact match needs no resize, so the static buffer can serve it.
    EXPECT_EQ(pool->Get(100), fixed);
}
