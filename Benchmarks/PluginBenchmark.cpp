// The plug-in SDK's GMF2 container: writing and reading a mesh of a million vertices (and as
// many triangles' indices), in bytes per second of the image.
#include <benchmark/benchmark.h>

#include "PluginSDK/Memory.h"
#include "PluginSDK/Model.h"

using namespace Korvelund::PluginSDK;

namespace
{
    // Builds one large mesh in memory, then times saving it to a memory writer and loading it back
    // from the saved image. Both benchmarks fill their file the same way before the loop, so
    // neither counts the building.
    constexpr int Vertices = 1000000;

    void Fill(GMFFile& file)
    {
        auto* mesh = new GMFMesh(&file, 3);
        mesh->vertices.reserve(Vertices);
        // The vertices form a grid 1,000 wide: vertex 2345 lies at x 345, y 2, with texture
        // coordinates 0.345 and 0.002.
        for (int i = 0; i < Vertices; ++i)
            mesh->AddVertex(float(i % 1000), float(i / 1000), 0, 0, 0, 1, float(i % 1000) / 1000.0f, float(i / 1000) / 1000.0f);
        mesh->indices.reserve(std::size_t(Vertices) * 3);
        // Each triangle starts one vertex after the last, giving 999,998 triangles and 2,999,994
        // indices, just within the reserved 3,000,000.
        for (int i = 0; i + 2 < Vertices; i += 1) mesh->AddTriangle(i, i + 1, i + 2);
        auto* node = new GMFNode(&file, 1);
        node->AddLod()->AddMesh(mesh);
    }

    void GMF2Write(benchmark::State& state)
    {
        GMFFile file;
        Fill(file);
        std::uint64_t bytes = 0;
        for (auto _ : state)
        {
            // A new writer for each pass, so the growth of its memory is part of the cost.
            MemWriter writer;
            file.Save(writer);
            bytes = writer.GetSize();
            benchmark::DoNotOptimize(writer.Data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
        state.counters["image MB"] = double(bytes) / 1e6;
    }

    void GMF2Read(benchmark::State& state)
    {
        GMFFile file;
        Fill(file);
        MemWriter writer;
        file.Save(writer);
        for (auto _ : state)
        {
            // Loading starts from an empty file every time, and its destruction is timed too.
            GMFFile back;
            MemReader reader(writer.Data(), writer.GetSize());
            if (!back.Load(reader)) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(back.meshes[0]->vertices.data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * writer.GetSize()));
    }
}

BENCHMARK(GMF2Write)->Unit(benchmark::kMillisecond);
BENCHMARK(GMF2Read)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
