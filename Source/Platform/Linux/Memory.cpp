#include "Platform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace Korvelund::Platform
{
    namespace
    {
        constexpr std::size_t LargePage = std::size_t(2) << 20;

        std::size_t Rounded(std::size_t bytes) { return (bytes + LargePage - 1) & ~(LargePage - 1); }
    }

    void AdviseLargePages(void* p, std::size_t n)
    {
#ifdef MADV_HUGEPAGE
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        if (p == nullptr || n < LargePage || start > UINTPTR_MAX - n) return;
        const std::uintptr_t first = (start + LargePage - 1) & ~std::uintptr_t(LargePage - 1);
        const std::uintptr_t end = (start + n) & ~std::uintptr_t(LargePage - 1);
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
        (void)p;
        (void)n;
#endif
    }

    void* AllocateLargeBlock(std::size_t bytes)
    {
        if (bytes == 0 || bytes > (SIZE_MAX >> 1)) return nullptr;
        const std::size_t size = Rounded(bytes);
        // Mapped one large page larger, then trimmed to an aligned start.
        void* p = mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        const auto raw = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t start = (raw + LargePage - 1) & ~std::uintptr_t(LargePage - 1);
        if (start > raw) munmap(p, start - raw);
        const std::uintptr_t tail = start + size, end = raw + size + LargePage;
        if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
#ifdef MADV_HUGEPAGE
        // Only advice: without large pages the block is ordinary memory.
        madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<void*>(start);
    }

    void FreeLargeBlock(void* block, std::size_t bytes) noexcept
    {
        if (block) munmap(block, Rounded(bytes));
    }

    void KeepFreedMemory(std::size_t bytes, std::size_t largest)
    {
        constexpr std::size_t most = std::size_t(1) << 30;
        mallopt(M_TRIM_THRESHOLD, int(bytes < most ? bytes : most));
        mallopt(M_MMAP_THRESHOLD, int(largest < most ? largest : most));
    }
}
