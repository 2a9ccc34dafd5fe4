#include "Platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace Korvelund::Platform
{
    namespace
    {
        constexpr std::size_t HugePage = std::size_t(2) << 20;

        std::size_t Rounded(std::size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }
    }

    void* AllocateLargeBlock(std::size_t bytes)
    {
        if (bytes == 0 || bytes > (SIZE_MAX >> 1)) return nullptr;
        const std::size_t size = Rounded(bytes);
        // Mapped one huge page larger, then trimmed to an aligned start.
        void* p = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        const auto raw = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t start = (raw + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
        if (start > raw) munmap(p, start - raw);
        const std::uintptr_t tail = start + size, end = raw + size + HugePage;
        if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
        // Only advice: without huge pages the block is ordinary memory.
        madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(start);
    }

    void FreeLargeBlock(void* block, std::size_t bytes) noexcept
    {
        if (block) munmap(block, Rounded(bytes));
    }
}
