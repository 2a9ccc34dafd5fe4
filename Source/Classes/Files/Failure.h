// The one place where buffers, streams and paths raise their errors and print their lines.
#pragma once
#include <string>

namespace Korvelund::Detail
{
    // A misuse: RuntimeError with the message (which throws std::runtime_error).
    [[noreturn]] void Fail(const std::string& message);
    // One line through Print.
    void Report(const std::string& line);
}
