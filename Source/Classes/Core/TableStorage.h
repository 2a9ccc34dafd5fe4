// The storage a parsed document's maps and entries are built in (see TableAllocator.h): blocks
// taken from the heap while it is filled, so that building costs no allocation per entry, and
// given back together when the last allocator that holds it goes. Once finished, it hands out
// heap memory and takes back only what is not its own; what it built and lost is reused never,
// so its size stays that of the document it was built for.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "Core/TableAllocator.h"

namespace lumetra
{
    class table_storage : public detail::storage_references
    {
    public:
        // A storage held by the one reference the caller releases (storage_release); its first
        // block is about `expected` bytes.
        static table_storage* create(std::size_t expected);

        void* allocate(std::size_t bytes);
        void deallocate(void* p, std::size_t bytes) noexcept;
        void acquire() noexcept;
        void release() noexcept;
        // Gives back `count` references of a finished storage at once.
        void release_finished(long count) noexcept;
        // Allocations from here on come from the heap; the storage may be shared with other
        // threads after this.
        void finish() noexcept;

        table_storage(const table_storage&) = delete;
        table_storage& operator=(const table_storage&) = delete;

    private:
        explicit table_storage(std::size_t expected);
        ~table_storage();
        bool owns(const void* p) const noexcept;

        struct Block
        {
            char* begin;
            char* end;
        };
        std::size_t blockSize;
        std::vector<Block> blocks; // in address order
    };
}
