// Preparing a font size beside its peer in the same run: Font::PrepareSize of DejaVu Sans at
// 14, 32 and 96 px (every character of the font rendered by FreeType, shelf-packed into an
// RGBA atlas) against stb_truetype with stb_rect_pack rasterising the same code points into an
// 8-bit atlas, its side doubled from 256 until the rectangles fit, as the font's is. "atlas"
// is the bytes of the atlas pixels each makes (RGBA for the GPU here, one byte a pixel for
// stb); "kept" what stays on the CPU for the size afterwards (glyph records and coverage here,
// the packed-character records and the 8-bit atlas for stb).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Graphics/Font.h"
#include "Graphics/Texture.h"
#include "Render/FrameStep.h"

using namespace Korvelund;

namespace
{
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    const std::vector<unsigned char>& FileBytes()
    {
        static const std::vector<unsigned char> bytes = [] {
            std::ifstream in(DejaVu, std::ios::binary);
            return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }();
        return bytes;
    }

    std::shared_ptr<Buffer> FileBuffer()
    {
        const auto& bytes = FileBytes();
        auto buffer = CreateBuffer(bytes.size());
        buffer->PokeMem(0, bytes.data(), bytes.size());
        return buffer;
    }

    // The code points the font renders: its whole character map.
    const std::vector<int>& CodePoints()
    {
        static const std::vector<int> codes = [] {
            Core::GameEngine::Get();
            auto font = LoadFont(CreateBufferStream(FileBuffer()), LOAD_DEFAULT);
            std::vector<int> all;
            for (const auto& [code, glyph] : *font->GetGlyphs(8)) all.push_back(int(code));
            return all;
        }();
        return codes;
    }

    void FontPrepareSize(benchmark::State& state)
    {
        const int size = int(state.range(0));
        Core::GameEngine::Get();
        auto data = FileBuffer();
        double kept = 0;
        int side = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto font = LoadFont(CreateBufferStream(data), LOAD_DEFAULT);
            state.ResumeTiming();
            benchmark::DoNotOptimize(font->PrepareSize(size));
            state.PauseTiming();
            side = font->GetTexture(size)->size.x;
            kept = 0;
            // A map node of a glyph record, and its coverage bytes.
            for (const auto& [code, g] : *font->GetGlyphs(size))
                kept += double(sizeof(Glyph) + 4 * sizeof(void*) + sizeof(char32_t)) + double(g.width) * g.height;
            font.reset();
            // The atlas's pending pixels go with the frame step.
            Render::StepFrame();
            state.ResumeTiming();
        }
        state.counters["atlas"] = double(side) * side * 4;
        state.counters["kept"] = kept;
        state.counters["side"] = side;
        state.counters["glyphs"] = double(CodePoints().size());
    }

    void StbPackSize(benchmark::State& state)
    {
        const int size = int(state.range(0));
        const auto& bytes = FileBytes();
        std::vector<int> codes = CodePoints();
        int finalside = 0;
        for (auto _ : state)
        {
            stbtt_fontinfo info;
            stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0));
            auto* chars = new stbtt_packedchar[codes.size()];
            stbtt_pack_range range{};
            range.font_size = STBTT_POINT_SIZE(float(size));
            range.array_of_unicode_codepoints = codes.data();
            range.num_chars = int(codes.size());
            range.chardata_for_range = chars;
            auto* rects = new stbrp_rect[codes.size()];
            unsigned char* pixels = nullptr;
            for (int side = 256;; side *= 2)
            {
                pixels = new unsigned char[std::size_t(side) * side];
                stbtt_pack_context pack;
                stbtt_PackBegin(&pack, pixels, side, side, 0, 1, nullptr);
                stbtt_PackSetOversampling(&pack, 1, 1);
                const int n = stbtt_PackFontRangesGatherRects(&pack, &info, &range, 1, rects);
                stbtt_PackFontRangesPackRects(&pack, rects, n);
                bool all = true;
                for (int i = 0; i < n; ++i) all = all && rects[i].was_packed;
                if (all || side >= 16384)
                {
                    stbtt_PackFontRangesRenderIntoRects(&pack, &info, &range, 1, rects);
                    stbtt_PackEnd(&pack);
                    finalside = side;
                    break;
                }
                stbtt_PackEnd(&pack);
                delete[] pixels;
            }
            delete[] rects;
            benchmark::DoNotOptimize(pixels);
            delete[] pixels;
            delete[] chars;
        }
        state.counters["atlas"] = double(finalside) * finalside;
        state.counters["kept"] = double(finalside) * finalside + double(sizeof(stbtt_packedchar)) * codes.size();
        state.counters["side"] = finalside;
        state.counters["glyphs"] = double(codes.size());
    }
}

BENCHMARK(FontPrepareSize)->Arg(14)->Arg(32)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StbPackSize)->Arg(14)->Arg(32)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
