// glTF loading against its peers, in one run: 2CylinderEngine as GLB and in its Draco form
// (from Debian's assimp-testmodels, skipped when absent) and a generated GLB of 1,000,000
// triangles, each read by the engine's loader into a model asset, by tinygltf (parse, then the
// accessors decoded into the engine's vertex layout, mirrored and rewound the same way), by
// assimp (no post-processing) and by Filament's gltfio (parse, then its resources loaded, on the
// no-op backend with the ubershader materials).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <filament/Engine.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_ENABLE_DRACO
#include <tiny_gltf.h>

#include "Engine/GameEngine.h"
#include "Entities/ModelBase.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Vertex.h"
#include "Loaders/GLTFModelLoader.h"

using namespace Korvelund;

namespace
{
    // The trailing slash matters, since PathOf appends the relative names directly to this string.
    const std::string samples = "/usr/share/assimp/models/glTF2/";

    // The 1,000,000-triangle grid as a GLB (positions, normals, texture coordinates, 32-bit
    // indices), written once into a folder of its own.
    const std::string& GridFile()
    {
        // A function-local static, so the file is written during the first call that asks for it
        // and later calls return the same path. Its destructor removes the folder at normal
        // program exit.
        static const struct File
        {
            std::string folder, path;
            File()
            {
                // mkdtemp replaces the X characters in place, so the pattern has to be a writable
                // array and not a pointer to a literal. A null result means no folder was made,
                // and the run aborts before anything is written.
                char pattern[] = "/tmp/korvelund-gltf-bench-XXXXXX";
                if (!mkdtemp(pattern)) std::abort();
                folder = pattern;
                path = folder + "/grid.glb";
                // 708 x 708 vertices are 501,264, too many for 16-bit indices. The 707 x 707 cells
                // between them give 999,698 triangles, or 2,999,094 indices.
                constexpr int side = 708;
                std::vector<float> positions, normals, uvs;
                for (int z = 0; z < side; ++z)
                    for (int x = 0; x < side; ++x)
                    {
                        // The height runs through five steps from 0.0 to 0.4, so the grid is not
                        // flat: x = 1, z = 1 gives 10 % 5 = 0, and x = 2, z = 0 gives 14 % 5 = 4,
                        // hence 0.4.
                        positions.insert(positions.end(), {float(x), float((x * 7 + z * 3) % 5) * 0.1f, float(z)});
                        normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
                        uvs.insert(uvs.end(), {float(x) / side, float(z) / side});
                    }
                std::vector<std::uint32_t> indices;
                for (int z = 0; z + 1 < side; ++z)
                    for (int x = 0; x + 1 < side; ++x)
                    {
                        // Vertices are numbered row by row, so the neighbour in z is one whole
                        // side further on. The first cell has a = 0, b = 1, c = 708 and d = 709.
                        // The loops stop one short of the side because b, c and d reach into the
                        // next column and row.
                        const std::uint32_t a = std::uint32_t(z * side + x), b = a + 1, c = a + side, d = c + 1;
                        // Both triangles share the edge between b and c and wind the same way
                        // round.
                        indices.insert(indices.end(), {a, b, c, b, d, c});
                    }
                std::string bin;
                // Appends a block and returns the offset at which it starts, which the buffer
                // views need. The size must be taken before the append.
                const auto add = [&](const void* p, std::size_t n) {
                    const std::size_t at = bin.size();
                    bin.append(static_cast<const char*>(p), n);
                    return at;
                };
                const std::size_t n = positions.size() / 3;
                // The calls run from left to right, which fixes the layout of the binary chunk:
                // positions at 0, normals at 6,015,168, texture coordinates at 12,030,336 and
                // indices at 16,040,448. Elements are four bytes wide throughout, so these offsets
                // stay aligned without padding.
                const std::size_t p0 = add(positions.data(), positions.size() * 4), n0 = add(normals.data(), normals.size() * 4),
                                  u0 = add(uvs.data(), uvs.size() * 4), i0 = add(indices.data(), indices.size() * 4);
                const auto view = [](std::size_t offset, std::size_t length) {
                    return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(length) + "}";
                };
                const std::string count = std::to_string(n);
                // The accessors are numbered in the order of the buffer views, and the primitive
                // refers to them by that number: 0 to 2 for the attributes, 3 for the indices.
                // Reordering one list means changing the others too.
                std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                                   "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3}]}],"
                                   "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[708,1,708]},"
                                   "{\"bufferView\":1,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\"},"
                                   "{\"bufferView\":2,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC2\"},"
                                   "{\"bufferView\":3,\"componentType\":5125,\"count\":" + std::to_string(indices.size()) + ",\"type\":\"SCALAR\"}],"
                                   "\"bufferViews\":[" + view(p0, positions.size() * 4) + "," + view(n0, normals.size() * 4) + "," +
                                   view(u0, uvs.size() * 4) + "," + view(i0, indices.size() * 4) + "],"
                                   "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
                while (json.size() % 4) json += ' ';
                // The stream is local to the constructor, so it is flushed and closed before
                // GridFile hands out the path.
                std::ofstream out(path, std::ios::binary);
                // Writes the integer in the machine's own byte order. GLB fields are
                // little-endian, so this relies on a little-endian host.
                const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
                out.write("glTF", 4);
                u32(2);
                // The total covers the 12-byte file header, an 8-byte header for each of the two
                // chunks, and both payloads. The JSON has to be padded before this point, because
                // its padded size is used here and again as the chunk length. The binary chunk is
                // already a multiple of four bytes.
                u32(std::uint32_t(12 + 8 + json.size() + 8 + bin.size()));
                u32(std::uint32_t(json.size()));
                u32(0x4E4F534A);
                out << json;
                u32(std::uint32_t(bin.size()));
                u32(0x004E4942);
                out << bin;
            }
            ~File() { std::filesystem::remove_all(folder); }
        } file;
        return file.path;
    }

    // Maps a benchmark argument to a file. Asking for the grid may generate it, so the benchmarks
    // call this before their timed loops.
    std::string PathOf(int which)
    {
        switch (which)
        {
        case 0: return samples + "2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
        case 1: return samples + "draco/2CylinderEngine.gltf";
        default: return GridFile();
        }
    }
    // Indexed by the same argument as PathOf, so the order here must match its cases.
    const char* const names[] = {"2CylinderEngine.glb", "2CylinderEngine-draco", "grid-1M-triangles.glb"};

    // When the file is absent the benchmark is marked as skipped, and the caller must return at
    // once: the code after it takes the file's size, which throws for a missing file.
    bool Present(benchmark::State& state, const std::string& path)
    {
        if (std::filesystem::exists(path)) return true;
        state.SkipWithError("assimp-testmodels is not installed");
        return false;
    }

    void EngineLoad(benchmark::State& state)
    {
        // Called ahead of the loop so that any first-time engine set-up falls outside the measured
        // time.
        Core::GameEngine::Get();
        const std::string path = PathOf(int(state.range(0)));
        state.SetLabel(names[state.range(0)]);
        if (!Present(state, path)) return;
        Core::GLTFModelLoader loader;
        // The default shader family is alive in a running engine: kept, it is not read again
        // by every iteration's materials.
        const auto family = LoadDefaultShaderFamily();
        for (auto _ : state)
        {
            // A fresh asset and stream for each iteration, while the loader is reused. Both are
            // released at the end of the body, so letting go of them is part of the measured time.
            auto base = std::make_shared<ModelBase>();
            auto stream = ReadFile(WString(path));
            if (!loader.Load(stream, base, LOAD_QUIET)) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(base->model);
            // No frame runs: what the meshes queue for the renderer stays queued.
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }

    // tinygltf: the document parsed and every primitive decoded into engine vertices.
    template <class T>
    T Component(const std::uint8_t* p) { T v; std::memcpy(&v, p, sizeof v); return v; }

    void TinyGltfLoad(benchmark::State& state)
    {
        // New vertices are copies of this one (faster than constructing each).
        static const Vertex blank;
        const std::string path = PathOf(int(state.range(0)));
        state.SetLabel(names[state.range(0)]);
        if (!Present(state, path)) return;
        for (auto _ : state)
        {
            tinygltf::TinyGLTF reader;
            reader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) { return true; }, nullptr);
            tinygltf::Model model;
            std::string error, warning;
            const bool ok = path.ends_with(".glb") ? reader.LoadBinaryFromFile(&model, &error, &warning, path)
                                                   : reader.LoadASCIIFromFile(&model, &error, &warning, path);
            if (!ok) state.SkipWithError(error.c_str());
            // Every primitive's arrays live to the end of the load, as a loader's results do.
            std::vector<std::pair<std::vector<Vertex>, std::vector<std::uint32_t>>> decoded;
            std::size_t total = 0;
            for (const auto& mesh : model.meshes)
                for (const auto& p : mesh.primitives)
                {
                    // These references hold until the next emplace_back, which may reallocate the
                    // outer vector. They are used solely within this primitive's pass.
                    auto& entry = decoded.emplace_back();
                    auto& vertices = entry.first;
                    auto& indices = entry.second;
                    // Follows the chain from attribute to accessor, buffer view and buffer, then
                    // applies the given function to each element. A primitive without the
                    // attribute is left alone, so its vertices keep the values of the blank one.
                    const auto attribute = [&](const char* name, auto&& apply) {
                        auto it = p.attributes.find(name);
                        if (it == p.attributes.end()) return;
                        const auto& a = model.accessors[it->second];
                        const auto& v = model.bufferViews[a.bufferView];
                        const auto* data = model.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset;
                        // The stride handles both layouts: tightly packed float triples advance by
                        // 12 bytes, interleaved ones by the view's own stride.
                        const std::size_t stride = std::size_t(a.ByteStride(v));
                        // The first attribute found sizes the array and later ones fill in the
                        // same vertices. It can grow but not shrink, so values already written
                        // survive.
                        if (vertices.size() < a.count) vertices.resize(a.count, blank);
                        for (std::size_t k = 0; k < a.count; ++k) apply(vertices[k], data + k * stride);
                    };
                    attribute("POSITION", [](Vertex& v, const std::uint8_t* d) {
                        // Negating x mirrors the model, so (1, 2, 3) becomes (-1, 2, 3). That
                        // turns the triangles inside out, which the index loop below undoes.
                        // Component copies the bytes, so the source need not be aligned.
                        v.position = Vec3(-Component<float>(d), Component<float>(d + 4), Component<float>(d + 8));
                    });
                    attribute("NORMAL", [](Vertex& v, const std::uint8_t* d) {
                        v.normal = Vec3(-Component<float>(d), Component<float>(d + 4), Component<float>(d + 8));
                    });
                    attribute("TEXCOORD_0", [](Vertex& v, const std::uint8_t* d) {
                        v.texcoords.x = Component<float>(d);
                        v.texcoords.y = Component<float>(d + 4);
                    });
                    // A negative value means the primitive has no index accessor; its index array
                    // then stays empty.
                    if (p.indices >= 0)
                    {
                        const auto& a = model.accessors[p.indices];
                        const auto& v = model.bufferViews[a.bufferView];
                        const auto* data = model.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset;
                        const std::size_t stride = std::size_t(a.ByteStride(v));
                        // Rounds down to whole triangles, so 8 indices would give 6. The rewinding
                        // below writes within groups of three and relies on this.
                        indices.resize(a.count / 3 * 3);
                        for (std::size_t k = 0; k < indices.size(); ++k)
                        {
                            const auto* e = data + k * stride;
                            // Indices may be stored in 32, 16 or 8 bits; whichever width is read
                            // is widened to 32.
                            const std::uint32_t i = a.componentType == 5125 ? Component<std::uint32_t>(e)
                                                    : a.componentType == 5123 ? Component<std::uint16_t>(e)
                                                                              : *e;
                            // Reverses each triangle to match the mirrored positions: k = 3, 4, 5
                            // write to slots 5, 4, 3. The grid's first triangle 0, 1, 708 is
                            // stored as 708, 1, 0.
                            indices[k / 3 * 3 + 2 - k % 3] = i;
                        }
                    }
                    total += vertices.size() + indices.size();
                    benchmark::DoNotOptimize(vertices.data());
                    benchmark::DoNotOptimize(indices.data());
                }
            benchmark::DoNotOptimize(total);
        }
        // The rate is based on the size of the named file alone; data it refers to in other files
        // is not counted.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }

    void AssimpLoad(benchmark::State& state)
    {
        const std::string path = PathOf(int(state.range(0)));
        state.SetLabel(names[state.range(0)]);
        if (!Present(state, path)) return;
        for (auto _ : state)
        {
            // The importer owns the scene it returns, so the scene is freed when the importer goes
            // out of scope, inside the timed body.
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(path, 0);
            if (!scene) state.SkipWithError(importer.GetErrorString());
            benchmark::DoNotOptimize(scene);
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }

    // gltfio: the file read, parsed into an asset and its buffers (Draco decoded) and textures
    // loaded; the engine flushed so the no-op driver has taken every upload, then the asset freed.
    void GltfioLoad(benchmark::State& state)
    {
        const std::string path = PathOf(int(state.range(0)));
        state.SetLabel(names[state.range(0)]);
        if (!Present(state, path)) return;
        // The engine, material provider and asset loader are built once per run of this function,
        // outside the loop, so their start-up is not measured.
        filament::Engine* engine = filament::Engine::create(filament::Engine::Backend::NOOP);
        if (!engine)
        {
            state.SkipWithError("Filament's no-op backend could not be created");
            return;
        }
        gltfio::MaterialProvider* materials = gltfio::createUbershaderLoader(engine);
        gltfio::AssetLoader* loader = gltfio::AssetLoader::create({engine, materials});
        const bool binary = path.ends_with(".glb");
        for (auto _ : state)
        {
            // The file is read again in each iteration, so disk or page cache reads count here as
            // they do for the other loaders. The buffer is declared first and thus outlives the
            // asset and the resource loader.
            std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
            std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
            gltfio::FilamentAsset* asset = binary ? loader->createAssetFromBinary(bytes.data(), std::uint32_t(bytes.size()))
                                                  : loader->createAssetFromJson(bytes.data(), std::uint32_t(bytes.size()));
            // Leaves the loop instead of returning, so the clean-up below still runs and no null
            // asset reaches the resource loader.
            if (!asset)
            {
                state.SkipWithError("gltfio could not parse the file");
                break;
            }
            // The path lets relative references to external buffers be resolved, which the text
            // form of the model may need.
            gltfio::ResourceLoader resources({engine, path.c_str(), false, false});
            if (!resources.loadResources(asset)) state.SkipWithError("gltfio could not load the resources");
            engine->flushAndWait();
            benchmark::DoNotOptimize(asset->getEntityCount());
            loader->destroyAsset(asset);
        }
        // Torn down in reverse order of creation: the loader uses the material provider, and both
        // were created with the engine, which must therefore go last.
        gltfio::AssetLoader::destroy(&loader);
        materials->destroyMaterials();
        delete materials;
        filament::Engine::destroy(&engine);
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
}

// The arguments 0, 1 and 2 select the file in PathOf and the label in names. A larger range needs
// a new entry in both: with 3, PathOf would fall back to the grid but names would be read past its
// end.
BENCHMARK(EngineLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(TinyGltfLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(GltfioLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
