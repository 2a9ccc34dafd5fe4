// Material files: loading and saving 10,000 of them (LoadMaterial without the cache, and
// Material::Save) against nlohmann json parsing and dumping the same texts, each reading or
// writing its files the same way; and, for the file system's share, the dump written through
// a temporary file renamed over the target, as a save writes it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/GameEngine.h"
#include "Files/Paths.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Render/RenderingThreadManager.h"

using namespace Korvelund;

namespace
{
    constexpr int Files = 10000;

    std::string Name(const std::string& folder, const char* kind, int i) { return folder + "/" + kind + std::to_string(i) + ".mat"; }

    const std::string& Folder()
    {
        static const std::string folder = [] {
            // In TMPDIR when set (a tmpfs there leaves out the disk's share).
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvelund-materials-XXXXXX";
            const char* made = mkdtemp(pattern.data());
            if (!made) return std::string("/tmp");
            std::string f = made;
            std::filesystem::create_directories(f + "/Shaders");
            std::ofstream(f + "/Shaders/PBR.fam") << R"({"shaderfamily": {}})";
            Core::GameEngine::Get();
            // The 30,000 files go with the folder when the run ends. Made after the engine, so
            // this runs before the engine's exit handler ends the process.
            static const struct Remove
            {
                std::string path;
                ~Remove() { std::filesystem::remove_all(path); }
            } remove{f};
            ChangeDir(WString(f));
            // Every file differs: its colour, roughness, scroll speed and properties.
            for (int i = 0; i < Files; ++i)
            {
                auto m = CreateMaterial();
                m->SetColor(float(i % 7) / 7.0f, 0.5f, float(i % 13) / 13.0f, 1.0f);
                m->SetRoughness(float(i % 100) / 100.0f);
                m->SetTextureScrollSpeed(0.1f * float(i % 3), 0.0f, 0.25f);
                m->properties["index"] = i;
                m->Save(WString(Name(f, "m", i)), SAVE_QUIET);
            }
            return f;
        }();
        return folder;
    }

    void Drain()
    {
        if (auto* m = Render::RenderingThreadManager::Get()) m->Sync();
    }

    std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void LoadMaterials(benchmark::State& state)
    {
        const std::string& f = Folder();
        // The default family stays cached while the benchmark runs.
        auto family = LoadShaderFamily(u"Shaders/PBR.fam", LOAD_QUIET);
        std::vector<WString> paths;
        for (int i = 0; i < Files; ++i) paths.emplace_back(Name(f, "m", i));
        std::vector<std::shared_ptr<Material>> loaded;
        loaded.reserve(paths.size());
        for (auto _ : state)
        {
            for (const auto& p : paths) loaded.push_back(LoadMaterial(p, LOAD_UNMANAGED | LOAD_QUIET));
            Drain();
            state.PauseTiming();
            // Let go quietly, outside the measure: only the loads count.
            for (auto& m : loaded)
                if (m) m->SetPath(WString());
                else state.SkipWithError("a material did not load");
            loaded.clear();
            Drain();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * Files);
    }
    BENCHMARK(LoadMaterials)->Unit(benchmark::kMillisecond);

    void ParseJsonPeer(benchmark::State& state)
    {
        const std::string& f = Folder();
        for (auto _ : state)
        {
            std::size_t members = 0;
            for (int i = 0; i < Files; ++i) members += nlohmann::json::parse(Slurp(Name(f, "m", i)))["material"].size();
            benchmark::DoNotOptimize(members);
        }
        state.SetItemsProcessed(state.iterations() * Files);
    }
    BENCHMARK(ParseJsonPeer)->Unit(benchmark::kMillisecond);

    void SaveMaterials(benchmark::State& state)
    {
        const std::string& f = Folder();
        auto family = LoadShaderFamily(u"Shaders/PBR.fam", LOAD_QUIET);
        std::vector<std::shared_ptr<Material>> materials;
        for (int i = 0; i < Files; ++i) materials.push_back(LoadMaterial(WString(Name(f, "m", i)), LOAD_UNMANAGED | LOAD_QUIET));
        Drain();
        for (auto _ : state)
        {
            int saved = 0;
            for (int i = 0; i < Files; ++i) saved += materials[std::size_t(i)]->Save(WString(Name(f, "s", i)), SAVE_QUIET);
            if (saved != Files) state.SkipWithError("a material did not save");
        }
        for (auto& m : materials) m->SetPath(WString());
        state.SetItemsProcessed(state.iterations() * Files);
    }
    BENCHMARK(SaveMaterials)->Unit(benchmark::kMillisecond);

    // Each document with its index to write, which dumps it as the save writes it.
    template <class Write> void Dump(benchmark::State& state, Write write)
    {
        const std::string& f = Folder();
        std::vector<nlohmann::json> documents;
        for (int i = 0; i < Files; ++i) documents.push_back(nlohmann::json::parse(Slurp(Name(f, "m", i))));
        for (auto _ : state)
            for (int i = 0; i < Files; ++i) write(f, i, documents[std::size_t(i)]);
        state.SetItemsProcessed(state.iterations() * Files);
    }

    void DumpJsonPeer(benchmark::State& state)
    {
        Dump(state, [](const std::string& f, int i, const nlohmann::json& document) {
            const std::string text = document.dump(1, '\t');
            std::ofstream(Name(f, "p", i), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
        });
    }
    BENCHMARK(DumpJsonPeer)->Unit(benchmark::kMillisecond);

    // For reading the figures, not the aim: the same dump written as a save must write it, to a
    // temporary file beside the target that is renamed over it, so that a failed write never
    // harms the old file. What this adds to DumpJsonPeer is the file system's share.
    void DumpJsonRenamePeer(benchmark::State& state)
    {
        Dump(state, [&state](const std::string& f, int i, const nlohmann::json& document) {
            const std::string text = document.dump(1, '\t');
            const std::string temporary = f + "/.r" + std::to_string(i) + ".mat.tmp";
            std::ofstream(temporary, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
            if (std::rename(temporary.c_str(), Name(f, "r", i).c_str()) != 0) state.SkipWithError("a rename failed");
        });
    }
    BENCHMARK(DumpJsonRenamePeer)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
