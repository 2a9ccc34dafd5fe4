/*
 * Checks the float, integer and double vector types by comparing small results with numbers worked
 * out by hand. Each test makes its own values, so no state is shared and their order does not
 * matter. One helper compares a Vec3 component by component within a tolerance; the other turns a
 * thrown std::runtime_error into text that can be compared.
 */
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Core/WString.h"
#include "Math/MathFunctions.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"

using namespace Korvelund;

namespace
{
    void ExpectVec(const Vec3& v, float x, float y, float z, float tol = 1e-5f)
    {
        EXPECT_NEAR(v.x, x, tol);
        EXPECT_NEAR(v.y, y, tol);
        EXPECT_NEAR(v.z, z, tol);
    }
    // Gives the text of the std::runtime_error that f throws, or an empty string when f returns
    // normally. Other exception types pass through, std::out_of_range among them, since it derives
    // from std::logic_error.
    std::string Message(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }
}

TEST(Vectors, ConstructorsRepeatTheLastNumber)
{
    EXPECT_EQ(Vec4(1, 2, 3), Vec4(1, 2, 3, 3));
    EXPECT_EQ(Vec4(1, 2), Vec4(1, 2, 2, 2));
    EXPECT_EQ(Vec3(1, 2), Vec3(1, 2, 2));
    EXPECT_EQ(Vec4(Vec3(1, 2, 3), 9), Vec4(1, 2, 3, 9));
    EXPECT_EQ(iVec4(1, 2), iVec4(1, 2, 2, 2));
    EXPECT_EQ(iVec4(1, 2, 3), iVec4(1, 2, 3, 3));
    EXPECT_EQ(iVec4(iVec2(1, 2), iVec2(3, 4)), iVec4(1, 2, 3, 4));
    EXPECT_EQ(dVec3(1, 2), dVec3(1, 2, 2));
    EXPECT_EQ(dVec4(1, 2, 3), dVec4(1, 2, 3, 3));
    EXPECT_EQ(Vec2(5.0f), Vec2(5, 5));
}

TEST(Vectors, IndexAccess)
{
    Vec3 v(1, 2, 3);
    v[1] = 7;
    EXPECT_EQ(v.y, 7);
    Vec4 w(1, 2, 3, 4);
    EXPECT_EQ(w[3], 4);
    // Four-component vectors do not throw on a bad index: 7, -1 and 9 all land on w, which is 4.
    // The shorter vectors below throw instead.
    EXPECT_EQ(w[7], 4);
    EXPECT_EQ(dVec4(1, 2, 3, 4)[-1], 4);
    EXPECT_EQ(iVec4(1, 2, 3, 4)[9], 4);
    const std::function<void()> bad[] = {[] { Vec3()[3]; }, [] { Vec2()[2]; }, [] { iVec2()[2]; }, [] { iVec3()[3]; },
                                         [] { dVec2()[2]; }, [] { dVec3()[3]; }};
    for (const auto& f : bad) EXPECT_EQ(Message(f), "Index out of range.");
}

TEST(Vectors, NormalizeAndNegation)
{
    // A zero float vector comes back unchanged; dividing by its length would give NaN, as dVec4
    // does further down.
    EXPECT_EQ(Vec2(0, 0).Normalize(), Vec2(0, 0));
    EXPECT_EQ(Vec3(0, 0, 0).Normalize(), Vec3(0, 0, 0));
    EXPECT_EQ(Vec3(0, 0, 1).Normalize(), Vec3(0, 0, 1));
    Vec2 n = Vec2(3, 4).Normalize();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    // Negation has to flip the sign bit, which 0 - x would not do: 0 - 0 is +0. Since -0 == +0
    // holds, signbit is needed to tell them apart.
    Vec3 z = -Vec3(0, 0, 0);
    EXPECT_TRUE(std::signbit(z.x) && std::signbit(z.y) && std::signbit(z.z));
    EXPECT_EQ(z, Vec3(0, 0, 0));
    EXPECT_TRUE(std::signbit((-Vec4(0.0f)).w));
    dVec4 nan = dVec4(0.0).Normalize();
    EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.w));
    dVec2 d = dVec2(3, 4).Normalize();
    EXPECT_DOUBLE_EQ(d.x, 3 * 0.2);
}

TEST(Vectors, LexicographicOrder)
{
    EXPECT_TRUE(Vec2(1, 5) < Vec2(2, 0));
    EXPECT_TRUE(Vec2(1, 5) < Vec2(1, 6));
    EXPECT_FALSE(Vec2(1, 5) < Vec2(1, 5));
    EXPECT_TRUE(iVec4(0, 5, 0, 0) < iVec4(1, 0, 0, 0));
    EXPECT_FALSE(iVec4(0, 5, 0, 0) > iVec4(1, 0, 0, 0));
    EXPECT_TRUE(dVec3(1, 2, 4) > dVec3(1, 2, 3));
}

TEST(Vectors, HslConversions)
{
    struct Case
    {
        Vec3 rgb, hsl;
    };
    // Hue is in degrees, saturation and lightness run from 0 to 1. Last row: largest 0.8, smallest
    // 0.2, so lightness is 0.5, saturation 0.6 and hue 60 * (4 + (0.2 - 0.4) / 0.6) = 220. Grey
    // has no hue and is given 0.
    const Case cases[] = {{{1, 0, 0}, {0, 1, 0.5f}},
                          {{0, 1, 0}, {120, 1, 0.5f}},
                          {{0, 0, 1}, {240, 1, 0.5f}},
                          {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
                          {{1, 1, 0}, {60, 1, 0.5f}},
                          {{0.2f, 0.4f, 0.8f}, {220, 0.6f, 0.5f}}};
    for (const Case& c : cases)
    {
        Vec3 h = c.rgb.Hsl();
        ExpectVec(h, c.hsl.x, c.hsl.y, c.hsl.z, 1e-4f);
        Vec3 back = c.hsl.Rgb();
        ExpectVec(back, c.rgb.x, c.rgb.y, c.rgb.z, 1e-5f);
    }
}

TEST(Vectors, DistanceToLine)
{
    Vec3 a(0, 0, 0), b(1, 0, 0);
    EXPECT_FLOAT_EQ(Vec3(0, 1, 0).DistanceToLine(a, b, false), 1);
    EXPECT_FLOAT_EQ(Vec3(-2, 0, 0).DistanceToLine(a, b, false), 2);
    // The last argument chooses between segment and endless line. With false the nearest point is
    // the end a, 2 away; with true the line runs on through x = -2, so the distance is 0.
    EXPECT_FLOAT_EQ(Vec3(-2, 0, 0).DistanceToLine(a, b, true), 0);
    EXPECT_FLOAT_EQ(Vec3(3, 0, 0).DistanceToLine(a, b, false), 2);
}

TEST(Vectors, Vec4DivisionThroughTheReciprocalEstimate)
{
    Vec4 q = Vec4(8.0f) / Vec4(2.0f);
    // operator/ may be off by about four float rounding steps, while /= below must give exactly 4.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], 4.0f, 4 * 4.0f * 1.2e-7f);
    Vec4 e(8.0f);
    e /= Vec4(2.0f);
    EXPECT_EQ(e, Vec4(4.0f));
    EXPECT_FLOAT_EQ(Vec4(0, 0, 0, 2).Length(), 2);
}

TEST(Vectors, IntegerOperations)
{
    EXPECT_EQ(iVec4(1, 2, 3, 4) + iVec4(10, 20, 30, 40), iVec4(11, 22, 33, 44));
    iVec4 s(11, 22, 33, 44);
    s -= iVec4(1, 2, 3, 4);
    EXPECT_EQ(s, iVec4(10, 20, 30, 40));
    EXPECT_EQ(iVec4(2, -3, 4, 5) * iVec4(3, 3, -3, 0), iVec4(6, -9, -12, 0));
    // Division truncates toward zero: -7 / 2 is -3. Scaling by a float does the same: 5 * 0.5 =
    // 2.5 becomes 2, and -2.9 becomes -2, not -3.
    EXPECT_EQ(iVec2(7, -7) / iVec2(2, 2), iVec2(3, -3));
    EXPECT_EQ(iVec2(5, 5) * 0.5f, iVec2(2, 2));
    EXPECT_EQ(iVec2(5, 5) / 2.0f, iVec2(2, 2));
    EXPECT_EQ(iVec2(-29, 29) * 0.1f, iVec2(-2, 2));
}

TEST(Vectors, DoubleOperations)
{
    dVec2 a(5, 7);
    a -= dVec2(1, 2);
    EXPECT_EQ(a.x, 4);
    EXPECT_EQ(a.y, 5);
    dVec2 b(8, 8);
    b /= 2;
    EXPECT_EQ(b.x, 4);
    EXPECT_EQ(dVec4(10.0) - dVec4(1, 2, 3, 4), dVec4(9, 8, 7, 6));
    EXPECT_EQ(dVec4(8.0) / dVec4(2, 4, 8, 1), dVec4(4, 2, 1, 8));
    // Near 1e10 floats are 1024 apart, so the .5 survives only if xyz() stays in double. xy() on a
    // dVec3 narrows to a float Vec2 and loses it.
    EXPECT_EQ(dVec4(10000000000.5, 0, 0, 1).xyz().x, 10000000000.5);
    EXPECT_EQ(dVec3(10000000000.5, 2, 3).xy(), Vec2(10000000000.0f, 2));
    EXPECT_EQ(dVec2(1, 1).Dot(dVec2(0.1, 0.2)), float(0.1 + 0.2));
}

TEST(Vectors, TextForms)
{
    EXPECT_EQ(Vec3(1, 2.5f, -3).ToString().ToUtf8String(), "1, 2.5, -3");
    EXPECT_EQ(iVec4(1, 2, 3, 4).ToString().ToUtf8String(), "1, 2, 3, 4");
    EXPECT_EQ(dVec2(0.1, 1e6).ToString().ToUtf8String(), "0.1, 1e+06");
}

TEST(Vectors, iVec3KeepsItsVirtualTableOnCopy)
{
    iVec3 a(1, 2, 3);
    iVec3 b = a;
    b.z = 9;
    iVec3 c;
    c = b;
    EXPECT_EQ(c, iVec3(1, 2, 9));
    EXPECT_TRUE(std::is_polymorphic_v<iVec3>);
    EXPECT_FALSE(std::is_polymorphic_v<Vec3>);
    EXPECT_EQ(sizeof(Vec4), 16u);
    EXPECT_EQ(sizeof(dVec3), 24u);
}

// Integer vectors wrap on overflow like 32-bit integers in every width (UBSan catches a
// signed overflow here).
TEST(Vectors, IntegerVectorsWrapOnOverflow)
{
    const int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    EXPECT_EQ(iVec2(top, 1) + iVec2(1, 1), iVec2(bottom, 2));
    EXPECT_EQ(iVec2(bottom, 0) - iVec2(1, 0), iVec2(top, 0));
    EXPECT_EQ(-iVec2(bottom, 5), iVec2(bottom, -5));
    EXPECT_EQ(-iVec3(bottom, 1, bottom), iVec3(bottom, -1, bottom));
    // The sum is 2^32 - 2, whose low 32 bits read as -2. In the product below, 65536 * 65536 is
    // 2^32, which leaves 0.
    EXPECT_EQ(iVec3(top, 0, 0) + iVec3(top, 0, 0), iVec3(-2, 0, 0));
    EXPECT_EQ(iVec3(65536, 1, 1) * iVec3(65536, 2, 3), iVec3(0, 2, 3));
    EXPECT_EQ(iVec4(top, 0, 0, 0) + iVec4(1, 0, 0, 0), iVec4(bottom, 0, 0, 0));
}
