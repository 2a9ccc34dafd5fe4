// Standard input and output of the process.
#pragma once
#include <string>
#include <string_view>

namespace Korvelund::Platform
{
    // Writes UTF-8 bytes to standard output as they stand and flushes. Standard output is
    // fully buffered (16 KiB) from the first call. Failures are ignored.
    void WriteStandardOutput(std::string_view bytes);

    // Reads one line of standard input without its line feed; false at the end of input
    // when nothing was read.
    bool ReadStandardInputLine(std::string& line);
}
