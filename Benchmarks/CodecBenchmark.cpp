// Block codecs beside their peers in the same run: BC1 and BC3 decoding of a 4096 x 4096
// image against FreeImage's DDS reader decoding the same file, and BC1 encoding against
// stb_dxt called directly (what the gathering wrapper costs).
#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <stb_dxt.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/BlockEncoders.h"
#include "Graphics/Codecs/Convert.h"
#include "../Tests/Graphics/DdsFile.h"

using namespace Korvelund::Codecs;

namespace
{
    // Measures block decoding and encoding on generated data held in function statics, so each
    // input is made once and shared by the benchmarks that compare on it. Blocks feeds the three
    // decoding benchmarks, which differ in what a round includes: ConvertBlocks also allocates its
    // result, DecodeBlocks reuses one buffer, and FreeImageDds opens, parses and frees a file
    // image. EncodeSource feeds the two encoders, which write the same block layout into a buffer
    // made beforehand. All of them count pixels as items, so the rates can be compared across
    // image sizes.
    constexpr int side = 4096;

    // A fixed seed gives the same bytes in each run of the program, which keeps timings from
    // different runs comparable. The cast keeps the low 8 bits of each 32-bit draw.
    std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(rng());
        return v;
    }

    const std::vector<std::uint8_t>& Blocks(int format)
    {
        // BC1 stores 4 x 4 pixels in 8 bytes and BC3 in 16, so 1024 x 1024 blocks take 8 MiB and
        // 16 MiB. Random bytes serve as input because every bit pattern is a decodable block.
        static const std::vector<std::uint8_t> bc1 = RandomBytes(BlockDataSize(side, side, 8), 1);
        static const std::vector<std::uint8_t> bc3 = RandomBytes(BlockDataSize(side, side, 16), 3);
        // Format 131 selects BC1 and any other value BC3, so a further format needs its own case
        // here, in DecodeBlocks and in the DDS four-character code below.
        return format == 131 ? bc1 : bc3;
    }

    // The whole conversion to R8G8B8A8, a new buffer included.
    void ConvertBlocks(benchmark::State& state, int format)
    {
        const std::vector<std::uint8_t>& blocks = Blocks(format);
        for (auto _ : state)
        {
            Converted c = ConvertImage({side, side, format, blocks}, 37);
            benchmark::DoNotOptimize(c.pixels->Data());
        }
        state.SetItemsProcessed(state.iterations() * side * side);
    }

    // The decoder alone, into a buffer made once.
    void DecodeBlocks(benchmark::State& state, int format)
    {
        const std::vector<std::uint8_t>& blocks = Blocks(format);
        // Four bytes per pixel, 64 MiB in all; allocating it here keeps that cost out of the loop,
        // unlike in ConvertBlocks.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
        for (auto _ : state)
        {
            if (format == 131) DecompressImageBC1(side, side, blocks, pixels);
            else DecompressImageBC3(side, side, blocks, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
        state.SetItemsProcessed(state.iterations() * side * side);
    }

    // FreeImage reading the same blocks as a DDS file from memory.
    void FreeImageDds(benchmark::State& state, int format)
    {
        // The comma expression runs the initialisation and yields true, so the static makes it
        // happen once however often the benchmark function is entered.
        static const bool started = (FreeImage_Initialise(FALSE), true);
        (void)started;
        const std::vector<std::uint8_t>& blocks = Blocks(format);
        std::string file = Korvelund::Testing::DdsFile(side, side, format == 131 ? "DXT1" : "DXT5", 0, blocks.data(), blocks.size());
        for (auto _ : state)
        {
            // The stream reads straight from the string's bytes, so file has to outlive it. A new
            // stream each round starts reading at the beginning again.
            FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
            FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_DDS, memory, 0);
            if (bitmap == nullptr || FreeImage_GetWidth(bitmap) != side)
            {
                // SkipWithError does not leave the loop by itself, hence the break.
                state.SkipWithError("FreeImage did not read the DDS file");
                break;
            }
            benchmark::DoNotOptimize(FreeImage_GetBits(bitmap));
            FreeImage_Unload(bitmap);
            FreeImage_CloseMemory(memory);
        }
        state.SetItemsProcessed(state.iterations() * side * side);
    }

    constexpr int encodeside = 1024;

    const std::vector<std::uint8_t>& EncodeSource()
    {
        // Smooth colour with some noise, as photographs and textures have.
        static const std::vector<std::uint8_t> rgba = []
        {
            std::vector<std::uint8_t> v = RandomBytes(static_cast<std::size_t>(encodeside) * encodeside * 4, 7);
            for (int y = 0; y < encodeside; ++y)
                for (int x = 0; x < encodeside; ++x)
                {
                    std::uint8_t* p = v.data() + (static_cast<std::size_t>(y) * encodeside + x) * 4;
                    // The pixel's own random byte supplies the noise before it is overwritten: at
                    // x = 400 a byte of 37 gives 100 + 5 = 105.
                    p[0] = static_cast<std::uint8_t>(x / 4 + p[0] % 16);
                    p[1] = static_cast<std::uint8_t>(y / 4 + p[1] % 16);
                    p[2] = static_cast<std::uint8_t>((x + y) / 8 + p[2] % 16);
                    p[3] = 255;
                }
            return v;
        }();
        return rgba;
    }

    void EncodeBC1(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& rgba = EncodeSource();
        std::vector<std::uint8_t> blocks(BlockDataSize(encodeside, encodeside, 8));
        for (auto _ : state)
        {
            EncodeImageBC1(encodeside, encodeside, rgba, blocks);
            benchmark::DoNotOptimize(blocks.data());
        }
        state.SetItemsProcessed(state.iterations() * encodeside * encodeside);
    }

    // The same blocks gathered by hand and handed to stb_dxt.
    void EncodeBC1StbDirect(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& rgba = EncodeSource();
        std::vector<std::uint8_t> blocks(BlockDataSize(encodeside, encodeside, 8));
        for (auto _ : state)
        {
            std::uint8_t* out = blocks.data();
            // Blocks are visited row by row and out moves 8 bytes for each, so 256 x 256 blocks
            // fill 524,288 bytes. The side is a multiple of 4, so no block reaches past the
            // image's edge.
            for (int by = 0; by < encodeside; by += 4)
                for (int bx = 0; bx < encodeside; bx += 4, out += 8)
                {
                    unsigned char block[64];
                    for (int r = 0; r < 4; ++r)
                        std::memcpy(block + 16 * r, rgba.data() + (static_cast<std::size_t>(by + r) * encodeside + bx) * 4, 16);
                    // The zero asks for no alpha block, which is what makes the output 8 bytes
                    // long.
                    stb_compress_dxt_block(out, block, 0, STB_DXT_HIGHQUAL);
                }
            benchmark::DoNotOptimize(blocks.data());
        }
        state.SetItemsProcessed(state.iterations() * encodeside * encodeside);
    }
}

// The last argument is passed on as format and the middle one only names the run, so the two have
// to be kept in agreement by hand.
BENCHMARK_CAPTURE(ConvertBlocks, BC1_4096, 131)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeBlocks, BC1_4096, 131)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeImageDds, BC1_4096, 131)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertBlocks, BC3_4096, 137)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeBlocks, BC3_4096, 137)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeImageDds, BC3_4096, 137)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeBC1)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeBC1StbDirect)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
