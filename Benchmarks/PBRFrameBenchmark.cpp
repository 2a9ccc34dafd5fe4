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

#include "ModelSceneSupport.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
    // The shared scene under ambient light 0.2, the families and the sky's maps beside it.
    struct Scene
    {
        ModelScene base;
        std::shared_ptr<ShaderFamily> unlit, pbr;
        std::array<std::shared_ptr<Texture>, 3> maps;
        std::string error;

        void Frame() { base.Frame(); }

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
            walk(base.model);
            for (int i = 0; i < 3; ++i) base.world->SetEnvironmentMap(image ? maps[std::size_t(i)] : nullptr, i);
            for (int i = 0; i < 20; ++i) Frame();
        }
    };

    Scene& GetScene()
    {
        static Scene scene = [] {
            Scene s;
            s.base = MakeModelScene({0.2f});
            if (!s.base.error.empty())
            {
                s.error = s.base.error;
                return s;
            }
            s.unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            s.pbr = LoadShaderFamily(u"Shaders/PBR.fam");
            int k = 0;
            for (const char* name : {"Sky", "SkyDiffuse", "SkySpecular"})
                s.maps[std::size_t(k++)] = LoadTexture(WString(std::string("Materials/Environment/") + name + ".dds"));
            if (!s.unlit || !s.pbr || !s.maps[0] || !s.maps[1] || !s.maps[2])
                s.error = "a family or an environment map did not load";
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
