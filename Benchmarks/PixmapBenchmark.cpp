// Pixmap routes of 8-bit RGBA images against peers doing the same work in the same run:
// the red/blue swap against pixman compositing a8b8g8r8 into a8r8g8b8, Resize and the mip
// chain against libyuv (ARGBScale, bilinear and box) and stb_image_resize. The pixel-by-pixel
// routes are measured beside them, and the gamma curve alone.
#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "Core/Buffer.h"
#include "Graphics/PixelKernels.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapCache.h"

using namespace Korvelund;

namespace
{
    // Runs each image operation by several routes on pseudo-random pixels and reports pixels and
    // bytes per second. The inputs come from one fixed seed, so routes that work on images of the
    // same size see identical pixels. The sources are made before the timed loops, while the
    // resize and mip chain routes make their results inside them, since Resize and BuildMipchain
    // hand back new images. Two small guard types switch process-wide settings to force a slower
    // route for one benchmark and set them again when it ends.
    constexpr int Side = 4096;

    std::vector<std::uint8_t> RandomBytes(std::size_t n)
    {
        std::vector<std::uint8_t> bytes(n);
        // The fixed seed gives the same bytes on every call, so no route gets easier data than
        // another.
        std::mt19937 generator(7);
        for (auto& b : bytes) b = std::uint8_t(generator());
        return bytes;
    }

    std::shared_ptr<Pixmap> RandomPixmap(int w, int h)
    {
        auto p = CreatePixmap(w, h, TEXTURE_RGBA);
        auto bytes = RandomBytes(std::size_t(w) * std::size_t(h) * 4);
        // Copies the image as one block, which relies on the pixmap keeping its rows without
        // padding at four bytes per pixel.
        std::memcpy(p->pixels->Data(), bytes.data(), bytes.size());
        return p;
    }

    // Takes the pixels handled in one iteration and counts four bytes for each: a 4096 x 4096 pass
    // is 16,777,216 pixels or 67,108,864 bytes. The resize benchmarks pass the size of the result,
    // not that of the source.
    void Pixels(benchmark::State& state, std::int64_t perIteration)
    {
        state.SetItemsProcessed(state.iterations() * perIteration);
        state.SetBytesProcessed(state.iterations() * perIteration * 4);
    }

    // Sets the shared cache's switch for one scope and puts the earlier value back. The old value
    // is read in the initializer list, before the body overwrites it. Without the restoring, every
    // later benchmark in the process would run with the changed setting.
    struct DirectRoutes
    {
        explicit DirectRoutes(bool on) : before(Core::PixmapCache::Get().directroutes) { Core::PixmapCache::Get().directroutes = on; }
        ~DirectRoutes() { Core::PixmapCache::Get().directroutes = before; }
        bool before;
    };

    void BM_SwapRedBlue_Korvelund(benchmark::State& state)
    {
        auto source = RandomBytes(std::size_t(Side) * Side * 4);
        std::vector<std::uint8_t> destination(source.size());
        for (auto _ : state)
        {
            // The length is given in pixels, not bytes.
            SwapRedBlue8(source.data(), destination.data(), std::size_t(Side) * Side);
            benchmark::DoNotOptimize(destination.data());
        }
        Pixels(state, std::int64_t(Side) * Side);
    }
    BENCHMARK(BM_SwapRedBlue_Korvelund)->Unit(benchmark::kMillisecond);

    void BM_SwapRedBlue_Pixman(benchmark::State& state)
    {
        auto source = RandomBytes(std::size_t(Side) * Side * 4);
        std::vector<std::uint8_t> destination(source.size());
        // Pixman names channels from the highest bits down, so on a little-endian machine this
        // format is R, G, B, A in memory and the destination's is B, G, R, A. The stride is in
        // bytes. The images only borrow the vectors' memory, so unref frees the wrappers and not
        // the pixels.
        pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8b8g8r8, Side, Side,
                                                        reinterpret_cast<std::uint32_t*>(source.data()), Side * 4);
        pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side,
                                                      reinterpret_cast<std::uint32_t*>(destination.data()), Side * 4);
        for (auto _ : state)
        {
            // The source operator without a mask replaces the destination and blends nothing,
            // which leaves only the reordering of the channels.
            pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, Side, Side);
            benchmark::DoNotOptimize(destination.data());
        }
        pixman_image_unref(from);
        pixman_image_unref(to);
        Pixels(state, std::int64_t(Side) * Side);
    }
    BENCHMARK(BM_SwapRedBlue_Pixman)->Unit(benchmark::kMillisecond);

    // The same swap as a reading of each pixel and a writing in the other format.
    void BM_SwapRedBlue_PixelByPixel(benchmark::State& state)
    {
        auto source = RandomPixmap(Side, Side);
        auto destination = CreatePixmap(Side, Side, TEXTURE_BGRA);
        for (auto _ : state)
        {
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x) destination->WritePixel(x, y, source->ReadPixel(x, y));
            benchmark::DoNotOptimize(destination->pixels->Data());
        }
        Pixels(state, std::int64_t(Side) * Side);
    }
    // Fixed at one iteration: each pass makes over 16 million separate reads and writes.
    BENCHMARK(BM_SwapRedBlue_PixelByPixel)->Unit(benchmark::kMillisecond)->Iterations(1);

    // 4096^2 to 3000^2, bilinear (stb's triangle filter is its bilinear one).
    constexpr int Target = 3000;

    void BM_Resize_Korvelund(benchmark::State& state)
    {
        auto source = RandomPixmap(Side, Side);
        for (auto _ : state) benchmark::DoNotOptimize(source->Resize(Target, Target, 1));
        Pixels(state, std::int64_t(Target) * Target);
    }
    BENCHMARK(BM_Resize_Korvelund)->Unit(benchmark::kMillisecond);

    // The kernels' SSE2 forms (the baseline; the default takes AVX2 forms where there is AVX2).
    struct Sse2Only
    {
        // The switch is global. The destructor sets it to true whatever it was before, so the
        // benchmarks that follow run with the default again.
        Sse2Only() { AllowAvx2Kernels(false); }
        ~Sse2Only() { AllowAvx2Kernels(true); }
    };

    void BM_Resize_KorvelundSse2(benchmark::State& state)
    {
        // Declared first, so that it covers the whole function including the timed loop.
        Sse2Only sse2;
        auto source = RandomPixmap(Side, Side);
        for (auto _ : state) benchmark::DoNotOptimize(source->Resize(Target, Target, 1));
        Pixels(state, std::int64_t(Target) * Target);
    }
    BENCHMARK(BM_Resize_KorvelundSse2)->Unit(benchmark::kMillisecond);

    void BM_Resize_StbImageResize(benchmark::State& state)
    {
        auto source = RandomBytes(std::size_t(Side) * Side * 4);
        for (auto _ : state)
        {
            // Allocated inside the loop on purpose, because Resize also pays for a new image on
            // every call.
            std::vector<std::uint8_t> destination(std::size_t(Target) * Target * 4);
            // A stride of 0 means tightly packed rows. The 4 and 3 are the channel count and the
            // index of alpha; with no flags set, stb weights the colours by alpha while it
            // filters. The linear colour space keeps gamma conversion out of the work.
            stbir_resize_uint8_generic(source.data(), Side, Side, 0, destination.data(), Target, Target, 0, 4, 3, 0,
                                       STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
            benchmark::DoNotOptimize(destination.data());
        }
        Pixels(state, std::int64_t(Target) * Target);
    }
    BENCHMARK(BM_Resize_StbImageResize)->Unit(benchmark::kMillisecond);

    // libyuv's bilinear scale of the same pixels, into a new image each time as Resize makes one.
    void BM_Resize_Libyuv(benchmark::State& state)
    {
        auto source = RandomBytes(std::size_t(Side) * Side * 4);
        for (auto _ : state)
        {
            auto destination = CreateBuffer(std::uint64_t(Target) * Target * 4);
            libyuv::ARGBScale(source.data(), Side * 4, Side, Side, destination->Data(), Target * 4, Target, Target,
                              libyuv::kFilterBilinear);
            benchmark::DoNotOptimize(destination->Data());
        }
        Pixels(state, std::int64_t(Target) * Target);
    }
    BENCHMARK(BM_Resize_Libyuv)->Unit(benchmark::kMillisecond);

    void BM_Resize_PixelByPixel(benchmark::State& state)
    {
        // Turns the direct routes off, so that the same Resize call takes the pixel-by-pixel path.
        DirectRoutes off(false);
        auto source = RandomPixmap(Side, Side);
        for (auto _ : state) benchmark::DoNotOptimize(source->Resize(Target, Target, 1));
        Pixels(state, std::int64_t(Target) * Target);
    }
    BENCHMARK(BM_Resize_PixelByPixel)->Unit(benchmark::kMillisecond)->Iterations(1);

    // Every level below 4096^2 down to 1x1 (about a third of the source's pixels).
    constexpr std::int64_t ChainPixels = (std::int64_t(Side) * Side - 1) / 3;

    void BM_Mipchain_Korvelund(benchmark::State& state)
    {
        auto source = RandomPixmap(Side, Side);
        for (auto _ : state) benchmark::DoNotOptimize(source->BuildMipchain());
        Pixels(state, ChainPixels);
    }
    BENCHMARK(BM_Mipchain_Korvelund)->Unit(benchmark::kMillisecond);

    void BM_Mipchain_KorvelundSse2(benchmark::State& state)
    {
        Sse2Only sse2;
        auto source = RandomPixmap(Side, Side);
        for (auto _ : state) benchmark::DoNotOptimize(source->BuildMipchain());
        Pixels(state, ChainPixels);
    }
    BENCHMARK(BM_Mipchain_KorvelundSse2)->Unit(benchmark::kMillisecond);

    void BM_Mipchain_StbImageResize(benchmark::State& state)
    {
        auto source = RandomBytes(std::size_t(Side) * Side * 4);
        for (auto _ : state)
        {
            // Keeps every level until the end of the iteration, as each one is the source of the
            // next. When this vector grows it moves the inner vectors, whose pixel memory stays
            // where it is, so the pointer to the previous level remains valid across emplace_back.
            std::vector<std::vector<std::uint8_t>> levels;
            const std::uint8_t* previous = source.data();
            int w = Side;
            // Halving from 4096 makes 12 levels, 2048 down to 1. The width also serves as the
            // height, so this works for square images only.
            while (w > 1)
            {
                int half = w / 2;
                levels.emplace_back(std::size_t(half) * half * 4);
                stbir_resize_uint8_generic(previous, w, w, 0, levels.back().data(), half, half, 0, 4, 3, 0,
                                           STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
                previous = levels.back().data();
                w = half;
            }
            benchmark::DoNotOptimize(levels.data());
        }
        Pixels(state, ChainPixels);
    }
    BENCHMARK(BM_Mipchain_StbImageResize)->Unit(benchmark::kMillisecond);

    // libyuv's 2x2 box filter level by level (a plain average: it does not weight by alpha).
    void BM_Mipchain_Libyuv(benchmark::State& state)
    {
        auto source = RandomBytes(std::size_t(Side) * Side * 4);
        for (auto _ : state)
        {
            // Holds the buffers alive for the chain. Growing the vector moves the pointers and not
            // the buffers, so the previous level's address still holds after push_back.
            std::vector<std::shared_ptr<Buffer>> levels;
            const std::uint8_t* previous = source.data();
            int w = Side;
            while (w > 1)
            {
                int half = w / 2;
                levels.push_back(CreateBuffer(std::uint64_t(half) * half * 4));
                libyuv::ARGBScale(previous, w * 4, w, w, levels.back()->Data(), half * 4, half, half, libyuv::kFilterBox);
                previous = levels.back()->Data();
                w = half;
            }
            benchmark::DoNotOptimize(levels.data());
        }
        Pixels(state, ChainPixels);
    }
    BENCHMARK(BM_Mipchain_Libyuv)->Unit(benchmark::kMillisecond);

    void BM_Mipchain_PixelByPixel(benchmark::State& state)
    {
        DirectRoutes off(false);
        auto source = RandomPixmap(Side, Side);
        for (auto _ : state) benchmark::DoNotOptimize(source->BuildMipchain());
        Pixels(state, ChainPixels);
    }
    BENCHMARK(BM_Mipchain_PixelByPixel)->Unit(benchmark::kMillisecond)->Iterations(1);

    // The gamma curve over a wide strip (rows of 64 K pixels), 8-bit RGBA and half-float RGBA.
    void BM_LinearTosRgb_Korvelund(benchmark::State& state)
    {
        // 65536 x 64 is 4,194,304 pixels, a quarter of the large test image.
        auto source = RandomPixmap(65536, 64);
        // The second run changes the source's format here, before the loop, so that only the curve
        // is timed.
        if (state.range(0) != 0) source = source->Convert(97);
        for (auto _ : state) benchmark::DoNotOptimize(source->LinearTosRgb());
        Pixels(state, 65536 * 64);
    }
    BENCHMARK(BM_LinearTosRgb_Korvelund)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
