// The engine's worker-thread pattern: the owner appends commands to a batch and submits
// it; a worker thread, started on the first submission, runs the batches in order and
// hands results back through a queue.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Object.h"

namespace Korvelund
{
    class Mutex;
    class Semaphore;
    class Thread;
}

namespace Korvelund::Core
{
    using Command = std::function<void()>;
    using CommandBatch = std::vector<Command>;

    class ThreadManager : public Object
    {
    public:
        ThreadManager();
        ThreadManager(const ThreadManager&) = delete;
        ThreadManager& operator=(const ThreadManager&) = delete;
        ~ThreadManager() override;

        virtual void Stop();
        // Result mode 0: the newest result (emptying the queue) or the oldest one.
        virtual std::shared_ptr<Object> GetResult(bool newest);
        // Result mode 1: waits for the worker's signal, then takes the first result and
        // drops the rest; null when none was queued.
        virtual std::shared_ptr<Object> WaitResult();
        virtual void GetResults(std::vector<std::shared_ptr<Object>>& out);
        virtual void AddResult(std::shared_ptr<Object> result);
        virtual void BeginCommands();
        virtual void EndCommands();
        virtual void AddCommand(Command command);
        virtual void Flush();
        virtual void Submit();
        virtual bool HasResults();
        // Commands added since the last submission.
        std::size_t QueuedCommands();
        // Submits and runs the commands added since the last submission on the calling thread (the
        // pass a single-threaded Submit runs, with its result) when the worker has finished every
        // batch handed to it and nothing else wakes it meanwhile; false, with nothing submitted, when
        // there is no worker yet or it is still busy.
        bool RunHereWhenIdle();
        // One pass over the pending batches; false once stopped.
        virtual bool ExecuteCommands(bool wait);
        // Stops the worker and waits until its thread has ended.
        virtual void Finish();

        bool IsStopped() const { return stopped.load(); }

    protected:
        bool submitted = false;
        std::atomic<bool> stopped{false};
        bool workerstarted = false;
        std::shared_ptr<Semaphore> commandsignal;
        std::shared_ptr<Semaphore> resultsignal;
        int resultmode = 0; // 0 queued results, 1 signalled results
        // Passes the worker finished after a wake (after each pass's result), to compare with the
        // wakes it took from commandsignal; both wrap alike.
        std::atomic<std::uint32_t> finishedwakes{0};
        std::shared_ptr<Mutex> commandmutex;
        std::vector<std::shared_ptr<CommandBatch>> pendingbatches;
        std::shared_ptr<CommandBatch> currentbatch;
        std::shared_ptr<Mutex> pendingmutex;
        std::shared_ptr<Thread> thread;
        std::shared_ptr<Mutex> resultmutex;
        std::vector<std::shared_ptr<Object>> results;

    public:
        bool postemptyresult = false;
        // Set by the owner before the first Submit: no worker, Submit runs the batch at once.
        bool singlethreaded = false;

    protected:
        // The empty batch that replaces a submitted one.
        virtual std::shared_ptr<CommandBatch> NewBatch();

    private:
        void CreateWorker();
    };

    // A list of commands that its owner runs when it chooses, on its own thread.
    class CommandBuffer : public Object
    {
    public:
        virtual void AddCommand(Command command);
        // Runs every command in order (an empty one throws std::bad_function_call), then
        // clears when asked; returns the number run.
        virtual std::uint32_t Execute(bool clear);
        virtual void Clear();
        std::size_t CountCommands() const { return commands.size(); }

        std::vector<Command> commands;
    };
}

namespace Korvelund
{
    // A base manager that adds an empty result after every pass.
    std::shared_ptr<Core::ThreadManager> CreateThreadManager();
}
