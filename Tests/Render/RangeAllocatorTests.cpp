/*
 * Checks a first-fit range allocator in two ways: a short fixed sequence whose results are known
 * by number, and a long random run compared with a map kept beside it. The helper merges the free
 * and used ranges into one ordered map and walks it, so a gap, an overlap or two unjoined free
 * ranges shows up as a wrong start. The random run ends with every range freed, which must leave
 * the allocator empty.
 */
#include <map>
#include <random>
#include <vector>

#include "Render/RangeAllocator.h"

using namespace Korvelund::Render;

namespace
{
    // Free ranges and allocations tile [0, top) exactly, and no two free ranges touch.
    void ExpectTiled(const RangeAllocator& a, int reserved)
    {
        std::map<int, std::pair<int, bool>> all;
        for (auto [first, count] : a.GetFreeRanges()) all[first] = {count, true};
        for (auto [first, count] : a.GetAllocations())
        {
            // A fatal assertion leaves just this helper, so the caller's loop goes on after a
            // failure here.
            ASSERT_FALSE(all.count(first)) << first;
            all[first] = {count, false};
        }
        // With reserved 1 the walk starts at 1: element 0 may appear in neither map.
        int at = reserved;
        bool lastfree = false;
        for (auto [first, entry] : all)
        {
            ASSERT_EQ(first, at);
            ASSERT_GT(entry.first, 0);
            ASSERT_FALSE(lastfree && entry.second) << "adjacent free ranges at " << first;
            lastfree = entry.second;
            at += entry.first;
        }
        ASSERT_EQ(at, a.GetTop());
        ASSERT_FALSE(lastfree) << "a free range at the top";
    }
}

TEST(RangeAllocator, FreedRangesJoinTheirNeighbours)
{
    RangeAllocator a;
    EXPECT_EQ(a.Allocate(5), 0);
    EXPECT_EQ(a.Allocate(3), 5);
    EXPECT_EQ(a.Allocate(4), 8);
    EXPECT_EQ(a.Allocate(2), 12);
    EXPECT_TRUE(a.Free(0));
    EXPECT_TRUE(a.Free(5)); // joins the free range before it
    EXPECT_EQ(a.GetFreeRanges(), (std::map<int, int>{{0, 8}}));
    EXPECT_EQ(a.Allocate(8), 0); // first fit takes the joined range
    EXPECT_TRUE(a.Free(8));
    EXPECT_TRUE(a.Free(0)); // joins the one after it
    EXPECT_EQ(a.GetFreeRanges(), (std::map<int, int>{{0, 12}}));
    // The free range holds 12 elements, one too few for 13, so the new range starts at the top, 12
    // + 2 = 14.
    EXPECT_EQ(a.Allocate(13), 14);
    EXPECT_TRUE(a.Free(14));
    EXPECT_TRUE(a.Free(12)); // the last range: everything below is free, the allocator empties
    EXPECT_TRUE(a.Empty());

    // Misuse changes nothing.
    EXPECT_EQ(a.Allocate(0), -1);
    EXPECT_EQ(a.Allocate(-3), -1);
    EXPECT_EQ(a.Allocate(4), 0);
    EXPECT_FALSE(a.Free(1));  // inside a range
    EXPECT_FALSE(a.Free(9));  // never handed out
    // Freeing -1, the result of a refused Allocate, counts as success and changes nothing.
    EXPECT_TRUE(a.Free(-1));
    EXPECT_EQ(a.GetSize(0), 4);
    EXPECT_TRUE(a.Free(0));
    EXPECT_FALSE(a.Free(0)); // twice
    EXPECT_TRUE(a.Empty());
}

TEST(RangeAllocator, RandomChurnNeverOverlapsAndEndsEmpty)
{
    // As the vertex and index allocators, and as the value allocator whose element 0 is never a mesh's.
    for (int reserved : {0, 1})
    {
        RangeAllocator allocator(reserved);
        RangeAllocator* a = &allocator;
        ASSERT_TRUE(a->Empty());
        std::mt19937 random(1234);
        std::map<int, int> live; // first -> count
        std::vector<int> order;
        int made = 0, operations = 0;
        while (made < 10000 || !live.empty())
        {
            // Two operations in three allocate until 10000 ranges are made. From then on make is
            // false and the loop drains live to empty.
            const bool make = made < 10000 && (live.empty() || random() % 3 != 0);
            if (make)
            {
                const int count = 1 + static_cast<int>(random() % 300);
                const int first = a->Allocate(count);
                ASSERT_GE(first, reserved);
                auto next = live.lower_bound(first);
                // A range with the same start fails here too, because count is at least 1.
                if (next != live.end()) ASSERT_LE(first + count, next->first) << "overlaps the range after it";
                if (next != live.begin()) ASSERT_LE(std::prev(next)->first + std::prev(next)->second, first);
                live[first] = count;
                order.push_back(first);
                ++made;
            }
            else
            {
                const std::size_t pick = random() % order.size();
                const int first = order[pick];
                // Moving the last entry into the gap removes the picked one without shifting the
                // rest; order needs no sorting.
                order[pick] = order.back();
                order.pop_back();
                ASSERT_TRUE(a->Free(first));
                live.erase(first);
            }
            if (++operations % 997 == 0) ExpectTiled(*a, reserved);
        }
        EXPECT_TRUE(a->Empty());
    }
    EXPECT_NE(&RangeAllocator::Vertices(), &RangeAllocator::Indices());
    EXPECT_NE(&RangeAllocator::Indices(), &RangeAllocator::Values());
    const int value = RangeAllocator::Values().Allocate(1);
    EXPECT_GT(value, 0);
    EXPECT_TRUE(RangeAllocator::Values().Free(value));
}
