/*
 * Pins the scalar helpers: angles, remainders, rounding, powers, bit casts and the random
 * generator. The inputs favour the places where such functions tend to differ, such as ties,
 * negative values, NaN and numbers too large for the result type. The generator is shared state,
 * so the test of its default sequence runs in a separate process and the others seed it before
 * they draw.
 */
#include <random>

#include "Math/MathFunctions.h"
#include "Math/MersenneTwister.h"

using namespace Korvelund;

TEST(MathFunctions, Angles)
{
    struct Case
    {
        const char* name;
        float got, want;
    };
    // Angle results are not wrapped: halfway from 350 to 10 is 360. CurveAngle and MoveAngle take
    // the target first and the current value second, so MoveAngle(10, 350, 5) gives 355, but
    // MoveTowards takes the current value first. Steps stop at the target, and a divisor below 1
    // does not overshoot it. A negative step takes MoveTowards away from the target.
    const Case cases[] = {
        {"DeltaAngle(10, 350)", DeltaAngle(10.0f, 350.0f), -20},
        {"DeltaAngle(350, 10)", DeltaAngle(350.0f, 10.0f), 20},
        {"DeltaAngle(0, 180)", DeltaAngle(0.0f, 180.0f), 180},
        {"CurveAngle(370, 10, 2)", float(CurveAngle(370.0, 10.0, 2.0)), 10},
        {"CurveAngle(20, 350, 2)", float(CurveAngle(20.0, 350.0, 2.0)), 365},
        {"CurveAngle(10, 0, 1)", float(CurveAngle(10.0, 0.0, 1.0)), 10},
        {"MixAngle(350, 10, 0.5)", float(MixAngle(350.0, 10.0, 0.5)), 360},
        {"MixAngle(0, 90, 0.5)", float(MixAngle(0.0, 90.0, 0.5)), 45},
        {"MoveAngle(10, 350, 5)", MoveAngle(10.0f, 350.0f, 5.0f), 355},
        {"MoveAngle(10, 350, 50)", MoveAngle(10.0f, 350.0f, 50.0f), 370},
        {"MoveAngle(10, 10, 5)", MoveAngle(10.0f, 10.0f, 5.0f), 10},
        {"MoveAngle(350, 10, -5)", MoveAngle(350.0f, 10.0f, -5.0f), 5},
        {"MoveTowards(0, 10, 3)", float(MoveTowards(0.0, 10.0, 3.0)), 3},
        {"MoveTowards(9, 10, 3)", float(MoveTowards(9.0, 10.0, 3.0)), 10},
        {"MoveTowards(0, 10, -1)", float(MoveTowards(0.0, 10.0, -1.0)), -1},
        {"CurveValue(10, 0, 0.5)", float(CurveValue(10.0, 0.0, 0.5)), 10},
        {"CurveValue(10, 0, 4)", CurveValue(10.0f, 0.0f, 4.0f), 2.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-4f) << c.name;
}

TEST(MathFunctions, ModAndSigns)
{
    EXPECT_DOUBLE_EQ(Mod(-90.0, 360.0), 270);
    EXPECT_EQ(Mod(7, 3), 1);
    EXPECT_EQ(Mod(-7, 3), 2);
    EXPECT_EQ(Mod(-1, 360), 359);
    // The float overload lands just below 1 where the integer one is exact, so its results should
    // not be compared with whole numbers.
    EXPECT_EQ(Mod(7.0f, 3.0f), 0.99999976f);
    EXPECT_EQ(PositiveRemainder(-7, 3), 2);
    EXPECT_EQ(Sign(0.0f), 1);
    EXPECT_EQ(Sign(-0.0f), 1);
    EXPECT_EQ(Sign(-0.5f), -1);
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that it was cleared.
    EXPECT_FALSE(std::signbit(Abs(-0.0f)));
}

TEST(MathFunctions, RoundingAndPowers)
{
    EXPECT_EQ(Round(2.5f), 3);
    EXPECT_EQ(Round(-2.5f), -3);
    // Rounded in double: integers above 2^24 survive.
    EXPECT_EQ(Round(16777217.0), 16777217);
    // Values too large for the result stop at its limit and NaN gives 0, where a plain cast would
    // be undefined.
    EXPECT_EQ(Round(1e300), INT64_MAX);
    EXPECT_EQ(Round(std::nan("")), 0);
    // The nearest power of two, with ties going up: 3 gives 4 and 6 gives 8, but 5 gives 4. Zero
    // and negative values give 0.
    const int pow2[][2] = {{0, 0}, {-4, 0}, {1, 1}, {3, 4}, {5, 4}, {6, 8}, {1000, 1024}};
    for (const auto& c : pow2) EXPECT_EQ(Pow2(c[0]), c[1]) << c[0];
    EXPECT_EQ(Pow(int32_t(3), int32_t(4)), 81);
    EXPECT_EQ(Pow(int32_t(2), int32_t(-1)), 2);
    EXPECT_EQ(Pow(uint16_t(2), uint16_t(17)), 0); // wraps
    EXPECT_EQ(Pow(int64_t(-2), int64_t(3)), -8);
}

TEST(MathFunctions, BitsColoursAndVectors)
{
    // Red is the lowest byte and alpha the highest, so this colour is negative as an int; Alpha
    // must still give 255 and not a sign-extended -1.
    uint32_t c = Rgba(255, 0, 0, 255);
    EXPECT_EQ(c & 0xFF, 255u);
    EXPECT_EQ((c >> 8) & 0xFFFF, 0u);
    EXPECT_EQ(Alpha(int(c)), 255);
    EXPECT_EQ(FloatBitsToUint(1.0f), 0x3F800000u);
    EXPECT_EQ(IntBitsToFloat(0x40000000), 2.0f);
    EXPECT_EQ(DoubleBitsToInt64(-0.0), INT64_MIN);
    EXPECT_EQ(Min(Vec3(1, 5, 3), Vec3(2, 4, 3)), Vec3(1, 4, 3));
    EXPECT_EQ(Max(dVec3(1, 5, 3), dVec3(2, 4, 3)), dVec3(2, 5, 3));
    EXPECT_EQ(Mix(dVec4(0.0), dVec4(10, 20, 30, 40), 0.5), dVec4(5, 10, 15, 20));
    EXPECT_EQ(LinearTosRgb(Vec4(1, 1, 1, 0.25f)).w, 0.25f);
}

// Never seeded: the reference sequence of the default seed. Run in a fresh process
// (re-executed), since other tests seed the shared generator.
static bool DefaultSequenceMatches()
{
    std::mt19937 reference;
    if (MtRandomUInt32() != 3499211612u) return false;
    reference();
    // One number has been drawn from each generator and the loop draws 9998 more, so the last line
    // compares the 10000th.
    for (int i = 2; i < 10000; ++i)
    {
        MtRandomUInt32();
        reference();
    }
    return MtRandomUInt32() == reference();
}

TEST(MathFunctions, GeneratorFollowsTheReference)
{
    // The threadsafe style starts the test program again for the child, so its generator is
    // unseeded; a plain fork would inherit whatever state earlier tests left. The exit code
    // carries the result back.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(DefaultSequenceMatches() ? 0 : 1), ::testing::ExitedWithCode(0), "");

    Seed(1234);
    // Braced initialisers are evaluated from left to right, so the draws happen in the order in
    // which they are repeated below.
    float a[3] = {Random(5.0f), Random(-1.0f, 1.0f), Random(2.0f, 2.0f)};
    Seed(1234);
    EXPECT_EQ(Random(5.0f), a[0]);
    EXPECT_EQ(Random(-1.0f, 1.0f), a[1]);
    EXPECT_EQ(a[2], 2.0f);
    std::mt19937 seeded(1234);
    MtSeed(1234);
    EXPECT_EQ(MtRandomUInt32(), seeded());
    MtSeed(5489);
    EXPECT_EQ(MtRandomUInt32(), 3499211612u);
    EXPECT_GE(Random(3.0f, 1.0f), 1.0f);
}

TEST(MathFunctions, FloorAndCeilOfFloatsGiveInts)
{
    struct Case
    {
        float x;
        int floor, ceil;
    };
    // Out of range floats stop at the int limits. The lowest int is written as a subtraction
    // because 2147483648 does not fit in an int.
    const Case cases[] = {{2.5f, 2, 3}, {-2.5f, -3, -2}, {3.0f, 3, 3}, {-0.25f, -1, 0}, {1e20f, 2147483647, 2147483647},
                          {-1e20f, -2147483647 - 1, -2147483647 - 1}, {std::nanf(""), 0, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Korvelund::Floor(c.x), c.floor) << c.x;
        EXPECT_EQ(Korvelund::Ceil(c.x), c.ceil) << c.x;
    }
}
