// Four-at-a-time float to half conversion against Imath's value-by-value rounding.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "Render/HalfFloats.h"

using namespace Korvelund;

TEST(HalfFloats, EveryGroupRoundsAsImathDoesIncludingTiesDenormalsOverflowAndNaN)
{
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 65504.0f, 65519.99f, 65520.0f, -65520.0f, 1e-8f, 5.96e-8f, 2.98e-8f,
                                 6.1e-5f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::denorm_min(), 1.0f + 1.0f / 2048.0f, 1.0f + 3.0f / 2048.0f};
    // Bit patterns across the whole range, ties (mantissa ending in a half step) among them.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 65537) values.push_back(std::bit_cast<float>(std::uint32_t(bits)));
    for (std::uint32_t m = 0; m < 64; ++m) values.push_back(std::bit_cast<float>(0x3F800000u | (m << 12) | 0x1000u));
    while (values.size() % 4) values.push_back(0.5f);
    std::size_t nans = 0;
    for (std::size_t g = 0; g < values.size(); g += 4)
    {
        const std::uint64_t out = Render::ToHalves(values[g], values[g + 1], values[g + 2], values[g + 3]);
        for (int i = 0; i < 4; ++i)
        {
            const float v = values[g + std::size_t(i)];
            nans += v != v;
            ASSERT_EQ(std::uint16_t(out >> (16 * i)), Imath::half(v).bits()) << std::hex << std::bit_cast<std::uint32_t>(v);
        }
    }
    // Signalling and quiet NaNs keep Imath's bits too.
    EXPECT_GT(nans, 0u);
}
