/*
 * Checks the math types and functions as Lua scripts see them: fields, indices, constructors,
 * operators, comparisons and the global helpers. The fixture registers the bindings in a Lua state
 * of its own, then runs snippets whose assertions raise errors, so an empty string from Run means
 * that all of them held. Fails wraps a snippet that should raise and hands back the first line of
 * the message. Several expectations pin differences between types that look alike, so a change to
 * one binding should not be copied to its siblings without checking them here.
 */
#include "LuaTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // Googletest builds a new fixture for each test, so each starts with a fresh state and globals
    // set by one snippet cannot reach another test. The bindings must be registered before the
    // first snippet runs.
    class LuaMath : public ::testing::Test
    {
    protected:
        LuaMath() { Core::InitLuaBindings(L); }
        std::string Run(const std::string& code) { return Testing::LuaRun(L, code); }
        std::string Fails(const std::string& code) { return Testing::LuaFails(L, code); }
        Lua::State L;
    };
}

TEST_F(LuaMath, FieldsIndicesAndSwizzles)
{
    // Indices start at 0, and r, g, b, a name the same components as x, y, z, w. Writing a swizzle
    // follows its letters: v.br = Vec2(9, 8) puts 9 in z and 8 in x. Writing 7.9 to an integer
    // vector stores 7. Reading a matrix row past the end gives a row of zeros, while vectors raise
    // an error.
    EXPECT_EQ(Run(R"(
        local v = Vec3(1, 2, 3)
        assert(v.x == 1 and v.g == 2 and v.b == 3)
        assert(v[0] == 1 and v[2] == 3)
        v[1] = 5 assert(v.y == 5)
        local w = Vec4(1, 2, 3, 4) assert(w[3] == 4 and w.a == 4)
        v = Vec3(1, 2, 3)
        local zx = v.zx assert(zx.x == 3 and zx.y == 1)
        local br = v.br assert(br.x == 3 and br.y == 1)
        v.br = Vec2(9, 8) assert(v.x == 8 and v.y == 2 and v.z == 9)
        local p = Vec2(1, 2) local gr = p.gr assert(gr.x == 2 and gr.y == 1)
        p.gr = Vec2(5, 6) assert(p.x == 6 and p.y == 5)
        local i = iVec3(1, 2, 3) assert(i[1] == 2)
        i[2] = 7.9 assert(i.z == 7 and i:debug().z == 7)
        local r = iVec4(1, 2, 3, 4) assert(r.width == 3 and r.height == 4)
        local d = r:debug() assert(d.x == 1 and d.w == 4 and d.width == nil)
        local q = dVec3(1, 2, 3)
        local s = q.xzy assert(s.x == 1 and s.y == 3 and s.z == 2)
        q.yzx = dVec3(7, 8, 9) assert(q.x == 9 and q.y == 7 and q.z == 8)
        local m = Mat4() assert(m[3].w == 1 and m[4].x == 0 and m[4].w == 0)
        local m3 = Mat3() assert(m3[1].y == 1 and m3[7].y == 0)
    )"), "");
    EXPECT_EQ(Fails("return Vec4(1, 2, 3, 4)[4]"), "Index out of range.");
    EXPECT_EQ(Fails("return Vec2(1, 2)[2]"), "Index out of range.");
    EXPECT_EQ(Fails("local v = Vec3(1, 2, 3) v[3] = 1"), "Index out of range.");
    // The message holds more than this phrase, so only the phrase is looked for.
    EXPECT_NE(Fails("local v = Vec3(1, 2, 3) v.x = 'a'").find("not a numeric type"), std::string::npos);
}

// Keys far outside the range must not wrap around to a valid component or row.
TEST_F(LuaMath, HugeAndNonFiniteKeysAreOutOfRange)
{
    // Cut to 32 bits, 4294967296 would become 0 and 4294967297 would become 1, both valid
    // components. 1e19 is past the 64 bit range as well, and 0/0 is NaN, which no range comparison
    // catches unless it is written with that in mind.
    const char* keys[] = {"4294967296", "4294967297", "2^32", "1e19", "-1e19", "math.huge", "0/0"};
    for (const char* key : keys)
    {
        for (const char* type : {"Vec2(1, 2)", "Vec3(1, 2, 3)", "Vec4(1, 2, 3, 4)", "iVec3(1, 2, 3)"})
        {
            std::string k = key, v = type;
            EXPECT_EQ(Fails("return " + v + "[" + k + "]"), "Index out of range.") << v << "[" << k << "]";
            if (k != "0/0")
            {
                EXPECT_EQ(Fails("local v = " + v + " v[" + k + "] = 5"), "Index out of range.") << v << "[" << k << "]";
            }
        }
        std::string k = key;
        // Matrices answer a bad key with a zero row when read, but raise an error when written.
        EXPECT_EQ(Run("assert(Mat4()[" + k + "].x == 0 and Mat3()[" + k + "].x == 0)"), "") << k;
        if (k != "0/0")
        {
            EXPECT_EQ(Fails("local m = Mat4() m[" + k + "] = Vec4(5)"), "Index out of range.") << k;
        }
    }
    // Fractional keys are rounded with halves going up, not truncated: 0.5 reads component 1 and
    // 2.5 reads component 3.
    EXPECT_EQ(Run("assert(Vec3(1, 2, 3)[0.5] == 2 and Vec4(1, 2, 3, 4)[2.5] == 4)"), "");
}

TEST_F(LuaMath, ConstructorOverloads)
{
    // Missing trailing numbers repeat the last one, so Vec4(1, 2, 3) has w = 3, but widening a
    // shorter vector fills with 0. iVec2 rounds 1.5 and -2.5 to 2 and -3, while iVec3 truncates
    // them to 1 and -2. Setting a box corner leaves size at its old 2 until Update makes it 10 -
    // (-1) = 11.
    EXPECT_EQ(Run(R"(
        local v = Vec4(1, 2, 3) assert(v.x == 1 and v.z == 3 and v.w == 3)
        v = Vec4(Vec2(1, 2)) assert(v.y == 2 and v.z == 0 and v.w == 0)
        v = Vec4(Vec3(1, 2, 3)) assert(v.z == 3 and v.w == 0)
        local w = Vec3(Vec2(1, 2)) assert(w.z == 0)
        w = Vec3(1, 2) assert(w.z == 2)
        local i = iVec2(1.5, -2.5) assert(i.x == 2 and i.y == -3)
        local j = iVec3(1.5, -2.5, 0) assert(j.x == 1 and j.y == -2)
        local d = dVec3(dVec2.new()) assert(d.z == 0)
        local q = Quat(Vec3(0, 90, 0)) assert(math.abs(q.y + 0.7071) < 1e-4)
        local e = dQuat.new():ToEuler() assert(e.x == 0 and e.y == 0 and e.z == 0)
        local b = Aabb(1, 5, 3, -1, 2, 4) assert(b.min.x == -1 and b.max.y == 5 and b.size.z == 1)
        b.max = Vec3(10, 10, 10) assert(b.size.x == 2) b:Update() assert(b.size.x == 11)
        local p = Plane(Vec3(0, 0, 5), Vec3(0, 0, 2)) assert(p.d == -10 and p:DistanceToPoint(0, 0, 6) == 2)
    )"), "");
    // Each type has its own set of overloads: dVec4 rejects the three numbers that Vec4 accepts.
    const char* failing[] = {"Vec2()", "Quat()", "Quat(1, 2, 3)", "dVec4(1, 2, 3)", "iVec4(1, 2)", "Vec3('x')"};
    for (const char* code : failing)
        EXPECT_NE(Fails(std::string("return ") + code).find("no matching function"), std::string::npos) << code;
}

TEST_F(LuaMath, ArithmeticWithTheValueOnTheLeft)
{
    // % is the dot product: 4 + 10 + 18 = 32. A number added to a dVec3 passes through float, so 1
    // + 0.1 is close to 1.1 but not equal to it, while the constructor keeps the full double.
    // Mat4(5) fills the diagonal of the three axes and leaves t.w at 0.
    EXPECT_EQ(Run(R"(
        assert(Vec3(1, 2, 3) % Vec3(4, 5, 6) == 32)
        assert(Vec3(2, 4, 6) / 2 == Vec3(1, 2, 3))
        assert(Vec3(1, 2, 3) + Vec3(1, 1, 1) == Vec3(2, 3, 4))
        assert(-Vec2(1, 2) == Vec2(-1, -2))
        assert(iVec2(1, 2) + iVec2(3, 4) == iVec2(4, 6))
        local a = dVec4(8, 6, 4, 2) - 1 assert(a.x == 7 and a.w == 1)
        local b = dVec4(8, 6, 4, 2) / 2 assert(b.x == 4 and b.w == 1)
        assert(dVec3(1, 2, 3) % dVec3(4, 5, 6) == 32)
        local c = dVec3(1, 2, 3) + 0.1 assert(c.x ~= 1.1 and math.abs(c.x - 1.1) < 1e-7)
        assert(dVec3(0.1, 0.1, 0.1).x == 0.1)
        local m = Mat4(5) assert(m.t.w == 0 and m.i.x == 5)
        local q = Quat(Vec3(0, 90, 0)) * Quat(Vec3(0, -90, 0)) assert(math.abs(math.abs(q.w) - 1) < 1e-6)
    )"), "");
    const char* failing[] = {"2 * Vec3(1, 1, 1)", "iVec2(1, 2) * iVec2(3, 4)", "dQuat.new() * dQuat.new()", "1 + Vec2(1, 1)"};
    for (const char* code : failing) EXPECT_NE(Fails(std::string("return ") + code), "") << code;
    // With a plain number on the left, Lua uses the vector's metamethod, but no overload takes the
    // number first.
    EXPECT_NE(Fails("return 2 * Vec3(1, 1, 1)").find("no matching function"), std::string::npos);
}

TEST_F(LuaMath, ComparisonsAndText)
{
    // Some types compare by value and others by identity: two new dVec2, Plane or Aabb objects
    // with the same contents are unequal. Where tostring gives an address, equal values print
    // differently; dVec4 and Mat3 print their components instead. For <, x decides before y, so
    // (1, 5, 0) comes before (2, 0, 0).
    EXPECT_EQ(Run(R"(
        local a, b = Vec2(1, 2), Vec2(1, 2)
        assert(a == b and tostring(a) == tostring(a) and tostring(a) ~= tostring(b))
        assert(tostring(a):match("^Vec2: 0x%x+$"))
        assert(tostring(Vec4(1, 2, 3, 4)):match("^Vec4: 0x%x+$"))
        assert(tostring(Mat4()):match("^Mat4: 0x"))
        assert(tostring(Plane(0, 0, 1, 0)):match("^Plane: 0x"))
        assert(tostring(Aabb()):match("^Aabb: 0x") and tostring(dAabb()):match("^dAABB: 0x"))
        assert(tostring(dVec2.new()):match("^dVec2: 0x%x+$"))
        assert(tostring(dVec4(1, 2, 3, 4)) == "1, 2, 3, 4")
        assert(tostring(Mat3()) == "1, 0, 0, 0, 1, 0, 0, 0, 1")
        assert(dVec2.new() ~= dVec2.new())
        assert(dVec3(1, 2, 3) == dVec3(1, 2, 3) and dVec4(1, 2, 3, 4) == dVec4(1, 2, 3, 4))
        assert(Plane(0, 0, 1, 0) ~= Plane(0, 0, 1, 0) and Aabb() ~= Aabb())
        assert(Vec3(1, 5, 0) < Vec3(2, 0, 0) and not (Vec3(1, 5, 0) < Vec3(1, 5, 0)))
        assert(iVec3(0, 5, 0) < iVec3(1, 0, 0))
        assert(Vec3(1, 2, 3) ~= Vec2(1, 2))
        local m = dMat4() local n = dMat4() n.j = dVec4(0, 2, 0, 0) assert(m ~= n and m == dMat4())
    )"), "");
}

TEST_F(LuaMath, MathAndTransformGlobals)
{
    // In the transforms nil stands for global space: from t the point moves 1 + 10 = 11, and back
    // again to 1. Vectors ignore the translation. A transformed box is rebuilt from its radius, so
    // even with no matrices the half size 1 grows to sqrt(3).
    EXPECT_EQ(Run(R"(
        assert(math.abs(DeltaAngle(10, 350) + 20) < 1e-4 and Mod(-90, 360) == 270)
        assert(Round(2.5) == 3 and math.type(Round(2.5)) == "integer" and Round(16777217) == 16777217)
        assert(Ceil(1.2) == 2 and Floor(-1.2) == -2 and math.type(Floor(1.5)) == "integer")
        assert(Min(3, 2) == 2 and Max(1.5, 2) == 2 and Clamp(5, 0, 3) == 3)
        assert(Pow2(1000) == 1024 and Sign(0) == 1 and Abs(-2) == 2)
        local m = Mix(Vec3(0, 0, 0), Vec3(2, 4, 6), 0.5) assert(m == Vec3(1, 2, 3))
        assert(Mix(0, 10, 0.25) == 2.5)
        Seed(7) local a = Random(1, 10) Seed(7) assert(Random(1, 10) == a and a >= 1 and a <= 10)
        assert(Random(5, 5) == 5)
        local t = Mat4() t.t = Vec4(10, 0, 0, 1)
        local p = TransformPoint(Vec3(1, 0, 0), t, nil) assert(p == Vec3(11, 0, 0))
        p = TransformPoint(11, 0, 0, nil, t) assert(p == Vec3(1, 0, 0))
        assert(TransformVector(Vec3(1, 0, 0), t, Mat4()) == Vec3(1, 0, 0))
        assert(TransformVector(Vec3(1, 2, 3), nil, nil) == Vec3(1, 2, 3))
        local pl = TransformPlane(Plane(0, 1, 0, -5), Mat4(), Mat4()) assert(pl.d == -5)
        local b = TransformAabb(Aabb(-1, -1, -1, 1, 1, 1), nil, nil) assert(math.abs(b.max.x - math.sqrt(3)) < 1e-5)
    )"), "");
}
