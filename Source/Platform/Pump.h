// The main thread's wait for work: other threads wake it, and the descriptors of the
// display connection, timers and file watches are waited on with it. Works with no display.
#pragma once
#include <functional>

namespace Korvelund::Platform
{
    // Wakes a thread blocked in PumpWait, or makes its next PumpWait return at once.
    // Callable from any thread.
    void PumpWake();

    // Watches a readable descriptor: ready runs on the pumping thread, inside PumpWait or
    // PumpDispatch, when the descriptor has input. pending, when given, is asked before each
    // wait and makes the wait return at once when it answers true (work already read off the
    // descriptor, as Xlib's queue of events). Returns the source's id (never 0). Pumping
    // thread only; a handler may add and remove sources, itself included.
    int PumpAddSource(int fd, std::function<void()> ready, std::function<bool()> pending = {});
    // The source's handlers never run again; unknown ids are ignored.
    void PumpRemoveSource(int id);
    // The number of sources, for tests and diagnostics.
    int PumpSourceCount();

    // Runs the handlers of the sources that have input now, without blocking; true when one ran.
    bool PumpDispatch();

    // Blocks until PumpWake was called (since the last return), a source had input (its
    // handler has then run) or the timeout in milliseconds passed; a negative timeout waits
    // without limit. True when woken or a handler ran.
    bool PumpWait(int timeoutms = -1);

    // Forgets any wake-up not yet consumed.
    void PumpClear();
}
