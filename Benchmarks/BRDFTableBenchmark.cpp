// The 256 x 256 split-sum GGX table: IBL::BuildBRDFTable written as a DDS file, beside Filament's
// cmgen --ibl-dfg writing its DDS table of the same size (a process of its own, as it is used).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Core/WString.h"
#include "Graphics/ImageBasedLight.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureWriter.h"

using namespace Korvelund;

namespace
{
    std::filesystem::path Folder()
    {
        static const std::filesystem::path dir = [] {
            char pattern[] = "/tmp/Korvelund-BRDF-XXXXXX";
            return std::filesystem::path(mkdtemp(pattern));
        }();
        return dir;
    }

    // Argument: the threads (0 for every core).
    void BM_BuildBRDFTable(benchmark::State& state)
    {
        const auto path = Folder() / "lut_ggx.dds";
        for (auto _ : state)
        {
            auto table = IBL::BuildBRDFTable(256, 128, int(state.range(0)));
            if (!SaveTexture(WString(path.string()), TEXTURE_2D, {table}, 1, SAVE_QUIET)) state.SkipWithError("save failed");
        }
    }
    BENCHMARK(BM_BuildBRDFTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

    void BM_CmgenDFG(benchmark::State& state)
    {
        if (access("/usr/bin/cmgen", X_OK) != 0)
        {
            state.SkipWithError("cmgen (libfilament-tools) is not installed");
            return;
        }
        const std::string command = "/usr/bin/cmgen -q --size=256 --ibl-dfg=" + (Folder() / "dfg.dds").string() + " >/dev/null 2>&1";
        for (auto _ : state)
            if (std::system(command.c_str()) != 0) state.SkipWithError("cmgen failed");
    }
    BENCHMARK(BM_CmgenDFG)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK_MAIN();
