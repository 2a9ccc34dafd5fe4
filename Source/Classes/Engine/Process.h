// Child processes whose standard input, output and error are pipes, handed out as streams.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Files/BufferStream.h"

struct lua_State;

namespace Korvelund
{
    class Process;

    enum ProcessStatus : int
    {
        PROCESS_RUNNING = 0,
        PROCESS_FINISHED = 1,
    };

    // One end of a child's pipe. Bytes the child wrote are pulled without blocking and kept
    // in the stream's buffer, which every read reads from; writes go straight to the child.
    class PipeStream : public BufferStream
    {
    public:
        PipeStream();
        ~PipeStream() override;

        // Pulls what is available, then the bytes received so far.
        std::uint64_t GetSize() override;
        // No unread byte is buffered now.
        bool Eof() override;
        // Closes the pipe; the buffered bytes stay readable.
        void Close() override;
        String ReadLine() override;
        std::uint64_t Read(void* destination, std::uint64_t n) override;
        // 1 when every byte went to the child, else 0; raises "Stream does not have write
        // permission." on a read stream.
        std::uint64_t Write(const void* source, std::uint64_t n) override;
        // Checks the permission as Write does; a pipe has nothing to flush.
        void Flush() override;
        using BufferStream::Read;
        using BufferStream::Write;

        // Appends what the child has written so far, without blocking.
        virtual void ReadAvailable();
        // The pipe's descriptor, -1 when there is none.
        virtual int GetHandle();

    private:
        friend class Process;
        friend std::shared_ptr<Process> CreateProcess(const WString& path, const WString& arguments);

        int handle = -1;
        std::weak_ptr<Process> process;
    };

    class Process : public Object
    {
    public:
        // No child: finished, and Close gives 0.
        Process();
        Process(const Process&) = delete;
        Process& operator=(const Process&) = delete;
        // Close.
        ~Process() override;

        // The child's process id, -1 when there is none.
        virtual int GetHandle();
        virtual ProcessStatus GetStatus();
        // Waits until the child has ended, keeping its output pipes drained; 0.
        virtual int Wait();
        // Ends a running child (the result is then 0), pulls its last output and closes every
        // pipe; the child's exit code otherwise (128 + the signal for one a signal ended).
        virtual int Close();

        // "ProcessClass", CreateProcess and the PROCESS_ constants.
        static void BindClass(lua_State* L);

    private:
        friend std::shared_ptr<Process> CreateProcess(const WString& path, const WString& arguments);
        friend class PipeStream;
        static void DrainOutputs(void* process);

        int pid = -1;
        bool ended = false;
        int exitcode = 0;
        WString pathtext;

    public:
        const std::shared_ptr<PipeStream> readstream;  // the child's standard output
        const std::shared_ptr<PipeStream> writestream; // the child's standard input
        const std::shared_ptr<PipeStream> errorstream; // the child's standard error
        const WString& path = pathtext;
    };

    // Starts the program (a relative path against the current folder; a bare name that is no
    // file there is looked up along PATH) with the arguments split as a command line would be,
    // never through a shell. Null when the pipes or the process cannot be made.
    std::shared_ptr<Process> CreateProcess(const WString& path, const WString& arguments = WString());
}
