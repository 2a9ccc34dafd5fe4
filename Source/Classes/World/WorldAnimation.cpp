// The world's side of skeletal animation: its animation world takes the world's clock, the
// animation skeleton list and the recording setting; a pass that moved a skeleton tells the
// skeleton's users that they moved.
#include <memory>

#include "Animation/AnimationWorld.h"
#include "Core/Clock.h"
#include "Entities/Entity.h"
#include "Graphics/Bone.h"
#include "Graphics/Skeleton.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Their bounds, octree place and the shadows around them follow at the next frame; the
        // entities attached to the bones are placed here, on the main thread (the bones are
        // walked only when some may hold attachments).
        void NotifyUsers(Skeleton& skeleton, bool attachments)
        {
            for (const auto& user : skeleton.users)
                if (const auto object = user.lock())
                    if (auto* entity = dynamic_cast<Entity*>(object.get()))
                    {
                        // The fields the record reads lie on several lines: fetched together
                        // rather than one after the other.
                        __builtin_prefetch(&entity->shadowmovepending);
                        __builtin_prefetch(&entity->world);
                        __builtin_prefetch(&entity->recursivebounds);
                        __builtin_prefetch(&entity->octreenode);
                        entity->RecordShadowMove();
                    }
            if (!attachments) return;
            for (const auto& bone : skeleton.bones)
                if (bone && !bone->attachments.empty()) bone->UpdateAttachments();
        }
    }

    void World::SendAnimationData()
    {
        auto& animation = *animationworld;
        if (!animation.skeletonchanged) animation.skeletonchanged = NotifyUsers;
        animation.SetTime(GetTime());
        if (clock) animation.frequency = clock->GetFrequency();
        // Handed over only when it changed: the copy costs a count per skeleton.
        if (animationskeletons != animation.GetSkeletons()) animation.SetSkeletons(animationskeletons);
        animation.SendAnimationData();
    }

    void World::ReceiveAnimationData()
    {
        auto& animation = *animationworld;
        animation.ReceiveAnimationData();
        // Nothing new: no pass was open, and no other world's dispatch collected one.
        if (animation.collectedpasses == receivedpasses) return;
        receivedpasses = animation.collectedpasses;
        const AnimationStats& pass = animation.stats;
        animationstats.Reset();
        animationstats.time = pass.time;
        animationstats.skeletons = pass.skeletons;
        animationstats.bones = pass.bones;
        if (recordstats) animationstats.threads = pass.threads;
        animationstats.averagetime = pass.averagetime;
    }
}
