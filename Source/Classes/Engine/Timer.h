// Timers: EVENT_TIMERTICK at a fixed interval, with the timer as source. Ticks arrive on the
// event thread while it waits for or peeks at events; no window or display is needed.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"

struct lua_State;

namespace Korvelund
{
    class Timer : public Object
    {
    public:
        Timer() = default;
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;
        ~Timer() override;

        // No more ticks; its id goes back. A stopped timer does not start again.
        virtual void Stop();

        // The ticks delivered so far.
        std::uint64_t GetTicks() const { return ticks; }
        // Milliseconds, as given to CreateTimer.
        int GetInterval() const { return interval; }
        // The timer's id (never 0), or -1 once stopped.
        int GetID() const { return id; }

        // "TimerClass" (Stop) and the global CreateTimer.
        static void BindClass(lua_State* L);

    private:
        friend std::shared_ptr<Timer> CreateTimer(int milliseconds);
        static void Tick(int id);
        // Gives the descriptor, the pump source and the id back (on the event thread).
        static void Release(int id, int descriptor, int source);

        std::uint64_t ticks = 0;
        int interval = 0;
        int id = -1;
        int descriptor = -1;
        int source = 0;
    };

    // A running timer; null with no engine, off the event thread, or when the system has no
    // timer left. An interval below 10 ms counts as 10 ms; when the event thread was busy
    // for several intervals, they give one tick. The timer runs while a copy of the pointer
    // returned here exists: the events that name it as source, or pointers made from the
    // object itself, do not keep it running.
    std::shared_ptr<Timer> CreateTimer(int milliseconds);
}
