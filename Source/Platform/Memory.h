// Large blocks of memory straight from the system.
#pragma once
#include <cstddef>

namespace Korvelund::Platform
{
    // Zeroed memory of at least `bytes` bytes, aligned to 2 MiB and backed by huge pages where
    // the system offers them, so that touching it costs a fault per 2 MiB rather than per page;
    // null when the system refuses. Freed with FreeLargeBlock and the same size.
    void* AllocateLargeBlock(std::size_t bytes);
    void FreeLargeBlock(void* block, std::size_t bytes) noexcept;
}
