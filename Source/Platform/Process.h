// Process start-up and exit services.
#pragma once

namespace Korvelund::Platform
{
    // Registers a handler that runs when the process exits normally (from exit or the
    // return of main) and receives the exit status.
    bool RegisterExitHandler(void (*handler)(int status));

    // Flushes the standard streams and ends the process at once with the status,
    // without running further exit handlers or static destructors.
    [[noreturn]] void EndProcess(int status);

    // Reads an environment variable; empty when unset.
    const char* GetEnvironment(const char* name);
}
