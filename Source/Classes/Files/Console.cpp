#include "Files/Console.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <lua.hpp>

#include "Core/Failure.h"
#include "Core/ModuleState.h"
#include "Core/Mutex.h"
#include "Core/String.h"
#include "Core/Table.h"
#include "Core/WString.h"
#include "Files/MessageBox.h"
#include "Platform/Console.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Events/Event.h"

namespace Korvelund
{
    namespace
    {
        // Set while this thread runs the EVENT_PRINT listeners of a Print, the EVENT_ERROR
        // listeners of a RuntimeError, or the script debugger's print: a Print or
        // RuntimeError made there skips that step instead of calling itself again.
        thread_local bool inPrintListeners = false;
        thread_local bool inErrorListeners = false;
        thread_local bool inScriptDebugger = false;

        class FlagScope
        {
        public:
            FlagScope(bool& flag, bool value) : flag(flag), saved(flag) { flag = value; }
            ~FlagScope() { flag = saved; }
            FlagScope(const FlagScope&) = delete;
            FlagScope& operator=(const FlagScope&) = delete;

        private:
            bool& flag;
            bool saved;
        };

        // debuggee.print("log", text) with the text as its upvalue; run protected, since
        // looking the global up can raise too (a script may give _G a raising __index).
        int CallDebuggerPrint(lua_State* L)
        {
            lua_getglobal(L, "debuggee");
            if (!lua_istable(L, -1)) return 0;
            lua_getfield(L, -1, "print");
            if (!lua_isfunction(L, -1)) return 0;
            lua_pushstring(L, "log");
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_call(L, 2, 0);
            return 0;
        }

        // Hands the text to the script debugger's debuggee.print("log", text), when there is one.
        void ToScriptDebugger(const WString& text)
        {
            lua_State* L = FindLuaState();
            if (!L) return;
            // On the thread of the bound call that printed, as every callback into Lua runs.
            L = Lua::CallingThread(L);
            if (!lua_checkstack(L, 4)) return;
            const int top = lua_gettop(L);
            const std::string utf8 = text.ToUtf8String();
            lua_pushlstring(L, utf8.data(), utf8.size());
            lua_pushcclosure(L, CallDebuggerPrint, 1);
            lua_pcall(L, 0, 0, 0); // errors are dropped
            lua_settop(L, top);
        }

        // The event thread's part of Print, after the inbox was drained.
        void PrintNow(const WString& text, bool lineend)
        {
            if (!inPrintListeners)
            {
                FlagScope scope(inPrintListeners, true);
                if (!EmitEvent(EVENT_PRINT, nullptr, 0, 0, 0, 0, 0, nullptr, text)) return;
            }
            std::string line = text.ToUtf8String();
            if (lineend) line.push_back('\n');
            Platform::WriteStandardOutput(line);
            if (!inScriptDebugger)
            {
                FlagScope scope(inScriptDebugger, true);
                ToScriptDebugger(text);
            }
        }

        // Lines printed on other threads, oldest first, until the event thread prints them.
        struct PrintQueue
        {
            std::shared_ptr<Mutex> mutex = CreateMutex();
            std::deque<std::pair<WString, bool>> lines;
        };

        PrintQueue& Queue() { return *Core::ModuleState<PrintQueue>(); }

        // Prints the oldest queued line, if any; false when there was none.
        bool PrintQueuedLine()
        {
            auto& q = Queue();
            std::pair<WString, bool> line;
            {
                std::lock_guard lock(*q.mutex);
                if (q.lines.empty()) return false;
                line = std::move(q.lines.front());
                q.lines.pop_front();
            }
            // Made on another thread, so not inside the listeners the drain runs in.
            FlagScope listeners(inPrintListeners, false), debugger(inScriptDebugger, false);
            PrintNow(line.first, line.second);
            return true;
        }
    }

    void Print(const WString& text, bool lineend)
    {
        if (!IsEventThread())
        {
            // The listeners, the queue and the Lua state belong to the event thread: the line
            // waits in the print queue, and its turn comes in order with the events other
            // threads post.
            {
                auto& q = Queue();
                std::lock_guard lock(*q.mutex);
                q.lines.emplace_back(text, lineend);
            }
            Detail::PostToEventThread([] { PrintQueuedLine(); });
            return;
        }
        // Lines printed earlier on other threads come first.
        Detail::DrainEventInbox();
        PrintNow(text, lineend);
    }

    void FlushPrintQueue()
    {
        if (!IsEventThread()) return;
        while (PrintQueuedLine())
        {
        }
    }

    const std::shared_ptr<Mutex>& PrintQueueMutex() { return Queue().mutex; }

    void Print(const char* text, bool lineend) { Print(WString(text ? text : ""), lineend); }
    void Print(const wchar_t* text, bool lineend) { Print(WString(text ? text : L""), lineend); }
    void Print(const char16_t* text, bool lineend) { Print(WString(text ? text : u""), lineend); }
    void Print(const std::string& text) { Print(WString(text), true); }
    void Print(const String& text) { Print(WString(static_cast<const std::string&>(text)), true); }
    void Print(int value, bool lineend) { Print(WString(value), lineend); }
    void Print(unsigned int value, bool lineend) { Print(WString(value), lineend); }
    void Print(long value, bool lineend) { Print(WString(value), lineend); }
    void Print(unsigned long value, bool lineend) { Print(WString(value), lineend); }
    void Print(long long value, bool lineend) { Print(WString(value), lineend); }
    void Print(unsigned long long value, bool lineend) { Print(WString(value), lineend); }
    void Print(float value, bool lineend) { Print(WString(value), lineend); }
    void Print(double value, bool lineend) { Print(WString(value), lineend); }
    void Print(bool value, bool lineend) { Print(WString(value ? "true" : "false"), lineend); }
    void Print(const lumetra::table& value) { Print(static_cast<std::string>(value)); }

    void RuntimeError(const WString& message)
    {
        const bool eventthread = IsEventThread();
        // Off the event thread the listeners hear it later, through the inbox.
        if (!inErrorListeners)
        {
            FlagScope scope(inErrorListeners, true);
            if (!EmitEvent(EVENT_ERROR, nullptr, 0, 0, 0, 0, 0, nullptr, message)) std::exit(1);
        }
        Print(message);
        if (eventthread) Notify(message, WString("Runtime Error"), true);
        throw std::runtime_error(message.ToLatin1String());
    }

    void RuntimeError(const std::string& message) { RuntimeError(WString(message)); }
    void RuntimeError(const char* message) { RuntimeError(WString(message ? message : "")); }

    namespace
    {
        [[noreturn]] void FailThroughConsole(const std::string& message) { RuntimeError(WString(message)); }
        void ReportThroughConsole(const std::string& line) { Print(WString(line)); }
    }

    void InstallConsoleHandlers()
    {
        Detail::SetFailureHandler(&FailThroughConsole);
        Detail::SetReportHandler(&ReportThroughConsole);
    }

    namespace
    {
        // Linking the console is enough for the lower layers' failures to reach it.
        const bool consoleHandlersInstalled = (InstallConsoleHandlers(), true);
    }

    WString Input(const WString& prompt)
    {
        if (!prompt.empty()) Print(prompt, true);
        std::string line;
        Platform::ReadStandardInputLine(line);
        return WString(line);
    }
}
