// Script globals of the math functions.
#include "Math/Bindings/BindHelpers.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    namespace
    {
        // The argument strings give the names in call order. Watch the pairs: MoveTowards takes
        // current before target, while MoveAngle, CurveValue and CurveAngle take target first.
        const Lua::ApiDoc docs[] = {
            {"Abs", "x",
             "The absolute value."},
            {"Mix", "a, b, t",
             "The linear blend a + (b - a) * t of numbers or of vectors of the same kind (per component)."},
            {"MoveTowards", "current, target, step",
             "current moved by step toward target, and target once the step would pass it."},
            {"DeltaAngle", "a, b",
             "The signed difference from angle a to angle b in degrees along the shorter arc (-180 to 180)."},
            {"MoveAngle", "target, current, step",
             "current turned toward target by at most |step| degrees along the shorter arc, never past it; current is not wrapped."},
            {"Pow2", "n",
             "The power of two nearest to n on a logarithmic scale; 0 for n below 1."},
            {"Sign", "x",
             "1 for x of 0 or more, else -1."},
            {"Random", " | max | min, max",
             "A random number from the engine's shared generator: 0 to 1, 0 to max, or min to max. `Seed` makes the sequence repeatable."},
            {"CurveValue", "target, current, divisions",
             "current moved 1/divisions of the way to target (divisions below 1 count as 1): a smooth approach when called every frame."},
            {"CurveAngle", "target, current, divisions",
             "The angle current moved 1/divisions of the way to target along the shorter arc, in degrees."},
            {"Mod", "a, b",
             "The remainder of a / b, made non-negative for a positive b."},
            {"MixAngle", "a, b, t",
             "The blend of two angles in degrees along the shorter arc: a at t = 0, b at t = 1."},
            {"Seed", "n",
             "Restarts the shared random generator from the seed n."},
            {"Round", "x",
             "The nearest integer, halves away from zero; values beyond the integer range saturate, not-a-number gives 0."},
            {"Min", "a, b",
             "The smaller of two numbers; two integers give an integer."},
            {"Max", "a, b",
             "The larger of two numbers; two integers give an integer."},
            {"Clamp", "x, low, high",
             "x held to the range low to high; integers stay integers."},
            {"Ceil", "x",
             "The smallest integer not below x (saturating as `Round` does)."},
            {"Floor", "x",
             "The largest integer not above x (saturating as `Round` does)."},
        };
        // Built during static initialisation, so the texts are registered without a call from
        // BindMathFunctions.
        const Lua::ApiDocs registered{docs};
    }
    void BindMathFunctions(lua_State* L)
    {
        // The float parameter means the argument and the result have single precision, unlike the
        // functions below that take double.
        Lua::SetGlobal(L, "Abs", [](float x) { return Abs(x); });
        // Numbers blend in double, the float vectors take t as float and the double vectors take
        // it as double. Both vectors must be of one kind, since no form mixes them. Mix(2, 6,
        // 0.25) is 2 + 4 * 0.25 = 3.
        Lua::SetGlobal(L, "Mix",
                       Lua::Overload([](double a, double b, double t) { return Mix(a, b, t); },
                                     [](const Vec2& a, const Vec2& b, float t) { return Mix(a, b, t); },
                                     [](const Vec3& a, const Vec3& b, float t) { return Mix(a, b, t); },
                                     [](const Vec4& a, const Vec4& b, float t) { return Mix(a, b, t); },
                                     [](const dVec2& a, const dVec2& b, double t) { return Mix(a, b, t); },
                                     [](const dVec3& a, const dVec3& b, double t) { return Mix(a, b, t); },
                                     [](const dVec4& a, const dVec4& b, double t) { return Mix(a, b, t); }));
        // MoveTowards(0, 10, 3) gives 3; MoveTowards(9, 10, 3) stops at 10 instead of reaching 12.
        Lua::SetGlobal(L, "MoveTowards", [](double current, double target, double step) { return MoveTowards(current, target, step); });
        // The sign gives the direction of the turn: from 350 to 10 it is 20, from 10 to 350 it is
        // -20.
        Lua::SetGlobal(L, "DeltaAngle", [](float a, float b) { return DeltaAngle(a, b); });
        // Target comes first here: MoveAngle(10, 350, 5) turns through the 360 boundary and gives
        // 355.
        Lua::SetGlobal(L, "MoveAngle", [](float target, float current, float step) { return MoveAngle(target, current, step); });
        // The nearest exponent decides, not the nearest value: log2 of 5 is about 2.32, giving 4,
        // and log2 of 6 is about 2.58, giving 8.
        Lua::SetGlobal(L, "Pow2", [](int n) { return Pow2(n); });
        Lua::SetGlobal(L, "Sign", [](float x) { return Sign(x); });
        // The form without arguments is the one-argument form with a maximum of 1.
        Lua::SetGlobal(L, "Random",
                       Lua::Overload([]() { return Random(1.0f); }, [](float max) { return Random(max); },
                                     [](float min, float max) { return Random(min, max); }));
        // Repeated calls close a fraction of the remaining gap: with target 10 and n 4, a current
        // of 0 becomes 2.5, then 2.5 + 7.5 / 4 = 4.375.
        Lua::SetGlobal(L, "CurveValue", [](double target, double current, double n) { return CurveValue(target, current, n); });
        Lua::SetGlobal(L, "CurveAngle", [](double target, double current, double n) { return CurveAngle(target, current, n); });
        // Mod(-1, 5) is 4, where the C function fmod would give -1.
        Lua::SetGlobal(L, "Mod", [](double a, double b) { return Mod(a, b); });
        Lua::SetGlobal(L, "MixAngle", [](double a, double b, double t) { return MixAngle(a, b, t); });
        Lua::SetGlobal(L, "Seed", [](int n) { Seed(n); });
        // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3.
        Lua::SetGlobal(L, "Round", [](double x) { return Round(x); });

        // The scripting layer's own number helpers; integers stay integers.
        Lua::SetGlobal(L, "Min",
                       Lua::Overload([](Lua::Integer a, Lua::Integer b) { return Lua::Integer{b.value < a.value ? b.value : a.value}; },
                                     [](double a, double b) { return b < a ? b : a; }));
        Lua::SetGlobal(L, "Max",
                       Lua::Overload([](Lua::Integer a, Lua::Integer b) { return Lua::Integer{b.value > a.value ? b.value : a.value}; },
                                     [](double a, double b) { return b > a ? b : a; }));
        Lua::SetGlobal(L, "Clamp",
                       Lua::Overload(
                           [](Lua::Integer x, Lua::Integer lo, Lua::Integer hi) {
                               // The low bound is tested first, which decides the result when the
                               // bounds are swapped: with lo 10 and hi 3, x = 5 gives 10 and x =
                               // 12 gives 3.
                               return Lua::Integer{x.value < lo.value ? lo.value : x.value > hi.value ? hi.value : x.value};
                           },
                           [](double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }));
        // std::ceil has already removed the fraction, so Round serves here for the conversion and
        // its saturation: 2.1 becomes 3, -2.1 becomes -2.
        Lua::SetGlobal(L, "Ceil", [](double x) { return Round(std::ceil(x)); });
        // Rounds down for negative numbers too: -2.1 becomes -3, not -2.
        Lua::SetGlobal(L, "Floor", [](double x) { return Round(std::floor(x)); });
    }
}
