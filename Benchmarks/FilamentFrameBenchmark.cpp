// The peer of SceneFrameBenchmark: Filament's gltfio rendering the same 2CylinderEngine file at
// 1280 × 720 on llvmpipe (LP_NUM_THREADS fixed at 4), one indirect light (flat spherical
// harmonics), the camera framed as ours frames it, no post-processing; ms per frame with the
// frame finished (Engine::flushAndWait). Debian's Filament has no EGL platform, only GLX: without a display
// the benchmark reports that and does not run (Filament's GLX platform would end the process).
#include <benchmark/benchmark.h>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/IndirectLight.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>
#include <math/vec3.h>
#include <utils/EntityManager.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
    [[maybe_unused]] const bool environment = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        return true;
    }();

    constexpr int Width = 1280, Height = 720;
    constexpr const char* ModelFile = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

    void FilamentFrame(benchmark::State& state)
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return state.SkipWithError("no display: Filament's only GL platform here is GLX");
        if (!std::filesystem::exists(ModelFile)) return state.SkipWithError("no 2CylinderEngine.glb");
        using namespace filament;
        Engine* engine = Engine::create(Engine::Backend::OPENGL);
        if (!engine) return state.SkipWithError("Filament's OpenGL backend did not come up");
        SwapChain* swapchain = engine->createSwapChain(Width, Height, 0);
        Renderer* renderer = engine->createRenderer();
        Scene* scene = engine->createScene();
        View* view = engine->createView();
        const utils::Entity cameraentity = utils::EntityManager::get().create();
        Camera* camera = engine->createCamera(cameraentity);
        view->setScene(scene);
        view->setCamera(camera);
        view->setViewport({0, 0, std::uint32_t(Width), std::uint32_t(Height)});
        // Its post-processing chain (HDR target, tone mapping) draws garbage on llvmpipe: the
        // scene goes straight into the swap chain, as ours does.
        view->setPostProcessingEnabled(false);
        Renderer::ClearOptions clear;
        clear.clearColor = {0.25f, 0.5f, 0.75f, 1.0f};
        clear.clear = true;
        renderer->setClearOptions(clear);

        gltfio::MaterialProvider* materials = gltfio::createUbershaderLoader(engine);
        gltfio::AssetLoader* loader = gltfio::AssetLoader::create({engine, materials});
        std::vector<std::uint8_t> bytes(std::filesystem::file_size(ModelFile));
        std::ifstream(ModelFile, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        gltfio::FilamentAsset* asset = loader->createAssetFromBinary(bytes.data(), std::uint32_t(bytes.size()));
        IndirectLight* light = nullptr;
        if (!asset)
            state.SkipWithError("gltfio could not parse the file");
        else
        {
            gltfio::ResourceLoader resources({engine, ModelFile, false, false});
            resources.loadResources(asset);
            scene->addEntities(asset->getEntities(), asset->getEntityCount());
            math::float3 harmonics[9] = {};
            harmonics[0] = math::float3(1.0f);
            light = IndirectLight::Builder().irradiance(3, harmonics).intensity(30000.0f).build(*engine);
            scene->setIndirectLight(light);
            // As SceneFrameBenchmark: from the front and a little above, a zoom of 1 (90 degrees).
            const auto box = asset->getBoundingBox();
            const math::float3 centre = box.center(), half = box.extent();
            const float radius = std::max(0.001f, std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z));
            camera->setProjection(90.0, double(Width) / Height, radius * 0.05, radius * 10.0);
            camera->lookAt(centre + math::float3(0.0f, radius * 0.4f, -radius * 1.2f), centre, math::float3(0.0f, 1.0f, 0.0f));

            const auto frame = [&] {
                if (renderer->beginFrame(swapchain))
                {
                    renderer->render(view);
                    renderer->endFrame();
                }
                engine->flushAndWait();
            };
            for (int i = 0; i < 5; ++i) frame();
            for (auto _ : state) frame();

            // Pixels the model covers, to compare the two frames' work.
            std::vector<std::uint8_t> pixels(std::size_t(Width) * Height * 4);
            if (renderer->beginFrame(swapchain))
            {
                renderer->render(view);
                renderer->readPixels(0, 0, Width, Height,
                                     backend::PixelBufferDescriptor(pixels.data(), pixels.size(), backend::PixelDataFormat::RGBA,
                                                                    backend::PixelDataType::UBYTE));
                renderer->endFrame();
            }
            engine->flushAndWait();
            std::size_t covered = 0;
            for (std::size_t i = 0; i < pixels.size(); i += 4)
                covered += std::abs(int(pixels[i]) - 64) > 8 || std::abs(int(pixels[i + 1]) - 128) > 8 ||
                           std::abs(int(pixels[i + 2]) - 191) > 8;
            state.counters["pixels_not_clear"] = double(covered);
            // Written as a PPM when KORVELUND_BENCHMARK_IMAGES names a folder.
            if (const char* folder = std::getenv("KORVELUND_BENCHMARK_IMAGES"); folder && *folder)
                if (FILE* f = std::fopen((std::string(folder) + "/filament.ppm").c_str(), "wb"))
                {
                    std::fprintf(f, "P6\n%d %d\n255\n", Width, Height);
                    for (int y = Height - 1; y >= 0; --y)
                        for (int x = 0; x < Width; ++x) std::fwrite(&pixels[(std::size_t(y) * Width + std::size_t(x)) * 4], 1, 3, f);
                    std::fclose(f);
                }
            state.counters["entities"] = double(asset->getEntityCount());
            loader->destroyAsset(asset);
        }
        if (light) engine->destroy(light);
        gltfio::AssetLoader::destroy(&loader);
        materials->destroyMaterials();
        delete materials;
        engine->destroy(view);
        engine->destroy(scene);
        engine->destroy(renderer);
        engine->destroyCameraComponent(cameraentity);
        engine->destroy(swapchain);
        Engine::destroy(&engine);
    }
}

BENCHMARK(FilamentFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
