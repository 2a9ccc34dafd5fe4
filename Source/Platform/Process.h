// Process start-up and exit services.
#pragma once
#include <cstdint>
#include <string>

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

    // The resident set size of this process in bytes; 0 when it cannot be read.
    std::uint64_t ResidentMemoryBytes();
    // A new random (version 4) UUID as 36 lower-case characters with hyphens.
    std::string RandomUuid();
}
