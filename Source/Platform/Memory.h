// Advice to the system about memory the process already owns. Advice only: what the memory
// holds never changes.
#pragma once
#include <cstddef>

namespace Korvelund::Platform
{
    // Asks for large pages under the whole large pages of [p, p + n): given before the memory
    // is first written, a large array then takes one page fault per 2 MiB instead of one per
    // 4 KiB. Ignored where the system has no large pages.
    void AdviseLargePages(void* p, std::size_t n);
}
