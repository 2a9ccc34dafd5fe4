/*
 * Keeps a frame schedule in frametime and holds the caller until its next slot comes. Update and
 * Sync both go through Step, which reads the source, waits if early and then moves the schedule.
 * Pause and Resume only keep the pause total; they do not shift frametime.
 */
#include "Core/Clock.h"

#include "Core/Time.h"

namespace Korvelund::Core
{
    namespace
    {
        class ProcessClock : public ClockSource
        {
        public:
            double Now() override { return PreciseMillisecs(); }
            void Wait(double milliseconds) override { BusyWait(milliseconds); }
            std::int64_t Millisecs() override { return static_cast<std::int64_t>(Korvelund::Millisecs()); }
        };
    }

    std::shared_ptr<ClockSource> SystemClockSource()
    {
        static auto source = std::make_shared<ProcessClock>();
        return source;
    }

    Clock::Clock(int frequency, std::shared_ptr<ClockSource> s)
        : source(s ? std::move(s) : SystemClockSource()), frequency(frequency > 0 ? frequency : 1)
    {
    }

    void Clock::Update(int f)
    {
        if (paused) return;
        Step(f);
    }

    float Clock::Sync()
    {
        Step(frequency);
        return speed;
    }

    void Clock::Step(int f)
    {
        if (f <= 0) f = 1;
        frequency = f;
        double now = source->Now();
        double period = (1.0 / f) * 1000.0;
        // The first step only sets the schedule's origin, without a wait. Its speed is 60 / f, so
        // 30 gives 2.0; later steps set 1.
        if (!started)
        {
            started = true;
            frametime = now;
            speed = static_cast<float>((1.0 / f) * 60.0);
            return;
        }
        // At 50 frames per second the period is 20 ms. From frametime 100, now 105 waits 15 and
        // gives 120, whatever the wait overshoots; now 124 gives 120 at once; now 127 is past 126
        // and restarts the schedule at 127.
        double next = frametime + period;
        if (next - now > 0.0)
        {
            source->Wait(next - now);
            frametime = frametime + period;
        }
        else if (now > frametime + 1.3 * period)
            frametime = now;
        else
            frametime = next;
        speed = 1.0f;
    }

    std::uint64_t Clock::GetTime() const { return frametime > 0.0 ? static_cast<std::uint64_t>(frametime) : 0; }

    void Clock::Pause()
    {
        // A second Pause must not move pausestart, or the time already paused would drop out of
        // the total.
        if (paused) return;
        pausestart = source->Millisecs();
        paused = true;
    }

    void Clock::Resume()
    {
        if (!paused) return;
        pausedtotal += source->Millisecs() - pausestart;
        paused = false;
    }

    std::shared_ptr<Clock> CreateClock(int frequency, std::shared_ptr<ClockSource> source)
    {
        return std::make_shared<Clock>(frequency, std::move(source));
    }
}
