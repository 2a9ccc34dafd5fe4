#include "Animation/AnimBonePool.h"

#include <new>

namespace Korvelund::Animation
{
    namespace
    {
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
            return piece;
        }
        auto block = [this](std::size_t size) {
            blocks.emplace_back(static_cast<std::byte*>(::operator new[](size, std::align_val_t(Alignment))));
            return blocks.back().get();
        };
        if (bytes > BlockBytes) return block(bytes);
        if (used + bytes > BlockBytes)
        {
            current = block(BlockBytes);
            used = 0;
        }
        void* piece = current + used;
        used += bytes;
        if (piecebytes == 0) piecebytes = bytes;
        return piece;
    }

    void AnimBonePool::Release(void* piece, std::size_t bytes)
    {
        if (!piece) return;
        bytes = Rounded(bytes);
        std::lock_guard guard(mutex);
        if (bytes == piecebytes) released.push_back(piece);
    }
}
