// The one place where buffers, streams and paths raise their errors and print their lines.
#pragma once
#include <string>

namespace Korvelund::Detail
{
    // A misuse: throws std::runtime_error with the message.
    [[noreturn]] void Fail(const std::string& message);
    // One line to standard output.
    void Report(const std::string& line);
}
