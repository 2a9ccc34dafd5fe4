// Memory for entities: pieces of one size cut from 2 MiB chunks, one slab per kind, so that the
// entities a frame walks lie side by side on few pages (huge pages where the kernel allows).
// A chunk goes back to the system when its last piece is freed, except the slab's last chunk.
// Any thread may allocate and free. Under AddressSanitizer the pieces come from the heap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define KORVELUND_ENTITY_SLAB_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVELUND_ENTITY_SLAB_HEAP 1
#endif
#endif

namespace Korvelund
{
    class EntitySlab
    {
    public:
        static constexpr std::size_t ChunkBytes = std::size_t(2) << 20;
        // Pieces start on a cache line.
        static constexpr std::size_t Alignment = 64;
        // Larger pieces come from the heap.
        static constexpr std::size_t MaxPieceBytes = ChunkBytes / 8;
#ifdef KORVELUND_ENTITY_SLAB_HEAP
        static constexpr bool Enabled = false;
#else
        static constexpr bool Enabled = true;
#endif

        explicit EntitySlab(std::size_t piecebytes);
        EntitySlab(const EntitySlab&) = delete;
        EntitySlab& operator=(const EntitySlab&) = delete;

        void* Allocate();
        // A piece of any slab.
        static void Release(void* piece);

        // Chunks held and pieces handed out (for tests), and pieces handed out by every slab.
        std::size_t ChunkCount();
        std::size_t LiveCount();
        static std::size_t TotalLiveCount();

        // The head of each chunk, at its start.
        struct Chunk;

    private:
        Chunk* NewChunk();
        void Unlink(Chunk* c);
        void Link(Chunk* c);

        std::mutex mutex;
        const std::size_t piecebytes;
        // Chunks with a free piece, most recently freed into first.
        Chunk* withroom = nullptr;
        std::size_t chunks = 0;
        std::size_t live = 0;
    };

    // The slab of pieces of T's size (one per type, made on first use and never destroyed, so
    // that entities freed during exit still find it).
    template <class T> EntitySlab& EntitySlabOf()
    {
        static EntitySlab& slab = *new EntitySlab(sizeof(T));
        return slab;
    }

    // An allocator for std::allocate_shared: single objects from their type's slab.
    template <class T> class EntitySlabAllocator
    {
    public:
        using value_type = T;

        EntitySlabAllocator() = default;
        template <class U> EntitySlabAllocator(const EntitySlabAllocator<U>&) {}

        T* allocate(std::size_t n)
        {
            if (UsesSlab(n)) return static_cast<T*>(EntitySlabOf<T>().Allocate());
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        }
        void deallocate(T* p, std::size_t n)
        {
            if (UsesSlab(n))
                EntitySlab::Release(p);
            else
                ::operator delete(p, std::align_val_t(alignof(T)));
        }

        template <class U> bool operator==(const EntitySlabAllocator<U>&) const { return true; }

    private:
        static constexpr bool UsesSlab(std::size_t n)
        {
            return EntitySlab::Enabled && n == 1 && sizeof(T) <= EntitySlab::MaxPieceBytes && alignof(T) <= EntitySlab::Alignment;
        }
    };

    // A new entity of kind T in its kind's slab, as std::make_shared makes it.
    template <class T, class... A> std::shared_ptr<T> MakeEntity(A&&... args)
    {
        return std::allocate_shared<T>(EntitySlabAllocator<std::remove_cv_t<T>>(), std::forward<A>(args)...);
    }
}
