/*
 * Hands out consecutive element ranges by bookkeeping alone; no buffer is touched. Allocate moves
 * a range from the free map, or from above top, into the allocation map, and Free moves it back.
 * Below top, every element past the reserved ones lies in exactly one of the two maps, and one
 * mutex guards both maps and top.
 */
#include "Render/RangeAllocator.h"

#include <limits>

namespace Korvelund::Render
{
    int RangeAllocator::Allocate(int count)
    {
        if (count < 1) return -1;
        std::lock_guard guard(mutex);
        int result = -1;
        for (auto it = freeranges.begin(); it != freeranges.end(); ++it)
        {
            // The map is ordered by first element, so the lowest range that fits wins, not the
            // tightest.
            if (it->second < count) continue;
            result = it->first;
            const int rest = it->second - count;
            freeranges.erase(it);
            // The front is handed out and the tail stays free: taking 4 elements from a free range
            // of 10 at 20 returns 20 and leaves 6 at 24.
            if (rest > 0) freeranges.emplace(result + count, rest);
            break;
        }
        if (result == -1)
        {
            if (static_cast<long long>(top) + count > std::numeric_limits<int>::max()) return -1;
            result = top;
            top += count;
        }
        allocations.emplace(result, count);
        return result;
    }

    bool RangeAllocator::Free(int first)
    {
        if (first == -1) return true;
        std::lock_guard guard(mutex);
        auto a = allocations.find(first);
        if (a == allocations.end()) return false;
        int start = first, count = a->second;
        allocations.erase(a);
        if (auto after = freeranges.find(start + count); after != freeranges.end())
        {
            count += after->second;
            freeranges.erase(after);
        }
        // No free range starts at start itself, so the entry before lower_bound is the nearest one
        // below it.
        if (auto before = freeranges.lower_bound(start); before != freeranges.begin())
        {
            --before;
            if (before->first + before->second == start)
            {
                start = before->first;
                count += before->second;
                freeranges.erase(before);
            }
        }
        // With top 30, 10 free elements at 0 and ranges at 10 (5 elements) and 15 (15 elements),
        // freeing 10 leaves 15 free at 0; freeing 15 then reaches 30, and top falls to 0.
        if (start + count == top)
            top = start;
        else
            freeranges.emplace(start, count);
        return true;
    }

    int RangeAllocator::GetSize(int first) const
    {
        std::lock_guard guard(mutex);
        auto a = allocations.find(first);
        return a == allocations.end() ? 0 : a->second;
    }

    RangeAllocator& RangeAllocator::Vertices()
    {
        // Never deleted, so Free calls made during static destruction still find the allocator.
        static auto* allocator = new RangeAllocator();
        return *allocator;
    }

    RangeAllocator& RangeAllocator::Indices()
    {
        static auto* allocator = new RangeAllocator();
        return *allocator;
    }

    RangeAllocator& RangeAllocator::Values()
    {
        static auto* allocator = new RangeAllocator(1);
        return *allocator;
    }

    int RangeAllocator::GetTop() const
    {
        std::lock_guard guard(mutex);
        return top;
    }

    std::map<int, int> RangeAllocator::GetFreeRanges() const
    {
        std::lock_guard guard(mutex);
        return freeranges;
    }

    std::map<int, int> RangeAllocator::GetAllocations() const
    {
        std::lock_guard guard(mutex);
        return allocations;
    }

    bool RangeAllocator::Empty() const
    {
        std::lock_guard guard(mutex);
        return top == reserved && freeranges.empty() && allocations.empty();
    }
}
