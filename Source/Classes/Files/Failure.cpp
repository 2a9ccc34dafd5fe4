#include "Files/Failure.h"

#include <cstdio>
#include <stdexcept>

namespace Korvelund::Detail
{
    void Fail(const std::string& message) { throw std::runtime_error(message); }

    void Report(const std::string& line)
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
