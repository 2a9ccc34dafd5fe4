#include "Platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace Korvelund::Platform
{
    namespace
    {
        constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;

        std::uintptr_t PageSize()
        {
            static const std::uintptr_t size = [] {
                const long n = sysconf(_SC_PAGESIZE);
                return n > 0 ? std::uintptr_t(n) : std::uintptr_t(4096);
            }();
            return size;
        }
    }

    void AdviseLargePages(void* p, std::size_t n)
    {
#ifdef MADV_HUGEPAGE
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        if (p == nullptr || n < LargePage || start > UINTPTR_MAX - n) return;
        const std::uintptr_t first = (start + LargePage - 1) & ~(LargePage - 1);
        const std::uintptr_t end = (start + n) & ~(LargePage - 1);
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
        (void)p;
        (void)n;
#endif
    }

    void PrefetchPages(const void* p, std::size_t n)
    {
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        if (p == nullptr || n == 0 || start > UINTPTR_MAX - n) return;
        const std::uintptr_t first = start & ~(PageSize() - 1);
        // Kernels before 5.14 refuse the request; the pages then come in as they are read.
        madvise(reinterpret_cast<void*>(first), start + n - first, MADV_POPULATE_READ);
    }
}
