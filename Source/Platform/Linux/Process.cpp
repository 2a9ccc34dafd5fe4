#include "Platform/Process.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <cstdlib>
#include <cerrno>
#include <unistd.h>

namespace Korvelund::Platform
{
    namespace
    {
        void (*exithandler)(int) = nullptr;
        void Trampoline(int status, void*)
        {
            if (exithandler) exithandler(status);
        }
    }

    bool RegisterExitHandler(void (*handler)(int status))
    {
        exithandler = handler;
        return ::on_exit(&Trampoline, nullptr) == 0;
    }

    void EndProcess(int status)
    {
        std::fflush(nullptr);
        ::_exit(status);
    }

    const char* GetEnvironment(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? v : "";
    }

    std::uint64_t ResidentMemoryBytes()
    {
        FILE* f = std::fopen("/proc/self/statm", "re");
        if (!f) return 0;
        unsigned long long total = 0, resident = 0;
        int n = std::fscanf(f, "%llu %llu", &total, &resident);
        std::fclose(f);
        if (n != 2) return 0;
        long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
    }

    std::string RandomUuid()
    {
        // The kernel's own generator first.
        if (FILE* f = std::fopen("/proc/sys/kernel/random/uuid", "re"))
        {
            char text[37] = {};
            bool ok = std::fread(text, 1, 36, f) == 36;
            std::fclose(f);
            if (ok) return std::string(text, 36);
        }
        unsigned char b[16];
        std::size_t got = 0;
        while (got < sizeof b)
        {
            ssize_t r = ::getrandom(b + got, sizeof b - got, 0);
            if (r < 0)
            {
                if (errno == EINTR) continue;
                return std::string();
            }
            got += static_cast<std::size_t>(r);
        }
        b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
        b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(36);
        for (int i = 0; i < 16; ++i)
        {
            if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
            out += digits[b[i] >> 4];
            out += digits[b[i] & 15];
        }
        return out;
    }
}
