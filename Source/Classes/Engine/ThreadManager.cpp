/*
 * Moves batches of commands from an owner to a worker thread and results back. AddCommand fills
 * the current batch, Submit moves it to the pending list and wakes the worker, and ExecuteCommands
 * takes the whole list and runs it. The command, pending and result queues have a mutex each;
 * where two are held, commandmutex is taken before pendingmutex. In single-threaded mode Submit
 * runs the same pass itself. Finish ends the worker by sending Stop as a last command.
 */
#include "Engine/ThreadManager.h"

#include <mutex>

#include "Core/Mutex.h"
#include "Core/Semaphore.h"
#include "Core/Thread.h"
#include "Core/Failure.h"

namespace Korvelund::Core
{
    namespace
    {
        std::shared_ptr<Object> WorkerEntry(std::shared_ptr<Object> argument)
        {
            auto manager = std::dynamic_pointer_cast<ThreadManager>(argument);
            // Leaves the local pointer as this function's only hold on the manager, which it keeps
            // alive until the loop ends.
            argument.reset();
            if (!manager) return nullptr;
            while (manager->ExecuteCommands(true))
            {
            }
            return nullptr;
        }
    }

    ThreadManager::ThreadManager()
        : commandsignal(CreateSemaphore()), resultsignal(CreateSemaphore()), commandmutex(CreateMutex()),
          currentbatch(std::make_shared<CommandBatch>()), pendingmutex(CreateMutex()), resultmutex(CreateMutex())
    {
    }

    // Derived parts are already destroyed here, so an override of Finish is never reached from
    // this call.
    ThreadManager::~ThreadManager()
    {
        // Released by the worker itself (after a Stop): it is already leaving its loop.
        if (thread && !thread->IsCurrentThread()) ThreadManager::Finish();
    }

    // Only sets the flag; a worker waiting for commandsignal is not woken by it, which is why
    // Finish submits Stop as a command.
    void ThreadManager::Stop()
    {
        stopped = true;
    }

    // With A, B, C queued, newest gives C and drops A and B; otherwise A is given and B and C
    // stay. A queued null looks like an empty queue here; HasResults tells them apart.
    std::shared_ptr<Object> ThreadManager::GetResult(bool newest)
    {
        if (resultmode == 1) Detail::Fail("Wrong mode");
        std::lock_guard guard(*resultmutex);
        if (results.empty()) return nullptr;
        std::shared_ptr<Object> r;
        if (newest)
        {
            r = std::move(results.back());
            results.clear();
        }
        else
        {
            r = std::move(results.front());
            results.erase(results.begin());
        }
        return r;
    }

    std::shared_ptr<Object> ThreadManager::WaitResult()
    {
        if (resultmode == 0) Detail::Fail("Wrong mode");
        // Waits before taking resultmutex, since AddResult needs that mutex to queue the result.
        // Single-threaded, Submit has already run the batch.
        if (!singlethreaded) resultsignal->Wait();
        std::lock_guard guard(*resultmutex);
        if (results.empty()) return nullptr;
        auto r = std::move(results.front());
        results.clear();
        return r;
    }

    void ThreadManager::GetResults(std::vector<std::shared_ptr<Object>>& out)
    {
        std::lock_guard guard(*resultmutex);
        out.clear();
        // The queue keeps the caller's room for the next results.
        out.swap(results);
    }

    void ThreadManager::AddResult(std::shared_ptr<Object> result)
    {
        {
            std::lock_guard guard(*resultmutex);
            results.push_back(std::move(result));
        }
        // Signalled after the push and outside the lock, so a woken WaitResult finds the result
        // and is not held up by the mutex.
        if (resultmode == 1) resultsignal->Signal();
    }

    void ThreadManager::BeginCommands()
    {
    }

    void ThreadManager::EndCommands()
    {
    }

    void ThreadManager::AddCommand(Command command)
    {
        std::lock_guard guard(*commandmutex);
        if (currentbatch) currentbatch->push_back(std::move(command));
    }

    void ThreadManager::Flush()
    {
        Submit();
    }

    void ThreadManager::CreateWorker()
    {
        // SharedFromThis needs the manager to be owned by a shared pointer by the first Submit.
        thread = CreateThread(&WorkerEntry, SharedFromThis(), true);
        workerstarted = true;
    }

    void ThreadManager::Submit()
    {
        std::lock_guard guard(*commandmutex);
        submitted = true;
        if (!thread && !singlethreaded) CreateWorker();
        {
            std::lock_guard pending(*pendingmutex);
            // Queued before the signal, so the worker cannot wake for this batch and miss it.
            pendingbatches.push_back(std::move(currentbatch));
        }
        currentbatch = NewBatch();
        if (singlethreaded)
            ExecuteCommands(false);
        else
            commandsignal->Signal();
    }

    std::shared_ptr<CommandBatch> ThreadManager::NewBatch() { return std::make_shared<CommandBatch>(); }

    std::size_t ThreadManager::QueuedCommands()
    {
        std::lock_guard guard(*commandmutex);
        return currentbatch ? currentbatch->size() : 0;
    }

    bool ThreadManager::RunHereWhenIdle()
    {
        if (singlethreaded || !thread || stopped) return false;
        {
            std::lock_guard guard(*commandmutex);
            // No wake is waiting for the worker and every one it took is over: it is past its last
            // result and waits to be woken (only a Submit, which needs this lock, wakes it).
            std::uint64_t takes = 0;
            // The take count is cut to 32 bits to match the counter: 4294967298 takes compare as
            // 2, which is what finishedwakes shows after wrapping. The acquire pairs with the
            // release in ExecuteCommands.
            if (!currentbatch || commandsignal->IsSet(takes) ||
                finishedwakes.load(std::memory_order_acquire) != std::uint32_t(takes))
                return false;
            submitted = true;
            {
                std::lock_guard pending(*pendingmutex);
                pendingbatches.push_back(std::move(currentbatch));
            }
            currentbatch = NewBatch();
        }
        // The pass a single-threaded Submit runs.
        ExecuteCommands(false);
        return true;
    }

    bool ThreadManager::HasResults()
    {
        if (resultmode == 1) Detail::Fail("Wrong mode");
        std::lock_guard guard(*resultmutex);
        return !results.empty();
    }

    bool ThreadManager::ExecuteCommands(bool wait)
    {
        if (wait && !singlethreaded) commandsignal->Wait();
        std::vector<std::shared_ptr<CommandBatch>> batches;
        {
            std::lock_guard guard(*pendingmutex);
            // Swapping the list out lets the commands run without the lock while others submit.
            batches.swap(pendingbatches);
        }
        // A waiting pass goes on even when empty. If a second Submit comes between a wake and this
        // swap, one pass takes both batches and the next wake finds none, yet it has to be counted
        // too.
        if (batches.empty() && !wait) return !stopped;
        BeginCommands();
        for (auto& batch : batches)
        {
            for (auto& command : *batch)
            {
                // Checked before each command, so whatever follows a Stop is skipped, along with
                // EndCommands and the empty result.
                if (stopped) return false;
                if (command) command();
            }
        }
        // Frees the commands and what they captured before the result is announced.
        batches.clear();
        EndCommands();
        if (postemptyresult) AddResult(nullptr);
        // Counted last, so that whoever sees the count also sees this pass's result already
        // queued.
        if (wait && !singlethreaded) finishedwakes.fetch_add(1, std::memory_order_release);
        return !stopped;
    }

    void ThreadManager::Finish()
    {
        if (singlethreaded) return;
        if (!thread)
        {
            if (workerstarted) return;
            CreateWorker();
        }
        if (thread->GetState() != THREAD_RUNNING) return;
        {
            std::lock_guard guard(*commandmutex);
            // Drops commands that were never submitted; batches already pending still run before
            // the stop command.
            if (currentbatch) currentbatch->clear();
        }
        // Holds the manager while it runs; inside the destructor there is no owner left,
        // and the destructor waits for the worker anyway.
        auto self = weak_from_this().lock();
        ThreadManager* raw = this;
        AddCommand([self, raw] { raw->Stop(); });
        Submit();
        thread->Wait(0);
        // A worker that ended before it took the stop command leaves it pending; nothing
        // runs pending batches any more, and the command's hold on the manager would keep
        // it alive for ever.
        std::vector<std::shared_ptr<CommandBatch>> unrun;
        {
            std::lock_guard guard(*pendingmutex);
            // The leftovers are destroyed after the lock is released, as unrun outlives the guard.
            unrun.swap(pendingbatches);
        }
    }

    void CommandBuffer::AddCommand(Command command)
    {
        commands.push_back(std::move(command));
    }

    // A command must not add to or clear this buffer, since that would invalidate the loop over
    // the vector. If one throws, the list stays whole and is not cleared.
    std::uint32_t CommandBuffer::Execute(bool clear)
    {
        std::uint32_t n = 0;
        for (auto& command : commands)
        {
            command();
            ++n;
        }
        if (clear) Clear();
        return n;
    }

    void CommandBuffer::Clear()
    {
        commands.clear();
    }
}

namespace Korvelund
{
    std::shared_ptr<Core::ThreadManager> CreateThreadManager()
    {
        auto m = std::make_shared<Core::ThreadManager>();
        m->postemptyresult = true;
        return m;
    }
}
