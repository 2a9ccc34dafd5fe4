/*
 * Runs a program with its standard streams on three pipes and moves bytes over them so that
 * neither process stalls the other. SpawnChild hands out a pid and three non-blocking descriptors,
 * and the other functions take those bare numbers and keep no state of their own between calls.
 * The caller therefore owns the descriptors until ClosePipe, and the pid until ChildEnded returns
 * true or KillChild returns. A pid reaped by either must not be used again, since the system may
 * give the number to another process.
 */
#include "Platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


extern char** environ;

namespace Korvelund::Platform
{
    bool IsRegularFile(const std::string& path)
    {
        struct stat st;
        // stat follows symbolic links, so a link to a regular file counts as one; folders, devices
        // and missing paths do not.
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    namespace
    {
        // The -1 left in both places marks the ends as closed, so a second call does nothing.
        void CloseBoth(int fds[2])
        {
            if (fds[0] >= 0) ::close(fds[0]);
            if (fds[1] >= 0) ::close(fds[1]);
            fds[0] = fds[1] = -1;
        }

        bool MakeNonBlocking(int fd)
        {
            int flags = ::fcntl(fd, F_GETFL);
            return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
        }
    }

    bool SpawnChild(const std::string& program, const std::vector<std::string>& arguments, ChildProcess& child)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        // Reached from every early exit; the initial -1 values let it run even when only some of
        // the pipes were opened.
        auto fail = [&] {
            CloseBoth(in);
            CloseBoth(out);
            CloseBoth(err);
            return false;
        };
        // Close-on-exec is set as the pipe is made, so a program started by another thread at that
        // moment cannot inherit an end and hold the pipe open.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return fail();
        // Only this process's ends stop blocking. The two ends of a pipe carry separate flags, so
        // the child still sees ordinary blocking streams.
        if (!MakeNonBlocking(in[1]) || !MakeNonBlocking(out[0]) || !MakeNonBlocking(err[0])) return fail();
        // Larger output pipes mean fewer wake-ups for a child that writes a lot (best effort).
        ::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);

        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return fail();
        // dup2 clears close-on-exec on the copies: only 0, 1 and 2 reach the child.
        bool ok = posix_spawn_file_actions_adddup2(&actions, in[0], 0) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, err[1], 2) == 0;
        // The child starts with default signal handling, whatever this process ignores.
        posix_spawnattr_t attributes;
        bool haveattributes = posix_spawnattr_init(&attributes) == 0;
        if (haveattributes)
        {
            sigset_t defaults, none;
            sigemptyset(&defaults);
            // Caught signals return to their default on exec but ignored ones stay ignored, so
            // SIGPIPE is reset by name. The empty mask below is needed as well, because blocked
            // signals also carry over into the new program.
            sigaddset(&defaults, SIGPIPE);
            sigemptyset(&none);
            posix_spawnattr_setsigdefault(&attributes, &defaults);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
        pid_t pid = -1;
        if (ok)
        {
            // The pointers borrow the callers' strings, which outlive the spawn. The first entry
            // is the program's path, used as given with no search of PATH, and the null ends the
            // list.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (posix_spawn(&pid, program.c_str(), &actions, haveattributes ? &attributes : nullptr, argv.data(),
                            environ) != 0)
                pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (haveattributes) posix_spawnattr_destroy(&attributes);
        // The child has its own copies by now. This process must drop the child's ends, or reading
        // the output would never reach end of file once the child exits.
        if (pid < 0) return fail();
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        child.pid = pid;
        child.input = in[1];
        child.output = out[0];
        child.error = err[0];
        return true;
    }

    std::uint64_t PipeAvailable(int fd)
    {
        // A result of 0 covers an empty pipe, a closed one and a failed query alike; end of file
        // shows only when PipeRead returns 0.
        if (fd < 0) return 0;
        int n = 0;
        if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
        return static_cast<std::uint64_t>(n);
    }

    std::int64_t PipeRead(int fd, void* destination, std::uint64_t n)
    {
        // A result of 0 is end of file. -1 stands for a real failure and also for a non-blocking
        // pipe that has nothing waiting yet.
        if (fd < 0) return -1;
        for (;;)
        {
            ssize_t r = ::read(fd, destination, n);
            if (r >= 0) return r;
            if (errno != EINTR) return -1;
        }
    }

    namespace
    {
        // Writes with SIGPIPE blocked on this thread; a SIGPIPE the write raised is taken
        // off the thread's pending set before the mask goes back.
        ssize_t WriteWithoutSigpipe(int fd, const void* source, std::size_t n)
        {
            sigset_t pipeonly, old;
            sigemptyset(&pipeonly);
            sigaddset(&pipeonly, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeonly, &old);
            ssize_t r;
            do
                r = ::write(fd, source, n);
            while (r < 0 && errno == EINTR);
            // PipeWriteAll decides by errno, which the calls below may overwrite.
            int saved = errno;
            if (r < 0 && saved == EPIPE)
            {
                // A zero timeout only collects a signal that is already pending and never waits
                // for one.
                timespec zero{0, 0};
                while (sigtimedwait(&pipeonly, nullptr, &zero) < 0 && errno == EINTR)
                {
                }
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            errno = saved;
            return r;
        }
    }

    bool PipeWriteAll(int fd, const void* source, std::uint64_t n, const int* watched, int watchedcount,
                      void (*drain)(void*), void* context)
    {
        // False may come after part of the bytes went out; how many is not reported.
        if (fd < 0) return false;
        auto* bytes = static_cast<const std::uint8_t*>(source);
        while (n > 0)
        {
            // Each write offers at most 1 MiB and may take less: if 64 KiB of 3 MiB are taken, the
            // pointer moves on by 64 KiB and the loop offers the next piece.
            ssize_t r = WriteWithoutSigpipe(fd, bytes, n > (1u << 20) ? (1u << 20) : static_cast<std::size_t>(n));
            if (r > 0)
            {
                bytes += r;
                n -= static_cast<std::uint64_t>(r);
                continue;
            }
            // EAGAIN alone means a full pipe. Other errors, such as EPIPE after the child closed
            // its input, end the write.
            if (r < 0 && errno != EAGAIN) return false;
            // Full: wait for room, emptying the child's output pipes meanwhile so that a child
            // blocked on its own output can go on reading.
            pollfd fds[3];
            int count = 0;
            // Place 0 is always the pipe being written, which the checks after the poll rely on;
            // up to two watched pipes follow, and closed ones (-1) are left out.
            fds[count++] = pollfd{fd, POLLOUT, 0};
            for (int i = 0; i < watchedcount && count < 3; ++i)
                if (watched[i] >= 0) fds[count++] = pollfd{watched[i], POLLIN, 0};
            int p = ::poll(fds, static_cast<nfds_t>(count), 100);
            if (p < 0 && errno != EINTR) return false;
            if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
            bool readable = false;
            for (int i = 1; i < count; ++i)
                if (fds[i].revents & POLLIN) readable = true;
            // The callback has to take bytes out of the watched pipes; if they stayed there, the
            // next poll would return at once.
            if (readable && drain) drain(context);
        }
        return true;
    }

    void PipeWaitReadable(const int* fds, int count, int milliseconds)
    {
        pollfd set[4];
        int n = 0;
        for (int i = 0; i < count && n < 4; ++i)
            if (fds[i] >= 0) set[n++] = pollfd{fds[i], POLLIN, 0};
        if (n == 0)
        {
            // With nothing to watch the call still takes its full time, so a caller's polling loop
            // keeps its pace. 1500 ms becomes 1 s and 500000000 ns.
            timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
            ::nanosleep(&t, nullptr);
            return;
        }
        // A pipe whose writer is gone reports a hang-up at once and for ever: that is no data,
        // so the wait sleeps instead of turning into a busy loop.
        if (::poll(set, static_cast<nfds_t>(n), milliseconds) > 0)
        {
            for (int i = 0; i < n; ++i)
                if (PipeAvailable(set[i].fd) > 0) return;
            timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
            ::nanosleep(&t, nullptr);
        }
    }

    void ClosePipe(int& fd)
    {
        if (fd >= 0) ::close(fd);
        // The system soon reuses a closed number; -1 keeps later calls off a stranger's
        // descriptor.
        fd = -1;
    }

    bool ChildEnded(int pid, int& code)
    {
        // waitpid reads 0 and negative numbers as groups of children or any child, and would reap
        // one that belongs to other code.
        if (pid <= 0) return true;
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        if (r < 0)
        {
            code = 0;
            return true;
        }
        // Exit status 3 gives 3; a child killed by signal 9 gives 137, as shells report it.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
        return true;
    }

    void KillChild(int pid)
    {
        // To kill, 0 means this process's whole group and -1 nearly every process, so neither may
        // get through.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        // The blocking wait reaps the child, so no zombie is left behind.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}
