#include "Platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace Korvelund::Platform
{
    namespace
    {
        constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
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
}
