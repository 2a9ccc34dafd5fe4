// A camera's culling of 100,000 boxes by its frustum volume, one entity at a time and the world's
// entities in one call, against Bullet's btDbvt frustum query (collideKDOP with the same six
// planes) over the same boxes, and Project per point against glm::project of the same view.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Entities/Camera.h"
#include "Geometry/ConvexHull.h"
#include "Geometry/Face.h"
#include "Graphics/Framebuffer.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    constexpr int Boxes = 100000;

    class SizedFramebuffer : public Framebuffer
    {
    public:
        explicit SizedFramebuffer(iVec2 s) : size(s) {}
        iVec2 GetSize() override { return size; }
        iVec2 size;
    };

    // An entity whose own bounds are the unit box.
    class BoxEntity : public Entity
    {
    public:
        void UpdateBounds(int kinds) override
        {
            if (kinds & BOUNDS_LOCAL)
            {
                localbounds = Aabb(Vec3(-0.5f), Vec3(0.5f));
                localbounds.Update();
            }
            if (const int rest = kinds & ~BOUNDS_LOCAL) Entity::UpdateBounds(rest);
        }
    };

    // A camera looking down +z through 100,000 unit boxes of the world scattered in a 400-unit
    // cube around it.
    struct Scene
    {
        Scene()
        {
            world = CreateWorld();
            world->framebuffersize = iVec2(1920, 1080);
            camera = CreateCamera(world);
            camera->SetRange(0.1f, 150.0f);
            camera->SetRotation(10.0f, 20.0f, 0.0f);
            std::mt19937 random(7);
            std::uniform_real_distribution<float> at(-200.0f, 200.0f);
            entities.reserve(Boxes);
            for (int n = 0; n < Boxes; ++n)
            {
                auto e = std::make_shared<BoxEntity>();
                // No view-range class test: the volume alone decides, as in the peer.
                e->viewrangeclass = 4;
                e->AddToWorld(world, nullptr);
                e->UpdateBounds(BOUNDS_LOCAL);
                const Vec3 p(at(random), at(random), at(random));
                e->SetPosition(p, true);
                entities.push_back(e);
                volumes.push_back(btDbvtVolume::FromMM(btVector3(p.x - 0.5f, p.y - 0.5f, p.z - 0.5f),
                                                       btVector3(p.x + 0.5f, p.y + 0.5f, p.z + 0.5f)));
                tree.insert(volumes.back(), e.get());
            }
            world->UpdateOctree();
            // The hull's planes hold the inside on their negative side, Bullet's on the positive one.
            for (const auto& f : camera->frustumvolume->faces)
            {
                normals.push_back(btVector3(-f->plane.x, -f->plane.y, -f->plane.z));
                offsets.push_back(-f->plane.d);
            }
        }
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::vector<std::shared_ptr<Entity>> entities;
        std::vector<btDbvtVolume> volumes;
        btDbvt tree;
        std::vector<btVector3> normals;
        std::vector<btScalar> offsets;
    };

    Scene& TheScene()
    {
        static Scene scene;
        return scene;
    }

    void CameraCull(benchmark::State& state)
    {
        auto& s = TheScene();
        std::size_t visible = 0;
        for (auto _ : state)
        {
            visible = 0;
            for (const auto& e : s.entities) visible += !s.camera->Cull(e);
            benchmark::DoNotOptimize(visible);
        }
        state.counters["visible"] = double(visible);
        state.SetItemsProcessed(state.iterations() * Boxes);
    }
    BENCHMARK(CameraCull)->Unit(benchmark::kMillisecond);

    // The same boxes as the world's entities, in one call over the world's octree (the camera
    // itself is an entity of the world).
    void CameraCullEntities(benchmark::State& state)
    {
        auto& s = TheScene();
        std::vector<Entity*> visible;
        for (auto _ : state)
        {
            s.camera->CullEntities(visible);
            benchmark::DoNotOptimize(visible.data());
        }
        state.counters["visible"] = double(visible.size());
        state.SetItemsProcessed(state.iterations() * Boxes);
    }
    BENCHMARK(CameraCullEntities)->Unit(benchmark::kMillisecond);

    // What reading each entity's box alone costs: the floor under CameraCull.
    void ReadBoxes(benchmark::State& state)
    {
        auto& s = TheScene();
        for (auto _ : state)
        {
            float sum = 0.0f;
            for (const auto& e : s.entities) sum += e->recursivebounds.center.x + float(e->boundsdirty);
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * Boxes);
    }
    BENCHMARK(ReadBoxes)->Unit(benchmark::kMillisecond);

    struct Counter : btDbvt::ICollide
    {
        std::size_t count = 0;
        void Process(const btDbvtNode*) override { ++count; }
    };

    void BulletDbvtFrustum(benchmark::State& state)
    {
        auto& s = TheScene();
        std::size_t visible = 0;
        for (auto _ : state)
        {
            Counter c;
            btDbvt::collideKDOP(s.tree.m_root, s.normals.data(), s.offsets.data(), int(s.normals.size()), c);
            visible = c.count;
            benchmark::DoNotOptimize(visible);
        }
        state.counters["visible"] = double(visible);
        state.SetItemsProcessed(state.iterations() * Boxes);
    }
    BENCHMARK(BulletDbvtFrustum)->Unit(benchmark::kMillisecond);

    std::vector<Vec3> Points()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> at(-50.0f, 50.0f), depth(1.0f, 100.0f);
        std::vector<Vec3> points(4096);
        for (auto& p : points) p = Vec3(at(random), at(random), depth(random));
        return points;
    }

    void CameraProject(benchmark::State& state)
    {
        auto& s = TheScene();
        auto fb = std::make_shared<SizedFramebuffer>(iVec2(1920, 1080));
        const auto points = Points();
        std::size_t k = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(s.camera->Project(points[k++ & 4095], fb));
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(CameraProject);

    void GlmProject(benchmark::State& state)
    {
        auto& s = TheScene();
        const Mat4 inverse = s.camera->globalmatrix.Inverse();
        // The same view as a GL matrix (the engine's rows are GL's columns) with z flipped.
        glm::mat4 view = glm::make_mat4(&inverse.i.x);
        view = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * view;
        const float t = s.camera->halfangletangent;
        const glm::mat4 projection = glm::frustum(-t * 1920.0f / 1080.0f * 0.1f, t * 1920.0f / 1080.0f * 0.1f, -t * 0.1f, t * 0.1f, 0.1f,
                                                  150.0f);
        const glm::vec4 viewport(0.0f, 0.0f, 1920.0f, 1080.0f);
        const auto points = Points();
        std::size_t k = 0;
        for (auto _ : state)
        {
            const Vec3& p = points[k++ & 4095];
            benchmark::DoNotOptimize(glm::project(glm::vec3(p.x, p.y, p.z), view, projection, viewport));
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(GlmProject);
}

BENCHMARK_MAIN();
