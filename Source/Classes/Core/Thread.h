// An operating-system thread running an entry function (with an Object argument and
// result) or a std::function.
#pragma once
#include <functional>
#include <memory>

#include "Core/Object.h"

namespace Korvelund
{
    class Mutex;

    enum ThreadState : int
    {
        THREAD_FINISHED = 0,
        THREAD_RUNNING = 1,
        THREAD_READY = 3,
    };

    using ThreadEntry = std::shared_ptr<Object> (*)(std::shared_ptr<Object>);

    class Thread : public Object
    {
    public:
        Thread();
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;
        // Waits for a running thread to end; released on its own thread, it lets it run on.
        ~Thread() override;

        // True when the thread runs (also when it was started before).
        virtual bool Start();
        // The entry function's result once the thread has finished, else null.
        virtual std::shared_ptr<Object> GetResult();
        // Starts the thread if needed, then waits for its end; timeout in milliseconds,
        // 0 without limit.
        virtual void Wait(int timeout = 0);
        virtual int GetState();
        // -1 below normal, 0 normal, 1 above normal; starts the thread first.
        virtual bool SetPriority(int level);

        // True when called on this thread itself.
        bool IsCurrentThread() const;

    private:
        friend std::shared_ptr<Thread> CreateThread(ThreadEntry, std::shared_ptr<Object>, bool);
        friend std::shared_ptr<Thread> CreateThread(std::function<void()>, bool);

    public:
        struct Control;

    private:

        int priority = 0;
        bool started = false;
        int state = THREAD_READY;
        std::shared_ptr<Mutex> mutex; // guards state
        // The work, its argument and result, shared with the running thread so that the
        // thread stays sound when the Thread object is released on the thread itself.
        std::shared_ptr<Control> control;
        struct Handle;
        std::unique_ptr<Handle> handle;
    };

    std::shared_ptr<Thread> CreateThread(ThreadEntry entry, std::shared_ptr<Object> argument, bool start);
    std::shared_ptr<Thread> CreateThread(std::function<void()> function, bool start);

    // The number of hardware threads, at least 1.
    int MaxThreads();
}
