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
        // The largest block a thread keeps for its next storage: parsing one document after
        // another then neither asks the heap for a large block nor gives one back each time.
        constexpr std::size_t KeptBlockLimit = std::size_t(16) << 20;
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

        // Set when the thread's kept block is gone: a storage freed later (by a static's
        // destructor) gives its blocks back to the heap.
        thread_local bool keptGone = false;
        struct KeptBlock
        {
            char* begin = nullptr;
            std::size_t size = 0;
            ~KeptBlock()
            {
                FreeBlock(begin, size);
                keptGone = true;
            }
        };
        thread_local KeptBlock kept;
    }

    table_storage* table_storage::create(std::size_t expected) { return new table_storage(expected); }

    table_storage::table_storage(std::size_t expected) : blockSize(std::clamp(expected, SmallestBlock, LargestBlock)) {}

    table_storage::~table_storage()
    {
        for (const Block& b : blocks)
        {
            const std::size_t size = static_cast<std::size_t>(b.end - b.begin);
            if (!keptGone && size <= KeptBlockLimit && size > kept.size)
            {
                FreeBlock(kept.begin, kept.size);
                kept.begin = b.begin;
                kept.size = size;
            }
            else
                FreeBlock(b.begin, size);
        }
    }

    void* table_storage::allocate(std::size_t bytes)
    {
        if (!building) return ::operator new(bytes);
        bytes = (bytes + Alignment - 1) & ~(Alignment - 1);
        if (static_cast<std::size_t>(limit - next) < bytes)
        {
            std::size_t size = std::max(blockSize, bytes);
            char* begin;
            // Not a large block for a small document, which may be kept for long.
            if (!keptGone && kept.begin && kept.size >= size && kept.size / 4 <= size)
            {
                begin = std::exchange(kept.begin, nullptr);
                size = std::exchange(kept.size, 0);
            }
            else
                begin = NewBlock(size);
            const Block block{begin, begin + size};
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
    }
}
