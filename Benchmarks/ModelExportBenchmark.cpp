// Exporting a 1,000,000-triangle model: GLB through Model::Save beside tinygltf's binary
// writer of the same geometry (its document made from the engine's vertices inside the loop,
// as an exporter must, and, apart, the write alone), and OBJ through Model::Save beside
// assimp's OBJ exporter of the same geometry (its scene made once, outside the loop).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "Assets/Asset.h"
#include "Engine/GameEngine.h"
#include "Entities/Model.h"
#include "Graphics/Mesh.h"

using namespace Korvelund;

namespace
{
    // 708 x 707 quads of two triangles: 1,001,112 triangles over 709 x 708 vertices.
    constexpr std::uint32_t Columns = 709, Rows = 708;

    // The folder is made on the first call and shared by all benchmarks of the process; main
    // removes it at the end. An unset or empty TMPDIR falls back to /tmp.
    const std::string& Folder()
    {
        static const std::string folder = [] {
            // In TMPDIR when set (a tmpfs there leaves out the disk's share).
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvelund-exportbench-XXXXXX";
            // mkdtemp replaces the six X characters in place, so it needs the string's writable
            // buffer, and pattern afterwards holds the real folder name. Without a folder no
            // benchmark could write its file, so a failure ends the program.
            if (!mkdtemp(pattern.data())) std::abort();
            return pattern;
        }();
        return folder;
    }

    // Built on the first call and then kept, so that all writers get the same geometry and its
    // making stays out of their loops. The callers share one model and must not change it.
    std::shared_ptr<Model> SourceModel()
    {
        static std::shared_ptr<Model> model = [] {
            Core::GameEngine::Get();
            std::vector<Vertex> vertices(std::size_t(Columns) * Rows);
            for (std::uint32_t i = 0; i < vertices.size(); ++i)
            {
                Vertex& v = vertices[i];
                // Vertices lie row by row with Columns to a row. Vertex 1500 is in column 82 of
                // row 2, as 2 * 709 + 82 = 1500, and gets a position of about (8.2, 2.92, 0.2).
                const float x = float(i % Columns), z = float(i / Columns);
                v.position = Vec3(x * 0.1f, std::sin(x * 0.01f) * 4.0f, z * 0.1f);
                v.normal = Vec3(0, 1, 0);
                v.texcoords = Vec4(x / float(Columns), z / float(Rows), 0, 0);
                v.tangent = Vec3(1, 0, 0);
                v.bitangent = Vec3(0, 0, 1);
            }
            std::vector<std::uint32_t> indices;
            // 708 * 707 quads with six indices each make 3,003,336 indices, so the vector grows
            // just once.
            indices.reserve(std::size_t(Columns - 1) * (Rows - 1) * 6);
            for (std::uint32_t row = 0; row + 1 < Rows; ++row)
                for (std::uint32_t col = 0; col + 1 < Columns; ++col)
                {
                    const std::uint32_t a = row * Columns + col;
                    // Both triangles share the edge from a + 1 to a + Columns and wind the same
                    // way. For a = 0 they are 0, 709, 1 and 1, 709, 710.
                    indices.insert(indices.end(), {a, a + Columns, a + 1, a + 1, a + Columns, a + Columns + 1});
                }
            auto m = CreateModel(nullptr);
            auto h = m->AddMesh(MESH_TRIANGLES, 0);
            std::vector<std::uint8_t> flags;
            if (!h->TakeGeometry(vertices, indices, flags)) std::abort();
            return m;
        }();
        return model;
    }

    // What the engine's writer puts in the file: mirrored positions with bounds, normals,
    // texture coordinates, tangents with w, reversed 32-bit triangles.
    tinygltf::Model GltfOf(const Mesh& mesh)
    {
        const auto& vertices = mesh.vertices;
        const auto& indices = mesh.indices;
        tinygltf::Model doc;
        tinygltf::Buffer buffer;
        const std::size_t n = vertices.size();
        // One buffer holds everything, array after array: 12 bytes of position, 12 of normal, 8 of
        // texture coordinates and 16 of tangent make 48 per vertex, followed by 4 per index. For
        // the source model that is 501,972 * 48 + 3,003,336 * 4 = 36,108,000 bytes. All parts have
        // sizes that are multiples of 4, so the float and index pointers stay aligned.
        buffer.data.resize(n * 48 + indices.size() * 4);
        auto* f = reinterpret_cast<float*>(buffer.data.data());
        float* position = f;
        float* normal = position + n * 3;
        float* uv = normal + n * 3;
        float* tangent = uv + n * 2;
        auto* index = reinterpret_cast<std::uint32_t*>(tangent + n * 4);
        // The bounds start beyond any expected coordinate, so the first vertex replaces them all.
        // They are taken from the mirrored positions, since they must describe what is in the
        // buffer.
        std::vector<double> lo(3, 1e30), hi(3, -1e30);
        for (std::size_t i = 0; i < n; ++i)
        {
            const Vertex& v = vertices[i];
            // Negating x turns the engine's handedness into that of glTF. Normals and tangents get
            // the same change, or they would no longer fit the surface.
            const float p[3] = {-v.position.x, v.position.y, v.position.z};
            for (int k = 0; k < 3; ++k)
            {
                position[i * 3 + k] = p[k];
                lo[k] = std::min(lo[k], double(p[k]));
                hi[k] = std::max(hi[k], double(p[k]));
            }
            normal[i * 3] = -v.normal.x, normal[i * 3 + 1] = v.normal.y, normal[i * 3 + 2] = v.normal.z;
            uv[i * 2] = v.texcoords.x, uv[i * 2 + 1] = v.texcoords.y;
            tangent[i * 4] = -v.tangent.x, tangent[i * 4 + 1] = v.tangent.y, tangent[i * 4 + 2] = v.tangent.z;
            // A w of 1 suits the source model: the mirrored normal (0, 1, 0) crossed with the
            // mirrored tangent (-1, 0, 0) gives (0, 0, 1), which is its bitangent. A mesh with
            // mirrored texture coordinates would need -1 in places, so this constant holds for
            // this geometry alone.
            tangent[i * 4 + 3] = 1.0f;
        }
        for (std::size_t t = 0; t + 3 <= indices.size(); t += 3)
            index[t] = indices[t + 2], index[t + 1] = indices[t + 1], index[t + 2] = indices[t];
        std::size_t offset = 0;
        // Adds a view of the next bytes of the buffer with an accessor over it, and returns the
        // accessor's index. The offset just runs on from call to call, so the calls below must
        // come in the order in which the arrays were laid out above: position, normal, texture
        // coordinates, tangent, index.
        const auto add = [&](std::size_t bytes, int type, int component, std::size_t count) {
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = offset;
            view.byteLength = bytes;
            offset += bytes;
            doc.bufferViews.push_back(view);
            tinygltf::Accessor a;
            a.bufferView = int(doc.bufferViews.size()) - 1;
            a.componentType = component;
            a.type = type;
            a.count = count;
            doc.accessors.push_back(a);
            return int(doc.accessors.size()) - 1;
        };
        tinygltf::Primitive p;
        p.mode = TINYGLTF_MODE_TRIANGLES;
        p.attributes["POSITION"] = add(n * 12, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        // glTF requires bounds on the position accessor. back() is that accessor only until the
        // next add, so these two lines must stay right here.
        doc.accessors.back().minValues = lo;
        doc.accessors.back().maxValues = hi;
        p.attributes["NORMAL"] = add(n * 12, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        p.attributes["TEXCOORD_0"] = add(n * 8, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        p.attributes["TANGENT"] = add(n * 16, TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        p.indices = add(indices.size() * 4, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, indices.size());
        // Moved, since a copy would duplicate some 36 MB inside the timed loop of
        // BM_TinyGltfBuildAndWriteGlb.
        doc.buffers.push_back(std::move(buffer));
        tinygltf::Mesh m;
        m.primitives.push_back(p);
        doc.meshes.push_back(m);
        // A mesh is shown only through a node of a scene, so the document gets one of each, all
        // with index 0.
        tinygltf::Node node;
        node.mesh = 0;
        doc.nodes.push_back(node);
        tinygltf::Scene scene;
        scene.nodes.push_back(0);
        doc.scenes.push_back(scene);
        doc.defaultScene = 0;
        doc.asset.version = "2.0";
        return doc;
    }

    // The same geometry as an assimp scene with one material (the OBJ exporter writes an MTL).
    const aiScene& AssimpScene()
    {
        // The scene is made once and stays allocated until the process ends. Its parts come from
        // new and new[], as assimp's own destructors expect of a scene they would free.
        static const aiScene* scene = [] {
            const auto mesh = SourceModel()->GetMesh(0, 0);
            auto* s = new aiScene();
            s->mRootNode = new aiNode();
            s->mRootNode->mNumMeshes = 1;
            s->mRootNode->mMeshes = new unsigned[1]{0};
            s->mNumMaterials = 1;
            s->mMaterials = new aiMaterial*[1]{new aiMaterial()};
            auto* m = new aiMesh();
            s->mNumMeshes = 1;
            s->mMeshes = new aiMesh*[1]{m};
            m->mMaterialIndex = 0;
            m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            const auto& vertices = mesh->vertices;
            m->mNumVertices = unsigned(vertices.size());
            m->mVertices = new aiVector3D[vertices.size()];
            m->mNormals = new aiVector3D[vertices.size()];
            m->mTextureCoords[0] = new aiVector3D[vertices.size()];
            // Texture coordinates are stored as 3D vectors; this count marks only the first two
            // components as used.
            m->mNumUVComponents[0] = 2;
            for (std::size_t i = 0; i < vertices.size(); ++i)
            {
                const Vertex& v = vertices[i];
                m->mVertices[i] = aiVector3D(-v.position.x, v.position.y, v.position.z);
                m->mNormals[i] = aiVector3D(-v.normal.x, v.normal.y, v.normal.z);
                // assimp places the texture origin at the lower left, so v is turned over: 0.25
                // becomes 0.75. The x axis is mirrored as in GltfOf, with the index order reversed
                // below to match.
                m->mTextureCoords[0][i] = aiVector3D(v.texcoords.x, 1.0f - v.texcoords.y, 0.0f);
            }
            const auto& indices = mesh->indices;
            m->mNumFaces = unsigned(indices.size() / 3);
            m->mFaces = new aiFace[m->mNumFaces];
            for (unsigned f = 0; f < m->mNumFaces; ++f)
            {
                m->mFaces[f].mNumIndices = 3;
                m->mFaces[f].mIndices = new unsigned[3]{indices[f * 3 + 2], indices[f * 3 + 1], indices[f * 3]};
            }
            return s;
        }();
        return *scene;
    }

    void BM_SaveGlb(benchmark::State& state)
    {
        auto model = SourceModel();
        const WString path = WString(Folder() + "/engine.glb");
        // Every iteration writes over the same file, so the folder holds one result per benchmark
        // however long the run is.
        for (auto _ : state)
            if (!model->Save(path, SAVE_QUIET)) state.SkipWithError("save failed");
        // The size is taken from the finished file and multiplied by the iterations, which works
        // because each pass writes the same model. The rate is thus in bytes of output, and
        // formats of different size are better compared by time.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path.ToUtf8String())));
    }
    BENCHMARK(BM_SaveGlb)->Unit(benchmark::kMillisecond);

    void BM_TinyGltfBuildAndWriteGlb(benchmark::State& state)
    {
        const std::string path = Folder() + "/tinygltf.glb";
        const auto mesh = SourceModel()->GetMesh(0, 0);
        for (auto _ : state)
        {
            auto doc = GltfOf(*mesh);
            tinygltf::TinyGLTF io;
            // The flags ask for no embedded images, an embedded buffer, no pretty printing and
            // binary output, so the result is a single GLB file.
            if (!io.WriteGltfSceneToFile(&doc, path, false, true, false, true)) state.SkipWithError("save failed");
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_TinyGltfBuildAndWriteGlb)->Unit(benchmark::kMillisecond);

    void BM_TinyGltfWriteGlbOnly(benchmark::State& state)
    {
        const std::string path = Folder() + "/tinygltf-only.glb";
        // The document is built before the loop, so the difference from
        // BM_TinyGltfBuildAndWriteGlb is the cost of making and freeing it.
        auto doc = GltfOf(*SourceModel()->GetMesh(0, 0));
        for (auto _ : state)
        {
            tinygltf::TinyGLTF io;
            if (!io.WriteGltfSceneToFile(&doc, path, false, true, false, true)) state.SkipWithError("save failed");
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_TinyGltfWriteGlbOnly)->Unit(benchmark::kMillisecond);

    void BM_SaveObj(benchmark::State& state)
    {
        auto model = SourceModel();
        const WString path = WString(Folder() + "/engine.obj");
        for (auto _ : state)
            if (!model->Save(path, SAVE_QUIET)) state.SkipWithError("save failed");
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path.ToUtf8String())));
    }
    BENCHMARK(BM_SaveObj)->Unit(benchmark::kMillisecond);

    void BM_AssimpExportObj(benchmark::State& state)
    {
        const aiScene& scene = AssimpScene();
        const std::string path = Folder() + "/assimp.obj";
        Assimp::Exporter exporter;
        for (auto _ : state)
            if (exporter.Export(&scene, "obj", path) != AI_SUCCESS) state.SkipWithError(exporter.GetErrorString());
        // Only the OBJ file counts here; the material file that is written beside it adds to the
        // time but not to the bytes.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
    }
    BENCHMARK(BM_AssimpExportObj)->Unit(benchmark::kMillisecond);
}

// Written out in place of BENCHMARK_MAIN so that the output folder can be removed after the last
// benchmark.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // With the error code a failed removal is ignored and does not throw. If no benchmark ran,
    // Folder() makes the folder here and it is removed at once.
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
