// Emptied buffers that the thread which used them last hands back for another thread to fill
// again: a buffer freed there would make the next fill's first allocation a slow one.
#pragma once
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace Korvelund::Core
{
    template <class T> class SpareList
    {
    public:
        explicit SpareList(std::size_t limit) : limit(limit) {}
        SpareList(const SpareList&) = delete;
        SpareList& operator=(const SpareList&) = delete;

        // Moves a kept buffer into out; false (out untouched) when none is kept.
        bool TakeInto(T& out)
        {
            std::lock_guard guard(lock);
            if (spares.empty()) return false;
            out = std::move(spares.back());
            spares.pop_back();
            return true;
        }
        // Keeps the buffer while fewer than the limit are kept (else it is let go here).
        void Give(T&& buffer)
        {
            std::lock_guard guard(lock);
            if (spares.size() < limit) spares.push_back(std::move(buffer));
        }

    private:
        std::mutex lock;
        std::vector<T> spares;
        const std::size_t limit;
    };
}
