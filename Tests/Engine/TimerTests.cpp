// Timers: ticks in order with the timer as source, stopping, dropping, ids, scripts.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Engine/GameEngine.h"
#include "Engine/IDSystem.h"
#include "Engine/Timer.h"
#include "EventSupport.h"
#include "LuaTestSupport.h"
#include "Platform/Pump.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using KorvelundTest::EventsFrom;
using KorvelundTest::PumpFootprint;
using KorvelundTest::RunEnd;
using KorvelundTest::TakeEvents;

namespace
{
    // Creates timers, takes the EVENT_TIMERTICK events they post and checks their numbers, sources
    // and order, then that an ended timer ticks no more and gives back what it held. The tests
    // share one event queue, so the fixture empties it before and after each of them. What a timer
    // adds to the pump is measured by comparing PumpFootprint values, so whatever else changes the
    // pump has to happen before the first one is taken. The last test uses no fixture and starts
    // the runner as a separate process.
    class Timers : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp keeps the test body from running, so tests can use the
            // engine pointer without checking it again.
            ASSERT_TRUE(Core::GameEngine::Get());
            FlushEvents();
            // The pump's wake-up descriptor, made by its first wait, is no timer's.
            Platform::PumpWait(0);
        }
        void TearDown() override { FlushEvents(); }
    };

    // Keeps the order of the events, so one comparison with {1, 2, 3} checks count, order and
    // numbering together.
    std::vector<int> Data(const std::vector<Event>& events)
    {
        std::vector<int> d;
        for (const auto& e : events) d.push_back(e.data);
        return d;
    }
}

TEST_F(Timers, TicksCountUpFromOneAndNameTheirTimer)
{
    auto timer = CreateTimer(10);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->GetInterval(), 10);
    EXPECT_GT(timer->GetID(), 0);
    auto ticks = EventsFrom(timer, 3, 5000);
    ASSERT_EQ(Data(ticks), (std::vector<int>{1, 2, 3}));
    for (const auto& e : ticks)
    {
        EXPECT_EQ(e.id, EVENT_TIMERTICK);
        EXPECT_EQ(e.source.get(), timer.get());
        EXPECT_EQ(e.position, iVec2(0, 0));
        EXPECT_EQ(e.size, iVec2(0, 0));
        EXPECT_FALSE(e.extra);
        EXPECT_TRUE(e.text.empty());
    }
    // Not an equality, because the timer keeps running and may have ticked again since the third
    // event was taken.
    EXPECT_GE(timer->GetTicks(), 3u);
}

TEST_F(Timers, TwoTimersTickEachInItsOwnOrder)
{
    auto a = CreateTimer(10);
    auto b = CreateTimer(15);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->GetID(), b->GetID());
    std::map<const Object*, std::vector<int>> bySource;
    // The first function sorts the ticks by source itself and returns false for each event; the
    // second ends the taking once both timers have three.
    TakeEvents(
        [&](const Event& e) {
            if (e.id == EVENT_TIMERTICK) bySource[e.source.get()].push_back(e.data);
            return false;
        },
        [&](const std::vector<Event>&) { return bySource[a.get()].size() >= 3 && bySource[b.get()].size() >= 3; },
        5000);
    ASSERT_GE(bySource[a.get()].size(), 3u);
    ASSERT_GE(bySource[b.get()].size(), 3u);
    // The map is keyed by Object pointers, as in the events, so both timers are cast to that base
    // first. Index i must hold tick i + 1, which shows that each timer counts for itself.
    for (const auto* t : {static_cast<const Object*>(a.get()), static_cast<const Object*>(b.get())})
        for (std::size_t i = 0; i < bySource[t].size(); ++i) EXPECT_EQ(bySource[t][i], static_cast<int>(i + 1));
    // The lookups of a and b create these two keys, so 2 means that no tick named another source.
    EXPECT_EQ(bySource.size(), 2u);
}

// Stopping and dropping end the ticks at once and leave nothing behind: no pump source, no
// descriptor. Dropping works while one of its events (which names it as source) still lives.
TEST_F(Timers, StoppedAndDroppedTimersTickNoMoreAndLeaveNothingInThePump)
{
    for (RunEnd end : KorvelundTest::RunEnds)
    {
        SCOPED_TRACE(static_cast<int>(end));
        FlushEvents();
        const auto before = PumpFootprint::Now();
        auto timer = CreateTimer(10);
        ASSERT_TRUE(timer);
        EXPECT_EQ(PumpFootprint::Now(), before.Plus(1));
        auto first = EventsFrom(timer, 1, 5000);
        ASSERT_EQ(first.size(), 1u);
        // Weak, so that the test can watch the timer's lifetime without prolonging it.
        std::weak_ptr<Object> object = first[0].source;
        if (end == RunEnd::Stop)
        {
            timer->Stop();
            EXPECT_EQ(timer->GetID(), -1);
            timer->Stop(); // harmless
        }
        else
        {
            // Drop gives up the collected event first, so the reset releases the test's last
            // reference. Otherwise the event still names the timer as its source, and the pump
            // must be clear all the same.
            if (end == RunEnd::Drop) first.clear();
            timer.reset();
        }
        EXPECT_EQ(PumpFootprint::Now(), before);
        FlushEvents();
        // The second function never reports that it is done, so this runs to its limit of 100, ten
        // times the timer's interval of 10.
        auto later = TakeEvents([&](const Event& e) { return e.id == EVENT_TIMERTICK && e.source == object.lock(); },
                                [](const std::vector<Event>&) { return false; }, 100);
        EXPECT_TRUE(later.empty()) << later.size() << " ticks after it ended";
        first.clear();
        // The event had to be cleared first, as its source may be the last reference. After Stop
        // the test still holds the timer, so expiry is not expected.
        if (end != RunEnd::Stop)
        {
            EXPECT_TRUE(object.expired());
        }
    }
}

TEST_F(Timers, IdsComeFromTheFirstIdSystemAndReturnWhenATimerStops)
{
    auto* engine = Core::GameEngine::Get();
    auto a = CreateTimer(1000);
    ASSERT_TRUE(a);
    const int id = a->GetID();
    // One id of the first system, plus one, so never 0.
    EXPECT_EQ(engine->idsystems[0]->GetAllocations().count(id - 1), 0u); // single ids keep no block
    // The variable a stays alive, so the id that b receives next was given back by Stop itself and
    // not by the destructor.
    a->Stop();
    auto b = CreateTimer(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetID(), id); // first fit hands the returned id out again
    auto c = CreateTimer(1000);
    ASSERT_TRUE(c);
    EXPECT_NE(c->GetID(), id);
    // The stopped timer keeps its ticks and does not start again.
    EXPECT_EQ(a->GetID(), -1);
}

TEST_F(Timers, ShortIntervalsCountAsTenMilliseconds)
{
    auto timer = CreateTimer(0);
    ASSERT_TRUE(timer);
    // The interval is reported as it was asked for, 0, although the ticks are spaced as if it were
    // 10.
    EXPECT_EQ(timer->GetInterval(), 0);
    const auto start = std::chrono::steady_clock::now();
    auto ticks = TakeEvents([&](const Event& e) { return e.source.get() == timer.get(); },
                            [](const std::vector<Event>&) { return false; }, 100);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_FALSE(ticks.empty());
    // A timer fires at most once an interval: a 0 ms one would flood the queue.
    EXPECT_LE(static_cast<long long>(ticks.size()), elapsed.count() / 10 + 1);
}

TEST_F(Timers, OtherThreadsGetNoTimerAndTheirLastDropStopsItOnTheEventThread)
{
    std::shared_ptr<Timer> made;
    // Off the event thread the result is null, not an exception. The join makes it sound to read
    // the variable afterwards.
    std::thread([&] { made = CreateTimer(10); }).join();
    EXPECT_FALSE(made);

    const auto before = PumpFootprint::Now();
    auto timer = CreateTimer(10);
    ASSERT_TRUE(timer);
    std::weak_ptr<Object> object = timer->SharedFromThis();
    // The only strong reference moves into the thread, so the last release happens there; the
    // lambda is mutable because reset changes its capture.
    std::thread([t = std::move(timer)]() mutable { t.reset(); }).join();
    // The release waits for the event thread's next pump.
    PeekEvent();
    EXPECT_EQ(PumpFootprint::Now(), before);
    FlushEvents();
    // Expiry is tested first, since lock would then give null and a tick without a source would
    // match.
    auto later = TakeEvents([&](const Event& e) { return e.id == EVENT_TIMERTICK && !object.expired() && e.source == object.lock(); },
                            [](const std::vector<Event>&) { return false; }, 60);
    EXPECT_TRUE(later.empty());
}

TEST_F(Timers, ScriptsCreateTimersAndListenToThem)
{
    lua_State* L = GetLuaState();
    // LuaRun gives the error text, so an empty string means that each assert held. The last line
    // passes a huge, a negative and a NaN interval, and each must still produce a timer.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local t = CreateTimer(10)
        assert(type(t) == 'userdata' and type(TimerClass) == 'table' and TimerClass.Stop ~= nil)
        local seen = {}
        ListenEvent(EVENT_TIMERTICK, t, function(e)
            assert(e.source == t, 'the tick names its timer')
            seen[#seen + 1] = e.data
        end)
        local deadline = Millisecs() + 5000
        while #seen < 3 and Millisecs() < deadline do WaitEvent() end
        assert(seen[1] == 1 and seen[2] == 2 and seen[3] == 3, table.concat(seen, ','))
        t:Stop()
        t:Stop()
        assert(CreateTimer(1e300) ~= nil and CreateTimer(-5) ~= nil and CreateTimer(0/0) ~= nil)
    )"), "");
    // The script kept no reference to the three timers of its last line; a full collection ends
    // them here, not in the middle of a later test.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// A script that drops its timer from a tick's own loop still holds that tick's event, which
// names the timer: the timer stops anyway.
TEST_F(Timers, AScriptThatDropsItsTimerInsideItsEventLoopStopsIt)
{
    lua_State* L = GetLuaState();
    // Timers left as garbage by earlier scripts would change the footprint if they were collected
    // later, so they go before it is taken.
    lua_gc(L, LUA_GCCOLLECT, 0);
    const auto before = PumpFootprint::Now();
    // The second loop peeks before it waits, because WaitEvent blocks and with the timer gone
    // there may be nothing to wake it. Its 150 ms leave room for fifteen intervals.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local t = CreateTimer(10)
        local n = 0
        local deadline = Millisecs() + 5000
        while Millisecs() < deadline do
            local e = WaitEvent()
            if e.id == EVENT_TIMERTICK and t and e.source == t then
                n = n + 1
                if n == 3 then t = nil collectgarbage() break end
            end
        end
        assert(n == 3, 'three ticks first')
        __after = 0
        local stop = Millisecs() + 150
        while Millisecs() < stop do
            if PeekEvent() then
                if WaitEvent().id == EVENT_TIMERTICK then __after = __after + 1 end
            else
                Sleep(5)
            end
        end
    )"), "");
    // A global carries the count out, as LuaRun hands back just the error text.
    lua_getglobal(L, "__after");
    EXPECT_EQ(lua_tointeger(L, -1), 0) << "ticks after the script dropped its timer";
    lua_pop(L, 1);
    EXPECT_EQ(PumpFootprint::Now(), before);
}

// No display is needed: the runner ticks with DISPLAY unset.
TEST(TimersWithoutDisplay, AScriptGetsItsTicks)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/korvelund-timer-XXXXXX";
    const std::string base = mkdtemp(dir);
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the runner starts.
    std::ofstream(base + "/script.lua") << R"(
        local t = CreateTimer(10)
        local n = 0
        ListenEvent(EVENT_TIMERTICK, t, function(e) n = e.data end)
        local deadline = Millisecs() + 5000
        while n < 3 and Millisecs() < deadline do WaitEvent() end
        print('ticks ' .. n)
    )";
    // env removes both variables for the runner alone, leaving this process's environment as it
    // was. The output files are relative to the folder entered by cd.
    const std::string cmd = "cd '" + base + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" KORVELUND_RUNNER "' script.lua >out 2>err";
    const int rc = std::system(cmd.c_str());
    std::ifstream out(base + "/out");
    std::string text((std::istreambuf_iterator<char>(out)), {});
    std::system(("rm -rf '" + base + "'").c_str());
    // std::system returns a wait status, not an exit code, so WIFEXITED must hold before
    // WEXITSTATUS means anything.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
    EXPECT_EQ(text, "ticks 3\n");
}
