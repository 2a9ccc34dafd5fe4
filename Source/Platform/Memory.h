// Memory and the system: advice about memory the process already owns (advice only: what the
// memory holds never changes), and large blocks straight from the system.
#pragma once
#include <cstddef>

namespace Korvelund::Platform
{
    // Asks for large pages under the whole large pages of [p, p + n): given before the memory
    // is first written, a large array then takes one page fault per 2 MiB instead of one per
    // 4 KiB. Ignored where the system has no large pages.
    void AdviseLargePages(void* p, std::size_t n);

    // Zeroed memory of at least `bytes` bytes, aligned to 2 MiB and backed by huge pages where
    // the system offers them, so that touching it costs a fault per 2 MiB rather than per page;
    // null when the system refuses. Freed with FreeLargeBlock and the same size.
    void* AllocateLargeBlock(std::size_t bytes);
    void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

    // Lets the heaps keep up to `bytes` of freed memory at their top for the next allocations
    // instead of giving it back to the system at once, and serves blocks up to `largest` bytes
    // from the heaps: a thread that allocates and frees the same large blocks every frame (a
    // software GL driver's frame) then does not fault its pages in again each time.
    // Process-wide; ignored where the allocator has no such settings.
    void KeepFreedMemory(std::size_t bytes, std::size_t largest);
}
