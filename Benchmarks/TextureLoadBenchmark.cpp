// Texture loading: LoadTexture of a 4096 x 4096 BC7 DDS file (with its mip chain) and a 2048 x
// 2048 PNG file against LoadPixmap of the same files (which reads level 0), from a warm page
// cache. "Main" is the main thread's part (the
// loader, its levels as views of the mapped file or as copies, and the queued commands);
// "Uploaded" adds running the queued upload on the rendering thread (llvmpipe), the peer
// being LoadPixmap plus a bare upload of the same bytes through a render texture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"
#include "Render/FrameStep.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

using namespace Korvelund;

namespace
{
    // The run's folder, made once, removed at exit.
    struct TempFolder
    {
        std::string path;
        TempFolder()
        {
            char pattern[] = "/tmp/korvelund-texload-XXXXXX";
            if (!mkdtemp(pattern)) std::abort();
            path = pattern;
        }
        ~TempFolder() { std::filesystem::remove_all(path); }
    };

    const std::string& Folder()
    {
        static const TempFolder folder;
        return folder.path;
    }

    // The files, written once per run: random BC7 blocks, and a smooth RGBA picture as PNG.
    const WString& File(bool dds)
    {
        static WString bc7, png;
        WString& path = dds ? bc7 : png;
        if (path.empty())
        {
            Core::GameEngine::Get();
            if (dds)
            {
                // A whole chain down to 4 x 4, as texture files ship.
                std::vector<std::shared_ptr<Pixmap>> chain;
                std::mt19937 rng{7};
                for (int side = 4096; side >= 4; side /= 2)
                {
                    auto image = CreatePixmap(side, side, TEXTURE_BC7);
                    auto* p = image->pixels->Data();
                    for (std::uint64_t i = 0; i < image->pixels->GetSize(); ++i) p[i] = std::uint8_t(rng());
                    chain.push_back(image);
                }
                path = WString(Folder() + "/bc7.dds");
                if (!SaveTexture(path, TEXTURE_2D, chain, 1, SAVE_QUIET)) std::abort();
            }
            else
            {
                auto image = CreatePixmap(2048, 2048, TEXTURE_RGBA);
                auto* p = image->pixels->Data();
                for (int y = 0; y < 2048; ++y)
                    for (int x = 0; x < 2048; ++x)
                    {
                        auto* px = p + (std::size_t(y) * 2048 + std::size_t(x)) * 4;
                        px[0] = std::uint8_t(x / 8), px[1] = std::uint8_t(y / 8), px[2] = std::uint8_t((x ^ y) & 255), px[3] = 255;
                    }
                path = WString(Folder() + "/picture.png");
                if (!image->Save(path, SAVE_QUIET)) std::abort();
            }
        }
        return path;
    }

    void Drain()
    {
        Render::StepFrame();
        if (auto* manager = Render::RenderingThreadManager::Get()) manager->Sync();
    }

    void LoadPixmapOnly(benchmark::State& state, bool dds)
    {
        const WString& path = File(dds);
        for (auto _ : state)
        {
            auto pixmap = LoadPixmap(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!pixmap) std::abort();
            benchmark::DoNotOptimize(pixmap->pixels->Data());
        }
    }

    void LoadTextureMain(benchmark::State& state, bool dds)
    {
        const WString& path = File(dds);
        for (auto _ : state)
        {
            auto texture = LoadTexture(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!texture) std::abort();
            benchmark::DoNotOptimize(texture.get());
            state.PauseTiming();
            texture.reset();
            Drain();
            state.ResumeTiming();
        }
    }

    // The peer of the uploaded texture: LoadPixmap, then the same bytes uploaded bare through a
    // render texture: level 0 from the pixmap, the smaller levels (which LoadPixmap does not
    // read) from buffers made once.
    void LoadPixmapUploaded(benchmark::State& state, bool dds)
    {
        const WString& path = File(dds);
        auto* manager = Render::RenderingThreadManager::Get();
        auto probe = LoadTexture(path, LOAD_UNMANAGED | LOAD_QUIET);
        if (!probe) std::abort();
        const int levels = probe->CountMipmaps();
        std::vector<std::shared_ptr<Buffer>> smaller;
        for (int level = 1; level < levels; ++level) smaller.push_back(CreateBuffer(probe->GetMipmapDataSize(level)));
        probe.reset();
        Drain();
        for (auto _ : state)
        {
            auto pixmap = LoadPixmap(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!pixmap) std::abort();
            auto counterpart = std::make_shared<Render::RenderTexture>();
            const int w = pixmap->size.x, h = pixmap->size.y, f = pixmap->format;
            manager->AddCommand([counterpart, pixels = pixmap->pixels, &smaller, w, h, f, levels] {
                counterpart->Initialize(TEXTURE_2D, f, w, h, 1, 0, levels > 1, levels > 1 ? TEXTURE_MIPMAPS : 0, 1, levels);
                counterpart->SetPixels(pixels, 0, 0);
                for (int level = 1; level < levels; ++level) counterpart->SetPixels(smaller[std::size_t(level - 1)], level, 0);
                counterpart->Release();
            });
            Drain();
        }
    }

    void LoadTextureUploaded(benchmark::State& state, bool dds)
    {
        const WString& path = File(dds);
        for (auto _ : state)
        {
            auto texture = LoadTexture(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!texture) std::abort();
            texture.reset();
            Drain();
        }
    }
}

BENCHMARK_CAPTURE(LoadPixmapOnly, BC7_4096_DDS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadTextureMain, BC7_4096_DDS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadPixmapUploaded, BC7_4096_DDS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadTextureUploaded, BC7_4096_DDS, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadPixmapOnly, RGBA_2048_PNG, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadTextureMain, RGBA_2048_PNG, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadPixmapUploaded, RGBA_2048_PNG, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadTextureUploaded, RGBA_2048_PNG, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
