// The passes a frame runs over the world's pending work: shadows around moved shadow casters,
// tweens, the release set and the cameras' 3D interfaces.
#include <memory>
#include <vector>

#include "GUI/Interface.h"
#include "Graphics/Framebuffer.h"
#include "GUI/InterfaceCamera.h"
#include "World/WorldLight.h"
#include "World/Tween.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Old and new places closer than this in one node are refreshed as one box.
        constexpr float MergeDistance = 8.0f;
    }

    void World::UpdatePendingBounds()
    {
        // Taken first: nothing below records a move, but a refresh must not see a list in change.
        std::list<ShadowMoveRecord> moves;
        moves.swap(shadowmoves);
        for (const auto& record : moves)
        {
            auto entity = record.entity.lock();
            const bool placed = entity && !entity->GetHidden(true) && !entity->isstatic && entity->GetShadows() && entity->octreenode;
            if (placed && entity->boundsdirty) entity->UpdateBounds(BOUNDS_RECURSIVE);
            // Without lights there is nothing to refresh around the old or the new place.
            if (lights.empty())
            {
                if (entity) entity->shadowmovepending = false;
                continue;
            }
            const auto& oldnode = record.node;
            std::shared_ptr<Core::OctreeNode> newnode;
            Aabb newbounds;
            if (placed)
            {
                newnode = entity->octreenode;
                newbounds = entity->recursivebounds;
            }
            if (oldnode)
            {
                if (newnode == oldnode && (newbounds.center - record.bounds.center).Length() < MergeDistance)
                    RefreshLightsInBox(record.bounds + newbounds);
                else
                {
                    RefreshLightsInBox(record.bounds);
                    if (newnode) RefreshLightsInBox(newbounds);
                }
            }
            else if (newnode)
                RefreshLightsInBox(newbounds);
            if (entity) entity->shadowmovepending = false;
        }
        // The records let go of what they name; their nodes serve the next moves.
        for (auto& record : moves) record = ShadowMoveRecord();
        shadowmovespares.splice(shadowmovespares.begin(), moves);
    }

    void World::RefreshLightsInBox(const Aabb& box)
    {
        // The world's light list rather than the octree's entity lists: the same lights, without
        // visiting every other entity near the box.
        for (auto it = lights.begin(); it != lights.end();)
        {
            auto light = it->lock();
            if (!light)
            {
                it = lights.erase(it);
                continue;
            }
            ++it;
            switch (light->GetLightType())
            {
            case 1:
            case 2:
            case 4:
            case 5:
                if (light->IntersectsSphere(box.center, box.radius)) light->RefreshCulling();
                break;
            default:
                break;
            }
        }
    }

    void World::UpdateTweens()
    {
        // A tween's end event may drop the last other reference to the world.
        auto self = SharedFromThis();
        for (auto it = tweens.begin(); it != tweens.end();)
        {
            // Held: a listener of the end event may add tweens.
            auto tween = *it;
            if (tween && tween->target)
            {
                tween->Update();
                ++it;
            }
            else
            {
                it = tweens.erase(it);
                --tweencount;
            }
        }
    }

    void World::ClearReleaseSet()
    {
        // A member may release others into the set as it goes.
        auto members = std::move(releaseset);
        releaseset.clear();
        for (const auto& member : members)
        {
            auto held = member.lock();
            held.reset();
        }
    }

    void World::UpdateInterfaces(const std::shared_ptr<Framebuffer>& framebuffer)
    {
        for (const auto& entry : cameras)
        {
            auto camera = entry.lock();
            if (!camera) continue;
            iVec2 size;
            bool sized = camera->GetRenderTargetSize(size);
            if (!sized && framebuffer)
            {
                size = framebuffer->GetSize();
                sized = true;
            }
            if (sized)
                for (const auto& w : camera->interfaces)
                    if (auto ui = w.lock()) ui->SetSize(size);
            auto pending = std::move(camera->pendinginterfaces);
            camera->pendinginterfaces.clear();
            for (const auto& w : pending)
            {
                auto ui = w.lock();
                if (!ui) continue;
                ui->RebuildPendingWidgets();
                ui->Refresh();
            }
        }
    }
}
