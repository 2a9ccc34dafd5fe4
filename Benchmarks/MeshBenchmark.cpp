// Mesh building against its peers, in one run: UpdateNormals and UpdateTangents on 1,000,000
// triangles beside assimp's smooth-normal and tangent-space steps on the same grid, and
// FindOrAddVertex over 100,000 corners beside meshopt_generateVertexRemap.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>

#include "Graphics/Mesh.h"

using namespace Korvelund;

namespace
{
    // A wavy grid of side x side vertices: 2 (side - 1)^2 triangles; 708 gives 1,000,000.
    constexpr int Side = 708;

    struct Grid
    {
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
    };

    // Vertices go in row by row, z outermost, so the vertex at (x, z) has index z * Side + x; the
    // index loop below relies on that order. Side 708 gives 501,264 vertices and 2 * 707 * 707 =
    // 999,698 triangles. Normals and tangents are left as Vertex sets them up.
    Grid MakeGrid(bool textured)
    {
        Grid g;
        // The fixed seed makes every call return the same heights, so the engine's mesh and the
        // one assimp reads have the same surface.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> height(-0.2f, 0.2f);
        for (int z = 0; z < Side; ++z)
            for (int x = 0; x < Side; ++x)
            {
                Vertex v;
                v.position = Vec3(float(x), height(random), float(z));
                if (textured) v.texcoords = Vec4(float(x) / Side, float(z) / Side, 0, 0);
                g.vertices.push_back(v);
            }
        for (int z = 0; z + 1 < Side; ++z)
            for (int x = 0; x + 1 < Side; ++x)
            {
                // a and b are neighbours along x, c and d lie one row further in z. At x = 0, z =
                // 0 the quad is a = 0, b = 1, c = 708, d = 709, split along the edge b-c. Both
                // triangles wind so that the cross product of their edges points to +y, the side
                // of the constant normal that Ply writes.
                const std::uint32_t a = std::uint32_t(z * Side + x), b = a + 1, c = a + Side, d = c + 1;
                g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
            }
        return g;
    }

    // The same grid as a binary PLY file, read once by assimp.
    std::string Ply(const Grid& g, bool textured)
    {
        // The header must list the properties in the order in which the body packs them: three
        // floats, or 12 bytes, for a plain vertex and eight floats, or 32 bytes, for a textured
        // one. The floats and indices are copied as they lie in memory, which fits the declared
        // little-endian format on a little-endian machine.
        std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(g.vertices.size()) +
                             "\nproperty float x\nproperty float y\nproperty float z\n";
        if (textured) header += "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n";
        header += "element face " + std::to_string(g.indices.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n";
        std::string body;
        for (const Vertex& v : g.vertices)
        {
            std::vector<float> values = {v.position.x, v.position.y, v.position.z};
            // The tangent step needs normals as well as texture coordinates, so the textured file
            // carries both; the normal is a constant +y.
            if (textured) values.insert(values.end(), {0.0f, 1.0f, 0.0f, v.texcoords.x, v.texcoords.y});
            body.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
        }
        for (std::size_t i = 0; i < g.indices.size(); i += 3)
        {
            // A face record is 13 bytes: the count 3 as one byte, then three 32-bit indices. The
            // header calls them int, and the largest index, 501,263, fits a signed value too.
            body.push_back(3);
            body.append(reinterpret_cast<const char*>(&g.indices[i]), 3 * sizeof(std::uint32_t));
        }
        return header + body;
    }

    // The importer owns the scene, and mesh only points into it, so the mesh is valid as long as
    // this object lives. A null mesh means that the read failed or gave other than one mesh; the
    // benchmarks test for it before their loops.
    struct AssimpGrid
    {
        Assimp::Importer importer;
        aiMesh* mesh = nullptr;

        explicit AssimpGrid(bool textured)
        {
            const std::string file = Ply(MakeGrid(textured), textured);
            // Flags of 0 ask for no post-processing, so the steps to be measured have not run yet.
            // The "ply" hint picks the format, as a memory block has no file extension.
            const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "ply");
            if (!scene || scene->mNumMeshes != 1) return;
            mesh = scene->mMeshes[0];
        }
    };

    void UpdateNormals(benchmark::State& state)
    {
        Grid g = MakeGrid(false);
        auto mesh = CreateMesh(MESH_TRIANGLES, g.vertices, g.indices);
        for (auto _ : state)
        {
            mesh->UpdateNormals();
            benchmark::DoNotOptimize(mesh->vertices.data());
        }
        state.SetItemsProcessed(state.iterations() * mesh->CountPrimitives());
    }
    BENCHMARK(UpdateNormals)->Unit(benchmark::kMillisecond);

    void AssimpGenSmoothNormals(benchmark::State& state)
    {
        AssimpGrid grid(false);
        if (!grid.mesh)
        {
            state.SkipWithError(grid.importer.GetErrorString());
            return;
        }
        for (auto _ : state)
        {
            // assimp leaves a mesh alone when it already has normals, so without this the second
            // iteration would measure nothing. On the first pass the pointer is null, which
            // delete[] accepts.
            delete[] grid.mesh->mNormals;
            grid.mesh->mNormals = nullptr;
            grid.importer.ApplyPostProcessing(aiProcess_GenSmoothNormals);
            benchmark::DoNotOptimize(grid.mesh->mNormals);
        }
        state.SetItemsProcessed(state.iterations() * grid.mesh->mNumFaces);
        state.counters["vertices"] = grid.mesh->mNumVertices;
    }
    BENCHMARK(AssimpGenSmoothNormals)->Unit(benchmark::kMillisecond);

    void UpdateTangents(benchmark::State& state)
    {
        Grid g = MakeGrid(true);
        auto mesh = CreateMesh(MESH_TRIANGLES, g.vertices, g.indices);
        for (auto _ : state)
        {
            mesh->UpdateTangents();
            benchmark::DoNotOptimize(mesh->vertices.data());
        }
        state.SetItemsProcessed(state.iterations() * mesh->CountPrimitives());
    }
    BENCHMARK(UpdateTangents)->Unit(benchmark::kMillisecond);

    void AssimpCalcTangentSpace(benchmark::State& state)
    {
        AssimpGrid grid(true);
        if (!grid.mesh || !grid.mesh->HasTextureCoords(0) || !grid.mesh->HasNormals())
        {
            state.SkipWithError("assimp read no normals and texture coordinates");
            return;
        }
        for (auto _ : state)
        {
            // Tangents left from the last iteration would make assimp skip the mesh. Both arrays
            // go, and both pointers are cleared so that nothing refers to the freed memory.
            delete[] grid.mesh->mTangents;
            delete[] grid.mesh->mBitangents;
            grid.mesh->mTangents = nullptr;
            grid.mesh->mBitangents = nullptr;
            grid.importer.ApplyPostProcessing(aiProcess_CalcTangentSpace);
            benchmark::DoNotOptimize(grid.mesh->mTangents);
        }
        state.SetItemsProcessed(state.iterations() * grid.mesh->mNumFaces);
        state.counters["vertices"] = grid.mesh->mNumVertices;
    }
    BENCHMARK(AssimpCalcTangentSpace)->Unit(benchmark::kMillisecond);

    // 100,000 triangle corners of a grid, each grid vertex named by up to six of them.
    struct Corner
    {
        Vec3 position;
        Vec3 normal;
        Vec2 texcoords;
    };

    std::vector<Corner> Corners()
    {
        std::vector<Corner> corners;
        // A side of 130 gives 129 * 129 = 16,641 quads with six corners each, 99,846 corners in
        // all, just below the limit of 100,000. They name 130 * 130 = 16,900 different grid
        // points.
        const int side = 130;
        for (int z = 0; z + 1 < side && corners.size() < 100000; ++z)
            for (int x = 0; x + 1 < side && corners.size() < 100000; ++x)
            {
                // Corners of one grid point are computed from the same integers, so their floats
                // are equal to the last bit and can be matched by exact comparison.
                auto at = [&](int cx, int cz) {
                    return Corner{Vec3(cx * 0.5f, 0, cz * 0.5f), Vec3(0, 1, 0), Vec2(cx / float(side), cz / float(side))};
                };
                for (auto [cx, cz] : {std::pair{x, z}, {x, z + 1}, {x + 1, z}, {x + 1, z}, {x, z + 1}, {x + 1, z + 1}})
                    if (corners.size() < 100000) corners.push_back(at(cx, cz));
            }
        return corners;
    }

    void FindOrAddVertex(benchmark::State& state)
    {
        const std::vector<Corner> corners = Corners();
        std::size_t unique = 0;
        for (auto _ : state)
        {
            // Each iteration starts from an empty mesh; in a mesh kept from the last one every
            // corner would already be found and no vertex added. Making and freeing the mesh
            // therefore counts in the time.
            auto mesh = CreateMesh(MESH_TRIANGLES);
            for (const Corner& c : corners) benchmark::DoNotOptimize(mesh->FindOrAddVertex(c.position, c.normal, c.texcoords));
            unique = std::size_t(mesh->CountVertices());
        }
        state.SetItemsProcessed(state.iterations() * std::int64_t(corners.size()));
        state.counters["unique"] = double(unique);
    }
    BENCHMARK(FindOrAddVertex)->Unit(benchmark::kMillisecond);

    void MeshoptGenerateVertexRemap(benchmark::State& state)
    {
        const std::vector<Corner> corners = Corners();
        std::vector<unsigned int> remap(corners.size());
        std::size_t unique = 0;
        for (auto _ : state)
        {
            // The null index pointer marks the input as unindexed, so the index count equals the
            // vertex count. The call fills one remap entry per corner and returns the number of
            // distinct vertices; building the reduced vertex array would be a further step, which
            // is not timed here.
            unique = meshopt_generateVertexRemap(remap.data(), nullptr, corners.size(), corners.data(), corners.size(),
                                                 sizeof(Corner));
            benchmark::DoNotOptimize(remap.data());
        }
        state.SetItemsProcessed(state.iterations() * std::int64_t(corners.size()));
        state.counters["unique"] = double(unique);
    }
    BENCHMARK(MeshoptGenerateVertexRemap)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
