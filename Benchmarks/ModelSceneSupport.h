// The scene the frame benchmarks share: the 2CylinderEngine glTF sample in a world, framed by a
// camera from the front and a little above (a zoom of 1), drawn into a 1280 × 720 texture buffer
// on llvmpipe with LP_NUM_THREADS fixed at 4; optionally on a plane under a shadowed directional
// light (four cascades, 2,048²) and shadowed spot lights around it. Include it before any GL call.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/WString.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Mesh.h"
#include "Graphics/TextureBuffer.h"
#include "Math/Aabb.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "Render/ShadowMapSize.h"
#include "World/World.h"

namespace Korvelund::BenchmarkSupport
{
    // llvmpipe with a fixed number of raster threads, before any GL call of the process.
    [[maybe_unused]] inline const bool frameenvironment = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        return true;
    }();

    constexpr int FrameWidth = 1280, FrameHeight = 720;
    constexpr const char* EngineModelFile = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    // The world's clock paces Render at the update frequency: high enough not to wait.
    constexpr int UnpacedFrequency = 1000000;
    // The lit scene's directional light: its direction and the side of each cascade's map as the
    // renderer draws it.
    inline Vec3 SunDirection() { return Vec3(0.5f, -1.0f, 0.35f).Normalize(); }
    constexpr int SunMapSide = 2048;

    // The light size that gives maps of `side` at the world's shadow quality (which scales every
    // light's size by 2 to the power of its integer part: 2 at the default quality); 0 if none does.
    inline int LightSizeForMapSide(const World& world, int side)
    {
        for (int size = side; size >= 1; size /= 2)
            if (Render::ShadowMapSize(size, world.GetShadowQuality()) == side) return size;
        return 0;
    }

    inline Render::RenderingThreadManager& FrameManager()
    {
        Core::GameEngine::Get();
        return *Render::RenderingThreadManager::Get();
    }

    // Runs f on the rendering thread and waits for it (the batch's own frame follows it).
    inline void RunOnRenderThread(std::function<void()> f)
    {
        auto& m = FrameManager();
        m.AddCommand(std::move(f));
        m.Sync();
    }

    // The union of the global bounds of an entity's subtree (entities with a size only).
    inline Aabb UnitedBounds(const std::shared_ptr<Entity>& root)
    {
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
        unite(root);
        return box;
    }

    struct ModelSceneOptions
    {
        float ambient = -1.0f;   // below 0: the world's default
        bool lit = false;        // the plane and the directional light
        int spots = 0;           // shadowed spot lights around the model (with lit)
    };

    struct ModelScene
    {
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Model> model, plane;
        std::shared_ptr<DirectionalLight> sun;
        std::vector<std::shared_ptr<SpotLight>> spots;
        std::shared_ptr<TextureBuffer> target;
        Aabb box;
        std::string error;
        // Turned by a twentieth of a degree each frame: every shadow the model casts is drawn again.
        bool turning = false;

        // One frame, finished: the batch's first command waits for the driver to finish the
        // frame before it, then the frame is drawn; returns when the rendering thread ran it.
        void Frame()
        {
            auto& m = FrameManager();
            m.AddCommand([] {
                if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
            });
            if (turning) model->Turn(0.0f, 0.05f, 0.0f, true);
            world->Update(UnpacedFrequency);
            world->Render(target, false, 0);
            m.WaitForSerial(m.SubmittedSerial());
        }
    };

    // The scene, set up and drawn until culling (a frame ahead) has listed the model's draws.
    inline ModelScene MakeModelScene(const ModelSceneOptions& options = {})
    {
        ModelScene s;
        std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
        Core::GameEngine::Get();
        if (!std::filesystem::exists(EngineModelFile))
        {
            s.error = std::string("no ") + EngineModelFile;
            return s;
        }
        s.world = CreateWorld();
        if (options.ambient >= 0.0f) s.world->SetAmbientLight(options.ambient, options.ambient, options.ambient);
        s.target = CreateTextureBuffer(FrameWidth, FrameHeight, 1, true, 0);
        s.model = LoadModel(s.world, WString(EngineModelFile), 0);
        if (!s.model)
        {
            s.error = "the model did not load";
            return s;
        }
        s.camera = CreateCamera(s.world);
        s.camera->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        s.model->UpdateBounds();
        s.box = UnitedBounds(s.model);
        const Aabb& box = s.box;
        const float radius = std::max(box.radius, 0.001f);
        s.camera->SetRange(radius * 0.05f, radius * 10.0f);
        s.camera->SetPosition(box.center.x, box.center.y + radius * 0.4f, box.center.z - radius * 1.2f, true);
        s.camera->Point(box.center);
        if (options.lit)
        {
            s.model->SetShadows(true);
            s.plane = CreatePlane(s.world, radius * 8.0f, radius * 8.0f, 1, 1, MESH_TRIANGLES);
            s.plane->SetPosition(box.center.x, box.min.y, box.center.z, true);
            s.sun = CreateDirectionalLight(s.world);
            s.sun->SetPosition(box.center - SunDirection() * radius * 2.0f, true);
            s.sun->Point(box.center);
            const int sunsize = LightSizeForMapSide(*s.world, SunMapSide);
            if (sunsize == 0)
            {
                std::fprintf(stderr, "no light size gives %d-texel maps at this shadow quality\n", SunMapSide);
                std::abort();
            }
            s.sun->SetShadowmapSize(sunsize);
            // The four cascades over what the camera sees of the scene: (r/2, r, 2r, 4r).
            s.sun->SetShadowCascadeDistance(radius * 0.5f);
            s.sun->SetShadows(true);
            for (int i = 0; i < options.spots; ++i)
            {
                const float a = 6.2831853f * (float(i) + 0.5f) / float(options.spots);
                auto spot = CreateSpotLight(s.world);
                spot->SetRange(radius * 0.05f, radius * 5.0f);
                spot->SetPosition(box.center.x + std::cos(a) * radius * 1.5f, box.center.y + radius * 1.5f,
                                  box.center.z + std::sin(a) * radius * 1.5f, true);
                spot->Point(box.center);
                spot->SetShadows(true);
                s.spots.push_back(spot);
            }
        }
        // Culling runs a frame or more behind: draw until a frame has drawn the model (or a
        // minute has passed), then a few more so every light's first shadows are in.
        s.world->RecordStats(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int frames = 0;
        while (frames < 40 || (s.world->renderstats.polygons == 0 && std::chrono::steady_clock::now() < deadline))
        {
            s.Frame();
            ++frames;
        }
        for (int i = 0; i < 8; ++i) s.Frame();
        s.world->RecordStats(false);
        if (s.world->renderstats.polygons == 0) s.error = "no frame drew the model";
        return s;
    }
}
