/*
 * Runs a function on its own std::thread and lets other threads wait for it, ask its state and
 * fetch its result. Start hands Procedure a share of Control, where Procedure stores its ids, then
 * the result, then the finished flag, waking waiters through the condition variable. The work has
 * to be in Control before Start, because Procedure reads it without the lock. The mutex guards
 * state and Control's lock guards what both threads touch; GetState takes them in that order.
 */
#include "Core/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "Core/Mutex.h"
#include "Core/Failure.h"
#include "Platform/Thread.h"

namespace Korvelund
{
    struct Thread::Control
    {
        std::mutex lock;
        std::condition_variable changed;
        // Set at the end of Procedure, or by Start when no thread could be created; never set
        // back.
        bool finished = false;
        int tid = 0; // kernel id, known once the thread runs
        std::thread::id id;
        std::function<void()> function;
        ThreadEntry entry = nullptr;
        std::shared_ptr<Object> argument;
        std::shared_ptr<Object> result;
    };

    struct Thread::Handle
    {
        std::thread thread;
        std::mutex joinlock; // several threads may Wait at once; one of them joins

        void Join()
        {
            std::lock_guard guard(joinlock);
            // Tested under the lock, so a second waiter finds the thread already joined; joining
            // twice would throw.
            if (thread.joinable()) thread.join();
        }
    };

    namespace
    {
        void Procedure(std::shared_ptr<Thread::Control> c);
    }

    Thread::Thread() : mutex(CreateMutex()), control(std::make_shared<Control>()), handle(std::make_unique<Handle>())
    {
    }

    Thread::~Thread()
    {
        // A std::thread destroyed while joinable ends the program, so it is joined or detached
        // first. One never started or already joined needs neither.
        if (handle && handle->thread.joinable())
        {
            if (IsCurrentThread())
                handle->thread.detach();
            else
                handle->Join();
        }
    }

    namespace
    {
        // Holds its own share of Control, which therefore outlives a Thread released while the
        // work runs.
        void Procedure(std::shared_ptr<Thread::Control> c)
        {
            {
                std::lock_guard guard(c->lock);
                c->tid = Platform::CurrentThreadId();
                c->id = std::this_thread::get_id();
            }
            // Wakes SetPriority, which may be waiting for the kernel id.
            c->changed.notify_all();
            if (c->function)
                c->function();
            else if (c->entry)
            {
                // Called without the lock, so that GetState and timed waits are not held up by the
                // work.
                auto r = c->entry(c->argument);
                std::lock_guard guard(c->lock);
                c->result = std::move(r);
            }
            // Dropped before the end is announced, so a waiter that wakes finds this reference
            // already gone.
            c->argument.reset();
            {
                std::lock_guard guard(c->lock);
                c->finished = true;
            }
            c->changed.notify_all();
        }
    }

    bool Thread::Start()
    {
        if (started) return true;
        {
            std::lock_guard guard(*mutex);
            // Set before the thread exists; if creation fails, the finished flag set below turns
            // it into THREAD_FINISHED at the next GetState.
            state = THREAD_RUNNING;
        }
        try
        {
            handle->thread = std::thread(Procedure, control);
        }
        catch (const std::system_error&)
        {
            // Nothing will run: let waiters and GetState see an ended thread.
            std::lock_guard guard(control->lock);
            control->finished = true;
            return false;
        }
        started = true;
        return true;
    }

    std::shared_ptr<Object> Thread::GetResult()
    {
        if (GetState() != THREAD_FINISHED) return nullptr;
        std::lock_guard guard(control->lock);
        return control->result;
    }

    // Nothing pushes the end into state: a running state becomes finished here, when a caller asks
    // and Control says so.
    int Thread::GetState()
    {
        std::lock_guard guard(*mutex);
        if (state != THREAD_RUNNING) return state;
        {
            std::lock_guard g(control->lock);
            if (!control->finished) return THREAD_RUNNING;
        }
        state = THREAD_FINISHED;
        return state;
    }

    void Thread::Wait(int timeout)
    {
        if (!Start()) return;
        // Returns without joining; the destructor then does that.
        if (GetState() == THREAD_FINISHED) return;
        bool ended;
        {
            std::unique_lock guard(control->lock);
            if (timeout <= 0)
            {
                // The condition is tested before sleeping, so an end that came earlier is not
                // missed.
                control->changed.wait(guard, [&] { return control->finished; });
                ended = true;
            }
            else
                ended = control->changed.wait_for(guard, std::chrono::milliseconds(timeout), [&] { return control->finished; });
        }
        if (!ended) return;
        {
            std::lock_guard guard(*mutex);
            state = THREAD_FINISHED;
        }
        if (!IsCurrentThread()) handle->Join();
    }

    bool Thread::SetPriority(int level)
    {
        if (!Start()) return false;
        // The level starts at 0, so asking a new thread for 0 returns here.
        if (level == priority) return true;
        if (level < -1 || level > 1) Detail::Fail("Invalid value.");
        int tid;
        {
            std::unique_lock guard(control->lock);
            // The id is unknown until Procedure runs; the finished flag ends the wait too.
            control->changed.wait(guard, [&] { return control->tid != 0 || control->finished; });
            tid = control->tid;
        }
        if (tid == 0) return false;
        priority = level;
        return Platform::SetThreadPriority(tid, level);
    }

    bool Thread::IsCurrentThread() const
    {
        std::lock_guard guard(control->lock);
        // Before Procedure stores its id this is the default id, which equals no running thread's.
        return control->id == std::this_thread::get_id();
    }

    std::shared_ptr<Thread> CreateThread(ThreadEntry entry, std::shared_ptr<Object> argument, bool start)
    {
        auto t = std::make_shared<Thread>();
        t->control->entry = entry;
        t->control->argument = std::move(argument);
        if (start) t->Start();
        return t;
    }

    std::shared_ptr<Thread> CreateThread(std::function<void()> function, bool start)
    {
        auto t = std::make_shared<Thread>();
        t->control->function = std::move(function);
        if (start) t->Start();
        return t;
    }

    int MaxThreads()
    {
        // Read once: the library asks the system each time (a file read per call).
        static const int n = [] {
            const int count = static_cast<int>(std::thread::hardware_concurrency());
            // The library may answer 0 when it cannot tell.
            return count > 0 ? count : 1;
        }();
        return n;
    }
}
