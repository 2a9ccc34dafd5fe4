/*
 * Exercises Core::Slab, an allocator that cuts chunks into pieces of the one size given to its
 * constructor, and then the script objects whose small field blocks come from such slabs. The
 * tests work out a piece's chunk from its address with ChunkOf, and write a seeded byte pattern
 * with Fill that Holds checks later, so that overlap or reuse of a live piece shows as changed
 * bytes. LiveCount and ChunkCount are compared only after the frees and thread joins they depend
 * on. Where Slab::Enabled is false, each test skips itself before touching a slab.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/Object.h"
#include "Core/Slab.h"

using namespace Korvelund;
using Core::Slab;

namespace
{
    // Clearing the low bits gives the chunk's start only while ChunkBytes is a power of two and
    // chunks begin at multiples of it. With 0x10000-byte chunks, for example, 0x7A1234 gives
    // 0x7A0000.
    std::uintptr_t ChunkOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(Slab::ChunkBytes) - 1); }

    // Fills a piece with a pattern of its own and checks it back.
    void Fill(void* p, std::size_t bytes, std::uint32_t seed)
    {
        auto* b = static_cast<unsigned char*>(p);
        // Byte i is the low byte of seed * 31 + i, so seed 2 writes 62, 63, 64. Seeds 256 apart
        // write the same bytes.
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

TEST(Slab, PiecesOfEverySizeAreAlignedApartAndInsideTheirChunks)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    for (std::size_t size : {std::size_t(1), std::size_t(8), std::size_t(63), std::size_t(64), std::size_t(65), std::size_t(2000),
                             Slab::MaxPieceBytes})
    {
        SCOPED_TRACE(size);
        Slab slab(size);
        // Pieces below 64 bytes are counted as 64. Three chunks' worth plus five reaches at least
        // the three chunks expected below, since a chunk also gives up room to its head.
        const std::size_t count = 3 * (Slab::ChunkBytes / std::max<std::size_t>(size, 64)) + 5;
        std::vector<void*> pieces;
        for (std::size_t i = 0; i < count; ++i)
        {
            void* p = slab.Allocate();
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % Slab::Alignment, 0u);
            // The head of the chunk stays whole, and the piece ends inside the chunk.
            ASSERT_GE(reinterpret_cast<std::uintptr_t>(p), ChunkOf(p) + Slab::Alignment);
            ASSERT_LE(reinterpret_cast<std::uintptr_t>(p) + size, ChunkOf(p) + Slab::ChunkBytes);
            Fill(p, size, std::uint32_t(i));
            pieces.push_back(p);
        }
        EXPECT_EQ(slab.LiveCount(), count);
        // Checked only once the last piece is written, since a later Fill could damage an earlier
        // piece.
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(Holds(pieces[i], size, std::uint32_t(i))) << "piece " << i << " overlaps";
        std::set<std::uintptr_t> chunks;
        for (void* p : pieces) chunks.insert(ChunkOf(p));
        EXPECT_EQ(slab.ChunkCount(), chunks.size());
        EXPECT_GE(chunks.size(), 3u);
        for (void* p : pieces) Slab::Release(p);
        EXPECT_EQ(slab.LiveCount(), 0u);
        EXPECT_EQ(slab.ChunkCount(), 1u);
    }
}

TEST(Slab, AChunkGoesWithItsLastPieceAndFreedPiecesAreReused)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    Slab slab(2000);
    std::vector<void*> pieces;
    while (slab.ChunkCount() < 3) pieces.push_back(slab.Allocate());
    std::map<std::uintptr_t, std::vector<void*>> bychunk;
    for (void* p : pieces) bychunk[ChunkOf(p)].push_back(p);
    ASSERT_EQ(bychunk.size(), 3u);
    // Freeing all but one piece of a chunk keeps it; a new piece takes a freed place.
    const std::uintptr_t first = ChunkOf(pieces.front());
    auto& firsts = bychunk[first];
    for (std::size_t i = 1; i < firsts.size(); ++i) Slab::Release(firsts[i]);
    EXPECT_EQ(slab.ChunkCount(), 3u);
    void* again = slab.Allocate();
    EXPECT_EQ(ChunkOf(again), first);
    // firsts still lists the freed addresses, compared here as plain values; index 0 is skipped
    // because that piece is live.
    EXPECT_NE(std::find(firsts.begin() + 1, firsts.end(), again), firsts.end());
    Slab::Release(again);
    // The chunk's last piece takes the chunk with it.
    Slab::Release(firsts.front());
    EXPECT_EQ(slab.ChunkCount(), 2u);
    EXPECT_EQ(slab.LiveCount(), pieces.size() - firsts.size());
    // The slab's last chunk stays, and hands pieces out from its start again.
    for (auto& [chunk, list] : bychunk)
        if (chunk != first)
            for (void* p : list) Slab::Release(p);
    EXPECT_EQ(slab.ChunkCount(), 1u);
    EXPECT_EQ(slab.LiveCount(), 0u);
    void* a = slab.Allocate();
    void* b = slab.Allocate();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a), ChunkOf(a) + Slab::Alignment);
    // A 2000-byte piece takes up 2048 bytes of the chunk, so the second one starts 2048 past the
    // first.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b), reinterpret_cast<std::uintptr_t>(a) + 2048);
    Slab::Release(a);
    Slab::Release(b);
}

TEST(Slab, ThreadsAllocateAndFreeTogether)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    Slab slab(600);
    constexpr int Threads = 4;
    std::vector<std::thread> threads;
    // One int per thread lets the threads count without a lock; the values are read only after the
    // joins.
    std::vector<int> bad(Threads, 0);
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&slab, &bad, t] {
            std::mt19937 random(std::uint32_t(t) + 1);
            std::vector<std::pair<void*, std::uint32_t>> held;
            for (std::uint32_t i = 0; i < 20000; ++i)
            {
                // An empty list must allocate, as random() % held.size() would divide by zero, and
                // 2000 held pieces force a free. In between, about two steps in three allocate.
                if (held.size() < 2000 && (held.empty() || random() % 3 != 0))
                {
                    void* p = slab.Allocate();
                    // Fill keeps only the low byte: at step 0 thread 1 has seed 1000003 and starts
                    // at 29, where thread 0 starts at 0.
                    const std::uint32_t seed = std::uint32_t(t) * 1000003u + i;
                    Fill(p, 600, seed);
                    held.emplace_back(p, seed);
                }
                else
                {
                    const std::size_t k = random() % held.size();
                    if (!Holds(held[k].first, 600, held[k].second)) ++bad[std::size_t(t)];
                    Slab::Release(held[k].first);
                    held[k] = held.back();
                    held.pop_back();
                }
            }
            for (auto& [p, seed] : held)
            {
                if (!Holds(p, 600, seed)) ++bad[std::size_t(t)];
                Slab::Release(p);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(bad[std::size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(slab.LiveCount(), 0u);
    EXPECT_EQ(slab.ChunkCount(), 1u);
}

// Script field blocks of up to four fields come from slabs; growing past them moves the fields
// to the heap, and every value survives each move.
TEST(Slab, ObjectFieldBlocksMoveFromSlabToSlabToHeapWithTheirValues)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    // The total may include pieces held elsewhere, so the test compares against this starting
    // value.
    const std::size_t before = Slab::TotalLiveCount();
    {
        auto o = std::make_shared<Object>();
        // Counts of live slab pieces after each field: one block of two, then of four, then none.
        const std::size_t expected[] = {1, 1, 1, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < 9; ++i)
        {
            o->SetField("f" + std::to_string(i), Lua::Value());
            // The third field outgrows the block of two; the count stays at 1 only if the old
            // block is released once the fields have moved.
            EXPECT_EQ(Slab::TotalLiveCount(), before + expected[i]) << "after field " << i;
            EXPECT_EQ(o->CountFields(), i + 1);
            for (int k = 0; k <= i; ++k) EXPECT_TRUE(o->FindField("f" + std::to_string(k))) << k << " of " << i;
        }
        o->RemoveField("f3");
        EXPECT_FALSE(o->FindField("f3"));
        EXPECT_TRUE(o->FindField("f8"));
        auto small = std::make_shared<Object>();
        small->SetField("only", Lua::Value());
        // o still has eight fields on the heap, so the one live piece is small's block.
        EXPECT_EQ(Slab::TotalLiveCount(), before + 1);
    }
    EXPECT_EQ(Slab::TotalLiveCount(), before);
}
