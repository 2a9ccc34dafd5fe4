// UTF-8 <-> UTF-16 conversion of WString, beside the standard library's (deprecated) codecvt.
#include <benchmark/benchmark.h>

#include <codecvt>
#include <locale>
#include <string>

#include "Core/WString.h"

namespace
{
    // Repeats a 35-byte path until it reaches n, then cuts it to exactly n bytes. AsciiText(40)
    // makes two copies (70 bytes) and keeps the first plus "Data/". The cut can fall anywhere,
    // since each character is one byte.
    std::string AsciiText(std::size_t n)
    {
        std::string s;
        while (s.size() < n)
            s += "Data/Textures/Terrain/grass_01.png ";
        s.resize(n);
        return s;
    }

    // Stops before a whole piece would pass n instead of cutting, because a cut could split a
    // multi-byte sequence and from_bytes throws on malformed UTF-8. A piece is 23 bytes, so n =
    // 65536 gives 2849 pieces, 65527 bytes; n below 23 gives an empty string.
    std::string MixedText(std::size_t n)
    {
        // Latin, CJK and an emoji: 1-, 2-, 3- and 4-byte sequences.
        const std::string piece = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 text ";
        std::string s;
        while (s.size() + piece.size() <= n)
            s += piece;
        return s;
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    using Converter = std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t>;
#pragma GCC diagnostic pop

    void Widen(benchmark::State& state, std::string text)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(Korvelund::WString(text));
        // The rate counts UTF-8 bytes in both directions, so widening and narrowing figures can be
        // compared.
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }

    void WidenCodecvt(benchmark::State& state, std::string text)
    {
        // Built once outside the loop, so only the conversion is timed, not the set-up of the
        // codecvt facet.
        Converter converter;
        for (auto _ : state)
            benchmark::DoNotOptimize(converter.from_bytes(text));
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }

    void Narrow(benchmark::State& state, std::string text)
    {
        // The wide text is made before the loop, which leaves only the way back to UTF-8 in the
        // timing.
        const Korvelund::WString wide(text);
        for (auto _ : state)
            benchmark::DoNotOptimize(wide.ToUtf8String());
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }

    void NarrowCodecvt(benchmark::State& state, std::string text)
    {
        Converter converter;
        const std::u16string wide = converter.from_bytes(text);
        for (auto _ : state)
            benchmark::DoNotOptimize(converter.to_bytes(wide));
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }
}

// The macro places the arguments inside the function it registers, so the text is built again on
// each entry to the benchmark, ahead of the timed loop.
BENCHMARK_CAPTURE(Widen, path_ascii, AsciiText(40));
BENCHMARK_CAPTURE(WidenCodecvt, path_ascii, AsciiText(40));
BENCHMARK_CAPTURE(Widen, ascii_64k, AsciiText(65536));
BENCHMARK_CAPTURE(WidenCodecvt, ascii_64k, AsciiText(65536));
BENCHMARK_CAPTURE(Widen, mixed_64k, MixedText(65536));
BENCHMARK_CAPTURE(WidenCodecvt, mixed_64k, MixedText(65536));
BENCHMARK_CAPTURE(Narrow, path_ascii, AsciiText(40));
BENCHMARK_CAPTURE(NarrowCodecvt, path_ascii, AsciiText(40));
BENCHMARK_CAPTURE(Narrow, ascii_64k, AsciiText(65536));
BENCHMARK_CAPTURE(NarrowCodecvt, ascii_64k, AsciiText(65536));
BENCHMARK_CAPTURE(Narrow, mixed_64k, MixedText(65536));
BENCHMARK_CAPTURE(NarrowCodecvt, mixed_64k, MixedText(65536));

BENCHMARK_MAIN();
