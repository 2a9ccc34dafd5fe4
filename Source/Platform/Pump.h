// The main thread's wait for work: other threads (and later the display connection)
// wake it. Works with no display.
#pragma once

namespace Korvelund::Platform
{
    // Wakes a thread blocked in PumpWait, or makes its next PumpWait return at once.
    // Callable from any thread.
    void PumpWake();

    // Blocks until PumpWake was called (since the last return) or the timeout in
    // milliseconds passed; a negative timeout waits without limit. Returns true when woken.
    bool PumpWait(int timeoutms = -1);

    // Forgets any wake-up not yet consumed.
    void PumpClear();
}
