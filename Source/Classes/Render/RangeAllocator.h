// First-fit ranges of a shared GPU buffer, in units of one element. A freed range joins the
// free ranges on both sides, and a free range at the top lowers the top, so a buffer whose
// ranges are all freed is empty again and churn does not grow it. Thread-safe.
#pragma once
#include <map>
#include <mutex>

namespace Korvelund::Render
{
    class RangeAllocator
    {
    public:
        // The first reserved elements are never handed out.
        explicit RangeAllocator(int reserved = 0) : reserved(reserved), top(reserved) {}
        RangeAllocator(const RangeAllocator&) = delete;
        RangeAllocator& operator=(const RangeAllocator&) = delete;

        // The first element of count free consecutive elements, or -1 for a count below 1 or
        // when the element numbers would pass INT_MAX.
        int Allocate(int count);
        // Returns the range that starts at first; false (and nothing changes) when no range
        // starts there. -1 is ignored (true).
        bool Free(int first);
        // The element count of the range that starts at first, or 0.
        int GetSize(int first) const;

        // The vertex, index and per-primitive value ranges of the shared mesh buffers; value 0
        // is never a mesh's.
        static RangeAllocator& Vertices();
        static RangeAllocator& Indices();
        static RangeAllocator& Values();

        // Inspection, for tests and diagnostics.
        int GetTop() const;
        std::map<int, int> GetFreeRanges() const;
        std::map<int, int> GetAllocations() const;
        // No range handed out, nothing above the reserved elements.
        bool Empty() const;

    private:
        mutable std::mutex mutex;
        int reserved = 0;
        int top = 0;
        std::map<int, int> freeranges;  // first -> count, below top; never adjacent to each other
        std::map<int, int> allocations; // first -> count
    };
}
