// Free math functions: easing and blending of values and angles (degrees), remainders,
// powers, rounding, bit reinterpretation, colour helpers and random numbers.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Math/Vec4.h"
#include "Math/dVec4.h"

// A declaration is enough here, since BindMathFunctions takes just a pointer.
struct lua_State;

namespace Korvelund
{
    // Remainder made non-negative for a positive divisor.
    inline float Mod(float a, float b)
    {
        // The fraction of the quotient, scaled back by b, is the remainder. Mod(-30, 360) has the
        // fraction -0.0833, so r is -30, and adding b once gives 330. b must not be zero.
        float q = a / b;
        float r = (q - std::trunc(q)) * b;
        return r < 0.0f ? r + b : r;
    }
    inline double Mod(double a, double b)
    {
        double q = a / b;
        double r = (q - std::trunc(q)) * b;
        return r < 0.0 ? r + b : r;
    }
    inline int Mod(int a, int b)
    {
        // The % operator takes the sign of a: -7 % 3 is -1, and adding b makes it 2.
        int r = a % b;
        return r < 0 ? r + b : r;
    }
    inline int PositiveRemainder(int a, int b) { return Mod(a, b); }

    namespace Detail
    {
        // Drops whole turns to bring an angle into one turn; the factor is 1/360. 450 is 1.25
        // turns and gives 90, while -90 stays -90 at first and is then lifted to 270.
        inline float Wrap(float a)
        {
            float v = a * 0.0027777778f;
            float w = (v - std::trunc(v)) * 360.0f;
            return w < 0.0f ? w + 360.0f : w;
        }
        inline double Wrap(double a)
        {
            double v = a * 0.002777777777777778;
            double w = (v - std::trunc(v)) * 360.0;
            return w < 0.0 ? w + 360.0 : w;
        }
        // Wraps both angles and lifts one by a turn so that they are on the shorter arc.
        template <class T> inline void ShorterArc(T a, T b, T& A, T& B)
        {
            // With 350 and 10 the direct gap of 340 exceeds the 20 across zero, so 10 becomes 370;
            // results may therefore pass 360. A lift leaves a gap below 180, so the second test
            // cannot undo the first. A gap of exactly 180 lifts neither angle.
            A = Wrap(a);
            B = Wrap(b);
            if (A - B > (B + T(360)) - A) B = B + T(360);
            if (B - A > (A + T(360)) - B) A = A + T(360);
        }
    }

    // Covers 1/divisions of the remaining distance per call: from 0 toward 10 with 4 divisions
    // gives 2.5. Divisions of 1 or less count as 1, which lands on the target instead of
    // overshooting.
    inline float CurveValue(float target, float current, float divisions)
    {
        return current + (target - current) / (divisions > 1.0f ? divisions : 1.0f);
    }
    inline double CurveValue(double target, double current, double divisions)
    {
        return current + (target - current) / (divisions > 1.0 ? divisions : 1.0);
    }
    // Weights the target by 1/divisions along the shorter arc. The result is not wrapped again:
    // from 350 toward 10 with 2 divisions it blends 350 and 370 into 360.
    inline float CurveAngle(float target, float current, float divisions)
    {
        float C, T;
        Detail::ShorterArc(current, target, C, T);
        float f = 1.0f / divisions;
        return (1.0f - f) * C + f * T;
    }
    inline double CurveAngle(double target, double current, double divisions)
    {
        double C, T;
        Detail::ShorterArc(current, target, C, T);
        double f = 1.0 / divisions;
        return (1.0 - f) * C + f * T;
    }
    // Blends the lifted angles, so the result can reach 360 or more: 350 and 10 at t = 0.25 give
    // 355, at 0.5 they give 360.
    inline float MixAngle(float a, float b, float t)
    {
        float A, B;
        Detail::ShorterArc(a, b, A, B);
        return (1.0f - t) * A + t * B;
    }
    inline double MixAngle(double a, double b, double t)
    {
        double A, B;
        Detail::ShorterArc(a, b, A, B);
        return (1.0 - t) * A + t * B;
    }
    // Signed turn from a to b, between -180 and 180: 350 to 10 is 20, and 10 to 350 is -20.
    inline float DeltaAngle(float a, float b)
    {
        float A, B;
        Detail::ShorterArc(a, b, A, B);
        return B - A;
    }
    inline double DeltaAngle(double a, double b)
    {
        double A, B;
        Detail::ShorterArc(a, b, A, B);
        return B - A;
    }
    // Turns current toward target by at most |step|, never past it; current is not wrapped.
    inline float MoveAngle(float target, float current, float step)
    {
        // The arguments run from target to current, so a positive d means current is ahead and
        // must decrease. For target 10 and current 350, d is -20: a step of 5 gives 355, a step of
        // 30 is cut to 20 and gives 370.
        float d = DeltaAngle(target, current);
        float s = std::fabs(step);
        if (d > 0.0f) return current - (s < d ? s : d);
        if (d < 0.0f) return current + (s < -d ? s : -d);
        return current;
    }
    inline float MoveTowards(float current, float target, float step)
    {
        // Lands on the target when the step would pass it: from 9 toward 10 by 3 gives 10. The
        // sign test excludes negative steps, which move away from the target without a limit.
        if (std::fabs(target - current) < std::fabs(step) && step > 0.0f) return target;
        return current < target ? current + step : current - step;
    }
    inline double MoveTowards(double current, double target, double step)
    {
        if (float(std::fabs(target - current)) < float(std::fabs(step)) && step > 0.0) return target;
        return current < target ? current + step : current - step;
    }

    // The weighted form returns a at t = 0 and b at t = 1 for finite values, without the rounding
    // of a + (b - a) * t. t is not clamped, so values outside [0, 1] extrapolate.
    inline float Mix(float a, float b, float t) { return (1.0f - t) * a + t * b; }
    inline double Mix(double a, double b, double t) { return (1.0 - t) * a + t * b; }
    namespace Detail
    {
        // The scalar Mix overloads must stay declared above this template: float and double
        // arguments bring no namespace into the lookup, so later declarations would not be found.
        template <class V, class T> inline V MixComponents(const V& a, const V& b, T t)
        {
            return Combine(a, b, [t](T p, T q) { return Mix(p, q, t); });
        }
    }
    inline Vec2 Mix(const Vec2& a, const Vec2& b, float t) { return Detail::MixComponents(a, b, t); }
    inline Vec3 Mix(const Vec3& a, const Vec3& b, float t) { return Detail::MixComponents(a, b, t); }
    inline Vec4 Mix(const Vec4& a, const Vec4& b, float t) { return Detail::MixComponents(a, b, t); }
    inline dVec2 Mix(const dVec2& a, const dVec2& b, double t) { return Detail::MixComponents(a, b, t); }
    inline dVec3 Mix(const dVec3& a, const dVec3& b, double t) { return Detail::MixComponents(a, b, t); }
    inline dVec4 Mix(const dVec4& a, const dVec4& b, double t) { return Detail::MixComponents(a, b, t); }

    // An int held to [low, high]; sums of ints taken in 64 bits and held to the int range.
    inline int HoldInt(std::int64_t v, std::int64_t low = INT32_MIN, std::int64_t high = INT32_MAX)
    {
        // low is tested first and wins if the bounds cross. Both bounds must fit an int, or the
        // final conversion changes the value.
        return int(v < low ? low : v > high ? high : v);
    }
    // One operand is widened before the addition, so 2147483647 + 1 is summed exactly and then
    // held to 2147483647.
    inline int AddSaturated(int a, int b) { return HoldInt(std::int64_t(a) + b); }

    // Zero of either sign counts as positive, so the result is never 0; not-a-number gives -1.
    inline float Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
    inline float Abs(float x) { return std::fabs(x); }

    // Nearest integer, halves away from zero. Values beyond the result type saturate;
    // not-a-number gives 0.
    inline int Round(float x)
    {
        float r = std::round(x);
        // Only not-a-number differs from itself. This and the two limit tests must precede the
        // cast, which is undefined for values an int cannot hold.
        if (!(r == r)) return 0;
        // 2^31 is exact in float while 2147483647 is not, hence the test with >= against the first
        // value too large.
        if (r >= 2147483648.0f) return 2147483647;
        if (r < -2147483648.0f) return -2147483647 - 1;
        return int(r);
    }
    // The largest integer not above and the smallest not below, saturating as Round does.
    inline int Floor(float x) { return Round(std::floor(x)); }
    // The argument is already whole, so Round adds just the limits and the not-a-number case: -1.5
    // gives -1.
    inline int Ceil(float x) { return Round(std::ceil(x)); }
    // Rounds in double, so every integer up to 2^53 survives (a single-precision
    // detour would turn 16777217 into 16777216).
    inline int64_t Round(double x)
    {
        double r = std::round(x);
        if (!(r == r)) return 0;
        // 2^63 is exact in double but INT64_MAX is not, so the limit is the first value that does
        // not fit.
        if (r >= 9223372036854775808.0) return INT64_MAX;
        if (r < -9223372036854775808.0) return INT64_MIN;
        return int64_t(r);
    }

    // The power of two nearest to n on a logarithmic scale; 0 for n below 1.
    inline int Pow2(int n)
    {
        // Keeps log2 away from zero and negative numbers. For the rest the exponent is rounded: 5
        // has log2 2.32 and gives 4, 6 has 2.58 and gives 8.
        if (n <= 0) return 0;
        int k = int(std::round(std::log2(float(n))));
        double p = std::pow(2.0, double(k));
        // Large n can round up to 2^31, which an int cannot hold; 2000000000 therefore gives
        // 2147483647, which is not a power of two.
        return p >= 2147483647.0 ? 2147483647 : int(p);
    }

    // Squares the half power and multiplies by a once more for an odd exponent: 3^5 takes 3^2 = 9,
    // squares it to 81 and returns 243. The recursion depth grows with the bits of e. e must not
    // be negative.
    template <class T> inline T IntegerPow(T a, T e)
    {
        if (e == 0) return T(1);
        if (e == 1) return a;
        T c = IntegerPow<T>(a, T(e / 2));
        T r = T(c * c);
        return (e % 2 != 0) ? T(r * a) : r;
    }
    inline int16_t Pow(int16_t a, int16_t e) { return int16_t(IntegerPow<uint16_t>(uint16_t(a), uint16_t(e < 0 ? -e : e))); }
    inline uint16_t Pow(uint16_t a, uint16_t e) { return IntegerPow<uint16_t>(a, e); }
    // A negative exponent counts by its magnitude, so Pow(2, -3) is 8. It is widened before
    // negation because -2147483648 has no positive int counterpart. The unsigned arithmetic wraps
    // on overflow.
    inline int32_t Pow(int32_t a, int32_t e) { return int32_t(IntegerPow<uint32_t>(uint32_t(a), uint32_t(e < 0 ? -int64_t(e) : e))); }
    inline uint32_t Pow(uint32_t a, uint32_t e) { return IntegerPow<uint32_t>(a, e); }
    inline int64_t Pow(int64_t a, int64_t e)
    {
        // Subtracting in unsigned arithmetic gives the magnitude even for INT64_MIN, whose signed
        // negation would overflow.
        uint64_t m = e < 0 ? uint64_t(0) - uint64_t(e) : uint64_t(e);
        return int64_t(IntegerPow<uint64_t>(uint64_t(a), m));
    }
    inline uint64_t Pow(uint64_t a, uint64_t e) { return IntegerPow<uint64_t>(a, e); }
    inline float Pow(float a, float e) { return std::pow(a, e); }
    inline double Pow(double a, double e) { return std::pow(a, e); }

    inline float Log2(float x) { return std::log2(x); }
    inline double Log2(double x) { return std::log2(x); }

    // Per component; a's component stands unless b's is strictly less (greater).
    inline Vec3 Min(const Vec3& a, const Vec3& b) { return Detail::Smaller(a, b); }
    inline Vec3 Max(const Vec3& a, const Vec3& b) { return Detail::Larger(a, b); }
    inline dVec3 Min(const dVec3& a, const dVec3& b) { return Detail::Smaller(a, b); }
    inline dVec3 Max(const dVec3& a, const dVec3& b) { return Detail::Larger(a, b); }

    // A plain power curve with exponent 1/2.2, not the piecewise sRGB one: 0.5 becomes about 0.73.
    // Negative components give not-a-number.
    inline Vec3 LinearTosRgb(const Vec3& c)
    {
        return Vec3(std::pow(c.x, 0.45454544f), std::pow(c.y, 0.45454544f), std::pow(c.z, 0.45454544f));
    }
    // w passes through unchanged, so alpha stays linear.
    inline Vec4 LinearTosRgb(const Vec4& c) { return Vec4(LinearTosRgb(c.xyz()), c.w); }
    // Undoes LinearTosRgb up to rounding by using the same plain curve: 0.5 becomes about 0.22.
    inline Vec3 sRgbToLinear(const Vec3& c)
    {
        return Vec3(std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f));
    }
    inline Vec4 sRgbToLinear(const Vec4& c) { return Vec4(sRgbToLinear(c.xyz()), c.w); }

    // Copies the bits, not the value: 1.0f gives 0x3F800000. memcpy avoids the undefined behaviour
    // of reading a float through an integer pointer.
    inline int32_t FloatBitsToInt(float x) { int32_t r; std::memcpy(&r, &x, 4); return r; }
    inline uint32_t FloatBitsToUint(float x) { uint32_t r; std::memcpy(&r, &x, 4); return r; }
    inline float IntBitsToFloat(int32_t n) { float r; std::memcpy(&r, &n, 4); return r; }
    inline float UintBitsToFloat(uint32_t n) { float r; std::memcpy(&r, &n, 4); return r; }
    inline int64_t DoubleBitsToInt64(double x) { int64_t r; std::memcpy(&r, &x, 8); return r; }

    // r in the lowest byte, a in the highest.
    inline uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
    }
    // Reads the highest byte, where Rgba puts a. The unsigned shift keeps the sign bit of a
    // negative colour from spreading.
    inline int Alpha(int colour) { return (unsigned(colour) >> 24) & 255; }

    // Draws from the shared generator: [0, max] and [min, max].
    float Random(float max = 1.0f);
    float Random(float min, float max);
    void Seed(int n);

    // Registers the math globals for scripts.
    void BindMathFunctions(lua_State* L);
}
