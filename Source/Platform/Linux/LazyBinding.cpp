#include "Platform/Linux/LazyBinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Korvelund::Platform
{
    namespace
    {
        [[noreturn]] void Fail(const LazySymbol& symbol, const char* reason)
        {
            // No allocation and no stdio buffer of our own: this may run anywhere a call is made.
            char line[1024];
            const int length = std::snprintf(line, sizeof line, "Error: cannot load %s from %s: %s\n", symbol.name,
                                              symbol.library->soname, reason ? reason : "unknown error");
            std::fflush(nullptr);
            if (length > 0) (void)!::write(STDERR_FILENO, line, std::strlen(line));
            ::_exit(127);
        }
    }

    void* ResolveLazySymbol(LazySymbol& symbol) noexcept
    {
        LazyLibrary& library = *symbol.library;
        void* handle = library.handle.load(std::memory_order_acquire);
        if (!handle)
        {
            // Threads that race here each open the library; the loader serialises them and gives
            // all the same handle. Global, as when the program named the library at link time.
            dlerror();
            handle = dlopen(library.soname, RTLD_LAZY | RTLD_GLOBAL);
            if (!handle) Fail(symbol, dlerror());
            library.handle.store(handle, std::memory_order_release);
        }
        // On the library's handle: the program's default scope would find the trampoline itself.
        dlerror();
        void* address = dlsym(handle, symbol.name);
        if (!address) Fail(symbol, dlerror());
        std::atomic_ref<void*>(*symbol.slot).store(address, std::memory_order_release);
        return address;
    }
}

extern "C" __attribute__((visibility("hidden"))) void* korvelund_lazy_resolve(Korvelund::Platform::LazySymbol* symbol) noexcept
{
    return Korvelund::Platform::ResolveLazySymbol(*symbol);
}

#if defined(__x86_64__)
// Entered from a symbol's first stub with its record in %r11, the caller's arguments untouched:
// saves every argument register (%rax carries a variadic call's count of vector registers),
// resolves, restores them and jumps to the function, whose return goes straight to the caller.
__asm__(R"(
    .text
    .globl korvelund_lazy_enter
    .hidden korvelund_lazy_enter
    .type korvelund_lazy_enter, @function
korvelund_lazy_enter:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqa %xmm0, 0(%rsp)
    movdqa %xmm1, 16(%rsp)
    movdqa %xmm2, 32(%rsp)
    movdqa %xmm3, 48(%rsp)
    movdqa %xmm4, 64(%rsp)
    movdqa %xmm5, 80(%rsp)
    movdqa %xmm6, 96(%rsp)
    movdqa %xmm7, 112(%rsp)
    movq %r11, %rdi
    call korvelund_lazy_resolve
    movq %rax, %r11
    movdqa 0(%rsp), %xmm0
    movdqa 16(%rsp), %xmm1
    movdqa 32(%rsp), %xmm2
    movdqa 48(%rsp), %xmm3
    movdqa 64(%rsp), %xmm4
    movdqa 80(%rsp), %xmm5
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size korvelund_lazy_enter, .-korvelund_lazy_enter
)");
#endif
