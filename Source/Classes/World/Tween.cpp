/*
 * Moves an entity's colours from their current values to given end values over a span of world
 * time. Creation checks the input, records the span and the first track, and lists the tween in
 * the entity's world; each Update then writes the interpolated values. The target pointer doubles
 * as the running mark: once Stop clears it, Update does nothing.
 */
#include "World/Tween.h"

#include <algorithm>

#include "Entities/Entity.h"
#include "Files/Console.h"
#include "Math/MathFunctions.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // A null object fails the cast and gets the same error as a non-entity; an entity without
        // a world gives null silently.
        template <class Value>
        std::shared_ptr<Tween> Make(const std::shared_ptr<Object>& object, int duration, int property, const Value& endvalue,
                                    int mode)
        {
            auto entity = std::dynamic_pointer_cast<Entity>(object);
            if (!entity)
            {
                Print("Error: Object must be an entity");
                return nullptr;
            }
            if (duration < 0)
            {
                Print("Error: Tween duration must be zero or greater");
                return nullptr;
            }
            auto world = entity->GetWorld();
            if (!world) return nullptr;
            auto tween = std::make_shared<Tween>();
            // Must precede AddTrack, which reads the start value from the target.
            tween->target = entity;
            tween->starttime = world->GetTime();
            tween->endtime = tween->starttime + std::uint64_t(duration);
            tween->AddTrack(property, endvalue, mode);
            world->tweens.push_back(tween);
            ++world->tweencount;
            return tween;
        }
    }

    void Tween::AddTrack(int property, const Vec3& endvalue, int mode) { AddTrack(property, Vec4(endvalue, 0.0f), mode); }

    void Tween::AddTrack(int property, const Vec4& endvalue, int mode)
    {
        TweenTrack track;
        track.mode = mode;
        track.endvalue = endvalue;
        if (target)
        {
            if (property == TWEEN_COLOR)
                track.startvalue = target->GetColor();
            else if (property == TWEEN_EMISSIONCOLOR)
                track.startvalue = Vec4(target->GetEmissionColor(), 0.0f);
        }
        // One track per property: adding the same property again replaces its track and takes a
        // new start value.
        tracks[property] = track;
    }

    void Tween::Update()
    {
        if (!target) return;
        auto world = target->GetWorld();
        if (!world) return;
        // Held: the end event's listeners may stop the tween or drop the entity.
        auto self = SharedFromThis();
        auto entity = target;
        const std::uint64_t now = world->GetTime();
        bool finished = false;
        for (const auto& [property, track] : tracks)
        {
            float t = 0.0f;
            if (track.mode == 0)
            {
                // A span of 0 is over at once.
                if (endtime <= starttime)
                    t = 1.0f;
                else
                    t = float(double(std::int64_t(now - starttime)) / double(endtime - starttime));
                if (t >= 1.0f) finished = true;
            }
            // With a span of 1000 to 1500, time 1250 gives 0.5. Time 1600 gives 1.2, clamped so
            // that the end value is hit exactly; a time before the start reads as negative through
            // the signed cast and gives 0.
            t = std::clamp(t, 0.0f, 1.0f);
            const Vec4 v = Mix(track.startvalue, track.endvalue, t);
            if (property == TWEEN_COLOR)
                entity->SetColor(v, false);
            else if (property == TWEEN_EMISSIONCOLOR)
                entity->SetEmissionColor(v.x, v.y, v.z, false);
        }
        // Checked after the loop, so every track has written its last value before the end event
        // goes out.
        if (!finished) return;
        EmitEvent(EVENT_TWEENEND, self, 0, 0, 0, 0, 0, entity, WString());
        Stop();
    }

    // Stopping early leaves the values last written and emits no end event.
    void Tween::Stop() { target.reset(); }

    std::shared_ptr<Tween> CreateTween(const std::shared_ptr<Object>& object, int duration, int property, const Vec3& endvalue,
                                       int mode)
    {
        return Make(object, duration, property, endvalue, mode);
    }

    std::shared_ptr<Tween> CreateTween(const std::shared_ptr<Object>& object, int duration, int property, const Vec4& endvalue,
                                       int mode)
    {
        return Make(object, duration, property, endvalue, mode);
    }
}
