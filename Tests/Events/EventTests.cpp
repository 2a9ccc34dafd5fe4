#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/Handle.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Events/EventSystem.h"
#include "LuaTestSupport.h"
#include "Platform/Pump.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // Native listeners are plain functions: they report through these.
    std::vector<std::string> heard;
    bool consumeIn = false;

    struct Tag : Object
    {
        explicit Tag(std::string n) : name(std::move(n)) {}
        std::string name;
    };

    std::string NameOf(const std::shared_ptr<Object>& o)
    {
        auto t = std::dynamic_pointer_cast<Tag>(o);
        return t ? t->name : "-";
    }

    bool First(const Event& e, std::shared_ptr<Object>)
    {
        heard.push_back("first:" + std::to_string(e.id));
        return true;
    }
    bool Second(const Event& e, std::shared_ptr<Object>)
    {
        heard.push_back("second:" + std::to_string(e.id));
        return !consumeIn;
    }
    bool WithExtra(const Event&, std::shared_ptr<Object> extra)
    {
        heard.push_back("extra:" + NameOf(extra));
        return true;
    }
    bool BySource(const Event& e, std::shared_ptr<Object>)
    {
        heard.push_back("source:" + NameOf(e.source) + ":" + std::to_string(e.id));
        return true;
    }
    bool NestedWait(const Event&, std::shared_ptr<Object>)
    {
        Event inner = WaitEvent();
        heard.push_back("inner:" + std::to_string(inner.id) + ":" + std::to_string(CountEvents()));
        return true;
    }

    bool Throws(const Event& e, std::shared_ptr<Object>)
    {
        if (e.data == 1) throw std::runtime_error("listener failed");
        return true;
    }

    // Emits its own event again, fanOut times, then peeks when peekAfter is set.
    int reemitCalls = 0;
    int fanOut = 1;
    bool peekAfter = false;
    bool Reemit(const Event& e, std::shared_ptr<Object>)
    {
        ++reemitCalls;
        for (int i = 0; i < fanOut; ++i) EmitEvent(e);
        if (peekAfter) PeekEvent();
        return true;
    }

    // Hears every event while armed and calls FlushEvents.
    bool flushArmed = false;
    int flushCalls = 0;
    bool FlushAll(const Event&, std::shared_ptr<Object>)
    {
        if (flushArmed)
        {
            ++flushCalls;
            FlushEvents();
        }
        return true;
    }

    int Occurrences(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    class EventQueue : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(Core::GameEngine::Get());
            FlushEvents();
            heard.clear();
            consumeIn = false;
        }
        void TearDown() override { FlushEvents(); }
    };

    // Listeners stay registered for the whole run: each test uses ids of its own.
    constexpr EventId Id(int n) { return static_cast<EventId>(1000 + n); }
}

TEST_F(EventQueue, NewestListenerFirstAndFalseConsumes)
{
    ListenEvent(Id(1), nullptr, &First);
    ListenEvent(Id(1), nullptr, &Second);
    EXPECT_TRUE(EmitEvent(Id(1)));
    EXPECT_EQ(heard, (std::vector<std::string>{"second:1001", "first:1001"}));
    EXPECT_EQ(CountEvents(), 1);

    heard.clear();
    consumeIn = true;
    EXPECT_FALSE(EmitEvent(Id(1)));
    EXPECT_EQ(heard, (std::vector<std::string>{"second:1001"})); // the earlier one is not reached
    EXPECT_EQ(CountEvents(), 1);                                   // not queued
    EXPECT_EQ(WaitEvent().id, Id(1));
}

TEST_F(EventQueue, SourcesAndTheAnyIdListener)
{
    auto a = std::make_shared<Tag>("a"), b = std::make_shared<Tag>("b");
    ListenEvent(EVENT_NONE, a, &BySource);
    EmitEvent(Id(2), a);
    EmitEvent(Id(2), b);
    EmitEvent(Id(2), nullptr);
    EmitEvent(EVENT_NONE, a);
    EXPECT_EQ(heard, (std::vector<std::string>{"source:a:1002", "source:a:0"}));

    heard.clear();
    ListenEvent(Id(3), nullptr, &BySource);
    EmitEvent(Id(3), b);
    EmitEvent(EVENT_NONE, b); // id 0 reaches only listeners of id 0
    EXPECT_EQ(heard, (std::vector<std::string>{"source:b:1003"}));
}

// A handle owns its object through a count of its own; it still names the same source.
TEST_F(EventQueue, AHandleAndTheObjectsOwnPointerNameOneSource)
{
    auto a = std::make_shared<Tag>("a");
    auto handle = Core::MakeHandle(a, [](Tag&) {});
    ListenEvent(Id(20), handle, &BySource);
    ListenEvent(Id(21), a, &BySource);
    EmitEvent(Id(20), a);
    EmitEvent(Id(21), handle);
    EmitEvent(Id(20), std::make_shared<Tag>("other"));
    EXPECT_EQ(heard, (std::vector<std::string>{"source:a:1020", "source:a:1021"}));
}

// The list an emission found is found again for either pointer, however they alternate.
TEST_F(EventQueue, RepeatedEmissionsThroughAHandleAndTheOwnPointerReachTheSameListener)
{
    auto a = std::make_shared<Tag>("a");
    auto handle = Core::MakeHandle(a, [](Tag&) {});
    auto b = std::make_shared<Tag>("b");
    ListenEvent(Id(22), handle, &BySource);
    for (int round = 0; round < 3; ++round)
    {
        EmitEvent(Id(22), a);
        EmitEvent(Id(22), handle);
        EmitEvent(Id(22), handle);
        EmitEvent(Id(22), b);
        EmitEvent(Id(22), a);
    }
    EXPECT_EQ(heard, std::vector<std::string>(12, "source:a:1022"));
}

TEST_F(EventQueue, ListenerWithADeadExtraIsSkipped)
{
    auto extra = std::make_shared<Tag>("x");
    ListenEvent(Id(4), nullptr, &WithExtra, extra);
    ListenEvent(Id(4), nullptr, &WithExtra, nullptr);
    EmitEvent(Id(4));
    EXPECT_EQ(heard, (std::vector<std::string>{"extra:-", "extra:x"}));
    heard.clear();
    extra.reset();
    EmitEvent(Id(4));
    EXPECT_EQ(heard, (std::vector<std::string>{"extra:-"}));
}

TEST_F(EventQueue, SecondNativeFormNeverConsumes)
{
    int calls = 0;
    static int* counter;
    counter = &calls;
    ListenEvent(Id(5), nullptr, std::function<void()>([] { ++*counter; }));
    EXPECT_TRUE(EmitEvent(Id(5)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CountEvents(), 1);
}

TEST_F(EventQueue, TheThousandAndFirstEventDropsTheOldest)
{
    for (int i = 0; i < 1001; ++i) EmitEvent(Id(6), nullptr, i);
    EXPECT_EQ(CountEvents(), 1000);
    EXPECT_EQ(WaitEvent().data, 1);
    Event last;
    while (PeekEvent()) last = WaitEvent();
    EXPECT_EQ(last.data, 1000);
}

TEST_F(EventQueue, EmitWithoutQueueingAndFieldsKept)
{
    auto src = std::make_shared<Tag>("s");
    Event e(Id(7), src, 5, iVec2(1, 2), iVec2(3, 4), nullptr, WString("hello"));
    int marker;
    e.context = &marker;
    EXPECT_TRUE(EmitEvent(e, false));
    EXPECT_FALSE(PeekEvent());
    EXPECT_TRUE(EmitEvent(e, true));
    Event got = WaitEvent();
    EXPECT_EQ(got.source, src);
    EXPECT_EQ(got.data, 5);
    EXPECT_EQ(got.position, iVec2(1, 2));
    EXPECT_EQ(got.size, iVec2(3, 4));
    EXPECT_EQ(got.text, WString("hello"));
    EXPECT_EQ(got.context, &marker);
}

TEST_F(EventQueue, ListenerCallingWaitEventGetsAnEmptyEvent)
{
    ListenEvent(Id(8), nullptr, &NestedWait);
    EmitEvent(Id(9)); // waits in the queue
    // An event from another thread arrives while the outer WaitEvent pumps; its listener
    // runs inside that WaitEvent.
    std::thread other([] { EmitEvent(Id(8)); });
    other.join();
    Event outer = WaitEvent(); // takes Id(9) at once; the posted one is still in the inbox
    EXPECT_EQ(outer.id, Id(9));
    outer = WaitEvent(); // pumps the inbox: the listener's nested WaitEvent returns empty
    EXPECT_EQ(outer.id, Id(8));
    EXPECT_EQ(heard, (std::vector<std::string>{"inner:0:0"}));
}

TEST_F(EventQueue, EventsFromOtherThreadsArriveInOrder)
{
    std::thread other([] {
        for (int i = 0; i < 50; ++i) EmitEvent(Id(10), nullptr, i);
    });
    other.join();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(WaitEvent().data, i);
    EXPECT_FALSE(PeekEvent());
}

TEST_F(EventQueue, ThrowingListenerKeepsLaterEventsFromOtherThreads)
{
    ListenEvent(Id(11), nullptr, &Throws);
    std::thread other([] {
        for (int i = 0; i < 4; ++i) EmitEvent(Id(11), nullptr, i);
    });
    other.join();
    // The listener's exception leaves the pump; the events posted after it still arrive.
    EXPECT_THROW(PeekEvent(), std::runtime_error);
    std::vector<int> got;
    while (PeekEvent()) got.push_back(WaitEvent().data);
    EXPECT_EQ(got, (std::vector<int>{0, 2, 3}));
}

TEST_F(EventQueue, ListenersThatKeepEmittingAreStoppedAndNothingQueuedIsLost)
{
    ListenEvent(Id(12), nullptr, &Reemit);
    for (int fan : {1, 3}) // 3: without stopping the whole chain, 3^64 emissions
    {
        SCOPED_TRACE(fan);
        FlushEvents();
        EmitEvent(Id(13), nullptr, 7);
        std::thread other([] {
            for (int i = 0; i < 3; ++i) EmitEvent(Id(14), nullptr, i);
        });
        other.join();

        reemitCalls = 0;
        fanOut = fan;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(EmitEvent(Id(12)));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reemitCalls, 64);
        EXPECT_EQ(Occurrences(out, "Error: Event listeners nested more than 64 deep at event 1012"), 1) << out;

        // What waited is kept, each level that ran queued its event, and the events of the
        // other thread were held back rather than refused with the chain.
        EXPECT_EQ(CountEvents(), 65);
        EXPECT_EQ(WaitEvent().id, Id(13));
        for (int i = 0; i < 64; ++i) EXPECT_EQ(WaitEvent().id, Id(12));
        std::vector<int> later;
        while (PeekEvent()) later.push_back(WaitEvent().data);
        EXPECT_EQ(later, (std::vector<int>{0, 1, 2}));

        // The next emission is offered to listeners again.
        reemitCalls = 0;
        fanOut = 0;
        EmitEvent(Id(12));
        EXPECT_EQ(reemitCalls, 1);
    }
}

TEST_F(EventQueue, FlushEventsRefusedInsideWaitEventDoesNotFeedItself)
{
    // The refusal's line is an EVENT_PRINT that the same listener hears.
    ListenEvent(EVENT_NONE, nullptr, &FlushAll);
    flushArmed = true;
    flushCalls = 0;
    std::thread other([] { EmitEvent(Id(15)); });
    other.join();
    ::testing::internal::CaptureStdout();
    Event first = WaitEvent();
    const std::string out = ::testing::internal::GetCapturedStdout();
    flushArmed = false;
    EXPECT_EQ(flushCalls, 2);
    EXPECT_EQ(Occurrences(out, "Error: FlushEvents() cannot be called in an event callback"), 2) << out;
    EXPECT_EQ(first.id, EVENT_PRINT);
    EXPECT_EQ(WaitEvent().id, Id(15));
}

TEST_F(EventQueue, WaitEventFromAListenerTheDrainRunsDoesNotHang)
{
    ListenEvent(Id(16), nullptr, &NestedWait);
    std::thread other([] {
        EmitEvent(Id(16));
        EmitEvent(Id(17));
    });
    other.join();
    // PeekEvent drains the inbox; the listener's WaitEvent cannot get what the drain holds.
    EXPECT_TRUE(PeekEvent());
    EXPECT_EQ(heard, (std::vector<std::string>{"inner:0:0"}));
    EXPECT_EQ(WaitEvent().id, Id(16));
    EXPECT_EQ(WaitEvent().id, Id(17));
}

TEST_F(EventQueue, WhatThePumpBringsDuringARefusedChainWaitsForIt)
{
    // A descriptor with input whose handler emits: the listener at the bottom of the chain
    // peeks after its emission was refused.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    const int source = Platform::PumpAddSource(fds[0], [&] {
        char c;
        while (::read(fds[0], &c, 1) == 1)
        {
        }
        EmitEvent(Id(19));
    });
    ListenEvent(Id(18), nullptr, &Reemit);
    reemitCalls = 0;
    fanOut = 1;
    peekAfter = true;
    ::testing::internal::CaptureStdout();
    EmitEvent(Id(18));
    ::testing::internal::GetCapturedStdout();
    peekAfter = false;
    EXPECT_EQ(reemitCalls, 64);
    std::vector<int> ids;
    while (PeekEvent()) ids.push_back(WaitEvent().id);
    Platform::PumpRemoveSource(source);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(ids.size(), 65u);
    EXPECT_EQ(ids.back(), Id(19));
}

TEST_F(EventQueue, AWaitingPumpRoundEndsWhenASourceDidWorkWithoutQueueing)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    int handled = 0;
    const int id = Platform::PumpAddSource(fds[0], [&] {
        char c;
        while (::read(fds[0], &c, 1) == 1) ++handled;
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    // Should the round wait after its work was done, this wakes it, too late.
    std::atomic<bool> returned{false}, woke{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned)
        {
            woke = true;
            Platform::PumpWake();
        }
    });
    PumpNextMessage(true);
    returned = true;
    watchdog.join();
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(woke) << "the round waited after its source had done its work";
    Platform::PumpRemoveSource(id);
    ::close(fds[0]);
    ::close(fds[1]);
}

// Listeners of sources that are gone are dropped as new ones come, so that short-lived sources
// (a timer per colour fade) do not pile up; the others keep running.
TEST_F(EventQueue, ListenersOfSourcesThatAreGoneDoNotPileUp)
{
    const EventId id = Id(40);
    auto kept = std::make_shared<Tag>("kept");
    ListenEvent(id, kept, &BySource);
    ListenEvent(id, nullptr, &First);
    for (int i = 0; i < 10000; ++i)
    {
        auto gone = std::make_shared<Tag>("gone");
        ListenEvent(id, gone, &BySource);
    }
    EXPECT_LT(Core::EventSystem::Get().eventlisteners[id].size(), 100u);
    EmitEvent(id, kept);
    EXPECT_EQ(heard, (std::vector<std::string>{"first:1040", "source:kept:1040"}));
}

namespace
{
    // Registers Second for its own id on the first call only.
    bool addedInside = false;
    bool AddsAnother(const Event& e, std::shared_ptr<Object>)
    {
        heard.push_back("adds:" + std::to_string(e.id));
        if (!addedInside)
        {
            addedInside = true;
            ListenEvent(e.id, nullptr, &Second);
        }
        return true;
    }
}

// Each emission offers the event to the listeners there were when it began; one registered
// meanwhile, or after earlier events of that id and source, hears the next event first.
TEST_F(EventQueue, ListenersRegisteredMeanwhileHearTheNextEventNewestFirst)
{
    const EventId id = Id(50);
    auto a = std::make_shared<Tag>("a");
    ListenEvent(id, nullptr, &AddsAnother);
    EmitEvent(id, a);
    EXPECT_EQ(heard, (std::vector<std::string>{"adds:1050"}));
    heard.clear();
    EmitEvent(id, a);
    EXPECT_EQ(heard, (std::vector<std::string>{"second:1050", "adds:1050"}));
    heard.clear();
    ListenEvent(id, a, &BySource);
    ListenEvent(EVENT_NONE, a, &First);
    EmitEvent(id, a);
    EmitEvent(id, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"first:1050", "source:a:1050", "second:1050", "adds:1050", "second:1050",
                                               "adds:1050"}));
}

namespace
{
    // On the first call, registers Second for its id and emits the id again from inside.
    bool addedAndEmitted = false;
    bool AddsAndEmits(const Event& e, std::shared_ptr<Object>)
    {
        heard.push_back("emits:" + std::to_string(e.data));
        if (!addedAndEmitted)
        {
            addedAndEmitted = true;
            ListenEvent(e.id, nullptr, &Second);
            EmitEvent(e.id, e.source, e.data + 1);
        }
        return true;
    }
}

// The emission inside makes the list of listeners anew; the outer one goes on with its own.
TEST_F(EventQueue, AnOuterEmissionKeepsItsListenersWhenAnInnerOneRemakesThem)
{
    const EventId id = Id(54);
    auto a = std::make_shared<Tag>("a");
    ListenEvent(id, a, &First);
    ListenEvent(id, nullptr, &AddsAndEmits);
    EXPECT_TRUE(EmitEvent(id, a, 1));
    EXPECT_EQ(heard, (std::vector<std::string>{"emits:1", "second:1054", "emits:2", "first:1054", "first:1054"}));
    EXPECT_EQ(CountEvents(), 2);
}

// The listeners of a source that is gone never hear a new object, even one at the same address.
TEST_F(EventQueue, ANewObjectWhereAGoneSourceWasIsAnotherSource)
{
    const EventId id = Id(51);
    auto a = std::make_shared<Tag>("a");
    ListenEvent(id, a, &BySource);
    EmitEvent(id, a);
    EXPECT_EQ(heard, (std::vector<std::string>{"source:a:1051"}));
    heard.clear();
    const void* where = a.get();
    a.reset();
    for (int i = 0; i < 8; ++i)
    {
        auto b = std::make_shared<Tag>("b");
        EmitEvent(id, b);
        if (b.get() == where) break;
    }
    EXPECT_TRUE(heard.empty());
}

// A script listener that keeps the event objects it was given reads each one's own values
// after later events, also from a listener nested in another's emission.
TEST_F(EventQueue, ScriptListenersKeepTheirEventObjects)
{
    lua_State* L = GetLuaState();
    EXPECT_EQ(Testing::LuaRun(L, R"(
        kept = {}
        ListenEvent(1052, nil, function(e)
            kept[#kept + 1] = e
            if e.data == 2 then EmitEvent(1052, nil, 3, iVec2(7, 8)) end
            e.data = e.data * 10
            return false
        end)
        EmitEvent(1052, nil, 1)
        EmitEvent(1052, nil, 2, iVec2(5, 6))
        EmitEvent(1052, nil, 4)
        local seen = {}
        for i, e in ipairs(kept) do seen[i] = e.id .. ":" .. e.data .. ":" .. e.position.x end
        assert(table.concat(seen, " ") == "1052:10:0 1052:20:5 1052:30:7 1052:40:0", table.concat(seen, " "))
        assert(rawequal(kept[1], kept[2]) == false)
    )"),
              "");
}

TEST_F(EventQueue, EventsAListenerKeepsStayWholeAndTheOthersReleaseTheirSources)
{
    lua_State* L = GetLuaState();
    auto kept = std::make_shared<Tag>("kept");
    auto dropped = std::make_shared<Tag>("dropped");
    std::weak_ptr<Object> keptsource = kept, droppedsource = dropped;
    ASSERT_EQ(Testing::LuaRun(L, R"(
        keptevents = {}
        ListenEvent(1053, nil, function(e)
            if e.data == 1 then keptevents[#keptevents + 1] = e end
            return false
        end)
    )"),
              "");
    for (int i = 0; i < 300; ++i)
    {
        EmitEvent(Event(static_cast<EventId>(1053), i == 7 ? kept : dropped, i == 7 ? 1 : 0, iVec2(i, 2), iVec2(), i == 7 ? kept : dropped,
                        WString(u"text that is long enough to be kept on the heap")),
                  false);
    }
    kept.reset();
    dropped.reset();
    ASSERT_EQ(Testing::LuaRun(L, "collectgarbage() collectgarbage()"), "");
    PollLuaState();
    EXPECT_TRUE(droppedsource.expired());
    ASSERT_FALSE(keptsource.expired());
    EXPECT_EQ(Testing::LuaEval(L, R"(
        local e = keptevents[1]
        return #keptevents .. " " .. e.position.x .. " " .. e.text .. " " .. tostring(e.source ~= nil) .. " " ..
            tostring(e.extra ~= nil))"),
              "1 7 text that is long enough to be kept on the heap true true");
    ASSERT_EQ(Testing::LuaRun(L, "keptevents = nil collectgarbage()"), "");
    PollLuaState();
    EXPECT_TRUE(keptsource.expired());
    EXPECT_TRUE(droppedsource.expired());
}
