/*
 * Follows a printed line from Print through the EVENT_PRINT listeners to standard output and the
 * event queue, and checks message boxes, engine settings and exit codes. The engine exists once
 * per process and its listeners outlive a test, so one listener records for the whole fixture, and
 * flags reset around each test say whether it records and whether it consumes. Lines from other
 * threads wait in an inbox until the event thread drains it. The LuaConsole scripts go through
 * RunInRunner, which yields an exit status and the output.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/String.h"
#include "Core/Table.h"
#include "Engine/GameEngine.h"
#include "Engine/IDSystem.h"
#include "Files/Console.h"
#include "Files/MessageBox.h"
#include "Platform/Fake/FakeMessageBox.h"
#include "Platform/MessageBox.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Events/Event.h"
#include "RunnerSupport.h"

using namespace Korvelund;
using Korvelund::Testing::RunInRunner;

namespace
{
    // One EVENT_PRINT listener for the whole run, switched on by the fixture.
    bool capturing = false;
    // When set, OnPrint returns false, which consumes the event: the line is recorded but neither
    // written nor queued.
    bool silence = false;
    std::vector<std::string> printed;
    bool OnPrint(const Event& e, std::shared_ptr<Object>)
    {
        if (capturing) printed.push_back(e.text.ToUtf8String());
        return !silence;
    }

    class Console : public ::testing::Test
    {
    protected:
        // The engine has to be running before a listener is added. Adding it in SetUp instead
        // would record each line once more with every further test.
        static void SetUpTestSuite()
        {
            Core::GameEngine::Get();
            ListenEvent(EVENT_PRINT, nullptr, &OnPrint);
        }
        void SetUp() override
        {
            printed.clear();
            capturing = true;
            silence = false;
            FlushEvents();
        }
        void TearDown() override
        {
            capturing = false;
            silence = false;
            Platform::SetMessageBoxProvider(nullptr);
            FlushEvents();
        }
        // Runs f and returns what it wrote to standard output.
        template <class F> std::string Output(F f)
        {
            ::testing::internal::CaptureStdout();
            // GoogleTest allows one stdout capture at a time, so a throwing f must still end it,
            // or the next Output would abort. SecondEngineIsRefused takes this path.
            try
            {
                f();
            }
            catch (...)
            {
                ::testing::internal::GetCapturedStdout();
                throw;
            }
            return ::testing::internal::GetCapturedStdout();
        }
    };
}

TEST_F(Console, PrintOverloads)
{
    // event is the text the listener must hear, in UTF-8 and without a line end; out is what
    // reaches standard output, with a newline unless the second argument is false.
    struct Case
    {
        std::function<void()> print;
        std::string event;
        std::string out;
    };
    // Floating-point numbers keep six significant digits, so 1234567.0 gives 1.23457e+06. Percent
    // signs come out unchanged because the text is not used as a format. A table value holding 5.0
    // keeps its decimal, and an empty one prints as null.
    const std::vector<Case> cases = {
        {[] { Print(WString("wide")); }, "wide", "wide\n"},
        {[] { Print("narrow", false); }, "narrow", "narrow"},
        {[] { Print("caf\xc3\xa9"); }, "caf\xc3\xa9", "caf\xc3\xa9\n"},
        {[] { Print("\xe9t\xe9"); }, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9\n"}, // not UTF-8: bytes widened
        {[] { Print(L"w\u00e9"); }, "w\xc3\xa9", "w\xc3\xa9\n"},
        {[] { Print(u"u\u00e9"); }, "u\xc3\xa9", "u\xc3\xa9\n"}, // a u"" literal is text, not a bool
        {[] { Print(std::string("std")); }, "std", "std\n"},
        {[] { Print(String("str")); }, "str", "str\n"},
        {[] { Print(-42); }, "-42", "-42\n"},
        {[] { Print(42u, false); }, "42", "42"},
        {[] { Print(-9000000000LL); }, "-9000000000", "-9000000000\n"},
        {[] { Print(18000000000ULL); }, "18000000000", "18000000000\n"},
        {[] { Print(1.5f); }, "1.5", "1.5\n"},
        {[] { Print(1234567.0); }, "1.23457e+06", "1.23457e+06\n"},
        {[] { Print(true); }, "true", "true\n"},
        {[] { Print(false, false); }, "false", "false"},
        {[] { Print(""); }, "", "\n"},
        {[] { Print("100%s %d"); }, "100%s %d", "100%s %d\n"},
        {[] { Print(lumetra::table(5.0)); }, "5.0", "5.0\n"},
        {[] { Print(lumetra::table()); }, "null", "null\n"},
    };
    for (const auto& c : cases)
    {
        printed.clear();
        EXPECT_EQ(Output(c.print), c.out);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0], c.event);
    }
}

// A script prints the field 2.0 as 2, while Print of a C++ table value holding 5.0 gives 5.0. A
// table with fields prints as null.
TEST_F(Console, ScriptPrintOfATableValue)
{
    lua_State* L = GetLuaState();
    lumetra::table t;
    t["f"] = 2.0;
    t["s"] = "text";
    Lua::Push(L, t);
    lua_setglobal(L, "held");
    EXPECT_EQ(Output([&] { EXPECT_FALSE(Lua::DoString(L, "Print(held.f) Print(held) Print(held.s)")); }), "2\nnull\ntext\n");
    // The Lua state is shared with later tests, so the global must not keep the table.
    lua_pushnil(L);
    lua_setglobal(L, "held");
}

TEST_F(Console, ConsumingListenerSilencesPrint)
{
    silence = true;
    EXPECT_EQ(Output([] { Print("hidden"); }), "");
    EXPECT_EQ(printed, (std::vector<std::string>{"hidden"}));
    EXPECT_FALSE(PeekEvent()); // consumed, so not queued
}

TEST_F(Console, PrintedLinesWaitInTheQueue)
{
    Output([] { Print("queued"); });
    ASSERT_TRUE(PeekEvent());
    Event e = WaitEvent();
    EXPECT_EQ(e.id, EVENT_PRINT);
    EXPECT_EQ(e.text, WString("queued"));
}

TEST_F(Console, PrintFromOtherThreadsGoesThroughTheInboxInOrder)
{
    std::string out = Output([] {
        std::thread worker([] {
            for (int i = 0; i < 20; ++i) Print(i);
        });
        // Joining first puts all 20 lines in the inbox before this thread prints, so the order is
        // certain: 0 to 19, then main.
        worker.join();
        EXPECT_TRUE(printed.empty()); // nothing ran on the worker
        Print("main");                // drains the inbox first
    });
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(out, expected + "main\n");
    ASSERT_EQ(printed.size(), 21u);
    EXPECT_EQ(printed.back(), "main");
}

TEST_F(Console, FlushPrintQueuePrintsTheLinesOfOtherThreadsOnce)
{
    std::string out = Output([] {
        std::thread worker([] {
            Print("one");
            Print("two");
        });
        worker.join();
        EXPECT_TRUE(printed.empty());
        std::thread([] { FlushPrintQueue(); }).join(); // not the event thread: nothing happens
        EXPECT_TRUE(printed.empty());
        FlushPrintQueue();
        EXPECT_EQ(printed, (std::vector<std::string>{"one", "two"}));
        // Their turns in the inbox find them printed already.
        Detail::DrainEventInbox();
    });
    EXPECT_EQ(out, "one\ntwo\n");
    EXPECT_EQ(printed.size(), 2u);
    ASSERT_TRUE(Core::GameEngine::Get()->mutex);
    EXPECT_EQ(Core::GameEngine::Get()->mutex, PrintQueueMutex());
}

namespace
{
    // While armed, a print of "outer" makes another thread print, then drains its line.
    bool drainArmed = false;
    // The join makes sure the worker's line is in the inbox before PeekEvent drains it. The test
    // of the text matters: the nested "worker" event reaches this listener too, and without it
    // each one would start another thread.
    bool DrainOnPrint(const Event& e, std::shared_ptr<Object>)
    {
        if (drainArmed && e.text == WString("outer"))
        {
            std::thread([] { Print("worker"); }).join();
            PeekEvent();
        }
        return true;
    }
}

TEST_F(Console, LinesOfOtherThreadsDrainedInAPrintListenerReachTheListeners)
{
    ListenEvent(EVENT_PRINT, nullptr, &DrainOnPrint);
    drainArmed = true;
    const std::string out = Output([] { Print("outer"); });
    drainArmed = false;
    // A line is written after its listeners return, so the one printed within them comes first.
    // The order in printed shows that DrainOnPrint hears "outer" before OnPrint does.
    EXPECT_EQ(out, "worker\nouter\n");
    EXPECT_EQ(printed, (std::vector<std::string>{"worker", "outer"}));
}

TEST_F(Console, RuntimeErrorPrintsShowsABoxAndThrows)
{
    auto fake = std::make_shared<Platform::FakeMessageBox>();
    Platform::SetMessageBoxProvider(fake);
    std::string what;
    std::string out = Output([&] {
        // Caught inside the lambda, because an exception passing through Output would lose the
        // captured text.
        try
        {
            RuntimeError(WString(u"bad \u0101 value"));
        }
        catch (const std::runtime_error& e)
        {
            what = e.what();
        }
    });
    // The exception text cannot hold U+0101 and carries a ? instead, while the output and the box
    // get it as UTF-8, c4 81.
    EXPECT_EQ(what, "bad ? value");
    EXPECT_EQ(out, "bad \xc4\x81 value\n");
    ASSERT_EQ(fake->shown.size(), 1u);
    EXPECT_EQ(fake->shown[0].title, "Runtime Error");
    EXPECT_EQ(fake->shown[0].text, "bad \xc4\x81 value");
    EXPECT_TRUE(fake->shown[0].warning);
}

TEST_F(Console, MessageBoxAnswers)
{
    using A = Platform::MessageBoxAnswer;
    auto fake = std::make_shared<Platform::FakeMessageBox>();
    // Used up in order: Ok and Cancel for Confirm, then Yes, No and Cancel for Proceed, which
    // turns them into 1, -1 and 0. Notify needs no answer and is the sixth box, at index 5.
    fake->answers = {A::Ok, A::Cancel, A::Yes, A::No, A::Cancel};
    Platform::SetMessageBoxProvider(fake);
    EXPECT_TRUE(Confirm(WString("c")));
    EXPECT_FALSE(Confirm(WString("c")));
    EXPECT_EQ(Proceed(WString("p")), 1);
    EXPECT_EQ(Proceed(WString("p")), -1);
    EXPECT_EQ(Proceed(WString("p"), WString("t"), true), 0);
    Notify(WString("n"));
    ASSERT_EQ(fake->shown.size(), 6u);
    EXPECT_EQ(fake->shown[2].buttons, Platform::MessageBoxButtons::YesNoCancel);
    EXPECT_EQ(fake->shown[4].title, "t");
    EXPECT_TRUE(fake->shown[4].warning);
    EXPECT_EQ(fake->shown[5].buttons, Platform::MessageBoxButtons::Ok);
}

TEST_F(Console, SystemBoxesAnswerCancelledWithDialogsOff)
{
    // Checked first, since a real box would wait for a person. With no fake set, the system boxes
    // are the ones asked.
    ASSERT_FALSE(Platform::DialogsAvailable()); // the test environment sets KORVELUND_NO_DIALOGS=1
    EXPECT_FALSE(Confirm(WString("c")));
    EXPECT_EQ(Proceed(WString("p")), 0);
}

TEST_F(Console, SecondEngineIsRefused)
{
    try
    {
        Output([] { auto second = std::make_shared<Core::GameEngine>(); });
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Only one instance of GameEngine class can be created.");
    }
    EXPECT_EQ(Core::GameEngine::Get(), Core::GameEngine::Get());
}

TEST_F(Console, EngineSettings)
{
    const std::string defaults = "-g \"$CurrentFile\":$CurrentLine \"$BaseDir\"";
    ASSERT_EQ(defaults.size(), 41u);
    struct Case
    {
        const char* name;
        const char* file; // null: no file
        std::string command, arguments;
        bool error;
    };
    // A missing file gives the defaults silently. Text that does not parse, and a root or project
    // that is not an object, are reported and the defaults stand. A value of the wrong type, such
    // as 5 for the command, falls back without a message.
    const std::vector<Case> cases = {
        {"missing", nullptr, "code", defaults, false},
        {"malformed", "{ \"project\": ", "code", defaults, true},
        {"not an object", "[1, 2]", "code", defaults, true},
        {"top-level keys ignored", R"({"luaErrorCommand": "vim"})", "code", defaults, false},
        {"number replaced", R"({"project": {"luaErrorCommand": 5}})", "code", defaults, false},
        {"given", R"({"project": {"luaErrorCommand": "vim", "luaErrorCommandArguments": "+$CurrentLine"}})", "vim",
         "+$CurrentLine", false},
        {"project not an object", R"({"project": 3})", "code", defaults, true},
    };
    char dir[] = "/tmp/korvelund-settings-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/Korvelund.json";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::remove(path.c_str());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read.
        if (c.file) std::ofstream(path) << c.file;
        printed.clear();
        lumetra::table s;
        Output([&] { s = Core::ReadEngineSettings(path); });
        EXPECT_TRUE(s.is_object());
        EXPECT_EQ(s["luaErrorCommand"].text, c.command);
        EXPECT_EQ(s["luaErrorCommandArguments"].text, c.arguments);
        EXPECT_EQ(!printed.empty() && printed[0].rfind("Error: ", 0) == 0, c.error);
    }
    std::remove(path.c_str());
    rmdir(dir);
    // The running engine has its settings too.
    lumetra::table running = Core::GameEngine::Get()->GetSettings();
    EXPECT_TRUE(running["luaErrorCommand"].is_string());
}

TEST_F(Console, IdSystemsMadeAtStartup)
{
    auto* engine = Core::GameEngine::Get();
    EXPECT_EQ(engine->idsystems[2]->Allocate(1), 1); // 0 was reserved
    EXPECT_TRUE(engine->extraids);
    EXPECT_TRUE(engine->mutex);
}

TEST(ExitStatus, KeptByTheExitHandler)
{
    // A process that started the engine keeps the status it exits with.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        Core::GameEngine::Get();
        // std::exit runs the exit handlers, which _exit would skip. 3 differs from both success
        // and the status 1 of a failed script, so a handler that put in either would show.
        std::exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS means something only for a child that exited normally, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(LuaConsole, ConsumedErrorEndsWithStatusOne)
{
    std::string out;
    // Returning false from an EVENT_ERROR listener hides the message but not the failure: the
    // script still stops at RuntimeError, and the status is 1.
    EXPECT_EQ(RunInRunner("ListenEvent(EVENT_ERROR, nil, function(e) return false end)\n"
                        "RuntimeError('boom')\nPrint('not reached')\n",
                        &out),
              1);
    EXPECT_EQ(out.find("not reached"), std::string::npos);
    EXPECT_EQ(out.find("boom"), std::string::npos); // nothing printed
    EXPECT_EQ(RunInRunner("Print('fine')\n", &out), 0);
    EXPECT_EQ(out, "fine\n");
}

TEST(LuaConsole, ScriptForms)
{
    std::string out;
    // For data 1 the listener returns false, so r1 is false and the event is not queued; for data
    // 2 it returns something else, so r2 is true and WaitEvent gets that event. Each FlushEvents
    // before an emission removes queued prints, which WaitEvent would otherwise find first. A
    // script reads the EVENT_WIDGETSELECT data 0 as 1. The second argument of Print(true, false)
    // drops the line end, which puts | right behind true.
    const char* script = R"(
local ok, err = pcall(RuntimeError, "x")
Print(ok) Print(err)
Print(nil) Print(7) Print(2.5) Print(1e20) Print(true, false) Print("|") Print("text")
ListenEvent(EVENT_PRINT, nil, function(e, extra) if e.text == "secret" then return false end end)
Print("secret")
local seen = {}
ListenEvent(1234, nil, function(e, extra) seen[#seen + 1] = extra .. e.data; if e.data == 1 then return false end return e.data end, "x")
FlushEvents()
local r1, r2 = EmitEvent(1234, nil, 1), EmitEvent(Event(1234, nil, 2))
local e = WaitEvent()
local p = PeekEvent()
Print(r1) Print(r2) Print(table.concat(seen, ",")) Print(e.id) Print(e.data)
e.text = "t\u{e9}xt" Print(e.text) Print(p)
ListenEvent(1235, nil, nil)
FlushEvents()
EmitEvent(EVENT_WIDGETSELECT, nil, 0)
Print(WaitEvent().data)
)";
    EXPECT_EQ(RunInRunner(script, &out), 0) << out;
    // RuntimeError prints its message before it raises.
    EXPECT_EQ(out, "x\nfalse\nx\n"
                   "nil\n7\n2.5\n1e+20\ntrue|\ntext\n"
                   "false\ntrue\nx1,x2\n1234\n2\n"
                   "t\xc3\xa9xt\nfalse\n"
                   "Error: Lua function passed to ListenEvent is nil\n"
                   "1\n");
}

TEST(LuaConsole, MathValuesPrintTheirComponents)
{
    std::string out;
    EXPECT_EQ(RunInRunner("Print(Vec3(1, 2, 3)) Print(Vec2(1.5, -2)) Print(iVec4(1, 2, 3, 4)) Print(dVec3(0.25, 0, 1))\n"
                          "Print(Quat(0, 0, 0, 1))\n",
                          &out),
              0)
        << out;
    EXPECT_EQ(out, "1, 2, 3\n1.5, -2\n1, 2, 3, 4\n0.25, 0, 1\n0, 0, 0, 1\n");
}

TEST(LuaConsole, ListenersThatCallThemselvesAgain)
{
    const std::string nested = "Error: Event listeners nested more than 64 deep at event 1000; "
                               "EmitEvent refused until they return\n";
    // Counts the listener's calls, then what waits in the queue.
    const std::string reemit = R"(
EmitEvent(Event(999, nil, 7))
local on, n = true, 0
ListenEvent(EVENT_NONE, nil, function(e) if on then n = n + 1; BODY end end)
EmitEvent(Event(1000, nil))
on = false
local first, count = WaitEvent(), 1
while PeekEvent() do WaitEvent(); count = count + 1 end
Print(n) Print(first.id .. " " .. first.data) Print(count)
)";
    auto withBody = [&](const std::string& body) {
        std::string s = reemit;
        return s.replace(s.find("BODY"), 4, body);
    };
    struct Case
    {
        const char* name;
        std::string script, out;
    };
    // Emitting twice per event would double the calls at each level, yet n stays 64: after one
    // refusal the other emissions are refused too, until the listeners have returned. A coroutine
    // does not start a new count. A Print made inside a print listener is written but neither
    // heard nor queued, so texts holds only hi, and the last Print gives "heard hi" and "hi". The
    // error listener is likewise not called for the error it raises itself.
    const std::vector<Case> cases = {
        {"re-emits what it hears", withBody("EmitEvent(e)"), nested + "64\n999 7\n65\n"},
        {"emits twice per event", withBody("EmitEvent(e) EmitEvent(e)"), nested + "64\n999 7\n65\n"},
        {"emits from a coroutine", withBody("coroutine.wrap(function() EmitEvent(e) end)()"),
         nested + "64\n999 7\n65\n"},
        {"print listener that prints",
         "ListenEvent(EVENT_PRINT, nil, function(e) Print('heard ' .. e.text) if e.text == 'quiet' then return false end end)\n"
         "Print('hi') Print('quiet')\n"
         "local texts = {}\n"
         "while PeekEvent() do texts[#texts + 1] = WaitEvent().text end\n"
         "Print(table.concat(texts, ','))\n",
         "heard hi\nhi\nheard quiet\nheard hi\nhi\n"},
        {"error listener that raises",
         "ListenEvent(EVENT_ERROR, nil, function(e) local ok, m = pcall(RuntimeError, 'again: ' .. e.text) "
         "Print(tostring(ok) .. ' ' .. m) end)\n"
         "local ok, err = pcall(RuntimeError, 'first')\n"
         "Print(tostring(ok) .. ' ' .. err)\n",
         "again: first\nfalse again: first\nfirst\nfalse first\n"},
        {"script debugger that prints",
         "debuggee = { print = function(kind, text) Print(kind .. ' ' .. text) end }\n"
         "Print('hello')\n",
         "hello\nlog hello\n"},
        // The debugger hears a coroutine's Print on that coroutine, and a _G whose lookups
        // raise costs the debugger line, not the print or the script.
        {"script debugger on the printing coroutine",
         "local co\n"
         "debuggee = { print = function(kind, text) Print(tostring(coroutine.running() == co)) end }\n"
         "co = coroutine.create(function() Print('x') end)\n"
         "assert(coroutine.resume(co))\n",
         "x\ntrue\n"},
        {"script debugger behind a raising _G",
         "debuggee = nil\n"
         "setmetatable(_G, { __index = function() error('no such global') end })\n"
         "Print('y') coroutine.wrap(function() Print('z') end)() Print('after')\n",
         "y\nz\nafter\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(RunInRunner(c.script, &out), 0) << out;
        EXPECT_EQ(out, c.out);
    }
}
