// Files and texts out of proportion to what they hold: a DDS file of 500,000 one-pixel layers
// and a TEX file of 400,000 empty level records (both refused), a centred text tile of 32,000
// characters beside a left-aligned one, and the GLSL preprocessing of 20 MB of empty lines.
// "Kept" is what the C heap held after the step beyond what it held before (the refused
// loads' partial images, the preprocessed text); "Text" is the preprocessed size.
//
// Measured here (llvmpipe machine shared with other builds, one run each), before the loaders
// checked their limits first, the tiles measured each line once and the preprocessor wrote
// "#line" only where the source changes, and after:
//   DDS, 500,000 layers      603 ms, 477 MB kept   ->  0.004 ms, nothing kept
//   TEX, 400,000 records     511 ms, 384 MB kept   ->  0.007 ms, nothing kept
//   tile, left-aligned       9.6 ms                ->  9.3 ms
//   tile, centred            9,932 ms              ->  9.9 ms
//   GLSL, 20 MB empty lines  1,485 ms, 366 MB text ->  600 ms, 21 MB text
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Graphics/Font.h"
#include "Graphics/ShaderPreprocessor.h"
#include "Graphics/Tile.h"
#include "Graphics/TextureLoaders/DDSFormat.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/TEXTextureLoader.h"
#include "Graphics/TextureLoaders/TextureData.h"
#include "Window/Window.h"

using namespace Korvelund;

namespace
{
    std::int64_t Held()
    {
        const struct mallinfo2 m = mallinfo2();
        return std::int64_t(m.uordblks + m.hblkhd);
    }

    // Uncompressed RGBA, one pixel a layer: the header's depth makes it an array.
    std::shared_ptr<Buffer> ManyLayerDds()
    {
        DDS::Header h{};
        h.size = DDS::HeaderSize;
        h.width = 1;
        h.height = 1;
        h.flags = DDS::FlagDepth;
        h.depth = 500000;
        h.pfsize = 32;
        h.pfflags = DDS::PixelRGB | DDS::PixelAlphaPixels;
        h.bits = 32;
        h.red = 0xff;
        h.green = 0xff00;
        h.blue = 0xff0000;
        h.alpha = 0xff000000;
        auto file = CreateBuffer(4 + sizeof h + 500000u * 4);
        file->PokeInt(0, std::int32_t(DDS::Magic));
        file->PokeMem(4, &h, sizeof h);
        return file;
    }

    std::shared_ptr<Buffer> ManyRecordTex()
    {
        auto stream = CreateBufferStream(CreateBuffer(0));
        for (int v : {0x00584554, 1, 1, 1, 4, 4, 1, 0, 0, 0, 0, 0, 400000}) stream->WriteInt(v);
        for (int i = 0; i < 400000; ++i)
            for (int v : {1, 1, 0}) stream->WriteInt(v);
        return stream->data;
    }

    template <class Loader>
    void Refused(benchmark::State& state, const std::shared_ptr<Buffer>& file, const char16_t* path)
    {
        Core::GameEngine::Get();
        std::int64_t kept = 0;
        for (auto _ : state)
        {
            const std::int64_t before = Held();
            auto data = std::make_shared<Core::TextureData>();
            Loader loader;
            benchmark::DoNotOptimize(loader.Load(CreateBufferStream(file, path), data, 0));
            kept = std::max(kept, Held() - before);
        }
        state.counters["Kept"] = double(kept);
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file->GetSize()));
    }

    void DdsOfHalfAMillionLayers(benchmark::State& state)
    {
        Refused<Core::DDSTextureLoader>(state, ManyLayerDds(), u"many.dds");
    }

    void TexOf400000EmptyLevels(benchmark::State& state)
    {
        Refused<Core::TEXTextureLoader>(state, ManyRecordTex(), u"many.tex");
    }

    void TextTileOf32000Characters(benchmark::State& state)
    {
        Core::GameEngine::Get();
        static auto font = LoadFont(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", LOAD_QUIET);
        if (!font) return state.SkipWithError("no DejaVu Sans");
        WString text;
        for (int i = 0; i < 32000; ++i) text.push_back(char16_t(u'a' + i % 26));
        const int alignment = int(state.range(0));
        for (auto _ : state) benchmark::DoNotOptimize(CreateTile(nullptr, font, text, 14, alignment));
        state.SetLabel(alignment == TEXT_CENTER ? "centred" : "left");
    }

    void GlslOf20MBOfEmptyLines(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto file = CreateBuffer(20u << 20);
        std::memset(file->Data(), '\n', file->GetSize());
        std::uint64_t size = 0;
        std::int64_t kept = 0;
        for (auto _ : state)
        {
            const std::int64_t before = Held();
            ShaderSourceState sources;
            String text;
            auto stream = CreateBufferStream(file, u"empty.frag");
            benchmark::DoNotOptimize(PreprocessShader(*stream, u"empty.frag", EngineShaderFileOpener(), sources, text));
            size = text.size();
            kept = std::max(kept, Held() - before);
        }
        state.counters["Text"] = double(size);
        state.counters["Kept"] = double(kept);
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file->GetSize()));
    }
}

BENCHMARK(DdsOfHalfAMillionLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TexOf400000EmptyLevels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TextTileOf32000Characters)->Arg(TEXT_LEFT)->Arg(TEXT_CENTER)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlslOf20MBOfEmptyLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Large blocks from the heap rather than fresh mappings: otherwise the figures of one case depend
// on what the cases before it freed (glibc moves its mapping threshold as blocks are freed).
int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
