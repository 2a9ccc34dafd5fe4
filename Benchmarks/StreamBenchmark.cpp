// Line reads of a 100 MB file through Stream::ReadLine beside stdio's fgets, a BufferStream's
// line reads and appends, and typed Peek/Poke throughput of a Buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Files/Stream.h"
#include "Platform/FileSystem.h"

using namespace Korvelund;

namespace
{
    // 104,857,600 bytes, a lower bound: writing stops after the line that reaches it, so the file
    // is at most 121 bytes longer (the longest line is 120 characters and "\r\n").
    constexpr std::size_t FileBytes = 100u << 20;

    // A 100 MB text file of lines from 0 to 120 characters, made once and removed at exit.
    struct LineFile
    {
        std::string path;
        std::size_t lines = 0;
        // The seed is fixed, so each run writes the same line lengths. The line count is kept for
        // the readers to check themselves against.
        LineFile()
        {
            char pattern[] = "/tmp/korvelund-lines-XXXXXX";
            // mkstemp creates the file and replaces the X's in pattern, so path is copied only
            // after this call.
            int fd = mkstemp(pattern);
            path = pattern;
            FILE* f = fdopen(fd, "wb");
            std::string line;
            std::size_t written = 0;
            unsigned seed = 12345;
            while (written < FileBytes)
            {
                seed = seed * 1103515245u + 12345u;
                // The low bits of such a generator repeat after short periods, so the length comes
                // from the bits above 16; % 121 gives 0 to 120. The unsigned product wraps, which
                // is well defined.
                line.assign((seed >> 16) % 121, 'a' + static_cast<char>(lines % 26));
                line += (lines % 4 == 0) ? "\r\n" : "\n";
                std::fwrite(line.data(), 1, line.size(), f);
                written += line.size();
                ++lines;
            }
            std::fclose(f);
        }
        ~LineFile() { std::remove(path.c_str()); }
    };

    LineFile& File()
    {
        // Made on the first call and shared by both file benchmarks. Each calls File() before its
        // loop, so making the file is not timed.
        static LineFile file;
        return file;
    }

    void ReadLineFile(benchmark::State& state)
    {
        LineFile& file = File();
        for (auto _ : state)
        {
            // Opening the file is part of each timed pass, as fopen is in FgetsFile.
            auto s = OpenFileStream(WString(file.path), Platform::FileMode::Read, WString(file.path));
            std::size_t n = 0, bytes = 0;
            while (!s->Eof())
            {
                String line = s->ReadLine();
                bytes += line.size();
                ++n;
            }
            benchmark::DoNotOptimize(bytes);
            // The file ends with a line end, and ReadLine must not give one more empty line for
            // it, or the counts differ.
            if (n != file.lines) state.SkipWithError("wrong line count");
        }
        // The nominal size, which FgetsFile uses too, so the two rates compare; the bytes summed
        // above leave out the line ends.
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileBytes));
    }
    BENCHMARK(ReadLineFile)->Unit(benchmark::kMillisecond);

    void FgetsFile(benchmark::State& state)
    {
        LineFile& file = File();
        // The longest line needs 120 + 2 + 1 = 123 bytes with its terminator, so each fgets
        // returns a whole line and n counts lines, not pieces.
        char line[256];
        for (auto _ : state)
        {
            FILE* f = std::fopen(file.path.c_str(), "rb");
            std::size_t n = 0, bytes = 0;
            while (std::fgets(line, sizeof line, f))
            {
                // The same work as ReadLine: the text without its line end.
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                bytes += text.size();
                ++n;
            }
            std::fclose(f);
            benchmark::DoNotOptimize(bytes);
            if (n != file.lines) state.SkipWithError("wrong line count");
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileBytes));
    }
    BENCHMARK(FgetsFile)->Unit(benchmark::kMillisecond);

    // The same lines from memory: one virtual Read per byte.
    void ReadLineBufferStream(benchmark::State& state)
    {
        const std::size_t n = 8u << 20;
        auto buffer = CreateBuffer(n);
        // 60 letters, then a line end. 8,388,608 bytes hold 137,518 such lines and 10 letters
        // more, so the last line is ended by the end of the stream.
        for (std::size_t i = 0; i < n; ++i) buffer->PokeByte(i, (i % 61 == 60) ? '\n' : 'x');
        for (auto _ : state)
        {
            // A new stream each pass, since the one before has been read to its end; the buffer is
            // filled only once.
            auto s = CreateBufferStream(buffer);
            std::size_t bytes = 0;
            while (!s->Eof()) bytes += s->ReadLine().size();
            benchmark::DoNotOptimize(bytes);
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
    }
    BENCHMARK(ReadLineBufferStream)->Unit(benchmark::kMillisecond);

    // Appending to a memory stream: every write past the end grows (and zeroes) the buffer.
    void WriteBufferStream(benchmark::State& state)
    {
        // 262,144 integers of 4 bytes, so 1 MiB is appended per iteration.
        const std::size_t n = 1u << 18;
        for (auto _ : state)
        {
            // Starts from an empty stream each time, so the whole growth is measured again.
            auto s = CreateBufferStream();
            for (std::size_t i = 0; i < n; ++i) s->WriteInt(static_cast<std::int32_t>(i));
            benchmark::DoNotOptimize(s->GetSize());
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(4 * n));
    }
    BENCHMARK(WriteBufferStream)->Unit(benchmark::kMillisecond);

    // Fills the buffer with values of T, then reads them all back into a sum. The accessor is
    // chosen at compile time, so the loops hold no type test; a type not named in the branches
    // would fall through to the double accessors.
    template <class T> void PokePeek(benchmark::State& state)
    {
        const std::size_t n = 1u << 16;
        auto b = CreateBuffer(n);
        b->Clear();
        Buffer& buffer = *b;
        for (auto _ : state)
        {
            // The bound keeps the last value inside the buffer: for double the last offset is
            // 65528, and 65528 + 8 = 65536.
            for (std::size_t o = 0; o + sizeof(T) <= n; o += sizeof(T))
            {
                // The offset serves as the value. A byte keeps only its low 8 bits, so offset 300
                // stores 44; the largest short offset, 65534, still fits.
                if constexpr (sizeof(T) == 1)
                    buffer.PokeByte(o, static_cast<std::uint8_t>(o));
                else if constexpr (std::is_same_v<T, std::uint16_t>)
                    buffer.PokeShort(o, static_cast<std::uint16_t>(o));
                else if constexpr (std::is_same_v<T, std::int32_t>)
                    buffer.PokeInt(o, static_cast<std::int32_t>(o));
                else if constexpr (std::is_same_v<T, float>)
                    buffer.PokeFloat(o, static_cast<float>(o));
                else
                    buffer.PokeDouble(o, static_cast<double>(o));
            }
            // The int32 sum is 0 + 4 + ... + 65532 = 536,838,144, which does not overflow. The
            // byte and short sums wrap, which does not matter as only the reads count.
            T sum{};
            for (std::size_t o = 0; o + sizeof(T) <= n; o += sizeof(T))
            {
                if constexpr (sizeof(T) == 1)
                    sum += buffer.PeekByte(o);
                else if constexpr (std::is_same_v<T, std::uint16_t>)
                    sum += buffer.PeekShort(o);
                else if constexpr (std::is_same_v<T, std::int32_t>)
                    sum += buffer.PeekInt(o);
                else if constexpr (std::is_same_v<T, float>)
                    sum += buffer.PeekFloat(o);
                else
                    sum += buffer.PeekDouble(o);
            }
            benchmark::DoNotOptimize(sum);
        }
        // One poke and one peek per value.
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * (n / sizeof(T))));
        // Each byte is written once and read once, hence 2 * n whatever T is.
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * n));
    }
    BENCHMARK(PokePeek<std::uint8_t>)->Name("PokePeekByte");
    BENCHMARK(PokePeek<std::uint16_t>)->Name("PokePeekShort");
    BENCHMARK(PokePeek<std::int32_t>)->Name("PokePeekInt");
    BENCHMARK(PokePeek<float>)->Name("PokePeekFloat");
    BENCHMARK(PokePeek<double>)->Name("PokePeekDouble");
}

BENCHMARK_MAIN();
