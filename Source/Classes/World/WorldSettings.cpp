/*
 * Keeps a world's settings on the calling side and passes changes to the physics and rendering
 * threads as queued commands. Each command captures its values by copy, so it does not read the
 * World when it runs later. Getters answer from the World's own fields, without waiting for either
 * thread. The time and pause calls go straight to the clock and do nothing, or give 0 or false,
 * without one.
 */
#include <algorithm>
#include <cmath>

#include "Core/Clock.h"
#include "Files/Console.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Nothing is queued while no rendering thread exists.
        void QueueRender(Core::Command command)
        {
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
        }

        // Puts the smaller number first, so (5, 2) and (2, 5) share the key (2, 5) and a response
        // holds in both directions.
        iVec2 PairKey(int a, int b) { return iVec2(std::min(a, b), std::max(a, b)); }
    }

    std::uint64_t World::GetTime() const { return clock ? clock->GetTime() : 0; }

    void World::Pause()
    {
        if (clock) clock->Pause();
    }

    void World::Resume()
    {
        if (clock) clock->Resume();
    }

    bool World::GetPaused() const { return clock && clock->GetPaused(); }

    void World::SetGravity(float x, float y, float z)
    {
        const Vec3 g(x, y, z);
        if (g == gravity) return;
        // Refused before anything changes, so the stored value stays the one the physics world has.
        if (!physicsworld) RuntimeError("Physics world not found");
        gravity = g;
        // On first use this queues the world's creation ahead of the gravity command below.
        InitializePhysics();
        physicsthread->AddCommand([pworld = physicsworld, g] { pworld->SetGravity(g); });
    }

    void World::SetCollisionResponse(int a, int b, int response)
    {
        // Stored even without a physics world, so GetCollisionResponse still answers with it.
        collisionresponses[PairKey(a, b)] = response;
        if (!physicsworld) return;
        physicsthread->AddCommand([pworld = physicsworld, a, b, response] { pworld->SetCollisionResponse(a, b, response); });
    }

    int World::GetCollisionResponse(int a, int b) const
    {
        auto it = collisionresponses.find(PairKey(a, b));
        // A pair that was never set reads as 0, the same as one set to 0.
        return it == collisionresponses.end() ? 0 : it->second;
    }

    void World::ClearCollisionResponses()
    {
        collisionresponses.clear();
        if (!physicsworld) return;
        physicsthread->AddCommand([pworld = physicsworld] { pworld->ClearCollisionResponses(); });
    }

    void World::SetAmbientLight(const Vec3& color)
    {
        if (color == ambientlight) return;
        ambientlight = color;
        QueueRender([rworld = renderworld, color] { rworld->SetAmbientLight(color); });
    }

    void World::SetIblIntensity(float intensity)
    {
        if (intensity == iblintensity) return;
        iblintensity = intensity;
        QueueRender([rworld = renderworld, intensity] { rworld->SetIblIntensity(intensity); });
    }

    void World::SetTessellation(float value)
    {
        if (value == tessellation) return;
        // Negative values and NaN both fail the comparison and become 0.
        const float stored = value > 0.0f ? value : 0.0f;
        // With 0 stored, a value of -1 passes the first test but clamps to 0, so the lights need
        // no refresh.
        if (stored != tessellation)
            for (auto it = lights.begin(); it != lights.end();)
            {
                if (auto light = it->lock())
                {
                    light->RefreshCulling();
                    ++it;
                }
                else
                    it = lights.erase(it);
            }
        tessellation = stored;
        QueueRender([rworld = renderworld, stored] { rworld->SetTessellation(stored); });
    }

    void World::SetLightQuality(int quality)
    {
        // Only 0, 1 and 2 are taken; other values are ignored without a message.
        if (quality < 0 || quality > 2 || quality == lightquality) return;
        lightquality = quality;
        for (auto it = lights.begin(); it != lights.end();)
        {
            if (auto light = it->lock())
            {
                // Lights without shadows are left as they are, while expired entries are dropped
                // from the list on the way.
                if (light->CastsShadows()) light->RefreshCulling();
                ++it;
            }
            else
                it = lights.erase(it);
        }
    }

    void World::SetRenderColor(const Vec4& color)
    {
        // No copy is kept in the World, so a repeated color is queued again.
        QueueRender([rworld = renderworld, color] { rworld->SetParameters(color); });
    }

    void World::SetRenderParameters(float detail, int level)
    {
        QueueRender([rworld = renderworld, detail, level] { rworld->SetDetail(detail, level); });
    }
}
