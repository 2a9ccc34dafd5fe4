// Libraries bound on first call: a test library reached through the trampolines that the build
// writes for the calls in Tests/Fixtures/LazyLibrary/Callers.c.
#include <gtest/gtest.h>

#if KORVELUND_LAZY_BINDING

#include <dlfcn.h>

#include <fstream>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
int LazyFormat(char* out, std::size_t size);
long LazyMix();
long LazyTwice(long value);
int LazyCall(int (*callback)(void*), void* data);
void* LazyTwiceAddress();
int LazyGone();
}

namespace
{
    bool Loaded(const std::string& library)
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find("/" + library) != std::string::npos) return true;
        return false;
    }

    int Throw(void*) { throw std::runtime_error("from the callback"); }
    int Count(void* data) { return ++*static_cast<int*>(data); }
}

// Each test runs in a process of its own (ctest), so each sees its library's first call.
TEST(LazyBinding, TheLibraryLoadsOnTheFirstCallAndVariadicArgumentsArriveWhole)
{
    EXPECT_FALSE(Loaded("libkorvelund-lazytest.so"));
    char text[256];
    // Eleven doubles: eight in vector registers (%al counts them), three on the stack.
    const int length = LazyFormat(text, sizeof text);
    EXPECT_STREQ(text, "1 2 three 4.00 5.00 6.00 7.00 8.00 9.00 10.00 11.00 12.00 13.50 z");
    EXPECT_EQ(length, int(std::string(text).size()));
    EXPECT_TRUE(Loaded("libkorvelund-lazytest.so"));
    // Bound now: the same call again goes straight to the library.
    EXPECT_EQ(LazyFormat(text, sizeof text), length);
}

TEST(LazyBinding, RegisterAndStackArgumentsSurviveTheFirstCall)
{
    // 1+4+9+16+25+36+49+64 + 5 + 25
    EXPECT_EQ(LazyMix(), 234);
    EXPECT_EQ(LazyMix(), 234);
}

TEST(LazyBinding, ConcurrentFirstCallsAllReachTheFunction)
{
    constexpr int threads = 16;
    std::latch start(threads);
    std::vector<long> results(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = LazyTwice(i + 100);
        });
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < threads; ++i) EXPECT_EQ(results[i], 2 * (i + 100)) << i;
    // The trampoline, not the library's function, is what the program calls; the library's own
    // stays reachable by its handle.
    void* library = dlopen("libkorvelund-lazytest.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dlsym(library, "lazytest_twice"), LazyTwiceAddress());
    dlclose(library);
}

TEST(LazyBinding, AnExceptionUnwindsThroughTheFirstCallAndLaterOnes)
{
    for (int round = 0; round < 2; ++round)
        EXPECT_THROW(LazyCall(Throw, nullptr), std::runtime_error) << round;
    int count = 0;
    EXPECT_EQ(LazyCall(Count, &count), 2);
    EXPECT_EQ(count, 1);
}

TEST(LazyBinding, AMissingLibraryEndsTheProcessNamingTheLibraryAndTheFunction)
{
    EXPECT_EXIT(LazyGone(), testing::ExitedWithCode(127),
                "Error: cannot load lazygone_value from libkorvelund-lazygone-missing.so: ");
}
#endif
