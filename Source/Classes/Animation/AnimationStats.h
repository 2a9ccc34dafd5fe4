// Statistics of skeletal animation: each animation thread times its batch, and the world sums
// them each update and smooths the total into averagetime. Times in milliseconds.
#pragma once
#include "Core/Object.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class AnimationStats : public Object
    {
    public:
        // Adds time only.
        AnimationStats& operator+=(const AnimationStats& other);
        // time, threads, skeletons and bones to 0; averagetime stays.
        void Reset();
        // averagetime takes time when it is 0, else moves a quarter of the way to it.
        void UpdateAverage();
        // Lua "debug": a table of time, threads, bones and skeletons.
        Lua::Table debug(Lua::ThisState ts) const override;

        // Smoothed time; the world picks its animation thread count from it.
        float averagetime = 0.0f;
        int time = 0;
        int threads = 0;
        int skeletons = 0;
        int bones = 0;
    };
}
