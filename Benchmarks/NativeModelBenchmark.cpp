// The native model file with a 1,000,000-vertex mesh: reading it beside fread of the same file
// alone and beside tinygltf loading the same geometry as GLB into the engine's vertex layout;
// writing it beside tinygltf writing that GLB.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "Engine/GameEngine.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Graphics/Mesh.h"
#include "Loaders/G3DModelLoader.h"
#include "Loaders/ModelWriter.h"

using namespace Korvelund;

namespace
{
    // The grid code below writes 1000 out by hand for its rows and columns, so this must stay 1000
    // × 1000. A smaller count alone would leave indices pointing past the last vertex, and a
    // larger one would add vertices that no triangle uses.
    constexpr std::uint32_t VertexCount = 1000000;

    struct Geometry
    {
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
    };

    // Built on the first call and shared from then on. It is const because both the engine model
    // and the GLB are made from it and must hold the same geometry.
    const Geometry& Source()
    {
        static const Geometry g = [] {
            Geometry g;
            g.vertices.resize(VertexCount);
            for (std::uint32_t i = 0; i < VertexCount; ++i)
            {
                Vertex& v = g.vertices[i];
                // The division is done on integers before the conversion, so z is a whole row
                // number: vertex 2345 lies at x = 345, z = 2.
                const float x = float(i % 1000), z = float(i / 1000);
                // A wave along x that stays within -4 and 4. GltfOf states those limits as
                // constants, so a change of height here has to be made there too.
                v.position = Vec3(x, std::sin(x * 0.01f) * 4.0f, z);
                v.normal = Vec3(0, 1, 0);
                v.texcoords = Vec4(x / 1000.0f, z / 1000.0f, 0, 0);
                v.color = Vec4(1, 0.5f, 0.25f, 1);
                v.tangent = Vec3(1, 0, 0);
                v.bitangent = Vec3(0, 0, 1);
            }
            // Rows and columns stop one short of the edge because each cell reaches to the next
            // row and column. The last cell has a = 998998, and a + 1001 = 999999 is the last
            // vertex. 999 × 999 cells of six indices make 5,988,006.
            for (std::uint32_t row = 0; row + 1 < 1000; ++row)
                for (std::uint32_t col = 0; col + 1 < 1000; ++col)
                {
                    const std::uint32_t a = row * 1000 + col;
                    // Two triangles per cell that share the edge from a + 1 to a + 1000. For a = 0
                    // they are (0, 1000, 1) and (1, 1000, 1001), wound so that the cross product
                    // of their edges points up, like the normals.
                    g.indices.insert(g.indices.end(), {a, a + 1000, a + 1, a + 1, a + 1000, a + 1001});
                }
            return g;
        }();
        return g;
    }

    // The folder is made on the first call, and every file of the run goes into it, so main can
    // clear up by removing this one path.
    const std::string& Folder()
    {
        static const std::string folder = [] {
            // An array and not a pointer to a literal, because mkdtemp writes the name it picks
            // over the X characters.
            char pattern[] = "/tmp/korvelund-mdlbench-XXXXXX";
            if (!mkdtemp(pattern)) std::abort();
            return std::string(pattern);
        }();
        return folder;
    }

    // One model for the whole process, used both for the file that is read and by the two write
    // benchmarks. Callers share it, so none of them may change its mesh.
    std::shared_ptr<Model> SourceModel()
    {
        static std::shared_ptr<Model> model = [] {
            Core::GameEngine::Get();
            auto m = CreateModel(nullptr);
            auto h = m->AddMesh(MESH_TRIANGLES, 0);
            // Copies, so that the mesh can be given vectors of its own while Source() stays whole
            // for GlbFile.
            auto vertices = Source().vertices;
            auto indices = Source().indices;
            std::vector<std::uint8_t> flags;
            h->TakeGeometry(vertices, indices, flags);
            return m;
        }();
        return model;
    }

    // Saved on the first call. The read benchmarks ask for the path before their timed loops, so
    // the save is never part of a measurement.
    const std::string& NativeFile()
    {
        static const std::string path = [] {
            const std::string p = Folder() + "/big.mdl";
            Core::ModelWriter writer;
            if (!writer.Save(SourceModel(), WString(p), SAVE_QUIET)) std::abort();
            return p;
        }();
        return path;
    }

    // The GLB document of the geometry: positions, normals, tangents, two texture sets, colours
    // (normalised bytes, as the native file keeps them) and 32-bit indices.
    tinygltf::Model GltfOf(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices)
    {
        tinygltf::Model doc;
        tinygltf::Buffer buffer;
        // Appends one array to the buffer with a view and an accessor of its own and returns the
        // accessor's index, which is what the primitive's attributes and indices refer to.
        auto add = [&](const void* data, std::size_t bytes, int type, int component, std::size_t count, bool normalized,
                       int target) {
            // Taken before the buffer grows, so it is where this array starts. The padding after
            // each array keeps the next offset a multiple of four, as float and 32-bit accessors
            // need.
            const std::size_t offset = buffer.data.size();
            buffer.data.resize(offset + bytes);
            std::memcpy(buffer.data.data() + offset, data, bytes);
            while (buffer.data.size() % 4) buffer.data.push_back(0);
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = offset;
            // The length of the data alone, without the padding.
            view.byteLength = bytes;
            view.target = target;
            doc.bufferViews.push_back(view);
            tinygltf::Accessor a;
            a.bufferView = int(doc.bufferViews.size()) - 1;
            a.componentType = component;
            a.type = type;
            a.count = count;
            a.normalized = normalized;
            doc.accessors.push_back(a);
            return int(doc.accessors.size()) - 1;
        };
        const std::size_t n = vertices.size();
        // Each attribute gets a tightly packed array of its own, since the views set no stride.
        // AccessorData relies on this when it reads the file back.
        std::vector<float> position(n * 3), normal(n * 3), tangent(n * 4), uv0(n * 2), uv1(n * 2);
        std::vector<std::uint8_t> colour(n * 4);
        for (std::size_t i = 0; i < n; ++i)
        {
            const Vertex& v = vertices[i];
            // Copying 12 bytes relies on a Vec3 starting with three adjacent floats.
            std::memcpy(&position[i * 3], &v.position, 12);
            std::memcpy(&normal[i * 3], &v.normal, 12);
            std::memcpy(&tangent[i * 4], &v.tangent, 12);
            tangent[i * 4 + 3] = 1.0f;
            uv0[i * 2] = v.texcoords.x;
            uv0[i * 2 + 1] = v.texcoords.y;
            uv1[i * 2] = v.texcoords.z;
            uv1[i * 2 + 1] = v.texcoords.w;
            // Adding a half rounds to the nearest byte: 0.5 gives 128, 0.25 gives 64 and 1 gives
            // 255. The components must lie between 0 and 1 to fit.
            for (int k = 0; k < 4; ++k) colour[i * 4 + std::size_t(k)] = std::uint8_t(v.color[k] * 255.0f + 0.5f);
        }
        tinygltf::Primitive p;
        p.mode = TINYGLTF_MODE_TRIANGLES;
        p.attributes["POSITION"] = add(position.data(), position.size() * 4, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n, false, TINYGLTF_TARGET_ARRAY_BUFFER);
        // glTF requires bounds for positions. They must be set before the next add, while back()
        // is still the position accessor, and they describe the grid of Source(), not whatever
        // vertices are passed in.
        doc.accessors.back().minValues = {0, -4, 0};
        doc.accessors.back().maxValues = {999, 4, 999};
        p.attributes["NORMAL"] = add(normal.data(), normal.size() * 4, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n, false, TINYGLTF_TARGET_ARRAY_BUFFER);
        p.attributes["TANGENT"] = add(tangent.data(), tangent.size() * 4, TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_FLOAT, n, false, TINYGLTF_TARGET_ARRAY_BUFFER);
        p.attributes["TEXCOORD_0"] = add(uv0.data(), uv0.size() * 4, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, n, false, TINYGLTF_TARGET_ARRAY_BUFFER);
        p.attributes["TEXCOORD_1"] = add(uv1.data(), uv1.size() * 4, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, n, false, TINYGLTF_TARGET_ARRAY_BUFFER);
        p.attributes["COLOR_0"] = add(colour.data(), colour.size(), TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, n, true, TINYGLTF_TARGET_ARRAY_BUFFER);
        p.indices = add(indices.data(), indices.size() * 4, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, indices.size(), false, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        // Moved only after the last add, because add writes into the local buffer. The views
        // already name it as buffer 0.
        doc.buffers.push_back(std::move(buffer));
        tinygltf::Mesh mesh;
        mesh.primitives.push_back(p);
        doc.meshes.push_back(mesh);
        tinygltf::Node node;
        // The default scene leads to node 0, and that node to mesh 0.
        node.mesh = 0;
        doc.nodes.push_back(node);
        tinygltf::Scene scene;
        scene.nodes.push_back(0);
        doc.scenes.push_back(scene);
        doc.defaultScene = 0;
        doc.asset.version = "2.0";
        return doc;
    }

    const std::string& GlbFile()
    {
        static const std::string path = [] {
            const std::string p = Folder() + "/big.glb";
            tinygltf::TinyGLTF io;
            auto doc = GltfOf(Source().vertices, Source().indices);
            // The flags are, in order: images not embedded, buffers embedded, no pretty printing,
            // binary container. The last makes it a GLB, which LoadBinaryFromFile expects.
            if (!io.WriteGltfSceneToFile(&doc, p, false, true, false, true)) std::abort();
            return p;
        }();
        return path;
    }

    // Points into the document's own buffer, so the result lasts only as long as doc does. It
    // checks neither component type nor stride: T must match the accessor, and the data must be
    // packed.
    template <class T> const T* AccessorData(const tinygltf::Model& doc, int index)
    {
        const auto& a = doc.accessors[std::size_t(index)];
        const auto& v = doc.bufferViews[std::size_t(a.bufferView)];
        return reinterpret_cast<const T*>(doc.buffers[std::size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset);
    }

    void BM_FreadNativeFile(benchmark::State& state)
    {
        const std::string& path = NativeFile();
        const auto size = std::filesystem::file_size(path);
        // Allocated and zeroed once outside the loop, so the timed reads go into memory that has
        // already been touched.
        std::vector<char> bytes(size);
        for (auto _ : state)
        {
            FILE* f = std::fopen(path.c_str(), "rb");
            const std::size_t n = std::fread(bytes.data(), 1, size, f);
            std::fclose(f);
            benchmark::DoNotOptimize(n);
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    }
    BENCHMARK(BM_FreadNativeFile)->Unit(benchmark::kMillisecond);

    // For scale: the same read into memory that is new each time, as a loader's arrays are.
    void BM_FreadNativeFileIntoNewMemory(benchmark::State& state)
    {
        const std::string& path = NativeFile();
        const auto size = std::filesystem::file_size(path);
        for (auto _ : state)
        {
            // new char[size] leaves the bytes unset, so their pages are first touched by fread,
            // inside the timing. std::make_unique would zero them first and add a second pass over
            // the memory.
            std::unique_ptr<char[]> bytes(new char[size]);
            FILE* f = std::fopen(path.c_str(), "rb");
            const std::size_t n = std::fread(bytes.get(), 1, size, f);
            std::fclose(f);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(bytes.get());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    }
    BENCHMARK(BM_FreadNativeFileIntoNewMemory)->Unit(benchmark::kMillisecond);

    void BM_ReadNativeFile(benchmark::State& state)
    {
        const std::string& path = NativeFile();
        Core::G3DModelLoader loader;
        for (auto _ : state)
        {
            // A fresh base for each pass, so every load builds its model anew. Releasing it at the
            // end of the pass is timed too.
            auto base = std::make_shared<ModelBase>();
            auto stream = ReadFile(WString(path));
            if (!loader.Load(stream, base, LOAD_QUIET)) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(base->model);
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_ReadNativeFile)->Unit(benchmark::kMillisecond);

    // Times both parsing the GLB and gathering its separate arrays into whole vertices, so that it
    // ends with engine vertices and indices in memory, as the native loader's mesh needs.
    void BM_TinyGltfLoadGlbIntoVertices(benchmark::State& state)
    {
        const std::string& path = GlbFile();
        for (auto _ : state)
        {
            tinygltf::TinyGLTF io;
            tinygltf::Model doc;
            std::string error, warning;
            if (!io.LoadBinaryFromFile(&doc, &error, &warning, path)) state.SkipWithError("load failed");
            // Counts on the layout GltfOf writes: one mesh with one primitive that has all six
            // attributes. at() throws if one is missing.
            const auto& p = doc.meshes[0].primitives[0];
            const std::size_t n = doc.accessors[std::size_t(p.attributes.at("POSITION"))].count;
            // Copies of one blank vertex (faster than constructing each), as the glTF benchmark's peer.
            static const Vertex blank;
            std::vector<Vertex> vertices(n, blank);
            const float* position = AccessorData<float>(doc, p.attributes.at("POSITION"));
            const float* normal = AccessorData<float>(doc, p.attributes.at("NORMAL"));
            const float* tangent = AccessorData<float>(doc, p.attributes.at("TANGENT"));
            const float* uv0 = AccessorData<float>(doc, p.attributes.at("TEXCOORD_0"));
            const float* uv1 = AccessorData<float>(doc, p.attributes.at("TEXCOORD_1"));
            const std::uint8_t* colour = AccessorData<std::uint8_t>(doc, p.attributes.at("COLOR_0"));
            for (std::size_t i = 0; i < n; ++i)
            {
                Vertex& v = vertices[i];
                std::memcpy(&v.position, position + 3 * i, 12);
                std::memcpy(&v.normal, normal + 3 * i, 12);
                // Tangents are stored as four floats, hence the step of four, and the w is left
                // out.
                std::memcpy(&v.tangent, tangent + 4 * i, 12);
                v.texcoords = Vec4(uv0[2 * i], uv0[2 * i + 1], uv1[2 * i], uv1[2 * i + 1]);
                // The factor is 1/255, which undoes the byte scaling up to rounding: 0.5 was
                // stored as 128 and comes back as about 0.502.
                v.color = Vec4(colour[4 * i] * 0.003921569f, colour[4 * i + 1] * 0.003921569f,
                               colour[4 * i + 2] * 0.003921569f, colour[4 * i + 3] * 0.003921569f);
            }
            const auto& ia = doc.accessors[std::size_t(p.indices)];
            const std::uint32_t* in = AccessorData<std::uint32_t>(doc, p.indices);
            std::vector<std::uint32_t> indices(in, in + ia.count);
            benchmark::DoNotOptimize(vertices.data());
            benchmark::DoNotOptimize(indices.data());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_TinyGltfLoadGlbIntoVertices)->Unit(benchmark::kMillisecond);

    void BM_WriteNativeFile(benchmark::State& state)
    {
        auto model = SourceModel();
        // A name other than big.mdl, so the writes leave the file of the read benchmarks alone.
        // Each pass overwrites the one before.
        const std::string path = Folder() + "/write.mdl";
        for (auto _ : state)
        {
            Core::ModelWriter writer;
            if (!writer.Save(model, WString(path), SAVE_QUIET)) state.SkipWithError("save failed");
        }
        // The size is read after the loop, once the file has been written.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_WriteNativeFile)->Unit(benchmark::kMillisecond);

    // The document is made from the engine's vertices inside the loop, as a GLB exporter must.
    void BM_TinyGltfWriteGlb(benchmark::State& state)
    {
        const std::string path = Folder() + "/write.glb";
        auto model = SourceModel();
        // The only mesh SourceModel adds, so both write benchmarks start from the same vertices
        // and indices.
        auto h = model->GetMesh(0, 0);
        for (auto _ : state)
        {
            auto doc = GltfOf(h->vertices, h->indices);
            tinygltf::TinyGLTF io;
            if (!io.WriteGltfSceneToFile(&doc, path, false, true, false, true)) state.SkipWithError("save failed");
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_TinyGltfWriteGlb)->Unit(benchmark::kMillisecond);
}

// Written out in place of BENCHMARK_MAIN so that the folder with its large files can be removed
// after the last benchmark.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // With the error code, remove_all reports failure without throwing, so a failed clean-up does
    // not change the exit status. If no benchmark asked for the folder, this call creates it and
    // removes it again.
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
