#include "Platform/Process.h"

#include <cstdio>
#include <cstdlib>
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
}
