/*
 * Drives the event pump with pipes: a byte put into one end gives the source on the other end
 * input, and counters show which handlers ran. PumpWait and PumpDispatch both run handlers and
 * return whether there was something to do. The registered sources are shared by the whole
 * process, so each test begins with PumpClear.
 */
#include <fcntl.h>
#include <unistd.h>

#include "Platform/Pump.h"

using namespace Korvelund::Platform;

namespace
{
    struct Pipe
    {
        int fds[2] = {-1, -1};
        Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
        ~Pipe()
        {
            ::close(fds[0]);
            ::close(fds[1]);
        }
        void Put() { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
        void Take()
        {
            char c;
            // Reads until the non-blocking pipe is empty; a byte left behind would keep the source
            // ready and run its handler again.
            while (::read(fds[0], &c, 1) == 1)
            {
            }
        }
    };
}

TEST(Pump, ASourceWithInputRunsItsHandlerInTheWait)
{
    PumpClear();
    Pipe p;
    int runs = 0;
    int id = PumpAddSource(p.fds[0], [&] {
        p.Take();
        ++runs;
    });
    ASSERT_NE(id, 0);
    EXPECT_FALSE(PumpWait(0));
    p.Put();
    EXPECT_TRUE(PumpWait(1000));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(PumpDispatch());
    p.Put();
    EXPECT_TRUE(PumpDispatch());
    EXPECT_EQ(runs, 2);
    PumpRemoveSource(id);
    p.Put();
    EXPECT_FALSE(PumpWait(0));
    EXPECT_EQ(runs, 2);
}

TEST(Pump, HandlersMayRemoveSourcesAndDispatchKeepsTheWakeUp)
{
    PumpClear();
    Pipe a, b;
    int aruns = 0, bruns = 0;
    // Declared ahead of both sources because the first handler captures it by reference before the
    // second source exists.
    int bid = 0;
    int aid = PumpAddSource(a.fds[0], [&] {
        ++aruns;
        PumpRemoveSource(bid); // b had input too, but goes first
        PumpRemoveSource(aid);
    });
    bid = PumpAddSource(b.fds[0], [&] { ++bruns; });
    a.Put();
    b.Put();
    PumpWake();
    EXPECT_TRUE(PumpDispatch());
    EXPECT_EQ(aruns, 1);
    EXPECT_EQ(bruns, 0);
    // The wake-up was left for the wait.
    EXPECT_TRUE(PumpWait(0));
    // The wait before this one used up the wake-up.
    EXPECT_FALSE(PumpWait(0));
}

TEST(Pump, PendingWorkEndsTheWaitAtOnce)
{
    PumpClear();
    Pipe p;
    // Nothing is ever written to this pipe, so only the pending check can make the handler run.
    bool pending = true;
    int runs = 0;
    int id = PumpAddSource(p.fds[0], [&] {
        ++runs;
        pending = false;
    }, [&] { return pending; });
    // Without the check this would block for the whole timeout and run nothing.
    EXPECT_TRUE(PumpWait(60000));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(PumpWait(0));
    PumpRemoveSource(id);
    PumpRemoveSource(12345); // unknown ids are ignored
    // A negative descriptor is refused with 0, which is no valid id.
    EXPECT_EQ(PumpAddSource(-1, [] {}), 0);
}
