// Segment picks through a world of 10,000 mesh entities (100 triangles each) against a
// brute-force loop over their mesh colliders and against Bullet's rayTest over
// btBvhTriangleMeshShapes of the same meshes and placements.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include "Entities/Entity.h"
#include "Graphics/Mesh.h"
#include "Graphics/MeshCollider.h"
#include "Graphics/PickInfo.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    // Casts the same 1,000 segments through the same 10,000 placed meshes by three routes and
    // counts the rays that hit. The scene is generated once from a fixed seed and shared as const,
    // so the routes differ only in how they search. Each benchmark first builds its own structure
    // from it outside the timing: entities in a world's octree, a list of inverse matrices, or a
    // Bullet collision world. The hits counter is the mean number of rays that hit per pass, which
    // lets the routes be checked against each other.
    constexpr int Entities = 10000;
    constexpr int Shapes = 16;
    constexpr int Rays = 1000;

    // Draws one mesh: picks test it in its own space.
    class MeshEntity : public Entity
    {
    public:
        // Shared: the 10,000 entities use only 16 meshes between them.
        std::shared_ptr<Mesh> mesh;

        // Takes the local box from the mesh, then clears that bit before calling the base, so the
        // base is asked only for the remaining kinds. The local box is set first because the
        // global one depends on it.
        void UpdateBounds(int kinds) override
        {
            if (kinds & BOUNDS_LOCAL) localbounds = mesh->bounds;
            Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
        }
        // Moves the segment into mesh space by the inverse matrix and tests it there, which spares
        // transforming the triangles. A hit position comes back in mesh space and is returned to
        // world space before the caller sees it. On a miss the base class gets the original
        // world-space points, not the transformed ones.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest, const PickFilter& filter,
                  const std::shared_ptr<Object>& extra, bool recursive) override
        {
            const Mat4 inverse = globalmatrix.Inverse();
            const Vec3 a = inverse * p0, b = inverse * p1;
            Vec3 r(radius);
            if (!mesh->Pick(a, b, result, r, closest)) return Entity::Pick(p0, p1, result, radius, closest, filter, extra, recursive);
            result.position = globalmatrix * result.position;
            result.entity = std::static_pointer_cast<Entity>(SharedFromThis());
            return true;
        }
    };

    // A bent 10 x 5 grid: 100 triangles, facing every way over the 16 shapes.
    std::shared_ptr<Mesh> Shape(int k)
    {
        // 10 x 5 cells of two triangles each make the 100 triangles.
        auto m = CreatePlaneMesh(2.0f, 2.0f, 10, 5);
        for (int v = 0; v < m->CountVertices(); ++v)
        {
            Vec3 p = m->GetVertexPosition(std::uint32_t(v));
            // The height stays within 0.3 of zero, and k sets how many waves run along x: shape 0
            // bends as sin(x), shape 15 as sin(16x).
            p.y = 0.3f * std::sin(p.x * float(k + 1)) * std::cos(p.z * 2.0f);
            m->SetVertexPosition(std::uint32_t(v), p);
        }
        // The vertices have moved, and MeshEntity copies these bounds, so they must be current
        // before an entity is built on the mesh.
        m->UpdateBounds();
        return m;
    }

    struct Scene
    {
        std::vector<std::shared_ptr<Mesh>> shapes;
        std::vector<Mat4> placements;
        std::vector<int> shapeof;
        std::vector<std::pair<Vec3, Vec3>> rays;

        Scene()
        {
            for (int k = 0; k < Shapes; ++k) shapes.push_back(Shape(k));
            std::mt19937 random(3);
            std::uniform_real_distribution<float> place(-200.0f, 200.0f), angle(0.0f, 360.0f);
            for (int i = 0; i < Entities; ++i)
            {
                placements.push_back(Mat4(Vec3(place(random), place(random), place(random)),
                                          Vec3(angle(random), angle(random), angle(random)), Vec3(1.0f)));
                // The shapes are dealt out in turn, so entity 17 gets shape 1 and each shape
                // serves 625 entities.
                shapeof.push_back(i % Shapes);
            }
            // Both ends lie beyond the ±200 range of the placements in z, so every segment crosses
            // the full depth of the field.
            for (int i = 0; i < Rays; ++i)
                rays.emplace_back(Vec3(place(random), place(random), -260.0f), Vec3(place(random), place(random), 260.0f));
        }
    };

    const Scene& TheScene()
    {
        static Scene scene;
        return scene;
    }

    void WorldPick(benchmark::State& state)
    {
        const Scene& s = TheScene();
        auto world = CreateWorld();
        std::vector<std::shared_ptr<MeshEntity>> entities;
        for (int i = 0; i < Entities; ++i)
        {
            auto e = std::make_shared<MeshEntity>();
            e->mesh = s.shapes[std::size_t(s.shapeof[std::size_t(i)])];
            e->AddToWorld(world, nullptr);
            e->SetMatrix(s.placements[std::size_t(i)], true);
            // The bounds follow the matrix, and the octree is updated once after the loop, when
            // every entity has its place.
            e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            // Holds a reference to each entity for the whole measurement.
            entities.push_back(e);
        }
        world->UpdateOctree();
        // Where there is a rendering thread, waits for it, so that work queued by the setup does
        // not run beside the timed picks.
        if (auto* m = Render::RenderingThreadManager::Instance()) m->Sync();
        int hits = 0;
        for (auto _ : state)
            for (const auto& [a, b] : s.rays)
            {
                PickInfo result;
                hits += world->Pick(a, b, result, 0.0f, true);
            }
        state.counters["hits"] = double(hits) / double(state.iterations());
        state.SetItemsProcessed(state.iterations() * Rays);
    }

    void BruteForcePick(benchmark::State& state)
    {
        const Scene& s = TheScene();
        // Inverted once here; MeshEntity::Pick inverts its matrix on each call instead.
        std::vector<Mat4> inverse;
        for (const Mat4& m : s.placements) inverse.push_back(m.Inverse());
        // One untimed pick on each shape, so that anything a first pick has to set up is not
        // charged to the single timed iteration.
        for (const auto& shape : s.shapes)
        {
            PickInfo warm;
            Vec3 r(0.0f);
            shape->Pick(Vec3(0, -5, 0), Vec3(0, 5, 0), warm, r, true);
        }
        int hits = 0;
        for (auto _ : state)
            for (const auto& [a, b] : s.rays)
            {
                bool hit = false;
                // Larger than any possible distance: the longest segment measures about 768 units.
                float best = 1e30f;
                for (int i = 0; i < Entities; ++i)
                {
                    const Mat4& inv = inverse[std::size_t(i)];
                    PickInfo result;
                    if (!s.shapes[std::size_t(s.shapeof[std::size_t(i)])]->GetCollider()->Pick(inv * a, inv * b, 0.0f, true, result))
                        continue;
                    // The collider reports the hit in mesh space, so it is placed in the world
                    // before its distance to the ray's start is compared with those of other
                    // entities.
                    const float d = (s.placements[std::size_t(i)] * result.position).DistanceToPoint(a);
                    if (d < best) best = d, hit = true;
                }
                // Counts a ray once, however many meshes it met, as the other two routes do.
                hits += hit;
            }
        state.counters["hits"] = double(hits) / double(state.iterations());
        state.SetItemsProcessed(state.iterations() * Rays);
    }

    void BulletRayTest(benchmark::State& state)
    {
        const Scene& s = TheScene();
        // Bullet's shapes keep plain pointers to their triangle meshes, and the collision objects
        // to their shapes. These vectors own them and are declared in that order, so that the
        // objects are destroyed first and the meshes last.
        std::vector<std::unique_ptr<btTriangleMesh>> meshes;
        std::vector<std::unique_ptr<btBvhTriangleMeshShape>> shapes;
        for (const auto& shape : s.shapes)
        {
            auto tm = std::make_unique<btTriangleMesh>();
            for (int p = 0; p < shape->CountPrimitives(); ++p)
            {
                btVector3 c[3];
                for (int k = 0; k < 3; ++k)
                {
                    Vec3 v = shape->GetVertexPosition(shape->GetPrimitiveVertex(p, k));
                    c[k] = btVector3(v.x, v.y, v.z);
                }
                tm->addTriangle(c[0], c[1], c[2]);
            }
            // The shape builds its bounding volume tree in this constructor, outside the timing.
            shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(tm.get(), true));
            meshes.push_back(std::move(tm));
        }
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btCollisionWorld world(&dispatcher, &broadphase, &configuration);
        std::vector<std::unique_ptr<btCollisionObject>> objects;
        for (int i = 0; i < Entities; ++i)
        {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(shapes[std::size_t(s.shapeof[std::size_t(i)])].get());
            btTransform t;
            // Bullet reads 16 consecutive floats from this address in column-major order, with the
            // translation in elements 12 to 14, so Mat4 must keep that layout.
            t.setFromOpenGLMatrix(&s.placements[std::size_t(i)].i.x);
            o->setWorldTransform(t);
            world.addCollisionObject(o.get());
            objects.push_back(std::move(o));
        }
        world.updateAabbs();
        int hits = 0;
        for (auto _ : state)
            for (const auto& [a, b] : s.rays)
            {
                btVector3 from(a.x, a.y, a.z), to(b.x, b.y, b.z);
                btCollisionWorld::ClosestRayResultCallback callback(from, to);
                // The mesh colliders hit front faces only.
                callback.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
                world.rayTest(from, to, callback);
                hits += callback.hasHit();
            }
        // The objects are declared after the world and so die before it. They are taken out here
        // because the world's destructor still visits the objects it holds.
        for (auto& o : objects) world.removeCollisionObject(o.get());
        state.counters["hits"] = double(hits) / double(state.iterations());
        state.SetItemsProcessed(state.iterations() * Rays);
    }
}

BENCHMARK(WorldPick)->Unit(benchmark::kMillisecond);
// A single pass already makes 1,000 x 10,000 = 10 million collider tests, so the count is fixed at
// one.
BENCHMARK(BruteForcePick)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BulletRayTest)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
