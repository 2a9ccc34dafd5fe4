// ScriptFuzz: runs one batch of the script-level fuzz test (Tests/ScriptFuzz/Fuzz.lua) in the
// engine's main Lua state, inside a sandbox folder.
//   ScriptFuzz [--seed N] [--batch N] [--calls N] [--trace] [--no-skip[=ITEM]] [--sandbox DIR]
//              [--call-timeout SECONDS] [--script FILE] [--display]
// The sandbox (a fresh temporary folder, or DIR emptied first) is the current folder and HOME,
// XDG_* and TMPDIR point into it; the network, dialogs and (without --display) the display are
// off; standard input reads /dev/null. A crash, sanitizer report or hang prints the seed, the batch and the last call.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

#if defined(__SANITIZE_ADDRESS__)
#define SCRIPTFUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIPTFUZZ_SANITIZED 1
#endif
#endif

#ifdef SCRIPTFUZZ_SANITIZED
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
extern "C" void __sanitizer_print_stack_trace();
// Impossible allocations fail (as they do without the sanitizer) instead of aborting, and one
// allocation is at most 1 GiB, so that parallel batches cannot take the machine's memory.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=1024";
}
// The undefined-behaviour checker keeps its own death callbacks: it aborts, so OnSignal reports.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }
#endif

namespace
{
    namespace fs = std::filesystem;

    // What the script is doing now, kept for the crash, hang and sanitizer reports.
    char lastCall[2048] = "(starting)";
    std::atomic<unsigned long long> progress{0};
    char header[512] = "ScriptFuzz";
    char rerun[2048] = "";
    char sandboxText[1024] = "";

    void WriteText(const char* s) { (void)!write(STDERR_FILENO, s, std::strlen(s)); }

    void Report(const char* what)
    {
        WriteText("\n");
        WriteText(header);
        WriteText(": ");
        WriteText(what);
        WriteText("\n  last call: ");
        WriteText(lastCall);
        WriteText("\n  re-run alone: ");
        WriteText(rerun);
        WriteText("\n  sandbox: ");
        WriteText(sandboxText);
        WriteText("\n");
    }

#ifdef SCRIPTFUZZ_SANITIZED
    void OnDeath() { Report("sanitizer report"); }
#endif

    void OnSignal(int sig)
    {
        Report(sig == SIGABRT ? "aborted" : "crashed");
#ifndef SCRIPTFUZZ_SANITIZED
        void* frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
#endif
        signal(sig, SIG_DFL);
        raise(sig);
    }

    // Sent by the watchdog to the main thread: the stack of the call that hangs.
    void OnHang(int)
    {
#ifdef SCRIPTFUZZ_SANITIZED
        __sanitizer_print_stack_trace();
#else
        void* frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
#endif
        _exit(124);
    }

    void InstallHandlers()
    {
        static char altstack[1 << 16];
        stack_t ss{};
        ss.ss_sp = altstack;
        ss.ss_size = sizeof altstack;
        sigaltstack(&ss, nullptr);
        struct sigaction sa{};
        sa.sa_handler = &OnSignal;
        sa.sa_flags = SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        // The sanitizers report memory faults themselves and then call OnDeath.
#ifndef SCRIPTFUZZ_SANITIZED
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
#else
        __sanitizer_set_death_callback(&OnDeath);
#endif
        sigaction(SIGABRT, &sa, nullptr);
        struct sigaction hang{};
        hang.sa_handler = &OnHang;
        sigemptyset(&hang.sa_mask);
        sigaction(SIGUSR1, &hang, nullptr);
    }

    // note(text): the call the script makes next.
    int Note(lua_State* L)
    {
        size_t n = 0;
        const char* s = luaL_checklstring(L, 1, &n);
        if (n >= sizeof lastCall) n = sizeof lastCall - 1;
        std::memcpy(lastCall, s, n);
        lastCall[n] = 0;
        progress.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // Ends the process when no call starts for the given time.
    void Watchdog(pthread_t main, int seconds)
    {
        unsigned long long seen = progress.load();
        auto since = std::chrono::steady_clock::now();
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            unsigned long long now = progress.load();
            if (now != seen)
            {
                seen = now;
                since = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - since < std::chrono::seconds(seconds)) continue;
            char what[128];
            std::snprintf(what, sizeof what, "hang: no call started or returned for %d s; the stack of the one running follows", seconds);
            Report(what);
            pthread_kill(main, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            _exit(124);
        }
    }

    // Lua's own memory stays bounded, so that a huge string fails as "not enough memory".
    struct Budget
    {
        lua_Alloc inner;
        void* innerData;
        size_t used;
        size_t limit;
    };
    Budget budget;

    void* BoundedAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
    {
        auto* b = static_cast<Budget*>(ud);
        size_t old = ptr ? osize : 0;
        if (nsize > old && nsize - old > b->limit - b->used) return nullptr;
        void* p = b->inner(b->innerData, ptr, osize, nsize);
        if (p || nsize == 0) b->used = b->used - old + nsize;
        return p;
    }

    const char* const SandboxMark = ".scriptfuzz-sandbox";

    void MakeWritable(const fs::path& root)
    {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }

    // The mark goes last, so that a removal cut short is finished by the next run.
    bool RemoveSandbox(const fs::path& root)
    {
        std::error_code ec;
        if (!fs::exists(root / SandboxMark, ec)) return false;
        MakeWritable(root);
        bool ok = true;
        for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        {
            if (it->path().filename() == SandboxMark) continue;
            std::error_code e;
            fs::remove_all(it->path(), e);
            if (e) ok = false;
        }
        if (ec || !ok) return false;
        fs::remove_all(root, ec);
        return !ec;
    }

    // A fresh folder: dir emptied (only when a previous run made it), or a new temporary folder.
    std::string MakeSandbox(const std::string& dir, bool display)
    {
        std::error_code ec;
        std::string root;
        if (!dir.empty())
        {
            fs::path p = fs::absolute(dir, ec);
            if (fs::exists(p, ec))
            {
                if (!fs::is_empty(p, ec) && !RemoveSandbox(p))
                {
                    std::fprintf(stderr, "ScriptFuzz: %s exists and is no sandbox of an earlier run\n", p.c_str());
                    std::exit(2);
                }
            }
            fs::create_directories(p, ec);
            root = p.string();
        }
        else
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvelund-scriptfuzz-XXXXXX";
            if (!mkdtemp(pattern.data()))
            {
                std::perror("ScriptFuzz: mkdtemp");
                std::exit(2);
            }
            root = pattern;
        }
        if (FILE* f = std::fopen((root + "/" + SandboxMark).c_str(), "w")) std::fclose(f);
        for (const char* sub : {"home", "home/.local/share", "home/.config", "home/.cache", "home/.local/state", "run",
                                "tmp", "work", "bin"})
            fs::create_directories(root + "/" + sub, ec);
        fs::permissions(root + "/run", fs::perms::owner_all, ec);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/home/.local/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        // No program is found by name (xdg-open, a browser, a shell's commands).
        setenv("PATH", (root + "/bin").c_str(), 1);
        for (const char* v : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "BROWSER", "no_proxy",
                              "NO_PROXY"})
            unsetenv(v);
        // KORVELUND_ONLINE=0 answers the connectivity test only; the transfers themselves go to a
        // proxy that refuses at once (the discard port), so no name is ever looked up.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            setenv(v, "http://127.0.0.1:9", 1);
        // Windows stay off the display the other tests share, unless asked for (--display).
        if (!display)
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        setenv("KORVELUND_ONLINE", "0", 1);
        setenv("KORVELUND_NO_DIALOGS", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Folders and links the script's io library cannot make; the files are its own.
        fs::create_directories(root + "/work/sub/inner", ec);
        (void)!symlink("loop2", (root + "/work/loop").c_str());
        (void)!symlink("loop", (root + "/work/loop2").c_str());
        (void)!symlink("nowhere", (root + "/work/dangling").c_str());
        (void)!symlink("sub", (root + "/work/sublink").c_str());
        if (chdir((root + "/work").c_str()) != 0)
        {
            std::perror("ScriptFuzz: chdir");
            std::exit(2);
        }
        return root;
    }

    long long Number(const char* option, const char* text)
    {
        char* end = nullptr;
        long long v = std::strtoll(text ? text : "", &end, 10);
        if (!text || !*text || *end)
        {
            std::fprintf(stderr, "ScriptFuzz: %s takes a number\n", option);
            std::exit(2);
        }
        return v;
    }
}

int main(int argc, char** argv)
{
    using namespace Korvelund;
    long long seed = 1, batch = 0, calls = 2000, callTimeout = 60;
    bool trace = false, skipKnown = true, display = false;
    std::string unskip; // only the known crashes whose item names this run
    std::string sandboxDir;
    const std::string defaultScript = std::string(KORVELUND_SOURCE_DIR) + "/Tests/ScriptFuzz/Fuzz.lua";
    std::string script = defaultScript;
    for (int i = 1; i < argc; ++i)
    {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--seed") seed = Number("--seed", next), ++i;
        else if (a == "--batch") batch = Number("--batch", next), ++i;
        else if (a == "--calls") calls = Number("--calls", next), ++i;
        else if (a == "--call-timeout") callTimeout = Number("--call-timeout", next), ++i;
        else if (a == "--sandbox" && next) sandboxDir = next, ++i;
        else if (a == "--script" && next) script = next, ++i;
        else if (a == "--trace") trace = true;
        else if (a == "--display") display = true;
        else if (a == "--no-skip") skipKnown = false;
        else if (a.rfind("--no-skip=", 0) == 0) unskip = a.substr(10);
        else
        {
            std::fprintf(stderr,
                         "usage: ScriptFuzz [--seed N] [--batch N] [--calls N] [--trace] [--no-skip[=ITEM]] [--sandbox DIR]\n"
                         "                  [--call-timeout SECONDS] [--script FILE] [--display]\n");
            return 2;
        }
    }
    script = fs::absolute(script).string();

    std::snprintf(header, sizeof header, "ScriptFuzz seed %lld batch %lld", seed, batch);
    std::string again = fs::absolute(argv[0]).string() + " --seed " + std::to_string(seed) + " --batch " +
                        std::to_string(batch) + " --calls " + std::to_string(calls) + (skipKnown ? "" : " --no-skip") +
                        (unskip.empty() ? "" : " '--no-skip=" + unskip + "'") +
                        (script == defaultScript ? "" : " --script " + script) + (display ? " --display" : "") +
                        " --trace";
    std::snprintf(rerun, sizeof rerun, "%s", again.c_str());
    InstallHandlers();

    const std::string sandbox = MakeSandbox(sandboxDir, display);
    std::snprintf(sandboxText, sizeof sandboxText, "%s", sandbox.c_str());
    // Nothing waits for typed input; printed text is dropped unless traced.
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0)
    {
        dup2(devnull, STDIN_FILENO);
        if (!trace) dup2(devnull, STDOUT_FILENO);
        close(devnull);
    }
    // A file grows to 64 MiB at most (a 4 GiB buffer saved fails to write, as on a full disk).
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit fsize{};
    fsize.rlim_cur = fsize.rlim_max = 64ull << 20;
    setrlimit(RLIMIT_FSIZE, &fsize);
#ifndef SCRIPTFUZZ_SANITIZED
    // A huge engine allocation fails (and raises) instead of taking the machine's memory. The
    // limit counts address space, not memory: the renderer's, culling and audio threads and the
    // GL driver's own reserve several GiB of it between them (each thread's malloc arena alone
    // reserves 64 MiB), so the arenas are capped and the limit leaves room for them.
    mallopt(M_ARENA_MAX, 4);
    struct rlimit as{};
    as.rlim_cur = as.rlim_max = 8ull << 30;
    setrlimit(RLIMIT_AS, &as);
#endif
    std::thread(Watchdog, pthread_self(), static_cast<int>(callTimeout)).detach();

    int status = 0;
    {
        lua_State* L = GetLuaState();
        budget.inner = lua_getallocf(L, &budget.innerData);
        budget.used = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
        budget.limit = budget.used + (512u << 20);
        lua_setallocf(L, &BoundedAlloc, &budget);

        lua_pushcfunction(L, &Lua::MessageHandler);
        int handler = lua_gettop(L);
        if (luaL_loadfile(L, script.c_str()) != LUA_OK)
        {
            std::fprintf(stderr, "ScriptFuzz: %s\n", lua_tostring(L, -1));
            return 2;
        }
        lua_pushcfunction(L, &Note);
        lua_createtable(L, 0, 8);
        lua_pushinteger(L, seed);
        lua_setfield(L, -2, "seed");
        lua_pushinteger(L, batch);
        lua_setfield(L, -2, "batch");
        lua_pushinteger(L, calls);
        lua_setfield(L, -2, "calls");
        lua_pushboolean(L, trace);
        lua_setfield(L, -2, "trace");
        lua_pushboolean(L, skipKnown);
        lua_setfield(L, -2, "skipKnown");
        lua_pushstring(L, unskip.c_str());
        lua_setfield(L, -2, "unskip");
        lua_pushstring(L, sandbox.c_str());
        lua_setfield(L, -2, "sandbox");
        if (lua_pcall(L, 2, 0, handler) != LUA_OK)
        {
            const char* e = lua_tostring(L, -1);
            std::fprintf(stderr, "%s: the fuzz script failed: %s\n  last call: %s\n  re-run alone: %s\n", header,
                         e ? e : "(error object)", lastCall, rerun);
            status = 1;
        }
        lua_settop(L, 0);
        std::snprintf(lastCall, sizeof lastCall, "(closing the Lua state after the batch)");
        progress.fetch_add(1);
        CloseLuaState();
    }
    std::snprintf(lastCall, sizeof lastCall, "(exiting after the batch)");
    progress.fetch_add(1);
    if (status == 0) RemoveSandbox(sandbox);
    std::fflush(stdout);
    return status;
}
