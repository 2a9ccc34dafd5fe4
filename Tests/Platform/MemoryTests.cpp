#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Platform/Memory.h"

using namespace Korvelund;

// Blocks of sizes around the huge page: zeroed, aligned, every byte writable, and the system's
// refusal of an impossible size answered with null.
TEST(LargeBlock, ZeroedAlignedAndWritable)
{
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    for (const std::size_t bytes : {std::size_t(1), HugePage - 1, HugePage, HugePage + 1, 5 * HugePage + 12345})
    {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(Platform::AllocateLargeBlock(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % HugePage, 0u);
        bool zero = true;
        for (std::size_t i = 0; i < bytes; i += 4093) zero = zero && p[i] == 0;
        EXPECT_TRUE(zero && p[bytes - 1] == 0);
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes - 1], 0xA5);
        Platform::FreeLargeBlock(p, bytes);
    }
    EXPECT_EQ(Platform::AllocateLargeBlock(0), nullptr);
    EXPECT_EQ(Platform::AllocateLargeBlock(SIZE_MAX), nullptr);
    EXPECT_EQ(Platform::AllocateLargeBlock(SIZE_MAX - (std::size_t(1) << 20)), nullptr);
    Platform::FreeLargeBlock(nullptr, 100);
}
