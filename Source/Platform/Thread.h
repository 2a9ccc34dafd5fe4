// Operating-system thread services beyond the standard library.
#pragma once

namespace Korvelund::Platform
{
    // The kernel id of the calling thread.
    int CurrentThreadId();

    // Sets the scheduling priority of a thread by kernel id: -1 below normal, 0 normal,
    // 1 above normal. Returns false when the system refuses (raising needs privileges).
    bool SetThreadPriority(int threadid, int level);
}
