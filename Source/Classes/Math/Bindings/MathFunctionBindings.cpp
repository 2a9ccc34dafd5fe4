// Script globals of the math functions.
#include "Math/Bindings/BindHelpers.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    void BindMathFunctions(lua_State* L)
    {
        Lua::SetGlobal(L, "Abs", [](float x) { return Abs(x); });
        Lua::SetGlobal(L, "Mix",
                       Lua::Overload([](double a, double b, double t) { return Mix(a, b, t); },
                                     [](const Vec2& a, const Vec2& b, float t) { return Mix(a, b, t); },
                                     [](const Vec3& a, const Vec3& b, float t) { return Mix(a, b, t); },
                                     [](const Vec4& a, const Vec4& b, float t) { return Mix(a, b, t); },
                                     [](const dVec2& a, const dVec2& b, double t) { return Mix(a, b, t); },
                                     [](const dVec3& a, const dVec3& b, double t) { return Mix(a, b, t); },
                                     [](const dVec4& a, const dVec4& b, double t) { return Mix(a, b, t); }));
        Lua::SetGlobal(L, "MoveTowards", [](double current, double target, double step) { return MoveTowards(current, target, step); });
        Lua::SetGlobal(L, "DeltaAngle", [](float a, float b) { return DeltaAngle(a, b); });
        Lua::SetGlobal(L, "MoveAngle", [](float target, float current, float step) { return MoveAngle(target, current, step); });
        Lua::SetGlobal(L, "Pow2", [](int n) { return Pow2(n); });
        Lua::SetGlobal(L, "Sign", [](float x) { return Sign(x); });
        Lua::SetGlobal(L, "Random",
                       Lua::Overload([]() { return Random(1.0f); }, [](float max) { return Random(max); },
                                     [](float min, float max) { return Random(min, max); }));
        Lua::SetGlobal(L, "CurveValue", [](double target, double current, double n) { return CurveValue(target, current, n); });
        Lua::SetGlobal(L, "CurveAngle", [](double target, double current, double n) { return CurveAngle(target, current, n); });
        Lua::SetGlobal(L, "Mod", [](double a, double b) { return Mod(a, b); });
        Lua::SetGlobal(L, "MixAngle", [](double a, double b, double t) { return MixAngle(a, b, t); });
        Lua::SetGlobal(L, "Seed", [](int n) { Seed(n); });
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
                               return Lua::Integer{x.value < lo.value ? lo.value : x.value > hi.value ? hi.value : x.value};
                           },
                           [](double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }));
        Lua::SetGlobal(L, "Ceil", [](double x) { return Round(std::ceil(x)); });
        Lua::SetGlobal(L, "Floor", [](double x) { return Round(std::floor(x)); });
    }
}
