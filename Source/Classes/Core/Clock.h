// Paces a loop at a fixed frame rate: each step waits until the next frame is due, catches up
// without waiting when a little late, and drops the backlog when more than 1.3 periods late.
// Carries a speed factor (60 frames per second count as 1) and a pause state. One thread.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"

namespace Korvelund::Core
{
    // Where a clock reads the time and how it waits; the default is the process clock
    // (PreciseMillisecs, BusyWait, Millisecs).
    class ClockSource
    {
    public:
        virtual ~ClockSource() = default;
        virtual double Now() = 0;
        virtual void Wait(double milliseconds) = 0;
        virtual std::int64_t Millisecs() = 0;
    };

    std::shared_ptr<ClockSource> SystemClockSource();

    class Clock : public Object
    {
    public:
        explicit Clock(int frequency, std::shared_ptr<ClockSource> source = nullptr);

        // One pacing step at that rate, which becomes the clock's; nothing while paused.
        void Update(int frequency);
        // One pacing step at the clock's rate, also while paused; gives the new speed.
        float Sync();
        // The scheduled time of the current frame, whole milliseconds.
        std::uint64_t GetTime() const;
        double GetFrameTime() const { return frametime; }
        float GetSpeed() const { return speed; }
        int GetFrequency() const { return frequency; }
        void Pause();
        void Resume();
        bool GetPaused() const { return paused; }
        // The sum of all finished pauses, milliseconds.
        std::int64_t GetPausedTotal() const { return pausedtotal; }

    private:
        void Step(int f);

        std::shared_ptr<ClockSource> source;
        double frametime = 0.0;
        // Separate from the frame time, so a first step at time 0 is still a start.
        bool started = false;
        int frequency = 60;
        float speed = 1.0f;
        bool paused = false;
        std::int64_t pausestart = 0;
        std::int64_t pausedtotal = 0;
    };

    // Frequencies of 0 or less are taken as 1.
    std::shared_ptr<Clock> CreateClock(int frequency, std::shared_ptr<ClockSource> source = nullptr);
}
