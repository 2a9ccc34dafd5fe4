// File mappings over mmap. A page of a private file mapping that lies past the file's end
// once the file was truncated raises SIGBUS on access; a handler installed with the first
// mapping replaces such pages of a live mapping with zero pages, so that the access goes on,
// and passes every other SIGBUS on to the handler it replaced.
#include "Platform/MappedFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Linux/FileHandle.h"

namespace Korvelund::Platform
{
    namespace
    {
        // The live mappings as the handler reads them: an address range per slot, written
        // before the range is used and cleared before it is unmapped.
        struct Slot
        {
            std::atomic<bool> taken{false};
            std::atomic<std::uintptr_t> start{0};
            std::atomic<std::uintptr_t> end{0};
            std::atomic<bool> lost{false};
        };

        constexpr std::size_t SlotCount = 1024;
        Slot slots[SlotCount];
        std::uintptr_t pagesize = 0;
        struct sigaction previous = {};

        void PassOn(int signal, siginfo_t* info, void* context)
        {
            if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
                return previous.sa_sigaction(signal, info, context);
            if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
                return previous.sa_handler(signal);
            // The default action: the faulting access runs again and ends the process as it would have.
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(SIGBUS, &fallback, nullptr);
        }

        void OnBusError(int signal, siginfo_t* info, void* context)
        {
            const int saved = errno;
            const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
            for (Slot& slot : slots)
            {
                const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
                if (start == 0 || at < start) continue;
                const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
                if (at >= end) continue;
                // From the page of the fault to the end: the file ends before it.
                const std::uintptr_t page = at & ~(pagesize - 1);
                void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
                if (zeros != MAP_FAILED)
                {
                    slot.lost.store(true, std::memory_order_relaxed);
                    errno = saved;
                    return;
                }
                break;
            }
            errno = saved;
            PassOn(signal, info, context);
        }

        // Installs the handler once, before the one found; false when it could not be.
        bool Guard()
        {
            static const bool installed = [] {
                const long size = sysconf(_SC_PAGESIZE);
                pagesize = size > 0 ? std::uintptr_t(size) : 4096;
                struct sigaction action = {};
                action.sa_sigaction = OnBusError;
                action.sa_flags = SA_SIGINFO | SA_ONSTACK;
                sigemptyset(&action.sa_mask);
                return sigaction(SIGBUS, &action, &previous) == 0;
            }();
            return installed;
        }

        Slot* Claim()
        {
            for (Slot& slot : slots)
            {
                bool expected = false;
                if (slot.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return &slot;
            }
            return nullptr;
        }
    }

    struct FileMapping
    {
        std::uint8_t* bytes = nullptr;
        std::uint64_t length = 0;
        Slot* slot = nullptr;
    };

    FileMapping* MapFile(File* file, std::uint64_t length)
    {
        const int fd = FileDescriptor(file);
        if (fd < 0 || length == 0 || length > std::uint64_t(PTRDIFF_MAX)) return nullptr;
        // Without the handler a truncation would end the process: nothing is mapped then.
        if (!Guard()) return nullptr;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || std::uint64_t(st.st_size) < length)
            return nullptr;
        auto* mapping = new (std::nothrow) FileMapping;
        if (mapping == nullptr) return nullptr;
        mapping->slot = Claim();
        if (mapping->slot == nullptr)
        {
            delete mapping;
            return nullptr;
        }
        void* at = mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED)
        {
            mapping->slot->taken.store(false, std::memory_order_release);
            delete mapping;
            return nullptr;
        }
        mapping->bytes = static_cast<std::uint8_t*>(at);
        mapping->length = length;
        const auto start = reinterpret_cast<std::uintptr_t>(at);
        Slot& slot = *mapping->slot;
        slot.lost.store(false, std::memory_order_relaxed);
        slot.end.store(start + ((length + pagesize - 1) & ~std::uint64_t(pagesize - 1)), std::memory_order_release);
        slot.start.store(start, std::memory_order_release);
        return mapping;
    }

    std::uint8_t* MappedBytes(FileMapping* mapping) { return mapping != nullptr ? mapping->bytes : nullptr; }

    std::uint64_t MappedLength(const FileMapping* mapping) { return mapping != nullptr ? mapping->length : 0; }

    bool MappingLost(const FileMapping* mapping)
    {
        return mapping != nullptr && mapping->slot->lost.load(std::memory_order_relaxed);
    }

    void UnmapFile(FileMapping* mapping)
    {
        if (mapping == nullptr) return;
        Slot& slot = *mapping->slot;
        slot.start.store(0, std::memory_order_release);
        slot.end.store(0, std::memory_order_release);
        munmap(mapping->bytes, std::size_t(mapping->length));
        slot.taken.store(false, std::memory_order_release);
        delete mapping;
    }
}
