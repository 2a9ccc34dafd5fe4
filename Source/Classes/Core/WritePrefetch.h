// Asking for a cache line ready for writing: for buffers another thread read last, whose lines
// sit in that core's cache, so that stores do not wait for them one at a time.
#pragma once

namespace Korvelund::Core
{
    // Whether the processor has prefetchw (asked once).
    bool HasWritePrefetch();

    // Starts taking the line at p into this core's cache ready for writing: with exclusive (the
    // answer of HasWritePrefetch), the copies other cores hold are dropped now rather than when a
    // store reaches the line.
    inline void PrefetchForWrite(const void* p, bool exclusive)
    {
#if defined(__x86_64__) || defined(__i386__)
        if (exclusive)
        {
            asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
            return;
        }
#endif
        __builtin_prefetch(p, 1);
    }
}
