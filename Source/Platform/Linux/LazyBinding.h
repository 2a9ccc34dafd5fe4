// Shared libraries bound on first call. The build (cmake/LazyBinding.cmake) gives every
// function that the engine calls in such a library a trampoline of the function's own name: a
// jump through a slot that first leads to the resolver, which opens the library by its soname,
// finds the function, stores its address in the slot and jumps on, leaving no frame behind.
#pragma once
#include <atomic>

namespace Korvelund::Platform
{
    // A library bound on first call; handle is null until it is opened.
    struct LazyLibrary
    {
        const char* soname;
        std::atomic<void*> handle;
    };

    // A function of one: its slot holds the resolver's entry until the first call.
    struct LazySymbol
    {
        const char* name;
        LazyLibrary* library;
        void** slot;
    };

    // The function's address, its library opened and its slot filled. A library or function
    // that cannot be found ends the process with an "Error: " line naming both (exit status 127,
    // as for a library missing at start-up): the caller waits for a result that cannot exist.
    void* ResolveLazySymbol(LazySymbol& symbol) noexcept;
}
