// Reading 2048 x 2048 BMP and TIFF files with the engine's readers against a peer in the same
// run: stb_image for BMP (24- and 32-bit), libtiff's own RGBA reader (TIFFReadRGBAImageOriented)
// for TIFF (8-bit RGBA, uncompressed and LZW; 16-bit RGB, which libtiff's reader cuts to 8 bits).
// Every reader decodes from memory.
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Pixmap.h"

using namespace Korvelund;

namespace
{
    // Width and height of every picture. A 24-bit row takes 6144 bytes, already a multiple of 4,
    // so the BMP rows need no padding.
    constexpr int Side = 2048;

    // Interleaved samples, top row first, of 1 or 2 bytes each. The fixed seed gives the same
    // picture on every call with the same arguments, so the raw and the LZW TIFF hold equal
    // pixels.
    std::vector<std::uint8_t> Picture(int channels, int bytes)
    {
        std::vector<std::uint8_t> p(std::size_t(Side) * Side * std::size_t(channels * bytes));
        std::mt19937 generator(3);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const double u = x / double(Side), v = y / double(Side);
                    // Each channel has its own wave. The noise is -4 to 4 steps of 1/512, about
                    // two 8-bit levels either way, so LZW doesn't get perfectly smooth data. The
                    // sum stays within about 0.04 and 0.96, inside the clamp.
                    const double value = 0.5 + 0.45 * std::sin(u * (9 + c) + v * (4 - c)) + (int(generator() % 9) - 4) / 512.0;
                    const auto level = std::uint32_t(std::clamp(value, 0.0, 1.0) * (bytes == 1 ? 255 : 65535));
                    // For example, channel 2 of the second pixel in 16-bit RGB starts at byte (1 *
                    // 3 + 2) * 2 = 10.
                    std::uint8_t* o = p.data() + ((std::size_t(y) * Side + std::size_t(x)) * std::size_t(channels) + std::size_t(c)) * std::size_t(bytes);
                    // The 16-bit case copies the first two bytes of the 32-bit level, which are
                    // its low half on a little-endian machine.
                    if (bytes == 1) *o = std::uint8_t(level);
                    else std::memcpy(o, &level, 2);
                }
        return p;
    }

    // The format's bytes per pixel serve as the channel count, which holds for formats of one byte
    // per channel. The copy needs a pixmap whose rows are tightly packed.
    std::vector<std::uint8_t> Bmp(int format)
    {
        auto pixmap = CreatePixmap(Side, Side, format);
        const auto p = Picture(FormatBytes(format), 1);
        std::memcpy(pixmap->pixels->Data(), p.data(), p.size());
        std::vector<std::uint8_t> file;
        Codecs::EncodeImageFile(*pixmap, u"bmp", file);
        return file;
    }

    // Writes the picture with libtiff to a temporary file, reads that back into memory and deletes
    // it. mkstemp only reserves the name, so its descriptor is closed at once. An empty vector
    // means that no temporary file could be made.
    std::vector<std::uint8_t> Tiff(int channels, int bits, int compression)
    {
        char name[] = "/tmp/korvelund-tiffbench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return {};
        close(fd);
        TIFF* tiff = TIFFOpen(name, "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Side);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Side);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        // 2048 rows make 128 strips, each compressed on its own.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        // RGB photometric accounts for three samples, so the fourth has to be declared.
        // Unassociated alpha means colours that aren't premultiplied; libtiff's RGBA reader
        // multiplies them by alpha while converting.
        if (channels == 4)
        {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        const auto p = Picture(channels, bits / 8);
        // 8192 bytes for 8-bit RGBA, 12288 for 16-bit RGB. The rows go out in order from 0, as
        // compressed strips require.
        const std::size_t row = std::size_t(Side) * std::size_t(channels * bits / 8);
        for (int y = 0; y < Side; ++y) TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(p.data() + std::size_t(y) * row), std::uint32_t(y), 0);
        // Closing flushes the last strip and the directory, so it has to come before the file is
        // read back.
        TIFFClose(tiff);
        std::ifstream in(name, std::ios::binary);
        std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        std::remove(name);
        return file;
    }

    struct Files
    {
        // Members are initialised in the order declared here. bmp24 must stay first, because its
        // initialiser starts the engine before the first pixmap is created.
        std::vector<std::uint8_t> bmp24, bmp32, tiffraw, tifflzw, tiff16;
        Files()
            : bmp24((Core::GameEngine::Get(), Bmp(TEXTURE_BGR))), bmp32(Bmp(TEXTURE_BGRA)), tiffraw(Tiff(4, 8, COMPRESSION_NONE)),
              tifflzw(Tiff(4, 8, COMPRESSION_LZW)), tiff16(Tiff(3, 16, COMPRESSION_NONE))
        {
        }
    };

    // All five files are built on the first call, even when a filter selects a single benchmark.
    Files& Get()
    {
        static Files files;
        return files;
    }

    // Items are pixels, so the rates compare across formats. Call it after the timing loop, when
    // the iteration count is final.
    void Count(benchmark::State& state, std::size_t bytes)
    {
        state.SetItemsProcessed(state.iterations() * std::int64_t(Side) * Side);
        state.counters["file_bytes"] = double(bytes);
    }

    // The image lives inside the loop, so allocating and freeing its pixels is timed, as it is for
    // the peers. After SkipWithError the loop must be left by hand.
    void Ours(benchmark::State& state, const std::vector<std::uint8_t>& file)
    {
        for (auto _ : state)
        {
            Codecs::DecodedImage image;
            if (!Codecs::DecodeImageFile({file.data(), file.size()}, image) || image.width != Side)
            {
                state.SkipWithError("the engine's reader failed");
                break;
            }
            benchmark::DoNotOptimize(image.pixels->Data());
        }
        Count(state, file.size());
    }

    // Asking for 4 channels makes stb_image widen the 24-bit file to RGBA; n still receives the
    // file's own channel count.
    void Stb(benchmark::State& state, const std::vector<std::uint8_t>& file)
    {
        for (auto _ : state)
        {
            int w = 0, h = 0, n = 0;
            stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
            if (!pixels || w != Side)
            {
                state.SkipWithError("stb_image failed");
                break;
            }
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        }
        Count(state, file.size());
    }

    // libtiff over the bytes in memory.
    struct Memory
    {
        // Borrowed, so the vector must outlive the open TIFF.
        const std::vector<std::uint8_t>* file;
        std::uint64_t at = 0;
    };
    // Reads are cut at the end of the data: with 100 bytes, at 90 and n 20, k is 10. The inner min
    // keeps the unsigned subtraction from wrapping when a seek has gone past the end; k is then 0.
    tmsize_t Read(thandle_t h, void* b, tmsize_t n)
    {
        auto& m = *static_cast<Memory*>(h);
        const auto k = std::min<std::uint64_t>(std::uint64_t(n), m.file->size() - std::min<std::uint64_t>(m.at, m.file->size()));
        std::memcpy(b, m.file->data() + m.at, k);
        m.at += k;
        return tmsize_t(k);
    }
    tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
    // Offsets are unsigned, so a negative one arrives wrapped and the addition wraps it back: 100
    // bytes, SEEK_END and -10 give 90.
    toff_t Seek(thandle_t h, toff_t o, int whence)
    {
        auto& m = *static_cast<Memory*>(h);
        m.at = (whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.file->size() : 0) + o;
        return m.at;
    }
    // Nothing to release: the cursor is a local of LibtiffRgba and the bytes belong to Files.
    int Close(thandle_t) { return 0; }
    toff_t Size(thandle_t h) { return static_cast<Memory*>(h)->file->size(); }
    int Map(thandle_t h, void** base, toff_t* size)
    {
        auto& m = *static_cast<Memory*>(h);
        *base = const_cast<std::uint8_t*>(m.file->data());
        *size = m.file->size();
        return 1;
    }
    void Unmap(thandle_t, void*, toff_t) {}

    void LibtiffRgba(benchmark::State& state, const std::vector<std::uint8_t>& file)
    {
        std::vector<std::uint32_t> raster(std::size_t(Side) * Side);
        for (auto _ : state)
        {
            Memory memory{&file};
            // Opening parses the header and directory anew for each image, so it belongs in the
            // timed part.
            TIFF* tiff = TIFFClientOpen("bench", "rm", &memory, Read, Write, Seek, Close, Size, Map, Unmap);
            // A fresh raster per image, as a reader that hands the pixels on must have.
            std::vector<std::uint32_t> pixels(std::size_t(Side) * Side);
            // The top-left orientation returns rows in the order they were written; libtiff's
            // default raster starts at the bottom. If opening failed, the read is skipped and
            // there is nothing to close.
            if (!tiff || !TIFFReadRGBAImageOriented(tiff, Side, Side, pixels.data(), ORIENTATION_TOPLEFT, 0))
            {
                state.SkipWithError("libtiff failed");
                if (tiff) TIFFClose(tiff);
                break;
            }
            TIFFClose(tiff);
            benchmark::DoNotOptimize(pixels.data());
        }
        Count(state, file.size());
    }
}

// The captured argument is evaluated when the benchmark function is called, not at registration,
// so the files are built before the timing loop starts and not during static initialisation.
BENCHMARK_CAPTURE(Ours, Bmp24, Get().bmp24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, Bmp24, Get().bmp24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Bmp32, Get().bmp32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, Bmp32, Get().bmp32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, TiffRgba8, Get().tiffraw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffRgba, TiffRgba8, Get().tiffraw)->Unit(benchmark::kMillisecond);
// Same pixels as TiffRgba8, so the difference between the two pairs comes from the LZW
// compression.
BENCHMARK_CAPTURE(Ours, TiffRgba8Lzw, Get().tifflzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffRgba, TiffRgba8Lzw, Get().tifflzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, TiffRgb16, Get().tiff16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffRgba, TiffRgb16, Get().tiff16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
