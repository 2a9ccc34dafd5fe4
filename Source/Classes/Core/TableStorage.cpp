#include "Core/TableStorage.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Platform/Memory.h"

namespace lumetra
{
    namespace
    {
        constexpr std::size_t Alignment = 16;
        constexpr std::size_t SmallestBlock = 4096;
        constexpr std::size_t LargestBlock = std::size_t(64) << 20;
        // The blocks a thread keeps for its next storages, at most this many bytes of them: building
        // one document after another then neither maps new memory (which the system must clear
        // page by page) nor gives it back each time.
        constexpr std::size_t KeptBytesLimit = std::size_t(64) << 20;
        constexpr int KeptBlockCount = 8;
        // Blocks from this size on come from the system in huge pages: a large document's
        // storage is otherwise mostly page faults.
        constexpr std::size_t LargeBlock = std::size_t(2) << 20;

        char* NewBlock(std::size_t size)
        {
            if (size >= LargeBlock)
            {
                if (void* p = Korvelund::Platform::AllocateLargeBlock(size)) return static_cast<char*>(p);
                throw std::bad_alloc();
            }
            return static_cast<char*>(::operator new(size, std::align_val_t(Alignment)));
        }
        // A block of `size` bytes from NewBlock, which remembers nothing: the size tells which it was.
        void FreeBlock(char* begin, std::size_t size) noexcept
        {
            if (!begin) return;
            if (size >= LargeBlock)
                Korvelund::Platform::FreeLargeBlock(begin, size);
            else
                ::operator delete(begin, std::align_val_t(Alignment));
        }

        // Set when the thread's kept blocks are gone: a storage freed later (by a static's
        // destructor) gives its blocks back to the heap.
        thread_local bool keptGone = false;
        struct KeptBlocks
        {
            struct Kept
            {
                char* begin;
                std::size_t size;
            };
            Kept blocks[KeptBlockCount];
            int count = 0;
            std::size_t total = 0;

            ~KeptBlocks()
            {
                for (int i = 0; i < count; ++i) FreeBlock(blocks[i].begin, blocks[i].size);
                count = 0;
                total = 0;
                keptGone = true;
            }
            void Remove(int i)
            {
                total -= blocks[i].size;
                blocks[i] = blocks[--count];
            }
            // The smallest kept block of at least `size` bytes, and not four times larger (a
            // small document, which may be kept for long, holds no large block); null if none.
            char* Take(std::size_t& size)
            {
                int best = -1;
                for (int i = 0; i < count; ++i)
                    if (blocks[i].size >= size && blocks[i].size / 4 <= size && (best < 0 || blocks[i].size < blocks[best].size)) best = i;
                if (best < 0) return nullptr;
                char* const begin = blocks[best].begin;
                size = blocks[best].size;
                Remove(best);
                return begin;
            }
            // Keeps the block, giving back smaller kept ones to make room; false when it does
            // not fit.
            bool Keep(char* begin, std::size_t size)
            {
                if (size > KeptBytesLimit) return false;
                while (count == KeptBlockCount || total + size > KeptBytesLimit)
                {
                    int smallest = -1;
                    for (int i = 0; i < count; ++i)
                        if (blocks[i].size < size && (smallest < 0 || blocks[i].size < blocks[smallest].size)) smallest = i;
                    if (smallest < 0) return false;
                    FreeBlock(blocks[smallest].begin, blocks[smallest].size);
                    Remove(smallest);
                }
                blocks[count++] = Kept{begin, size};
                total += size;
                return true;
            }
        };
        thread_local KeptBlocks kept;
    }

    table_storage* table_storage::create(std::size_t expected) { return new table_storage(expected); }

    table_storage::table_storage(std::size_t expected) : blockSize(std::clamp(expected, SmallestBlock, LargestBlock)) {}

    table_storage::~table_storage()
    {
        // Smaller blocks first: a document's blocks double in size, and the next one asks for
        // them in that order.
        std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.end - a.begin < b.end - b.begin; });
        for (const Block& b : blocks)
        {
            const std::size_t size = static_cast<std::size_t>(b.end - b.begin);
            if (keptGone || !kept.Keep(b.begin, size)) FreeBlock(b.begin, size);
        }
    }

    void* table_storage::allocate(std::size_t bytes)
    {
        if (!building) return ::operator new(bytes);
        bytes = (bytes + Alignment - 1) & ~(Alignment - 1);
        if (static_cast<std::size_t>(limit - next) < bytes)
        {
            std::size_t size = std::max(blockSize, bytes);
            char* begin = keptGone ? nullptr : kept.Take(size);
            if (!begin) begin = NewBlock(size);
            const Block block{begin, begin + size};
            if (blocks.empty())
            {
                firstBegin = reinterpret_cast<std::uintptr_t>(begin);
                firstEnd = firstBegin + size;
            }
            blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), block,
                                           [](const Block& a, const Block& b) { return a.begin < b.begin; }),
                          block);
            next = begin;
            limit = begin + size;
            blockSize = std::min(blockSize * 2, LargestBlock);
        }
        void* p = next;
        next += bytes;
        return p;
    }

    bool table_storage::owns(const void* p) const noexcept
    {
        const char* c = static_cast<const char*>(p);
        auto it = std::upper_bound(blocks.begin(), blocks.end(), c, [](const char* a, const Block& b) { return a < b.begin; });
        return it != blocks.begin() && c < (--it)->end;
    }

    void table_storage::deallocate(void* p, std::size_t bytes) noexcept
    {
        // Memory of the blocks goes with them.
        if (!owns(p)) ::operator delete(p);
    }

    void table_storage::acquire() noexcept
    {
        if (building)
            ++buildingReferences;
        else
            references.fetch_add(1, std::memory_order_relaxed);
    }

    void table_storage::release() noexcept
    {
        if (building)
        {
            if (buildingReferences > 0)
            {
                --buildingReferences;
                return;
            }
            finish();
        }
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    void table_storage::release_finished(long count) noexcept
    {
        if (references.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
    }

    void table_storage::finish() noexcept
    {
        if (!building) return;
        building = false;
        references.fetch_add(buildingReferences, std::memory_order_relaxed);
        buildingReferences = 0;
    }

    namespace detail
    {
        void* storage_allocate(storage_references* storage, std::size_t bytes)
        {
            return static_cast<table_storage*>(storage)->allocate(bytes);
        }
        void storage_deallocate(storage_references* storage, void* p, std::size_t bytes) noexcept
        {
            static_cast<table_storage*>(storage)->deallocate(p, bytes);
        }
        void storage_release_finished(storage_references* storage) noexcept { static_cast<table_storage*>(storage)->release(); }
        void storage_release_many(storage_references* storage, long count) noexcept
        {
            static_cast<table_storage*>(storage)->release_finished(count);
        }

        thread_local constinit storage_deferral deferral;
        thread_local constinit bool entries_left = false;

        void storage_acquire_finished(storage_references* storage) noexcept
        {
            storage->references.fetch_add(1, std::memory_order_relaxed);
        }
    }
}
