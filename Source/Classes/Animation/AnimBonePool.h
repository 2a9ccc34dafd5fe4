// Memory for the bone twins of one skeleton: large blocks handed out in creation order, so
// that a pass over a skeleton reads its twins from a few contiguous pages. Freed pieces are
// reused for the next twin; the blocks go when the skeleton twin and all its bones are gone.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvelund::Animation
{
    class AnimBonePool
    {
    public:
        // Pieces start on a cache line.
        static constexpr std::size_t Alignment = 64;
        static constexpr std::size_t BlockBytes = 64 * 1024;

        AnimBonePool() = default;
        AnimBonePool(const AnimBonePool&) = delete;
        AnimBonePool& operator=(const AnimBonePool&) = delete;

        // Any thread (a worker may drop the last reference to a twin).
        void* Allocate(std::size_t bytes);
        void Release(void* piece, std::size_t bytes);

    private:
        struct BlockDelete
        {
            void operator()(std::byte* block) const;
        };

        std::mutex mutex;
        std::vector<std::unique_ptr<std::byte[], BlockDelete>> blocks;
        // The block pieces are cut from, and the bytes of it handed out.
        std::byte* current = nullptr;
        std::size_t used = BlockBytes;
        // Released pieces of the size piecebytes (the size of every twin's allocation).
        std::vector<void*> released;
        std::size_t piecebytes = 0;
    };

    // An allocator for std::allocate_shared that takes its memory from a pool.
    template <class T> class AnimBonePoolAllocator
    {
    public:
        using value_type = T;

        explicit AnimBonePoolAllocator(std::shared_ptr<AnimBonePool> pool_) : pool(std::move(pool_)) {}
        template <class U> AnimBonePoolAllocator(const AnimBonePoolAllocator<U>& other) : pool(other.pool) {}

        T* allocate(std::size_t n) { return static_cast<T*>(pool->Allocate(n * sizeof(T))); }
        void deallocate(T* p, std::size_t n) { pool->Release(p, n * sizeof(T)); }

        template <class U> bool operator==(const AnimBonePoolAllocator<U>& other) const { return pool == other.pool; }

        std::shared_ptr<AnimBonePool> pool;
    };
}
