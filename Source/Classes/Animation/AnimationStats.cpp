/*
 * Adds up, clears and smooths the timing of animation passes, and gives the current figures to Lua
 * as a table.
 */
#include "Animation/AnimationStats.h"

#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    AnimationStats& AnimationStats::operator+=(const AnimationStats& other)
    {
        time += other.time;
        return *this;
    }

    void AnimationStats::Reset()
    {
        time = 0;
        threads = 0;
        skeletons = 0;
        bones = 0;
    }

    void AnimationStats::UpdateAverage()
    {
        // An average of 8 and a time of 4 give 6 + 1 = 7. Starting from 0, the time is taken
        // whole, so the average need not climb from zero.
        averagetime = averagetime == 0.0f ? float(time) : 0.75f * averagetime + 0.25f * float(time);
    }

    Lua::Table AnimationStats::debug(Lua::ThisState ts) const
    {
        Lua::Table table(ts);
        table.Set("time", time);
        table.Set("threads", threads);
        table.Set("bones", bones);
        table.Set("skeletons", skeletons);
        return table;
    }
}
