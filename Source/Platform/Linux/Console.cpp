/*
 * Writes standard output through one static buffer, flushed on each call, and reads standard input
 * by the line.
 */
#include "Platform/Console.h"

#include <cstdio>
#include <mutex>

namespace Korvelund::Platform
{
    namespace
    {
        char outputbuffer[16384];
        std::once_flag buffered;
    }

    void WriteStandardOutput(std::string_view bytes)
    {
        // A stream's buffer may only be set before its first use.
        std::call_once(buffered, [] { std::setvbuf(stdout, outputbuffer, _IOFBF, sizeof(outputbuffer)); });
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }

    bool ReadStandardInputLine(std::string& line)
    {
        line.clear();
        std::fflush(stdout);
        bool any = false;
        int c;
        while ((c = std::fgetc(stdin)) != EOF)
        {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An empty line gives true; false means the input ended before any character.
        return any;
    }
}
