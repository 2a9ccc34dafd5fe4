// The peer of SceneFrameBenchmark and ShadowFrameBenchmark: Filament's gltfio rendering the same
// 2CylinderEngine file at 1280 × 720 on llvmpipe (LP_NUM_THREADS fixed at 4), one indirect light
// (flat spherical harmonics), the camera framed as ours frames it, no post-processing; ms per
// frame with the frame finished (Engine::flushAndWait). FilamentFrame/0: the model alone;
// FilamentFrame/1: as ShadowFrameBenchmark's lit scene, on a grey plane of 8 radii (a glTF file
// written for it) under one directional light along the same direction with shadows of four
// cascades of 2,048². Debian's Filament has no EGL platform, only GLX: without a display
// the benchmark reports that and does not run (Filament's GLX platform would end the process).
#include <benchmark/benchmark.h>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>
#include <math/norm.h>
#include <math/vec3.h>
#include <utils/EntityManager.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
    // Runs during static initialisation, before main and so before any GL library is asked for a
    // context. The last argument 0 leaves a variable that is already set alone: starting the
    // program with LP_NUM_THREADS=8 gives 8 threads, and 4 is only the default.
    [[maybe_unused]] const bool environment = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        return true;
    }();

    // Shared by the swap chain, the viewport, the projection's aspect ratio, the readback and the
    // PPM, which must all agree.
    constexpr int Width = 1280, Height = 720;
    constexpr const char* ModelFile = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

    // A square of side 2 * half at height y around (x, z), normal up, grey, as a glTF file with
    // its buffer beside it in folder; the file's path.
    std::string WritePlane(const std::filesystem::path& folder, float x, float y, float z, float half)
    {
        std::filesystem::create_directories(folder);
        // Corners run around the square: (-,-), (+,-), (+,+), (-,+) in x and z.
        const float positions[12] = {x - half, y, z - half, x + half, y, z - half, x + half, y, z + half, x - half, y, z + half};
        const float normals[12] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
        // Both triangles wind counter-clockwise seen from above. For 0, 2, 1 the cross product of
        // (2h, 0, 2h) and (2h, 0, 0) is (0, 4h², 0), which points along the normals; the other
        // order would make the top a back face.
        const std::uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
        {
            // Positions, normals and indices follow each other without padding: 48 + 48 + 12 = 108
            // bytes, the offsets and lengths the JSON below states. A change to one array has to
            // be repeated there. The block closes the stream, so the file is complete before
            // anyone loads it.
            std::ofstream bin(folder / "plane.bin", std::ios::binary);
            bin.write(reinterpret_cast<const char*>(positions), sizeof(positions));
            bin.write(reinterpret_cast<const char*>(normals), sizeof(normals));
            bin.write(reinterpret_cast<const char*>(indices), sizeof(indices));
        }
        std::ostringstream json;
        json << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
             << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2,"material":0}]}],)"
             << R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1],"metallicFactor":0,"roughnessFactor":1}}],)"
             << R"("buffers":[{"uri":"plane.bin","byteLength":108}],)"
             << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":48},)"
             << R"({"buffer":0,"byteOffset":96,"byteLength":12}],)"
             << R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[)" << x - half << ","
             << y << "," << z - half << "],\"max\":[" << x + half << "," << y << "," << z + half << "]},"
             << R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"},)"
             << R"({"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
        const auto path = folder / "plane.gltf";
        // The temporary stream closes at the end of the statement, so the caller can take the
        // file's size straight away.
        std::ofstream(path) << json.str();
        return path.string();
    }

    void FilamentFrame(benchmark::State& state)
    {
        const bool lit = state.range(0) > 0;
        const char* display = std::getenv("DISPLAY");
        // These checks come before the engine exists, so they can return with nothing to release.
        // An empty DISPLAY counts as none.
        if (!display || !*display) return state.SkipWithError("no display: Filament's only GL platform here is GLX");
        if (!std::filesystem::exists(ModelFile)) return state.SkipWithError("no 2CylinderEngine.glb");
        using namespace filament;
        Engine* engine = Engine::create(Engine::Backend::OPENGL);
        if (!engine) return state.SkipWithError("Filament's OpenGL backend did not come up");
        // Made from a size instead of a native window, so it renders off screen.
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

        // Ubershaders are prebuilt materials, so no shader is generated from the glTF materials at
        // load. The provider is used by the loader and has to outlive it.
        gltfio::MaterialProvider* materials = gltfio::createUbershaderLoader(engine);
        gltfio::AssetLoader* loader = gltfio::AssetLoader::create({engine, materials});
        std::vector<std::uint8_t> bytes(std::filesystem::file_size(ModelFile));
        std::ifstream(ModelFile, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        gltfio::FilamentAsset* asset = loader->createAssetFromBinary(bytes.data(), std::uint32_t(bytes.size()));
        // These three stay null until their objects are made, and the cleanup tests them: an unlit
        // run has no plane and no sun, a failed parse no light either.
        IndirectLight* light = nullptr;
        gltfio::FilamentAsset* plane = nullptr;
        utils::Entity sun;
        // From here on a failure does not return but falls through to the cleanup at the end,
        // since the engine and its objects already exist.
        if (!asset)
            state.SkipWithError("gltfio could not parse the file");
        else
        {
            gltfio::ResourceLoader resources({engine, ModelFile, false, false});
            resources.loadResources(asset);
            scene->addEntities(asset->getEntities(), asset->getEntityCount());
            // Three bands take nine coefficients. With only the first one set, the irradiance is
            // the same from every direction.
            math::float3 harmonics[9] = {};
            harmonics[0] = math::float3(1.0f);
            light = IndirectLight::Builder().irradiance(3, harmonics).intensity(30000.0f).build(*engine);
            scene->setIndirectLight(light);
            // As SceneFrameBenchmark: from the front and a little above, a zoom of 1 (90 degrees).
            const auto box = asset->getBoundingBox();
            // The extent is half the box's size, so the radius is half its diagonal: a half extent
            // of (3, 4, 12) gives 13. The lower bound of 0.001 keeps the near plane above zero for
            // a box without size.
            const math::float3 centre = box.center(), half = box.extent();
            const float radius = std::max(0.001f, std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z));
            // The eye sits about 1.26 radii from the centre (0.4 up, 1.2 back), so the sphere
            // around the box starts some 0.26 radii away, beyond the near plane at 0.05. The
            // plane's farthest corner lies under 7 radii away, within the far plane at 10.
            camera->setProjection(90.0, double(Width) / Height, radius * 0.05, radius * 10.0);
            camera->lookAt(centre + math::float3(0.0f, radius * 0.4f, -radius * 1.2f), centre, math::float3(0.0f, 1.0f, 0.0f));

            if (lit)
            {
                auto& renderables = engine->getRenderableManager();
                // Entities of an asset can be plain transform nodes; those have no renderable
                // instance and are passed over.
                for (std::size_t i = 0; i < asset->getEntityCount(); ++i)
                    if (auto r = renderables.getInstance(asset->getEntities()[i])) renderables.setCastShadows(r, true);
                // The plane touches the underside of the model's box. The last argument is half
                // the side, so 4 radii give the 8 of the full square.
                const std::string path = WritePlane(std::filesystem::temp_directory_path() / "korvelund-filament-plane",
                                                    centre.x, centre.y - half.y, centre.z, radius * 4.0f);
                std::vector<std::uint8_t> json(std::filesystem::file_size(path));
                std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(json.data()), std::streamsize(json.size()));
                plane = loader->createAssetFromJson(json.data(), std::uint32_t(json.size()));
                if (plane)
                {
                    // The path is what the relative "plane.bin" in the JSON is resolved against,
                    // so it has to be the plane's own file and not the model's.
                    gltfio::ResourceLoader planeresources({engine, path.c_str(), false, false});
                    planeresources.loadResources(plane);
                    scene->addEntities(plane->getEntities(), plane->getEntityCount());
                    for (std::size_t i = 0; i < plane->getEntityCount(); ++i)
                        if (auto r = renderables.getInstance(plane->getEntities()[i])) renderables.setReceiveShadows(r, true);
                }
                // The map size holds for each cascade, not for the four together.
                LightManager::ShadowOptions options;
                options.mapSize = 2048;
                options.shadowCascades = 4;
                sun = utils::EntityManager::get().create();
                LightManager::Builder(LightManager::Type::DIRECTIONAL)
                    .direction(normalize(math::float3(0.5f, -1.0f, 0.35f)))
                    .intensity(100000.0f)
                    .castShadows(true)
                    .shadowOptions(options)
                    .build(*engine, sun);
                // The light component alone lights nothing; its entity has to be in the scene.
                scene->addEntity(sun);
            }

            // render and endFrame are allowed only after a beginFrame that returned true. The wait
            // stands outside the test, so each call returns with the queued work done.
            const auto frame = [&] {
                if (renderer->beginFrame(swapchain))
                {
                    renderer->render(view);
                    renderer->endFrame();
                }
                engine->flushAndWait();
            };
            // Five untimed frames take the work that happens on first use out of the measurement.
            for (int i = 0; i < 5; ++i) frame();
            for (auto _ : state) frame();

            // Pixels the model covers, to compare the two frames' work.
            std::vector<std::uint8_t> pixels(std::size_t(Width) * Height * 4);
            // The readback belongs between render and endFrame of the same frame. It only queues
            // the copy: the pixels arrive during flushAndWait, so the vector must stay alive and
            // unread until then.
            if (renderer->beginFrame(swapchain))
            {
                renderer->render(view);
                renderer->readPixels(0, 0, Width, Height,
                                     backend::PixelBufferDescriptor(pixels.data(), pixels.size(), backend::PixelDataFormat::RGBA,
                                                                    backend::PixelDataType::UBYTE));
                renderer->endFrame();
            }
            engine->flushAndWait();
            // The clear colour (0.25, 0.5, 0.75) comes back as about (64, 128, 191). A pixel
            // counts once if any channel is more than 8 off: red 70 still passes as background,
            // red 73 is covered. In the lit scene the plane's pixels count too.
            std::size_t covered = 0;
            for (std::size_t i = 0; i < pixels.size(); i += 4)
                covered += std::abs(int(pixels[i]) - 64) > 8 || std::abs(int(pixels[i + 1]) - 128) > 8 ||
                           std::abs(int(pixels[i + 2]) - 191) > 8;
            state.counters["pixels_not_clear"] = double(covered);
            // Written as a PPM when KORVELUND_BENCHMARK_IMAGES names a folder.
            if (const char* folder = std::getenv("KORVELUND_BENCHMARK_IMAGES"); folder && *folder)
                if (FILE* f = std::fopen((std::string(folder) + (lit ? "/filament-lit.ppm" : "/filament.ppm")).c_str(), "wb"))
                {
                    // P6 holds three bytes a pixel, so the loop writes the first three of each
                    // four and drops alpha.
                    std::fprintf(f, "P6\n%d %d\n255\n", Width, Height);
                    // Filament hands the rows back top row first.
                    for (int y = 0; y < Height; ++y)
                        for (int x = 0; x < Width; ++x) std::fwrite(&pixels[(std::size_t(y) * Width + std::size_t(x)) * 4], 1, 3, f);
                    std::fclose(f);
                }
            // Read before the asset is destroyed a few lines below.
            state.counters["entities"] = double(asset->getEntityCount());
            // Assets go back to the loader that made them, so both are destroyed while it still
            // exists.
            if (plane) loader->destroyAsset(plane);
            if (!sun.isNull())
            {
                // The engine drops the light component first, then the entity manager frees the
                // identifier.
                engine->destroy(sun);
                utils::EntityManager::get().destroy(sun);
            }
            loader->destroyAsset(asset);
        }
        if (light) engine->destroy(light);
        // The loader goes before the materials it uses, and the materials are destroyed before
        // their provider is deleted, while the engine is still there to release them.
        gltfio::AssetLoader::destroy(&loader);
        materials->destroyMaterials();
        delete materials;
        engine->destroy(view);
        engine->destroy(scene);
        engine->destroy(renderer);
        engine->destroyCameraComponent(cameraentity);
        engine->destroy(swapchain);
        // Last, since every destroy call above goes through the engine.
        Engine::destroy(&engine);
    }
}

// Real time, because the rendering runs on Filament's and llvmpipe's threads and the main thread's
// CPU time would miss it.
BENCHMARK(FilamentFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
