// The heap's share of table entries: a free list per size per thread, so that building and
// freeing a table takes no trip through malloc per entry. Memory handed to the pool is kept by
// it for later entries (of any thread) and never goes back to the system.
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "Core/TableAllocator.h"

namespace lumetra::detail
{
#if defined(__SANITIZE_ADDRESS__)
    // The address checks see every entry come and go.
    void* pool_allocate(std::size_t bytes) { return ::operator new(bytes); }
    void pool_deallocate(void* p, std::size_t) noexcept { ::operator delete(p); }
#else
    namespace
    {
        constexpr std::size_t Granule = 16;
        constexpr std::size_t Classes = pool_limit / Granule + 1;
        constexpr std::size_t ChunkBytes = std::size_t(64) << 10;
        // A thread's list hands this many entries to the shared depot once it holds twice as many.
        constexpr std::size_t BatchSize = 256;

        struct FreeEntry
        {
            FreeEntry* next;
        };
        struct Batch
        {
            FreeEntry* head;
            std::size_t count;
        };

        std::size_t ClassOf(std::size_t bytes) { return (bytes + Granule - 1) / Granule; }

        // Lists handed over by threads that hold too many or end; chunks never freed.
        struct Depot
        {
            std::mutex mutex;
            std::vector<Batch> batches[Classes];
            std::vector<void*> chunks;
        };

        Depot& TheDepot()
        {
            // Never destroyed: entries are freed by statics' destructors too.
            static Depot* depot = new Depot;
            return *depot;
        }

        thread_local bool cacheGone = false;
        struct Cache
        {
            FreeEntry* heads[Classes] = {};
            std::size_t counts[Classes] = {};
            // The rest of the current chunk.
            char* next = nullptr;
            char* limit = nullptr;
            ~Cache();
        };
        thread_local Cache cache;

        void GiveBatch(std::size_t c, Batch batch)
        {
            Depot& d = TheDepot();
            const std::lock_guard guard(d.mutex);
            d.batches[c].push_back(batch);
        }

        Batch TakeBatch(std::size_t c)
        {
            Depot& d = TheDepot();
            const std::lock_guard guard(d.mutex);
            if (d.batches[c].empty()) return Batch{nullptr, 0};
            const Batch batch = d.batches[c].back();
            d.batches[c].pop_back();
            return batch;
        }

        Cache::~Cache()
        {
            cacheGone = true;
            for (std::size_t c = 1; c < Classes; ++c)
                if (heads[c]) GiveBatch(c, Batch{heads[c], counts[c]});
            // The chunk's unused rest is lost; it is counted among the depot's chunks.
        }

        char* NewChunk()
        {
            char* chunk = static_cast<char*>(::operator new(ChunkBytes, std::align_val_t(Granule)));
            Depot& d = TheDepot();
            const std::lock_guard guard(d.mutex);
            d.chunks.push_back(chunk);
            return chunk;
        }
    }

    void* pool_allocate(std::size_t bytes)
    {
        const std::size_t c = ClassOf(bytes);
        if (cacheGone) return ::operator new(c * Granule, std::align_val_t(Granule));
        Cache& k = cache;
        if (FreeEntry* e = k.heads[c])
        {
            k.heads[c] = e->next;
            --k.counts[c];
            return e;
        }
        if (const Batch batch = TakeBatch(c); batch.head)
        {
            k.heads[c] = batch.head->next;
            k.counts[c] = batch.count - 1;
            return batch.head;
        }
        const std::size_t size = c * Granule;
        if (static_cast<std::size_t>(k.limit - k.next) < size)
        {
            k.next = NewChunk();
            k.limit = k.next + ChunkBytes;
        }
        void* p = k.next;
        k.next += size;
        return p;
    }

    void pool_deallocate(void* p, std::size_t bytes) noexcept
    {
        if (!p) return;
        const std::size_t c = ClassOf(bytes);
        auto* e = static_cast<FreeEntry*>(p);
        if (cacheGone)
        {
            // A thread past its end gives each entry to the depot on its own.
            e->next = nullptr;
            GiveBatch(c, Batch{e, 1});
            return;
        }
        Cache& k = cache;
        e->next = k.heads[c];
        k.heads[c] = e;
        if (++k.counts[c] < 2 * BatchSize) return;
        // Half of them go to the depot, for a thread that allocates what this one frees.
        FreeEntry* last = e;
        for (std::size_t i = 1; i < BatchSize; ++i) last = last->next;
        k.heads[c] = last->next;
        last->next = nullptr;
        k.counts[c] -= BatchSize;
        GiveBatch(c, Batch{e, BatchSize});
    }
#endif
}
