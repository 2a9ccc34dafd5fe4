// Shared libraries loaded at run time.
#pragma once
#include <string>

namespace Korvelund::Platform
{
    // Loads the library with every symbol bound now, its own symbols kept to itself; null on
    // failure, with the system's reason in error.
    void* OpenLibrary(const std::string& path, std::string& error);
    // The address of an export; null when there is none.
    void* LibrarySymbol(void* library, const std::string& name);
    void CloseLibrary(void* library);
}
