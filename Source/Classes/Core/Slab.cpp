#include "Core/Slab.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace Korvelund::Core
{
    // The head of a chunk, at its start: the chunk of a piece is its address rounded down.
    struct Slab::Chunk
    {
        Slab* slab = nullptr;
        // Links in the slab's list of chunks with room.
        Chunk* prev = nullptr;
        Chunk* next = nullptr;
        bool listed = false;
        // Freed pieces, each holding the next one's address.
        void* freed = nullptr;
        // The offset of the first piece never handed out.
        std::size_t untouched = 0;
        std::size_t live = 0;
    };

    namespace
    {
        constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
        constexpr std::size_t FirstPiece = RoundUp(sizeof(Slab::Chunk), Slab::Alignment);
        std::atomic<std::size_t> totallive{0};
    }

    Slab::Slab(std::size_t bytes) : piecebytes(RoundUp(bytes < sizeof(void*) ? sizeof(void*) : bytes, Alignment))
    {
        if (piecebytes > MaxPieceBytes) throw std::bad_alloc();
    }

    Slab::Chunk* Slab::NewChunk()
    {
        // Twice the size, then the aligned middle kept: the chunk of a piece is found by masking.
        void* raw = mmap(nullptr, ChunkBytes * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + ChunkBytes - 1) & ~(std::uintptr_t(ChunkBytes) - 1);
        const std::size_t head = aligned - start;
        if (head > 0) munmap(raw, head);
        if (ChunkBytes - head > 0) munmap(reinterpret_cast<void*>(aligned + ChunkBytes), ChunkBytes - head);
#ifdef MADV_HUGEPAGE
        // A hint: refused where the kernel has no transparent huge pages.
        madvise(reinterpret_cast<void*>(aligned), ChunkBytes, MADV_HUGEPAGE);
#endif
        auto* c = new (reinterpret_cast<void*>(aligned)) Chunk;
        c->slab = this;
        c->untouched = FirstPiece;
        ++chunks;
        Link(c);
        return c;
    }

    void Slab::Link(Chunk* c)
    {
        c->prev = nullptr;
        c->next = withroom;
        if (withroom) withroom->prev = c;
        withroom = c;
        c->listed = true;
    }

    void Slab::Unlink(Chunk* c)
    {
        if (c->prev)
            c->prev->next = c->next;
        else
            withroom = c->next;
        if (c->next) c->next->prev = c->prev;
        c->prev = c->next = nullptr;
        c->listed = false;
    }

    void* Slab::Allocate()
    {
        std::lock_guard guard(mutex);
        Chunk* c = withroom ? withroom : NewChunk();
        void* piece;
        if (c->freed)
        {
            piece = c->freed;
            c->freed = *static_cast<void**>(piece);
        }
        else
        {
            piece = reinterpret_cast<std::byte*>(c) + c->untouched;
            c->untouched += piecebytes;
        }
        ++c->live;
        ++live;
        totallive.fetch_add(1, std::memory_order_relaxed);
        if (!c->freed && c->untouched + piecebytes > ChunkBytes) Unlink(c);
        return piece;
    }

    void Slab::Release(void* piece)
    {
        if (!piece) return;
        auto* c = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(piece) & ~(std::uintptr_t(ChunkBytes) - 1));
        Slab& s = *c->slab;
        totallive.fetch_sub(1, std::memory_order_relaxed);
        {
            std::lock_guard guard(s.mutex);
            --s.live;
            if (--c->live > 0)
            {
                *static_cast<void**>(piece) = c->freed;
                c->freed = piece;
                if (!c->listed) s.Link(c);
                return;
            }
            if (s.chunks == 1)
            {
                // The last chunk stays, handed out from its start again.
                c->freed = nullptr;
                c->untouched = FirstPiece;
                if (!c->listed) s.Link(c);
                return;
            }
            if (c->listed) s.Unlink(c);
            --s.chunks;
        }
        munmap(c, ChunkBytes);
    }

    std::size_t Slab::ChunkCount()
    {
        std::lock_guard guard(mutex);
        return chunks;
    }

    std::size_t Slab::TotalLiveCount() { return totallive.load(std::memory_order_relaxed); }

    std::size_t Slab::LiveCount()
    {
        std::lock_guard guard(mutex);
        return live;
    }
}
