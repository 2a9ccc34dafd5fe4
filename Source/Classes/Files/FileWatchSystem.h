// The state of the file-system watchers: one watch descriptor for all of them, open while
// one runs, waited on by the pump. Event thread only.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvelund
{
    class FileSystemWatcher;
}

namespace Korvelund::Platform
{
    struct FileWatchRecord;
}

namespace Korvelund::Core
{
    class FileWatchSystem
    {
    public:
        FileWatchSystem();
        ~FileWatchSystem();
        static FileWatchSystem& Get();
        static const std::shared_ptr<FileWatchSystem>& Shared();

        // Opens the descriptor and its pump source when they are closed; false when it cannot.
        bool Open();
        // Closes the descriptor and removes its source when no watcher runs.
        void CloseWhenIdle();

        // A watch on the folder for one more watcher; -1 when it cannot be watched.
        int Acquire(const std::string& folder, bool followlink);
        // One watcher less on the watch; the last one removes it, unless the system ended it.
        void Release(int watch, bool ended);

        // Hands a buffer of records, as the descriptor gives them, to the watchers as one
        // batch (what the pump's handler does with what it reads; tests give crafted buffers).
        void Deliver(const void* bytes, std::size_t size);

        // -1 and 0 while closed.
        int descriptor = -1;
        int source = 0;
        // The running watchers, oldest first.
        std::vector<std::weak_ptr<FileSystemWatcher>> watchers;
        // Watch id -> the number of watchers using it.
        std::map<int, int> users;

    private:
        void ReadReady();
        void Dispatch(std::vector<Platform::FileWatchRecord> records);

        // Records read while a batch was being handled (a listener pumped): the next batch.
        std::vector<Platform::FileWatchRecord> backlog;
        bool dispatching = false;
    };
}
