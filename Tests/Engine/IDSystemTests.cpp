/*
 * Plays short scripts of allocations and frees against Core::IDSystem and compares the ids handed
 * out, then the state left behind: the free ranges, the allocated blocks and the next fresh id.
 * Step describes one call, and Singles and Join build the scripts that the scenario and the
 * refused-free tests share. The remaining tests cover the texts of the errors, handles that give
 * their block back, allocation from several threads and the upper end of the int range. Most of
 * them build a new system of their own, so ids start at 0 in each.
 */
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "Engine/IDSystem.h"

using namespace Korvelund;
using Ranges = std::map<int, int>;

namespace
{
    struct Step
    {
        char op; // 'a' allocate (arg = count, expect = result), 'f' free (arg = id)
        int arg;
        // Read for allocations only; a free step leaves it at 0.
        int expect = 0;
    };

    struct Scenario
    {
        const char* name;
        // The number of ids that may exist, with 0 for no limit: 8 allows the ids 0 to 7.
        int limit;
        std::vector<Step> steps;
        // Maps the first id of a range to its length, so {11, 3} stands for the ids 11, 12 and 13.
        Ranges freeranges;
        // Same layout, but only blocks of two or more appear: three singles and a block of three
        // leave just {3, 3}.
        Ranges allocations;
        // The first id above the used range. It can fall again: after three singles it is 3, and
        // freeing id 2 brings it back to 2.
        int next;
    };

    // The expected results are 0 to n - 1, so these steps fit only at the start of a script, on an
    // empty system.
    std::vector<Step> Singles(int n)
    {
        std::vector<Step> s;
        for (int i = 0; i < n; ++i) s.push_back({'a', 1, i});
        return s;
    }

    std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
}

TEST(IDSystem, Scenarios)
{
    // The order of frees matters. Freeing 1 then 2 leaves {1, 1} and {2, 1}, so a block of two
    // goes to 6; freeing 2 then 1 joins them to {1, 2}, and the block goes to 1. With five
    // singles, freeing 3 and 4 leaves next at 4; freeing 2 then joins 2 and 3, which reaches the
    // top, and next drops to 2.
    const std::vector<Scenario> scenarios = {
        {"fresh singles then a block", 0, Join(Singles(3), {{'a', 3, 3}}), {}, {{3, 3}}, 6},
        {"freed id reused first fit", 0, Join(Singles(3), {{'f', 1}, {'a', 1, 1}}), {}, {}, 3},
        {"block skips a too-small hole", 0, Join(Singles(3), {{'f', 1}, {'a', 2, 3}}), {{1, 1}}, {{3, 2}}, 5},
        {"freeing the top lowers next", 0, Join(Singles(3), {{'f', 2}}), {}, {}, 2},
        {"top freed below a free block", 0, Join(Singles(5), {{'f', 3}, {'f', 4}}), {{3, 1}}, {}, 4},
        {"free block kept after top lowered is reused", 0, Join(Singles(5), {{'f', 3}, {'f', 4}, {'a', 1, 3}}), {}, {}, 4},
        {"lower then higher do not merge", 0, Join(Singles(6), {{'f', 1}, {'f', 2}, {'a', 2, 6}}), {{1, 1}, {2, 1}}, {{6, 2}}, 8},
        {"higher then lower merge", 0, Join(Singles(6), {{'f', 2}, {'f', 1}}), {{1, 2}}, {}, 6},
        {"merged block reused", 0, Join(Singles(6), {{'f', 2}, {'f', 1}, {'a', 2, 1}}), {}, {{1, 2}}, 6},
        {"split leaves the rest", 0, Join(Singles(10), {{'a', 4, 10}, {'a', 1, 14}, {'f', 10}, {'a', 1, 10}}), {{11, 3}}, {}, 15},
        {"block freed as one", 0, Join(Singles(2), {{'a', 3, 2}, {'a', 1, 5}, {'f', 2}}), {{2, 3}}, {}, 6},
        {"merge reaching the top lowers next", 0, Join(Singles(5), {{'f', 3}, {'f', 4}, {'f', 2}}), {}, {}, 2},
        {"limit refuses", 8, Join(Singles(8), {{'a', 1, -1}, {'f', 7}, {'a', 1, 7}}), {}, {}, 8},
        {"limit refuses a block that would cross it", 8, Join(Singles(6), {{'a', 3, -1}, {'a', 2, 6}}), {}, {{6, 2}}, 8},
        {"free of -1 ignored", 0, Join(Singles(1), {{'f', -1}}), {}, {}, 1},
        {"count below 1 refused", 0, {{'a', 0, -1}}, {}, {}, 0},
    };
    for (const auto& sc : scenarios)
    {
        SCOPED_TRACE(sc.name);
        Core::IDSystem ids(sc.limit);
        for (const auto& st : sc.steps)
        {
            if (st.op == 'a')
                EXPECT_EQ(ids.Allocate(st.arg), st.expect);
            else
                ids.Free(st.arg);
        }
        // The state is compared once, after the last step; before that only the results of the
        // allocations are checked.
        EXPECT_EQ(ids.GetFreeRanges(), sc.freeranges);
        EXPECT_EQ(ids.GetAllocations(), sc.allocations);
        EXPECT_EQ(ids.GetNext(), sc.next);
    }
}

TEST(IDSystem, ChecksRaiseNumberedErrors)
{
    Core::IDSystem ids(0);
    ids.Allocate(1);
    ids.Allocate(1);
    try
    {
        ids.Free(5);
        // Reached only when Free returns normally; it ends the test at once.
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        // The text holds a source line number, so moving that check within IDSystem.cpp means
        // changing the expected strings in this file too.
        EXPECT_STREQ(e.what(), "IDSystem.cpp: line 114: id 5 was never handed out");
    }
    // Id 1 is still in use above it, so 0 becomes a free range and next stays at 2. The second
    // Free therefore finds it as freed.
    ids.Free(0);
    try
    {
        ids.Free(0);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "IDSystem.cpp: line 115: id 0 is freed already");
    }
    // The lock was released before raising: the system still works.
    EXPECT_EQ(ids.Allocate(1), 0);
}

TEST(IDSystem, HandlesFreeTheirBlock)
{
    auto ids = CreateIDSystem();
    for (int i = 0; i < 5; ++i) ids->Allocate(1);
    ids->Allocate(1); // 5 is taken by a single, keep 5..7 for the handle below
    // 5 is the top id, so next falls back to 5 and the block of three below gets 5 to 7.
    ids->Free(5);
    auto handle = ids->AllocateHandle(3);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->GetID(), 5);
    ids->Allocate(1); // 8: keeps the freed block below the top
    handle.reset();
    EXPECT_EQ(ids->GetFreeRanges(), (Ranges{{5, 3}}));
    // The handle's block is gone from the list, and singles are not listed in it.
    EXPECT_TRUE(ids->GetAllocations().empty());

    auto limited = std::make_shared<Core::IDSystem>(1);
    auto first = limited->AllocateHandle(1);
    EXPECT_TRUE(first);
    // The single id is still held by first, so the result is a null handle and not a handle with
    // id -1.
    EXPECT_EQ(limited->AllocateHandle(1), nullptr);
}

TEST(IDSystem, ConcurrentAllocationsAreDistinct)
{
    auto ids = CreateIDSystem();
    std::vector<std::vector<int>> got(4);
    std::vector<std::thread> threads;
    // Sizes run through 1, 2, 3 and every odd round frees its block at once, so each thread keeps
    // 250 ids, 1000 in all. Every thread writes only its own vector, and got has its full size
    // before the first one starts.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
            {
                int id = ids->Allocate(1 + i % 3);
                got[t].push_back(id);
                if (i % 2) ids->Free(id), got[t].pop_back();
            }
        });
    // All threads must be done before got is read.
    for (auto& th : threads) th.join();
    std::set<int> all;
    for (auto& v : got)
        for (int id : v) EXPECT_TRUE(all.insert(id).second) << id;
}

TEST(IDSystem, FreesThatWouldHandAnIdOutTwiceAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps; // set-up
        int id;                  // the bad Free
        const char* error;
    };
    // The bad ids lie inside ranges and are not their first id: freeing 2 then 1 gives the range
    // {1, 2}, which holds 2 without a key for it. The last case differs from -1, the result of a
    // refused allocation, which Free ignores.
    const std::vector<Case> cases = {
        {"id inside a merged free block", Join(Singles(6), {{'f', 2}, {'f', 1}}), 2, "IDSystem.cpp: line 115: id 2 is freed already"},
        {"id inside a split free block", Join(Singles(10), {{'a', 4, 10}, {'a', 1, 14}, {'f', 10}}), 12,
         "IDSystem.cpp: line 115: id 12 is freed already"},
        {"id inside an allocated block", Join(Singles(2), {{'a', 3, 2}, {'a', 1, 5}}), 3,
         "IDSystem.cpp: line 114: id 3 lies inside a block and was never handed out on its own"},
        {"negative id", Singles(3), -5, "IDSystem.cpp: line 114: id -5 was never handed out"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::IDSystem ids(0);
        for (const auto& st : c.steps)
        {
            if (st.op == 'a')
                ids.Allocate(st.arg);
            else
                ids.Free(st.arg);
        }
        // Taken before the bad call, to show that a refused Free changes nothing.
        const Ranges freeranges = ids.GetFreeRanges();
        const Ranges allocations = ids.GetAllocations();
        try
        {
            ids.Free(c.id);
            // Unlike FAIL this does not leave the test, so the state checks and the other cases
            // still run.
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(ids.GetFreeRanges(), freeranges);
        EXPECT_EQ(ids.GetAllocations(), allocations);
    }
}

TEST(IDSystem, ExhaustedIdSpaceRefusesInsteadOfWrapping)
{
    Core::IDSystem ids(0);
    // Takes 0 to 2147483645. The next single gets 2147483646 and moves next to 2147483647, the
    // largest int; anything more would overflow and gives -1.
    EXPECT_EQ(ids.Allocate(std::numeric_limits<int>::max() - 1), 0);
    EXPECT_EQ(ids.Allocate(1), std::numeric_limits<int>::max() - 1);
    EXPECT_EQ(ids.Allocate(1), -1);
    EXPECT_EQ(ids.Allocate(5), -1);
    EXPECT_EQ(ids.GetNext(), std::numeric_limits<int>::max());
    // Freeing the top id lowers next by one, so the same id can be handed out again.
    ids.Free(std::numeric_limits<int>::max() - 1);
    EXPECT_EQ(ids.Allocate(1), std::numeric_limits<int>::max() - 1);
}
