// Child processes whose standard input, output and error are pipes, and the pipe ends.
// Paths and arguments are UTF-8; nothing passes through a shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Korvelund::Platform
{
    struct ChildProcess
    {
        int pid = -1;
        // Our ends, close-on-exec and non-blocking; -1 when closed.
        int input = -1;  // the child's standard input
        int output = -1; // the child's standard output
        int error = -1;  // the child's standard error
    };

    // True for a path that names a regular file (whether it may be run is the spawn's to say).
    bool IsRegularFile(const std::string& path);

    // Starts the program with the arguments (argv[0] is the program's path) and three fresh
    // pipes; the child's ends are closed here once it runs. False when a pipe or the process
    // cannot be made (nothing is left open then).
    bool SpawnChild(const std::string& program, const std::vector<std::string>& arguments, ChildProcess& child);

    // Bytes that can be read from the pipe now (FIONREAD); 0 on error.
    std::uint64_t PipeAvailable(int fd);
    // Reads without blocking: the count read, 0 at the end of the pipe, -1 when nothing is
    // there now or on error.
    std::int64_t PipeRead(int fd, void* destination, std::uint64_t n);
    // Writes every byte, waiting while the pipe is full; while it waits, drain (when set) is
    // called whenever one of the watched descriptors has data. False when the reader is gone
    // (no SIGPIPE reaches the process) or on error.
    bool PipeWriteAll(int fd, const void* source, std::uint64_t n, const int* watched, int watchedcount,
                      void (*drain)(void*), void* context);
    // Waits up to the milliseconds for data on any of the descriptors (-1 entries ignored).
    void PipeWaitReadable(const int* fds, int count, int milliseconds);
    void ClosePipe(int& fd);

    // Polls the child without blocking: true once it has ended (and is reaped), with its exit
    // code, or 128 + the signal number when a signal ended it.
    bool ChildEnded(int pid, int& code);
    // Kills the child (SIGKILL) and reaps it.
    void KillChild(int pid);
}
