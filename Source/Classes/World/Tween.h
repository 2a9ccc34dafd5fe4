// Moves the colour or the emission colour of an entity from its value at the start to an end
// value over a span of the world's time. The world advances its tweens each frame; a finished
// tween emits EVENT_TWEENEND, lets go of its entity and leaves the world's list.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "Core/Object.h"
#include "Events/Event.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"

struct lua_State;

namespace Korvelund
{
    class Entity;

    // Source: the tween; extra: its entity.
    constexpr EventId EVENT_TWEENEND = EventId(46);

    enum TweenProperty
    {
        TWEEN_COLOR = 0,
        // x, y and z of the track; w is not used.
        TWEEN_EMISSIONCOLOR = 1
    };

    struct TweenTrack
    {
        // 0 moves linearly in time and ends the tween at its end; any other mode holds the start
        // value and never ends it.
        int mode = 0;
        Vec4 startvalue{0.0f, 0.0f, 0.0f, 0.0f};
        Vec4 endvalue{0.0f, 0.0f, 0.0f, 0.0f};
    };

    class Tween : public Object
    {
    public:
        // Sets every track's property to its value at the entity's world time; when a mode-0
        // track has reached its end, emits EVENT_TWEENEND and stops. Nothing without a target
        // or outside a world.
        virtual void Update();
        // Creates or replaces the property's track, starting from the entity's value now (the
        // zero value for a property that is neither colour). The Vec3 form ends with w = 0.
        virtual void AddTrack(int property, const Vec3& endvalue, int mode);
        virtual void AddTrack(int property, const Vec4& endvalue, int mode);
        // Lets go of the entity; the world drops the tween at its next pass.
        virtual void Stop();

        // "TweenClass" and "CreateTween".
        static void BindClass(lua_State* L);

        std::uint64_t starttime = 0;
        std::uint64_t endtime = 0;
        std::shared_ptr<Entity> target;
        std::map<int, TweenTrack> tracks;
    };

    // A tween of duration ms with one track, in the entity's world's list. Null with "Error:
    // Object must be an entity" for another object, with "Error: Tween duration must be zero or
    // greater" for a negative duration, and without a message for an entity in no world. A
    // duration of 0 ends the tween at its first update, at the end value.
    std::shared_ptr<Tween> CreateTween(const std::shared_ptr<Object>& object, int duration, int property, const Vec3& endvalue,
                                       int mode = 0);
    std::shared_ptr<Tween> CreateTween(const std::shared_ptr<Object>& object, int duration, int property, const Vec4& endvalue,
                                       int mode = 0);
}
