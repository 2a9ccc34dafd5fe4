/*
 * Runs a child program and exposes its three pipes as streams. CreateProcess finds the program,
 * spawns it and fills in a Process, whose streams point back to it weakly, so neither keeps the
 * other alive in a cycle. Reads first pull what the child has written into the stream's buffer and
 * are then served from there. Wait and Write also drain both output pipes as they go, because a
 * child stuck on a full output pipe would neither end nor take more input.
 */
#include "Engine/Process.h"

#include <cstring>

#include "Core/Failure.h"
#include "Files/Paths.h"
#include "Platform/ChildProcess.h"
#include "Platform/Shell.h"

namespace Korvelund
{
    PipeStream::PipeStream() { data = CreateBuffer(0); }

    PipeStream::~PipeStream() { Platform::ClosePipe(handle); }

    void PipeStream::ReadAvailable()
    {
        if (handle < 0 || !readable) return;
        // Reads go straight into the buffer's room, as much as fits; the room grows
        // geometrically and only when the pipe has more than it holds.
        constexpr std::uint64_t FirstRoom = 4096;
        for (;;)
        {
            if (!data || data->IsStatic()) data = CreateBuffer(0);
            // With no room left the pipe is asked first, so an empty pipe never grows the buffer.
            // With 100 bytes waiting 4096 are reserved, with 10000 waiting 10000.
            if (data->RoomSize() == 0)
            {
                std::uint64_t available = Platform::PipeAvailable(handle);
                if (available == 0) return;
                data->Reserve(available > FirstRoom ? available : FirstRoom);
            }
            std::uint64_t room = data->RoomSize();
            std::int64_t got = Platform::PipeRead(handle, data->Room(), room);
            // Zero or a negative count ends the pull; what earlier rounds appended stays.
            if (got <= 0) return;
            data->Extend(static_cast<std::uint64_t>(got));
            // A short read emptied the pipe.
            if (static_cast<std::uint64_t>(got) < room) return;
        }
    }

    int PipeStream::GetHandle() { return handle; }

    std::uint64_t PipeStream::GetSize()
    {
        ReadAvailable();
        return data ? data->GetSize() : 0;
    }

    // GetSize pulls first, so the answer can turn back: at position 5 of 5 this is true, and false
    // again once the child writes 3 more bytes.
    bool PipeStream::Eof() { return GetPosition() >= GetSize(); }

    void PipeStream::Close() { Platform::ClosePipe(handle); }

    String PipeStream::ReadLine()
    {
        ReadAvailable();
        return BufferStream::ReadLine();
    }

    std::uint64_t PipeStream::Read(void* destination, std::uint64_t n)
    {
        ReadAvailable();
        return BufferStream::Read(destination, n);
    }

    std::uint64_t PipeStream::Write(const void* source, std::uint64_t n)
    {
        // A closed pipe gives 0 before the permission is looked at, so a closed read stream does
        // not raise here.
        if (handle < 0) return 0;
        if (!writable) Detail::Fail("Stream does not have write permission.");
        // A stream may outlive its process; then there is nothing to drain, and the write goes on
        // without watched pipes or callback.
        auto owner = process.lock();
        int watched[2] = {-1, -1};
        if (owner)
        {
            watched[0] = owner->readstream->handle;
            watched[1] = owner->errorstream->handle;
        }
        return Platform::PipeWriteAll(handle, source, n, watched, 2, owner ? &Process::DrainOutputs : nullptr, owner.get()) ? 1
                                                                                                                          : 0;
    }

    void PipeStream::Flush()
    {
        if (handle < 0) return;
        if (!writable) Detail::Fail("Stream does not have write permission.");
    }

    Process::Process()
        : readstream(std::make_shared<PipeStream>()), writestream(std::make_shared<PipeStream>()),
          errorstream(std::make_shared<PipeStream>())
    {
        readstream->readable = true;
        readstream->writable = false;
        errorstream->readable = true;
        errorstream->writable = false;
        writestream->readable = false;
        writestream->writable = true;
    }

    Process::~Process() { Close(); }

    // Takes a void pointer so that PipeWriteAll can call it back during a long write.
    void Process::DrainOutputs(void* p)
    {
        auto* self = static_cast<Process*>(p);
        self->readstream->ReadAvailable();
        self->errorstream->ReadAvailable();
    }

    int Process::GetHandle() { return pid; }

    ProcessStatus Process::GetStatus()
    {
        // Once the end was seen the child is not asked again, and exitcode keeps the value
        // ChildEnded stored.
        if (pid < 0 || ended) return PROCESS_FINISHED;
        if (Platform::ChildEnded(pid, exitcode)) ended = true;
        return ended ? PROCESS_FINISHED : PROCESS_RUNNING;
    }

    int Process::Wait()
    {
        while (GetStatus() == PROCESS_RUNNING)
        {
            DrainOutputs(this);
            int fds[2] = {readstream->handle, errorstream->handle};
            Platform::PipeWaitReadable(fds, 2, 10);
        }
        return 0;
    }

    int Process::Close()
    {
        int result = 0;
        if (pid >= 0)
        {
            // Asking for the status also fetches the exit code used below.
            if (GetStatus() == PROCESS_RUNNING)
            {
                Platform::KillChild(pid);
                result = 0;
            }
            else
                result = exitcode;
        }
        // Must come before the pipes are closed, or the child's last output would be lost.
        DrainOutputs(this);
        // Forgetting the pid makes a second Close harmless: after an exit code of 3 the first call
        // gives 3, the next 0.
        pid = -1;
        ended = true;
        Platform::ClosePipe(readstream->handle);
        Platform::ClosePipe(writestream->handle);
        Platform::ClosePipe(errorstream->handle);
        return result;
    }

    std::shared_ptr<Process> CreateProcess(const WString& path, const WString& arguments)
    {
        std::string program = ToNativePath(RealPath(path));
        // A bare name that is no file in the current folder is looked up along PATH.
        if (!Platform::IsRegularFile(program))
            program = path.find(u'/') == WString::npos && path.find(u'\\') == WString::npos
                          ? Platform::FindProgram(path.ToUtf8String())
                          : std::string();
        // A path with a slash or backslash that names no file ends here, without a search along
        // PATH.
        if (program.empty()) return nullptr;
        auto process = std::make_shared<Process>();
        process->readstream->process = process;
        process->writestream->process = process;
        process->errorstream->process = process;
        Platform::ChildProcess child;
        // On failure pid is still -1, so the destructor's Close finds no child to kill.
        if (!Platform::SpawnChild(program, Platform::SplitArguments(arguments.ToUtf8String(), true), child)) return nullptr;
        process->pathtext = RealPath(WString(program));
        process->pid = child.pid;
        process->readstream->handle = child.output;
        process->writestream->handle = child.input;
        process->errorstream->handle = child.error;
        return process;
    }
}
