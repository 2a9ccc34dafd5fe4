// The shading's cost: a 1280 × 720 frame of the 2CylinderEngine glTF sample on llvmpipe
// (LP_NUM_THREADS fixed at 4), World::Update and World::Render into a texture buffer with the
// driver finished, real ms per frame, for the model's materials
// - 0: on the unlit family (colour and base texture only),
// - 1: on the PBR family under the world's ambient light alone (no environment maps),
// - 2: on the PBR family with image-based light: the sample sky's background, diffuse and
//      specular cubes and the BRDF table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Core/WString.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    [[maybe_unused]] const bool environment = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        return true;
    }();

    constexpr int Width = 1280, Height = 720;
    constexpr const char* ModelFile = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    constexpr int Frequency = 1000000;

    Render::RenderingThreadManager& Manager()
    {
        Core::GameEngine::Get();
        return *Render::RenderingThreadManager::Get();
    }

    struct Scene
    {
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Model> model;
        std::shared_ptr<TextureBuffer> target;
        std::shared_ptr<ShaderFamily> unlit, pbr;
        std::array<std::shared_ptr<Texture>, 3> maps;
        std::string error;

        void Frame()
        {
            auto& m = Manager();
            m.AddCommand([] {
                if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
            });
            world->Update(Frequency);
            world->Render(target, false, 0);
            m.WaitForSerial(m.SubmittedSerial());
        }

        // Every material of the model on the family; the environment maps on or off.
        void Shade(const std::shared_ptr<ShaderFamily>& family, bool image)
        {
            std::function<void(const std::shared_ptr<Entity>&)> walk = [&](const std::shared_ptr<Entity>& e) {
                if (auto m = std::dynamic_pointer_cast<Model>(e))
                    for (const auto& lod : m->GetLods())
                        for (const auto& mesh : lod->GetMeshes())
                            if (auto material = mesh->GetMaterial()) material->SetShaderFamily(family);
                for (const auto& kid : e->kids) walk(kid);
            };
            walk(model);
            for (int i = 0; i < 3; ++i) world->SetEnvironmentMap(image ? maps[std::size_t(i)] : nullptr, i);
            for (int i = 0; i < 20; ++i) Frame();
        }
    };

    Scene& GetScene()
    {
        static Scene scene = [] {
            Scene s;
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Core::GameEngine::Get();
            if (!std::filesystem::exists(ModelFile))
            {
                s.error = std::string("no ") + ModelFile;
                return s;
            }
            s.world = CreateWorld();
            s.world->SetAmbientLight(0.2f, 0.2f, 0.2f);
            s.target = CreateTextureBuffer(Width, Height, 1, true, 0);
            s.model = LoadModel(s.world, WString(ModelFile), 0);
            s.unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            s.pbr = LoadShaderFamily(u"Shaders/PBR.fam");
            int k = 0;
            for (const char* name : {"Sky", "SkyDiffuse", "SkySpecular"})
                s.maps[std::size_t(k++)] = LoadTexture(WString(std::string("Materials/Environment/") + name + ".dds"));
            if (!s.model || !s.unlit || !s.pbr || !s.maps[0] || !s.maps[1] || !s.maps[2])
            {
                s.error = "the model, a family or an environment map did not load";
                return s;
            }
            s.camera = CreateCamera(s.world);
            s.camera->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
            // The whole model in view: the union of the global bounds of its entities with a size.
            s.model->UpdateBounds();
            Aabb box;
            bool any = false;
            std::function<void(const std::shared_ptr<Entity>&)> unite = [&](const std::shared_ptr<Entity>& e) {
                const Aabb b = e->GetBounds(BOUNDS_GLOBAL);
                if (b.size.x > 0.0f || b.size.y > 0.0f || b.size.z > 0.0f)
                {
                    box = any ? Aabb(Vec3(std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)),
                                     Vec3(std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)))
                              : b;
                    any = true;
                }
                for (const auto& kid : e->kids) unite(kid);
            };
            unite(s.model);
            const float radius = std::max(box.radius, 0.001f);
            s.camera->SetRange(radius * 0.05f, radius * 10.0f);
            s.camera->SetPosition(box.center.x, box.center.y + radius * 0.4f, box.center.z - radius * 1.2f, true);
            s.camera->Point(box.center);
            for (int i = 0; i < 40; ++i) s.Frame();
            return s;
        }();
        return scene;
    }

    void ShadedFrame(benchmark::State& state)
    {
        Scene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        const int mode = int(state.range(0));
        scene.Shade(mode == 0 ? scene.unlit : scene.pbr, mode == 2);
        for (auto _ : state) scene.Frame();
    }
}

BENCHMARK(ShadedFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
