// A test aid: while a recorder is installed, every counterpart command appends a record as it
// runs on the rendering thread (its counterpart, its name and its arguments as text), in the
// order run. It draws nothing; the commands still run on the installed backend, if any.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvelund::Render
{
    struct RecordedCommand
    {
        const void* counterpart = nullptr;
        std::string name;      // "RenderTexture::SetFilter"
        std::string arguments; // "1" / "2,37,256,256,1,0,false,0,1,-1"
    };

    class CommandRecorder
    {
    public:
        void Add(RecordedCommand command);
        // The records so far, emptying the list (any thread).
        std::vector<RecordedCommand> Take();

    private:
        std::mutex lock;
        std::vector<RecordedCommand> records;
    };

    // Installs the recorder (null removes it); any thread.
    void InstallCommandRecorder(std::shared_ptr<CommandRecorder> recorder);
    std::shared_ptr<CommandRecorder> GetCommandRecorder();
}
