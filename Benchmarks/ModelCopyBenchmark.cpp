// Models against their peers, in one run: LoadModel of a cached path (an instance of a
// 100-mesh prototype) against Copy of the same model, and Collapse of a model with 1,000 child
// boxes against assimp's OptimizeGraph and OptimizeMeshes steps on the same scene.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Stream.h"
#include "Graphics/Mesh.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    constexpr int PrototypeMeshes = 100;
    constexpr int Boxes = 1000;

    void DrainRender()
    {
        // Without a manager instance there is nothing to wait for and the call does nothing.
        if (auto* m = Render::RenderingThreadManager::Instance()) m->Sync();
    }

    // A box of six quads with four vertices each around the centre.
    std::shared_ptr<Mesh> Box(const Vec3& c)
    {
        auto m = CreateMesh(MESH_QUADS);
        const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const Vec3& n : normals)
        {
            // u is an axis at right angles to n, and v = n x u completes the face's frame. For n =
            // (0, 1, 0), u is (1, 0, 0) and v is (0, 0, -1), so the first corner, with a = b = -1,
            // lies at c + (-0.5, 0.5, 0.5). The sign pairs run round the edge of the face, as a
            // quad needs; the box has sides of length 1.
            const Vec3 u = n.x != 0 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
            const Vec3 v = n.Cross(u);
            // Taken before the four vertices are added, so that the quad refers to its own
            // corners. No vertices are shared between faces, which gives 24 per box.
            const std::uint32_t first = std::uint32_t(m->vertices.size());
            for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
                m->AddVertex(c + (n + u * float(a) + v * float(b)) * 0.5f, n, Vec2(0, 0), 1.0f);
            m->AddPrimitive(first, first + 1, first + 2, first + 3);
        }
        m->UpdateBounds();
        return m;
    }

    // Files that start with "BMDL" hold a prototype of PrototypeMeshes boxes.
    class BoxModelLoader : public Core::Loader
    {
    public:
        // Returns false for an asset that is no ModelBase and for a stream whose first four bytes
        // differ, including one that ends early, as head then stays shorter than the tag. The
        // meshes are built in code, so the file needs nothing after the tag. The asset gets its
        // model only once all meshes are in place.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int) override
        {
            auto base = std::dynamic_pointer_cast<ModelBase>(asset);
            if (!base) return false;
            std::string head;
            for (int i = 0; i < 4 && !stream->Eof(); ++i) head += char(stream->ReadByte());
            if (head != "BMDL") return false;
            auto model = CreateModel(nullptr);
            for (int i = 0; i < PrototypeMeshes; ++i) model->AddMesh(Box(Vec3(float(i), 0, 0)), 0);
            base->model = model;
            return true;
        }
    };

    // Sets up what the two loops share: a world, a small file on disk and a first instance loaded
    // from it. The first load happens in the constructor, outside the timed loops.
    struct CachedModel
    {
        std::shared_ptr<World> world = CreateWorld();
        // The process id keeps runs that go on side by side from using, and deleting, each other's
        // file.
        std::filesystem::path file = std::filesystem::temp_directory_path() / ("korvelund-bench-" + std::to_string(::getpid()) + ".bmdl");
        WString path;
        std::shared_ptr<Model> first;

        CachedModel()
        {
            // The benchmark library may call a benchmark function several times to settle the
            // iteration count, and each call makes a CachedModel. The static flag keeps the loader
            // from being added again each time.
            static bool installed = false;
            if (!installed) Core::AddLoader(Core::LoaderKind::Model, std::make_shared<BoxModelLoader>());
            installed = true;
            // The temporary stream is destroyed at the end of this statement, so the file is
            // written and closed before LoadModel opens it.
            std::ofstream(file, std::ios::binary) << "BMDL";
            path = WString(file.string());
            first = LoadModel(world, path, 0);
        }
        ~CachedModel()
        {
            // The model is released before the drain, so that commands queued by its release run
            // here too and not in a later benchmark.
            first.reset();
            DrainRender();
            std::filesystem::remove(file);
        }
    };

    void LoadCachedModel(benchmark::State& state)
    {
        CachedModel cached;
        // The mesh count shows that the box prototype was really loaded; timing an empty or
        // different model would give a figure that means nothing.
        if (!cached.first || cached.first->CountMeshes(0) != PrototypeMeshes)
        {
            state.SkipWithError("the prototype did not load");
            return;
        }
        int n = 0;
        for (auto _ : state)
        {
            auto m = LoadModel(cached.world, cached.path, 0);
            benchmark::DoNotOptimize(m.get());
            // Releasing the instance is part of the measured time, here as in CopyModel, so the
            // two figures cover the same life cycle.
            m.reset();
            // The queued commands run as a frame would run them, outside the measure.
            if (++n % 64 == 0)
            {
                state.PauseTiming();
                DrainRender();
                state.ResumeTiming();
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(LoadCachedModel)->Unit(benchmark::kMicrosecond);

    void CopyModel(benchmark::State& state)
    {
        CachedModel cached;
        if (!cached.first)
        {
            state.SkipWithError("the prototype did not load");
            return;
        }
        int n = 0;
        for (auto _ : state)
        {
            auto m = cached.first->Copy();
            benchmark::DoNotOptimize(m.get());
            m.reset();
            // Draining once in 64 iterations keeps the queue from growing through the whole run,
            // while the cost of stopping and starting the timer is spread over 64 copies. The
            // first drain comes after the 64th copy.
            if (++n % 64 == 0)
            {
                state.PauseTiming();
                DrainRender();
                state.ResumeTiming();
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(CopyModel)->Unit(benchmark::kMicrosecond);

    // A root model with Boxes child models, each holding one box mesh at its own place.
    std::shared_ptr<Model> Hierarchy(const std::shared_ptr<World>& world)
    {
        auto root = CreateModel(world);
        for (int i = 0; i < Boxes; ++i)
        {
            auto kid = CreateModel(world);
            // The box is built around the origin and its place is held by the child's transform,
            // so a collapse has to transform the vertices and not just append them.
            kid->AddMesh(Box(Vec3(0.0f)), 0);
            kid->SetParent(root, false);
            // The children form a 10 x 10 x 10 lattice with a spacing of 2: i = 237 gives (14, 6,
            // 4). With boxes of side 1 there is a gap of 1 between neighbours.
            kid->SetPosition(float(i % 10) * 2.0f, float(i / 10 % 10) * 2.0f, float(i / 100) * 2.0f);
        }
        return root;
    }

    void CollapseModel(benchmark::State& state)
    {
        auto world = CreateWorld();
        std::size_t meshes = 0, vertices = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            // Collapse changes the model it is called on, so each iteration needs a new hierarchy.
            // It is built with the timer stopped, and the commands it queued are drained before
            // the timer starts again.
            auto root = Hierarchy(world);
            DrainRender();
            state.ResumeTiming();
            root->Collapse();
            state.PauseTiming();
            // The results must be read before root is released. If all boxes end up in one mesh,
            // the counters show 1 mesh and 1,000 * 24 = 24,000 vertices.
            meshes = std::size_t(root->CountMeshes(0));
            vertices = root->GetMesh(0, 0)->vertices.size();
            root.reset();
            DrainRender();
            state.ResumeTiming();
        }
        state.counters["meshes"] = double(meshes);
        state.counters["vertices"] = double(vertices);
    }
    BENCHMARK(CollapseModel)->Unit(benchmark::kMillisecond);

    // The merge alone: the hierarchy's meshes appended into another model, the children kept.
    void CollapseIntoModel(benchmark::State& state)
    {
        auto world = CreateWorld();
        auto root = Hierarchy(world);
        for (auto _ : state)
        {
            state.PauseTiming();
            // The source hierarchy is reused, but the target is new each time; otherwise it would
            // gather the meshes of all earlier iterations.
            auto target = CreateModel(world);
            state.ResumeTiming();
            root->CollapseInto(target);
            state.PauseTiming();
            target.reset();
            DrainRender();
            state.ResumeTiming();
        }
    }
    BENCHMARK(CollapseIntoModel)->Unit(benchmark::kMillisecond);

    // The same scene as an OBJ file: one object per box, its quads with vertices of their own.
    std::string BoxesObj()
    {
        std::string s;
        // OBJ indices start at 1 and run on through the whole file, so base is the index of the
        // box's first vertex: 1 for the first box, 25 for the second.
        int base = 1;
        for (int i = 0; i < Boxes; ++i)
        {
            // The same lattice as in Hierarchy, but with the place worked into the vertices. All
            // coordinates are multiples of 0.5, so the six decimals of std::to_string lose
            // nothing.
            const Vec3 c(float(i % 10) * 2.0f, float(i / 10 % 10) * 2.0f, float(i / 100) * 2.0f);
            auto box = Box(c);
            s += "o box" + std::to_string(i) + "\n";
            for (const Vertex& v : box->vertices)
                s += "v " + std::to_string(v.position.x) + " " + std::to_string(v.position.y) + " " + std::to_string(v.position.z) + "\n";
            for (const Vertex& v : box->vertices)
                s += "vn " + std::to_string(v.normal.x) + " " + std::to_string(v.normal.y) + " " + std::to_string(v.normal.z) + "\n";
            for (int q = 0; q < 6; ++q)
            {
                s += "f";
                // Position and normal are written in step and share an index, with the texture
                // coordinate left out: the first face reads "f 1//1 2//2 3//3 4//4".
                for (int k = 0; k < 4; ++k) s += " " + std::to_string(base + q * 4 + k) + "//" + std::to_string(base + q * 4 + k);
                s += "\n";
            }
            base += 24;
        }
        return s;
    }

    void AssimpOptimizeGraphAndMeshes(benchmark::State& state)
    {
        const std::string obj = BoxesObj();
        std::size_t meshes = 0, vertices = 0, inputs = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            // Post-processing alters the scene in place, so every iteration reads it afresh from
            // the text, with the timer stopped. The text itself is made once.
            auto importer = std::make_unique<Assimp::Importer>();
            const aiScene* scene = importer->ReadFileFromMemory(obj.data(), obj.size(), 0, "obj");
            if (!scene)
            {
                state.SkipWithError(importer->GetErrorString());
                return;
            }
            inputs = scene->mNumMeshes;
            state.ResumeTiming();
            scene = importer->ApplyPostProcessing(aiProcess_OptimizeGraph | aiProcess_OptimizeMeshes);
            state.PauseTiming();
            // ApplyPostProcessing returns null when a step fails; the counters then keep their
            // earlier values.
            if (scene)
            {
                meshes = scene->mNumMeshes;
                vertices = scene->mNumMeshes ? scene->mMeshes[0]->mNumVertices : 0;
            }
            // The importer owns the scene, so the counts are read before it goes. Freeing it falls
            // outside the measure.
            importer.reset();
            state.ResumeTiming();
        }
        state.counters["inputs"] = double(inputs);
        state.counters["meshes"] = double(meshes);
        state.counters["vertices"] = double(vertices);
    }
    BENCHMARK(AssimpOptimizeGraphAndMeshes)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
