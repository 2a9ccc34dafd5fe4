/*
 * Hands out cache-line-aligned pieces cut one after another from large blocks, under one mutex.
 * Released pieces of the common size go on a list that Allocate empties before it cuts new memory.
 * The blocks themselves are freed with the pool, so a piece stays valid memory as long as the pool
 * lives.
 */
#include "Animation/AnimBonePool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A released piece stays poisoned until it is handed out again, so that the address checks
// still see a use of a freed twin.
#define KORVELUND_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KORVELUND_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KORVELUND_POISON(p, n) ((void)(p), (void)(n))
#define KORVELUND_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Korvelund::Animation
{
    namespace
    {
        // Rounds up to a multiple of the alignment: 100 bytes become (100 + 63) / 64 * 64 = 128.
        // Allocate and Release both use it, so their sizes compare equal.
        std::size_t Rounded(std::size_t bytes) { return (bytes + AnimBonePool::Alignment - 1) / AnimBonePool::Alignment * AnimBonePool::Alignment; }
    }

    void AnimBonePool::BlockDelete::operator()(std::byte* block) const { ::operator delete[](block, std::align_val_t(Alignment)); }

    void* AnimBonePool::Allocate(std::size_t bytes)
    {
        bytes = Rounded(bytes);
        std::lock_guard guard(mutex);
        if (bytes == piecebytes && !released.empty())
        {
            void* piece = released.back();
            released.pop_back();
            KORVELUND_UNPOISON(piece, bytes);
            return piece;
        }
        auto block = [this](std::size_t size) {
            blocks.emplace_back(static_cast<std::byte*>(::operator new[](size, std::align_val_t(Alignment))));
            return blocks.back().get();
        };
        // An oversized request gets a block to itself and leaves the current block and its fill
        // level untouched.
        if (bytes > BlockBytes) return block(bytes);
        // used starts at BlockBytes, so the first request takes this branch too. The tail of a
        // full block is left unused: 640-byte pieces fit 102 times, and the last 256 bytes stay
        // empty.
        if (used + bytes > BlockBytes)
        {
            current = block(BlockBytes);
            used = 0;
        }
        void* piece = current + used;
        used += bytes;
        // The first piece cut from a shared block fixes the size that can be reused.
        if (piecebytes == 0) piecebytes = bytes;
        return piece;
    }

    void AnimBonePool::Release(void* piece, std::size_t bytes)
    {
        if (!piece) return;
        bytes = Rounded(bytes);
        std::lock_guard guard(mutex);
        // A piece of another size is not listed for reuse; its memory stays with its block until
        // the pool goes.
        if (bytes != piecebytes) return;
        KORVELUND_POISON(piece, bytes);
        released.push_back(piece);
    }
}
