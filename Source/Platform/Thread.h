// Operating-system thread services beyond the standard library.
#pragma once
#include <atomic>
#include <cstdint>

namespace Korvelund::Platform
{
    // The kernel id of the calling thread.
    int CurrentThreadId();

    // Sets the scheduling priority of a thread by kernel id: -1 below normal, 0 normal,
    // 1 above normal. Returns false when the system refuses (raising needs privileges).
    bool SetThreadPriority(int threadid, int level);

    // Blocks the calling thread while the word holds expected, without a timeout: returns at
    // once when it differs, after a WakeWaiters on it, or spuriously (callers re-check).
    void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected);
    // Wakes every thread blocked in WaitWhileEqual on the word.
    void WakeWaiters(const std::atomic<std::uint32_t>& word);
}
