/*
 * Asks cpuid once for the prefetchw flag, false on other architectures.
 */
#include "Core/WritePrefetch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Korvelund::Core
{
    bool HasWritePrefetch()
    {
#if defined(__x86_64__) || defined(__i386__)
        static const bool has = [] {
            unsigned a = 0, b = 0, c = 0, d = 0;
            // __get_cpuid returns 0 when the leaf is unsupported, giving false.
            return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 8)) != 0;
        }();
        return has;
#else
        return false;
#endif
    }
}
