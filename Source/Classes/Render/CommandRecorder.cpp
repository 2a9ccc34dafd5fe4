/*
 * Keeps one process-wide recorder behind a lock, with an atomic flag in front so that lookups cost
 * little while none is installed.
 */
#include "Render/CommandRecorder.h"

#include <atomic>

namespace Korvelund::Render
{
    namespace
    {
        std::mutex installlock;
        std::shared_ptr<CommandRecorder> installed;
        std::atomic<bool> any{false};
    }

    void CommandRecorder::Add(RecordedCommand command)
    {
        std::lock_guard guard(lock);
        records.push_back(std::move(command));
    }

    std::vector<RecordedCommand> CommandRecorder::Take()
    {
        std::lock_guard guard(lock);
        std::vector<RecordedCommand> out;
        // Swapping under the lock means a record added concurrently lands in this batch or the
        // next, never in neither.
        out.swap(records);
        return out;
    }

    void InstallCommandRecorder(std::shared_ptr<CommandRecorder> recorder)
    {
        std::lock_guard guard(installlock);
        any = recorder != nullptr;
        installed = std::move(recorder);
    }

    std::shared_ptr<CommandRecorder> GetCommandRecorder()
    {
        // The flag is only a hint; the pointer itself is read under the lock.
        if (!any.load(std::memory_order_relaxed)) return nullptr;
        std::lock_guard guard(installlock);
        return installed;
    }
}
