// A directional light's cascade fitting for 8 cameras (four boxes each: centre between two
// cascade depths, side from the view's corner, centre snapped to the texel grid in the light's
// rotation space), against the same fit written with glm (glm::unProject, glm::inverse,
// glm::round); and the whole per-frame update that moves the cascade box lights with it.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Graphics/Framebuffer.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    // Times the engine's fit, the glm fit and the full update over one shared scene. TheScene
    // builds that scene on its first call, which comes before a timed loop starts, and pairs each
    // camera by index with the light that AddCamera made for it. The glm version takes its
    // matrices, cascade distances and map size from the same objects through ToGlm, so both fits
    // start from the same inputs. A round covers eight cameras with four cascades each, so all
    // three benchmarks report 32 items per iteration and their rates compare directly.
    constexpr int Cameras = 8;

    // Answers GetSize with a fixed size. The 1280 x 720 given in Scene has to match the aspect
    // ratio and viewport written out in BM_FitCascadesGlm, or the two fits would work on different
    // views.
    class SizedFramebuffer : public Framebuffer
    {
    public:
        explicit SizedFramebuffer(iVec2 s) : size(s) {}
        iVec2 GetSize() override { return size; }
        iVec2 size;
    };

    glm::mat4 ToGlm(const Mat4& m)
    {
        glm::mat4 g;
        const Vec4* rows[4] = {&m.i, &m.j, &m.k, &m.t};
        // glm indexes a matrix by column, so row r of Mat4 becomes column r. The translation in t
        // lands in g[3], where glm's matrix * vector products expect it.
        for (int r = 0; r < 4; ++r) g[r] = glm::vec4(rows[r]->x, rows[r]->y, rows[r]->z, rows[r]->w);
        return g;
    }

    struct Scene
    {
        Scene()
        {
            world = CreateWorld();
            framebuffer = std::make_shared<SizedFramebuffer>(iVec2(1280, 720));
            light = CreateDirectionalLight(world);
            light->SetRotation(50.0f, 30.0f, 0.0f, true);
            for (int i = 0; i < Cameras; ++i)
            {
                auto camera = CreateCamera(world);
                camera->SetPosition(float(i) * 3.0f, 2.0f, -float(i), true);
                camera->SetRotation(float(i) * 5.0f, float(i) * 40.0f, 0.0f, true);
                light->AddCamera(camera);
                cameras.push_back(camera);
                // Looked up only after AddCamera, and pushed in step with cameras, because the
                // benchmarks find a camera's light by the same index.
                cameralights.push_back(light->cameralights[camera]);
            }
            if (auto* m = Render::RenderingThreadManager::Instance()) m->Sync();
        }
        // Members are destroyed in reverse order, so the scene lets go of its lights and cameras
        // before its world.
        std::shared_ptr<World> world;
        std::shared_ptr<SizedFramebuffer> framebuffer;
        std::shared_ptr<DirectionalLight> light;
        std::vector<std::shared_ptr<Camera>> cameras;
        std::vector<std::shared_ptr<DirectionalLight>> cameralights;
    };

    Scene& TheScene()
    {
        static Scene scene;
        return scene;
    }

    void BM_FitCascades(benchmark::State& state)
    {
        auto& s = TheScene();
        for (auto _ : state)
            for (int i = 0; i < Cameras; ++i)
            {
                auto fits = s.cameralights[std::size_t(i)]->FitCascades(*s.cameras[std::size_t(i)], s.framebuffer);
                benchmark::DoNotOptimize(fits);
            }
        state.SetItemsProcessed(state.iterations() * Cameras * 4);
    }
    BENCHMARK(BM_FitCascades)->Repetitions(5)->ReportAggregatesOnly(true);

    // The same fit with glm: the camera's projection and view as glm matrices, the corner by
    // glm::unProject of the window's corner at the cascade's depth.
    struct GlmView
    {
        glm::mat4 world, view, projection, lightrotation, lightinverse;
        glm::vec4 viewport;
        glm::vec4 distances;
        float mapsize;
    };

    void BM_FitCascadesGlm(benchmark::State& state)
    {
        auto& s = TheScene();
        std::vector<GlmView> views;
        for (int i = 0; i < Cameras; ++i)
        {
            auto& camera = *s.cameras[std::size_t(i)];
            auto& pcl = *s.cameralights[std::size_t(i)];
            GlmView v;
            v.world = ToGlm(camera.globalmatrix);
            // Taken outside the timed loop, so a round pays for no matrix inverse except the one
            // inside glm::unProject.
            v.view = glm::inverse(v.world);
            const Vec2 range = camera.GetRange();
            v.projection = glm::perspective(glm::radians(camera.GetFov()), 1280.0f / 720.0f, range.x, range.y);
            Mat4 r = pcl.globalmatrix;
            // Without the translation, the light's space is a pure rotation, so the texel grid
            // does not depend on where the light stands.
            r.t = Vec4(0, 0, 0, 1);
            v.lightrotation = ToGlm(r.Normalize());
            v.lightinverse = glm::inverse(v.lightrotation);
            v.viewport = glm::vec4(0.0f, 0.0f, 1280.0f, 720.0f);
            const Vec4 d = pcl.GetShadowCascadeDistance();
            v.distances = glm::vec4(d.x, d.y, d.z, d.w);
            v.mapsize = float(pcl.GetShadowmapSize());
            views.push_back(v);
        }
        struct Fit
        {
            glm::vec3 position;
            float side;
        };
        for (auto _ : state)
            for (const auto& v : views)
            {
                std::array<Fit, 4> fits;
                // Starting from the first distance makes the first centre lie at that distance
                // itself: with distances 10 and 20 the first box is centred at depth 10, the
                // second at 10 + (20 - 10) * 0.5 = 15.
                float previous = v.distances[0];
                for (int i = 0; i < 4; ++i)
                {
                    const float c = v.distances[i];
                    // Looking along -z in glm's view space.
                    const glm::vec3 centre = glm::vec3(v.world * glm::vec4(0.0f, 0.0f, -(previous + (c - previous) * 0.5f), 1.0f));
                    const glm::vec4 clip = v.projection * glm::vec4(0.0f, 0.0f, -c, 1.0f);
                    // The division gives a depth from -1 to 1, while glm::unProject takes a window
                    // depth from 0 to 1: 0.9 becomes 0.95.
                    const float winz = clip.z / clip.w * 0.5f + 0.5f;
                    const glm::vec3 corner = glm::unProject(glm::vec3(0.0f, 0.0f, winz), v.view, v.projection, v.viewport);
                    const float side = 2.0f * glm::distance(corner, centre);
                    // With side 64 and a 1024 map the step is 0.125, so an x of 3.3 becomes
                    // round(26.4) * 0.125 = 3.25. Depth along the light is left unsnapped.
                    const float step = 2.0f * side / v.mapsize;
                    glm::vec3 p = glm::vec3(v.lightinverse * glm::vec4(centre, 1.0f));
                    // A zero map size gives an infinite or NaN step and a zero side gives a zero
                    // one; the centre then stays unsnapped instead of turning into NaN.
                    if (step > 0.0f && std::isfinite(step))
                    {
                        p.x = glm::round(p.x * (1.0f / step)) * step;
                        p.y = glm::round(p.y * (1.0f / step)) * step;
                    }
                    fits[std::size_t(i)] = Fit{glm::vec3(v.lightrotation * glm::vec4(p, 1.0f)), side};
                    previous = c;
                }
                benchmark::DoNotOptimize(fits);
            }
        state.SetItemsProcessed(state.iterations() * Cameras * 4);
    }
    BENCHMARK(BM_FitCascadesGlm)->Repetitions(5)->ReportAggregatesOnly(true);

    // The whole per-frame update: the fit and the four box lights moved (their setters queue the
    // rendering thread's commands, submitted each round).
    void BM_UpdateCascades(benchmark::State& state)
    {
        auto& s = TheScene();
        auto* m = Render::RenderingThreadManager::Instance();
        for (auto _ : state)
        {
            for (int i = 0; i < Cameras; ++i) s.cameralights[std::size_t(i)]->UpdateCascades(s.cameras[std::size_t(i)], s.framebuffer);
            if (m) m->Submit();
        }
        // Runs after the loop, so its cost stays out of the measured time, while Submit is part of
        // it.
        if (m) m->Sync();
        state.SetItemsProcessed(state.iterations() * Cameras * 4);
    }
    // Five repetitions are run, and only their mean, median and spread are printed.
    BENCHMARK(BM_UpdateCascades)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_MAIN();
