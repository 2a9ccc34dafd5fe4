// Loading a 2048 x 2048 PNG and JPEG through the engine (LoadPixmap of the file, and
// Pixmap::Load from memory) against stb_image decoding the same file in the same run; the
// FreeImage-only path beside them (what the direct libpng and libjpeg-turbo readers save), and
// for a JPEG 2000 file of the picture (ImageMagick's, lossless) the OpenJPEG reader beside it.
// The files are a smooth picture with a little noise, written by the engine's image-file writer
// (PNG at FreeImage's default compression, JPEG at quality 90, 4:2:0).
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Pixmap.h"

using namespace Korvelund;

namespace
{
    // Each benchmark decodes the same picture, made once by the Files constructor and shared
    // through Get. The encoded bytes are kept in memory and also written to a temporary folder, so
    // the file and memory variants read identical data. The BM_ functions pick a format and pass
    // it to one of five loader loops, which end in Megapixels so that their rates compare
    // directly. Side is both the size of the picture and the width that the file loops check for.
    constexpr int Side = 2048;

    struct Files
    {
        std::string folder;
        std::vector<std::uint8_t> png, jpg, jp2;
        std::string pngpath, jpgpath, jp2path;

        Files()
        {
            Core::GameEngine::Get();
            // mkdtemp overwrites the six X characters in place, so this has to be a writable array
            // and not a pointer to a literal. If it fails, the files go straight into /tmp.
            char name[] = "/tmp/korvelund-imagebench-XXXXXX";
            folder = mkdtemp(name) ? name : "/tmp";
            auto picture = CreatePixmap(Side, Side, TEXTURE_RGBA);
            // The fixed seed gives the same noise, and so the same picture, on each run.
            std::mt19937 generator(3);
            std::uint8_t* p = picture->pixels->Data();
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x, p += 4)
                {
                    const double u = x / double(Side), v = y / double(Side);
                    // One value from -4 to 4, added to all three colour channels of the pixel.
                    const int noise = int(generator() % 9) - 4;
                    p[0] = std::uint8_t(std::clamp(int(127 + 120 * std::sin(u * 9 + v * 4)) + noise, 0, 255));
                    p[1] = std::uint8_t(std::clamp(int(127 + 120 * std::cos(v * 7 - u * 3)) + noise, 0, 255));
                    // Here the clamp matters: near the top and left edges u * v is close to 0, and
                    // negative noise would wrap round to a bright byte. Red and green stay within
                    // 3 to 251 by themselves.
                    p[2] = std::uint8_t(std::clamp(int(255 * u * v) + noise, 0, 255));
                    // Runs from 200 to 255, since the remainder is at most 55, so alpha varies and
                    // still fits the byte.
                    p[3] = std::uint8_t(200 + (x + y) % 56);
                }
            Codecs::EncodeImageFile(*picture, u"png", png);
            Codecs::EncodeImageFile(*picture, u"jpg", jpg);
            pngpath = folder + "/picture.png";
            jpgpath = folder + "/picture.jpg";
            // The temporary stream closes at the end of the statement, so the PNG is complete on
            // disk before convert reads it below.
            std::ofstream(pngpath, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            std::ofstream(jpgpath, std::ios::binary).write(reinterpret_cast<const char*>(jpg.data()), std::streamsize(jpg.size()));
            jp2path = folder + "/picture.jp2";
            // Only an exit status of 0 fills jp2. When convert is absent or fails, jp2 stays
            // empty, and the JPEG 2000 benchmarks take that as their sign to skip.
            if (std::system(("convert '" + pngpath + "' -alpha off '" + jp2path + "' 2>/dev/null").c_str()) == 0)
            {
                std::ifstream in(jp2path, std::ios::binary);
                jp2.assign(std::istreambuf_iterator<char>(in), {});
            }
        }
        // Runs at normal program exit, as the object is static. The files go first because rmdir
        // removes only an empty folder; removing a JPEG 2000 file that was never written just
        // returns an error, which is ignored.
        ~Files()
        {
            std::remove(pngpath.c_str());
            std::remove(jpgpath.c_str());
            std::remove(jp2path.c_str());
            rmdir(folder.c_str());
        }
    };

    // Builds the files on the first call. The BM_ functions call it while preparing arguments,
    // before any timed loop, so encoding and the convert run stay out of the measured time.
    Files& Get()
    {
        static Files files;
        return files;
    }

    // Counts pixels as items: one pass is 2048 * 2048 = 4,194,304, so a rate of 100M items per
    // second means 100 megapixels per second. The encoded size is reported beside it.
    void Megapixels(benchmark::State& state, std::size_t bytes)
    {
        state.SetItemsProcessed(state.iterations() * std::int64_t(Side) * Side);
        state.counters["file_bytes"] = double(bytes);
    }

    void LoadPixmapFile(benchmark::State& state, const std::string& path, std::size_t bytes)
    {
        for (auto _ : state)
        {
            auto pixmap = LoadPixmap(WString(path), LOAD_UNMANAGED | LOAD_QUIET);
            if (!pixmap || pixmap->size.x != Side)
            {
                // SkipWithError only marks the run as failed; the break is what leaves the loop.
                state.SkipWithError("LoadPixmap failed");
                break;
            }
            benchmark::DoNotOptimize(pixmap->pixels->Data());
        }
        Megapixels(state, bytes);
    }

    void StbFile(benchmark::State& state, const std::string& path, std::size_t bytes)
    {
        for (auto _ : state)
        {
            int w = 0, h = 0, n = 0;
            // The 4 asks for RGBA whatever the file holds, so a JPEG's three channels are expanded
            // within the timed call. n receives the file's own channel count.
            stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
            if (!pixels || w != Side)
            {
                state.SkipWithError("stb_image failed");
                break;
            }
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        }
        Megapixels(state, bytes);
    }

    void PixmapLoadMemory(benchmark::State& state, const std::vector<std::uint8_t>& file)
    {
        // The bytes are copied into the engine's buffer once, outside the timing. Each pass then
        // makes a new stream, which starts at the first byte, and a new Pixmap, so no pass reuses
        // decoded pixels.
        auto buffer = CreateBuffer(file.size());
        buffer->PokeMem(0, file.data(), file.size());
        for (auto _ : state)
        {
            auto pixmap = std::make_shared<Pixmap>();
            if (!pixmap->Load(CreateBufferStream(buffer), LOAD_QUIET))
            {
                state.SkipWithError("Pixmap::Load failed");
                break;
            }
            benchmark::DoNotOptimize(pixmap->pixels->Data());
        }
        Megapixels(state, file.size());
    }

    void StbMemory(benchmark::State& state, const std::vector<std::uint8_t>& file)
    {
        for (auto _ : state)
        {
            int w = 0, h = 0, n = 0;
            // The length parameter is an int, which is ample here: even the raw picture is only 16
            // MB.
            stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
            if (!pixels)
            {
                state.SkipWithError("stb_image failed");
                break;
            }
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        }
        Megapixels(state, file.size());
    }

    void FreeImageOnly(benchmark::State& state, const std::vector<std::uint8_t>& file)
    {
        for (auto _ : state)
        {
            // Declared inside the loop, so allocating and releasing the pixels counts in each
            // pass, as it does in the other loaders.
            Codecs::DecodedImage image;
            if (!Codecs::DecodeImageFile({file.data(), file.size()}, image, Codecs::ImageFilePath::FreeImage))
            {
                state.SkipWithError("FreeImage failed");
                break;
            }
            benchmark::DoNotOptimize(image.pixels->Data());
        }
        Megapixels(state, file.size());
    }

    // Thin wrappers, because BENCHMARK registers a function that takes only the state. Calling Get
    // here and not at registration also means the files are not built before main starts.
    void BM_Png_LoadPixmapFile(benchmark::State& s) { LoadPixmapFile(s, Get().pngpath, Get().png.size()); }
    void BM_Png_StbImageFile(benchmark::State& s) { StbFile(s, Get().pngpath, Get().png.size()); }
    void BM_Png_PixmapLoadMemory(benchmark::State& s) { PixmapLoadMemory(s, Get().png); }
    void BM_Png_StbImageMemory(benchmark::State& s) { StbMemory(s, Get().png); }
    void BM_Png_FreeImageOnly(benchmark::State& s) { FreeImageOnly(s, Get().png); }
    void BM_Jpeg_LoadPixmapFile(benchmark::State& s) { LoadPixmapFile(s, Get().jpgpath, Get().jpg.size()); }
    void BM_Jpeg_StbImageFile(benchmark::State& s) { StbFile(s, Get().jpgpath, Get().jpg.size()); }
    void BM_Jpeg_PixmapLoadMemory(benchmark::State& s) { PixmapLoadMemory(s, Get().jpg); }
    void BM_Jpeg_StbImageMemory(benchmark::State& s) { StbMemory(s, Get().jpg); }
    void BM_Jpeg_FreeImageOnly(benchmark::State& s) { FreeImageOnly(s, Get().jpg); }
    void BM_Jpeg2000_PixmapLoadMemory(benchmark::State& s)
    {
        // Without this check the empty vector would reach the loader and be reported as a decoding
        // failure. There is no stb_image twin for this format, as that library does not read JPEG
        // 2000.
        if (Get().jp2.empty()) return s.SkipWithError("ImageMagick wrote no JPEG 2000 file");
        PixmapLoadMemory(s, Get().jp2);
    }
    void BM_Jpeg2000_FreeImageOnly(benchmark::State& s)
    {
        if (Get().jp2.empty()) return s.SkipWithError("ImageMagick wrote no JPEG 2000 file");
        FreeImageOnly(s, Get().jp2);
    }
}

// Benchmarks run in the order they are registered, so each engine loader is followed at once by
// its stb_image peer.
BENCHMARK(BM_Png_LoadPixmapFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_StbImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_PixmapLoadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_StbImageMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_FreeImageOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_LoadPixmapFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_StbImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_PixmapLoadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_StbImageMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_FreeImageOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg2000_PixmapLoadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg2000_FreeImageOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
