// The allocator of a table's entries. A default one takes each entry from the heap; one made
// for a parse takes its maps and entries from blocks of a shared storage while the document is
// built, and the heap afterwards. Every copy of an allocator holds the storage, so it is freed
// with the last map, entry or node handle that uses it. Copying a map gives it a heap allocator.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace lumetra
{
    namespace detail
    {
        // A storage's count of references: counted plainly by the one thread that fills it,
        // atomically once it is finished.
        struct storage_references
        {
            std::atomic<long> references{1};
            long buildingReferences = 0;
            bool building = true;
            // The free part of the block being filled.
            char* next = nullptr;
            char* limit = nullptr;
            // The storage's first block (most of a document lies there): what is freed inside it
            // needs no look-up.
            std::uintptr_t firstBegin = 0;
            std::uintptr_t firstEnd = 0;

            bool in_first_block(const void* p) const noexcept
            {
                const auto a = reinterpret_cast<std::uintptr_t>(p);
                return a - firstBegin < firstEnd - firstBegin;
            }
        };

        // What a table_storage (whose base this is) does.
        void* storage_allocate(storage_references* storage, std::size_t bytes);
        void storage_deallocate(storage_references* storage, void* p, std::size_t bytes) noexcept;
        // Gives back one reference now (a finished storage's, or the last building one, which
        // finishes the storage); `count` of a finished storage at once.
        void storage_release_finished(storage_references* storage) noexcept;
        void storage_release_many(storage_references* storage, long count) noexcept;
        // Takes one reference of a finished storage now.
        void storage_acquire_finished(storage_references* storage) noexcept;

        // While a thread frees a map (within a storage_deferral_scope, nested), the references
        // it gives back to one finished storage are counted here and given back at once when
        // the outermost map is gone, instead of one atomic operation each. The storage's own
        // count stays above the references still held until then, so it is not freed early;
        // one taken again meanwhile is taken from here.
        struct storage_deferral
        {
            storage_references* storage = nullptr;
            long count = 0;
            int depth = 0;
        };
        extern thread_local constinit storage_deferral deferral;

        // Counts `count` references given back to r in the thread's deferral when one is open
        // and holds no other storage; false when they must be given back now.
        inline bool storage_defer(storage_references* r, long count) noexcept
        {
            storage_deferral& d = deferral;
            if (d.depth == 0 || (d.storage != r && d.storage)) return false;
            d.storage = r;
            d.count += count;
            return true;
        }

        inline void storage_acquire(storage_references* r) noexcept
        {
            if (r->building)
                ++r->buildingReferences;
            else if (storage_deferral& d = deferral; d.storage == r && d.count > 0)
                --d.count;
            else
                storage_acquire_finished(r);
        }
        inline void storage_release(storage_references* r) noexcept
        {
            if (r->building)
            {
                if (r->buildingReferences > 0)
                {
                    --r->buildingReferences;
                    return;
                }
            }
            else if (storage_defer(r, 1))
                return;
            storage_release_finished(r);
        }
        // `count` references of the finished storage given back, deferred when they can be.
        inline void storage_release_deferred(storage_references* r, long count) noexcept
        {
            if (!storage_defer(r, count)) storage_release_many(r, count);
        }
        struct storage_deferral_scope
        {
            storage_deferral_scope() noexcept { ++deferral.depth; }
            ~storage_deferral_scope()
            {
                storage_deferral& d = deferral;
                if (--d.depth > 0 || !d.storage) return;
                storage_references* const storage = d.storage;
                const long count = d.count;
                d.storage = nullptr;
                d.count = 0;
                if (count) storage_release_many(storage, count);
            }
            storage_deferral_scope(const storage_deferral_scope&) = delete;
            storage_deferral_scope& operator=(const storage_deferral_scope&) = delete;
        };

        // Set while a map lets go of entries that hold nothing to free (TableMap.h): the
        // allocator's destroy then leaves them as they are, their memory going whole.
        extern thread_local constinit bool entries_left;
        struct entries_left_scope
        {
            entries_left_scope() noexcept { entries_left = true; }
            ~entries_left_scope() { entries_left = false; }
            entries_left_scope(const entries_left_scope&) = delete;
            entries_left_scope& operator=(const entries_left_scope&) = delete;
        };
    }

    template <class T> class table_allocator
    {
    public:
        using value_type = T;
        using propagate_on_container_copy_assignment = std::false_type;
        using propagate_on_container_move_assignment = std::true_type;
        using propagate_on_container_swap = std::true_type;
        using is_always_equal = std::false_type;

        table_allocator() noexcept = default;
        explicit table_allocator(detail::storage_references* s) noexcept : storage(s)
        {
            if (storage) detail::storage_acquire(storage);
        }
        table_allocator(const table_allocator& other) noexcept : table_allocator(other.storage) {}
        template <class U> table_allocator(const table_allocator<U>& other) noexcept : table_allocator(other.storage) {}
        table_allocator& operator=(const table_allocator& other) noexcept
        {
            if (other.storage) detail::storage_acquire(other.storage);
            if (storage) detail::storage_release(storage);
            storage = other.storage;
            return *this;
        }
        ~table_allocator()
        {
            if (storage) detail::storage_release(storage);
        }

        T* allocate(std::size_t n)
        {
            static_assert(alignof(T) <= 16);
            if (!storage) return static_cast<T*>(::operator new(n * sizeof(T)));
            const std::size_t bytes = (n * sizeof(T) + 15) & ~std::size_t(15);
            if (storage->building && static_cast<std::size_t>(storage->limit - storage->next) >= bytes)
            {
                void* p = storage->next;
                storage->next += bytes;
                return static_cast<T*>(p);
            }
            return static_cast<T*>(detail::storage_allocate(storage, n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept
        {
            if (!storage)
                ::operator delete(p);
            else if (!storage->in_first_block(p))
                detail::storage_deallocate(storage, p, n * sizeof(T));
        }
        template <class U> void destroy(U* p) noexcept
        {
            if (!detail::entries_left) p->~U();
        }
        // A copy of a map is the heap's, whatever the original's storage.
        table_allocator select_on_container_copy_construction() const noexcept { return table_allocator(); }

        friend bool operator==(const table_allocator& a, const table_allocator& b) noexcept
        {
            return a.storage == b.storage;
        }

        // The table_storage; null for the heap.
        detail::storage_references* storage = nullptr;
    };
}
