// Memory advice: large pages are asked for over the whole large pages inside the range, and
// what the memory holds never changes; large blocks from the system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "Platform/Memory.h"

using namespace Korvelund::Platform;

namespace
{
    constexpr std::size_t Large = std::size_t(2) << 20;

    // The "VmFlags" line of the mapping of /proc/self/smaps that holds the address.
    std::string FlagsAt(const void* p)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        std::ifstream in("/proc/self/smaps");
        std::string line;
        bool inside = false;
        while (std::getline(in, line))
        {
            std::uintptr_t start = 0, end = 0;
            char dash = 0;
            std::istringstream head(line);
            if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' '))
            {
                inside = at >= start && at < end;
                continue;
            }
            if (inside && line.compare(0, 8, "VmFlags:") == 0) return line;
        }
        return "";
    }

    bool HasFlag(const std::string& flags, const char* flag) { return (flags + " ").find(std::string(" ") + flag + " ") != std::string::npos; }
}

TEST(Memory, AdviceKeepsWhatTheMemoryHolds)
{
    std::vector<std::uint8_t> bytes(5 * Large + 12345);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = std::uint8_t(k * 7 + k / 4096);
    const std::vector<std::uint8_t> copy = bytes;
    // Unaligned ranges, ranges shorter than a large page, empty and null ones.
    AdviseLargePages(bytes.data() + 1, bytes.size() - 3);
    AdviseLargePages(bytes.data(), bytes.size());
    AdviseLargePages(bytes.data() + 100, Large - 1);
    AdviseLargePages(bytes.data(), 0);
    AdviseLargePages(nullptr, bytes.size());
    EXPECT_TRUE(bytes == copy);
}

TEST(Memory, LargePagesAreAskedForOverTheWholeLargePagesOfTheRange)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no large pages here";
    // A mapping of its own, so that the flags below are this range's alone.
    const std::size_t length = 8 * Large;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<std::uint8_t*>(map);
    // The first whole large page inside the mapping, and a range that starts just after it
    // and ends just before the end of the fourth page after it.
    auto* first = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(base) + Large - 1) & ~(Large - 1));
    std::uint8_t* start = first + 1;
    std::uint8_t* end = first + 5 * Large - 1;
    ASSERT_LE(end, base + length);
    AdviseLargePages(start, std::size_t(end - start));
    // The partial pages at both ends are left as they were; the three whole pages between get it.
    EXPECT_FALSE(HasFlag(FlagsAt(first), "hg")) << FlagsAt(first);
    EXPECT_TRUE(HasFlag(FlagsAt(first + Large), "hg")) << FlagsAt(first + Large);
    EXPECT_TRUE(HasFlag(FlagsAt(first + 4 * Large - 1), "hg")) << FlagsAt(first + 4 * Large - 1);
    EXPECT_FALSE(HasFlag(FlagsAt(first + 4 * Large), "hg")) << FlagsAt(first + 4 * Large);
    // Written after the advice: the bytes are there.
    std::memset(first, 0x5A, 5 * Large);
    EXPECT_EQ(first[Large + 17], 0x5A);
    munmap(map, length);
}

// Blocks of sizes around the huge page: zeroed, aligned, every byte writable, and the system's
// refusal of an impossible size answered with null.
TEST(LargeBlock, ZeroedAlignedAndWritable)
{
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    for (const std::size_t bytes : {std::size_t(1), HugePage - 1, HugePage, HugePage + 1, 5 * HugePage + 12345})
    {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(AllocateLargeBlock(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % HugePage, 0u);
        bool zero = true;
        for (std::size_t i = 0; i < bytes; i += 4093) zero = zero && p[i] == 0;
        EXPECT_TRUE(zero && p[bytes - 1] == 0);
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes - 1], 0xA5);
        FreeLargeBlock(p, bytes);
    }
    EXPECT_EQ(AllocateLargeBlock(0), nullptr);
    EXPECT_EQ(AllocateLargeBlock(SIZE_MAX), nullptr);
    EXPECT_EQ(AllocateLargeBlock(SIZE_MAX - (std::size_t(1) << 20)), nullptr);
    FreeLargeBlock(nullptr, 100);
}
