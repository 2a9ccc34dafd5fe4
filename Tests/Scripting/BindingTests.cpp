/*
 * Registers a handful of C++ types and functions in a Lua state and checks, mostly from script
 * text, how values are converted, overloads chosen, objects shared and errors worded.
 * BindTestTypes fills the state; the fixture calls it in SetUp, and its helpers hand script text
 * to Lua::DoString and bring back a value or an error. The plain TEST cases build a state of their
 * own, since references, raw calls, tables and the API record need none of those bindings. Within
 * one test the scripts share globals, so the order of the lines matters.
 */
#include <thread>

#include "Core/Object.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

using namespace Korvelund;

namespace
{
    // Bound as a plain value with no bases: its operators return new Points, so a script's p + q
    // leaves both operands as they were.
    struct Point
    {
        float x = 0, y = 0;
        Point() = default;
        Point(float x, float y) : x(x), y(y) {}
        float Length2() const { return x * x + y * y; }
    };

    // Derives from Object, which gives scripts per-object fields and comparison by identity. Speak
    // is virtual so that a call through an Animal can show which override runs.
    class Animal : public Object
    {
    public:
        int legs = 4;
        std::string name = "animal";
        virtual std::string Speak() const { return "..."; }
        int GetLegs() const { return legs; }
    };

    // Deliberately not an Object: a Dog then has a single Object part, and this class is reached
    // only by converting the pointer to the second base.
    class Named
    {
    public:
        virtual ~Named() = default;
        std::string tag = "named";
        std::string Tag() const { return tag; }
    };

    // Two bases: the Named part sits at an offset inside a Dog.
    class Dog : public Animal, public Named
    {
    public:
        std::string Speak() const override { return "woof"; }
        std::string Fetch() const { return "ball"; }
    };

    // Never handed to Lua::Class, so a pushed instance has a dynamic type for which no class is
    // registered.
    class Unregistered : public Dog
    {
    };

    // Registers bases ahead of the classes that name them in Lua::Bases: Object, then Animal and
    // Named, then Dog. The names and results set here are spelled out in the tests' expected
    // strings, so a change here has to be carried over there.
    void BindTestTypes(lua_State* L)
    {
        Object::BindClass(L);

        auto p = Lua::Class<Point>(L, "PointClass");
        // The forms differ by argument count: new() gives (0, 0) and new(3, 4) gives (3, 4). A
        // single argument fits neither, which the no-match test relies on.
        p.Constructors(Lua::Overload([]() { return Point(); }, [](float x, float y) { return Point(x, y); }));
        p.Property("x", &Point::x);
        p.Property("y", &Point::y);
        // The same member function is bound twice: here it is read like a field, and below as
        // Length2 it has to be called. For (5, 2) both give 25 + 4 = 29.
        p.ReadOnly("length2", &Point::Length2);
        // The getter returns a swapped copy, so changing a field of p.yx does not reach p; only
        // assigning the whole value does. Assigning Point(7, 8) puts 7 in y and 8 in x.
        p.Property(
            "yx", [](const Point& v) { return Point(v.y, v.x); },
            [](Point& v, const Point& s) {
                v.y = s.x;
                v.x = s.y;
            });
        p.Method("Length2", &Point::Length2);
        // Both forms want the Point on the left. Lua also calls __add when only the right operand
        // has it and keeps the written order, so 2 + Point(1, 1) arrives as (number, Point) and
        // matches neither form.
        p.Meta("__add", Lua::Overload([](const Point& a, const Point& b) { return Point(a.x + b.x, a.y + b.y); },
                                      [](const Point& a, float n) { return Point(a.x + n, a.y + n); }));
        // Two Points made separately are different userdata, which Lua treats as unequal unless
        // __eq says otherwise.
        p.Meta("__eq", [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; });
        // Orders by x and looks at y only on a tie: (1, 2) < (1, 3) holds because the x values are
        // equal and 2 < 3.
        p.Meta("__lt", [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        p.Meta("__unm", [](const Point& a) { return Point(-a.x, -a.y); });
        // The casts to int drop the fraction, so (3, 4) prints as "3,4" rather than with the six
        // decimals std::to_string gives a float.
        p.Meta("__tostring", [](const Point& a) { return std::to_string(int(a.x)) + "," + std::to_string(int(a.y)); });
        p.Meta("__concat", [](const Point& a, const std::string& s) { return std::to_string(int(a.x)) + s; });
        // Takes zero-based positions, unlike Lua lists: p[0] is x and p[1] is y. Other integers
        // throw, and the exception's text becomes the Lua error.
        p.Index([](const Point& v, int i) -> float {
            if (i == 0) return v.x;
            if (i == 1) return v.y;
            throw std::runtime_error("Index out of range.");
        });
        p.NewIndex([](Point& v, int i, float f) {
            if (i == 0)
                v.x = f;
            else if (i == 1)
                v.y = f;
            else
                throw std::runtime_error("Index out of range.");
        });
        // A plain function beside the class table PointClass, with forms of its own: Point(2)
        // fills both fields with 2, whereas PointClass.new(2) has no match, and Point() has none
        // although PointClass.new() does.
        Lua::SetGlobal(L, "Point", Lua::Overload([](float x, float y) { return Point(x, y); },
                                                 [](float v) { return Point(v, v); }));

        auto a = Lua::Class<Animal>(L, "AnimalClass", Lua::Bases<Object>());
        a.Constructor<>();
        a.Property("legs", &Animal::legs);
        a.Property("name", &Animal::name);
        a.Method("Speak", &Animal::Speak);
        a.Method("GetLegs", &Animal::GetLegs);

        auto n = Lua::Class<Named>(L, "NamedClass");
        n.Method("Tag", &Named::Tag);
        n.Property("tag", &Named::tag);

        // Only Fetch is registered here. Speak, legs, Tag and tag have to be found through the two
        // listed bases.
        auto d = Lua::Class<Dog>(L, "DogClass", Lua::Bases<Animal, Named>());
        d.Constructor<>();
        d.Method("Fetch", &Dog::Fetch);

        // The declared return type hides the Dog on purpose: a script can call Fetch on the result
        // only if the push looks at the object's dynamic type.
        Lua::SetGlobal(L, "MakeDogAsAnimal", []() -> std::shared_ptr<Animal> { return std::make_shared<Dog>(); });
        Lua::SetGlobal(L, "MakeUnregistered", []() -> std::shared_ptr<Animal> { return std::make_shared<Unregistered>(); });
        Lua::SetGlobal(L, "LegsOf", [](const Animal& an) { return an.legs; });
        // A shared_ptr parameter accepts nil as a null pointer, hence the check before the call;
        // TagOf(nil) gives "none".
        Lua::SetGlobal(L, "TagOf", [](std::shared_ptr<Named> nm) { return nm ? nm->Tag() : std::string("none"); });
        Lua::SetGlobal(L, "Throw", [](const std::string& s) -> int { throw std::runtime_error(s); });
        Lua::SetGlobal(L, "Add", [](int a, int b) { return a + b; });
        // The integer form stands before the double form and takes 3 but not 3.5 or 3.0, so the
        // subtype of the Lua number decides. The nil form also takes a call without arguments,
        // because a missing argument reads as nil.
        Lua::SetGlobal(L, "Which", Lua::Overload([](Lua::Integer) { return std::string("integer"); },
                                                 [](double) { return std::string("number"); },
                                                 [](const std::string&) { return std::string("string"); },
                                                 [](const Animal&) { return std::string("animal"); },
                                                 [](Lua::NilType) { return std::string("nil"); }));
        // The sign shows whether b was given: Opt(4) and Opt(4, nil) give -4, Opt(4, 1) gives 5.
        Lua::SetGlobal(L, "Opt", [](int a, std::optional<int> b) { return b ? a + *b : -a; });
        // Keeps empty pieces, so 'a,,b' gives three entries with an empty one in the middle, and
        // an empty text gives one empty entry.
        Lua::SetGlobal(L, "Split", [](const std::string& s) {
            std::vector<std::string> out;
            std::string cur;
            for (char c : s)
            {
                if (c == ',')
                {
                    out.push_back(cur);
                    cur.clear();
                }
                else
                    cur += c;
            }
            // The last piece has no comma after it, so the loop never stores it.
            out.push_back(cur);
            // Moves the local vector into the returned container, since the script goes on using
            // the elements after this function has ended.
            return Lua::AsContainer(std::move(out));
        });
        Lua::SetGlobal(L, "Sum", [](const std::vector<int>& v) {
            int s = 0;
            for (int i : v) s += i;
            return s;
        });
        // Counts the arguments passed, nils included: Count(1, nil, 3, nil) is 4, where the length
        // of a table could not be relied on.
        Lua::SetGlobal(L, "Count", [](Lua::VariadicArgs va) { return va.Count(); });
        // The tuple reaches Lua as two separate results, not as one table.
        Lua::SetGlobal(L, "Pair", []() { return std::make_tuple(1, std::string("two")); });
        Lua::SetGlobal(L, "ANSWER", 42);
        // A nil callback arrives as an empty std::function, and calling that would throw
        // std::bad_function_call. The null object pointer is seen as nil by the script.
        Lua::SetGlobal(L, "Apply", [](std::function<bool(float, std::shared_ptr<Object>)> f, float v) {
            return f ? f(v, nullptr) : false;
        });
    }

    // GoogleTest makes a new fixture object for each test, so a global such as p or d set in one
    // test does not exist in the next.
    class BindingTest : public ::testing::Test
    {
    protected:
        void SetUp() override { BindTestTypes(L); }

        // Runs code that must succeed.
        void Run(const std::string& code)
        {
            auto err = Lua::DoString(L, code);
            // ASSERT_FALSE returns from Run only. The failure is recorded, but the calling test
            // goes on with its next line.
            ASSERT_FALSE(err) << *err;
        }
        // Runs code that must fail; gives the error's first line.
        std::string Fail(const std::string& code)
        {
            auto err = Lua::DoString(L, code);
            // A script that wrongly succeeds yields this marker, so the caller's comparison fails
            // with a readable text. For an error without a line break find returns npos, and
            // substr then keeps the whole message.
            if (!err) return "<no error>";
            return err->substr(0, err->find('\n'));
        }
        // Takes an expression, not a statement, because the text is put behind an assignment. The
        // value passes through the global __result, so each call replaces the one before.
        template <class T> T Eval(const std::string& expr)
        {
            Run("__result = " + expr);
            lua_getglobal(L, "__result");
            EXPECT_TRUE(Lua::Stack<T>::Check(L, -1)) << expr;
            // EXPECT_TRUE does not stop the function, so the type is checked again: a mismatch
            // gives a default T instead of reading a value of the wrong type. The result is made a
            // T before the pop, while the Lua value is still on the stack.
            T v = Lua::Stack<T>::Check(L, -1) ? T(Lua::Stack<T>::Get(L, -1)) : T();
            lua_pop(L, 1);
            return v;
        }

        Lua::State L;
    };
}

TEST_F(BindingTest, OverloadsTakeTheFirstMatchInRegistrationOrder)
{
    struct Case
    {
        const char* expr;
        const char* expected;
    };
    for (const Case& c : {Case{"Which(3)", "integer"}, Case{"Which(3.5)", "number"}, Case{"Which(3.0)", "number"},
                          Case{"Which('x')", "string"}, Case{"Which(DogClass.new())", "animal"},
                          Case{"Which(nil)", "nil"}, Case{"Which()", "nil"}})
        EXPECT_EQ(Eval<std::string>(c.expr), c.expected) << c.expr;
    // A table fits no form, and two arguments are too many for the one-parameter forms. The error
    // lists the types it was given, not the types it wanted.
    EXPECT_EQ(Fail("Which({})"), std::string(Lua::NoMatchingOverload) + " (Which: table)");
    EXPECT_EQ(Fail("Which(1, 2)"), std::string(Lua::NoMatchingOverload) + " (Which: number, number)");
    // Arity decides between forms whatever their order.
    EXPECT_FLOAT_EQ(Eval<float>("Point(2).y"), 2.0f);
    EXPECT_FLOAT_EQ(Eval<float>("Point(2, 3).y"), 3.0f);
}

TEST_F(BindingTest, OverloadFormsConvertTheirArgumentsAsSingleFunctionsDo)
{
    // Enum parameters take plain Lua numbers, with the same rounding as integers.
    enum class Mode
    {
        A = 1,
        B = 2
    };
    // The order of the forms is part of the test. MakeDogAsAnimal() with 1.5 would fit the Animal
    // form exactly, but the Named form comes first and takes it, rounding 1.5 to Mode 2. With 'x'
    // or true as second argument neither object form fits.
    Lua::SetGlobal(L, "Pick",
                   Lua::Overload([](std::int8_t v, bool) { return "int8 bool " + std::to_string(v); },
                                 [](std::int8_t v) { return "int8 " + std::to_string(v); },
                                 [](std::shared_ptr<Named> n, Mode m) { return (n ? n->Tag() : "nil") + " " + std::to_string(int(m)); },
                                 [](const Animal& a, float f) { return "animal " + std::to_string(a.legs) + " " + std::to_string(f); }));
    Lua::SetGlobal(L, "Single", [](std::int8_t v) { return int(v); });
    struct Case
    {
        const char* expr;
        const char* expected;
    };
    for (const Case& c : {Case{"Pick(5)", "int8 5"}, Case{"Pick(5, true)", "int8 bool 5"}, Case{"Pick(-2.5)", "int8 -3"},
                          Case{"Pick(nil, 2)", "nil 2"}, Case{"Pick(DogClass.new(), 1)", "named 1"},
                          Case{"Pick(MakeDogAsAnimal(), 1.5)", "named 2"}, Case{"Pick(DogClass.new(), 'x')", "<no match>"},
                          Case{"Pick(DogClass.new(), true)", "<no match>"}})
    {
        // The marker is not an expected result: for these cases the call has to raise the no-match
        // error.
        if (std::string(c.expected) == "<no match>")
            EXPECT_EQ(Fail(std::string("local r = ") + c.expr).find(Lua::NoMatchingOverload) != std::string::npos, true) << c.expr;
        else
            EXPECT_EQ(Eval<std::string>(c.expr), c.expected) << c.expr;
    }
    // A number a form takes but cannot hold is that form's error, as for a single function.
    for (const char* n : {"300", "-129", "0/0"})
    {
        std::string single = Fail(std::string("Single(") + n + ")");
        // The two messages should differ only in the function's name, so putting Pick in place of
        // Single makes them comparable. Were the name absent, replace would throw
        // std::out_of_range and fail the test.
        single.replace(single.find("Single"), 6, "Pick");
        // The values 300 and -129 lie just outside the int8 range of -128 to 127, and 0/0 is not a
        // number. The form is chosen by the argument being a number; the range is an error
        // afterwards, not a reason to try other forms.
        EXPECT_EQ(Fail(std::string("Pick(") + n + ")"), single) << n;
        EXPECT_NE(single.find("bad argument #1"), std::string::npos) << single;
    }
}

TEST_F(BindingTest, ArgumentsConvertAndBadOnesRaiseClearErrors)
{
    EXPECT_EQ(Eval<int>("Add(2, 3)"), 5);
    // A non-integral number goes to the nearest integer, halves away from zero.
    EXPECT_EQ(Eval<int>("Add(1.5, 0)"), 2);
    EXPECT_EQ(Eval<int>("Add(-2.5, 0)"), -3);
    EXPECT_EQ(Eval<int>("Opt(4)"), -4);
    EXPECT_EQ(Eval<int>("Opt(4, nil)"), -4);
    EXPECT_EQ(Eval<int>("Opt(4, 1)"), 5);
    EXPECT_EQ(Eval<int>("Sum({1, 2, 3})"), 6);
    EXPECT_EQ(Eval<int>("Count(1, nil, 3, nil)"), 4);
    EXPECT_EQ(Eval<int>("ANSWER"), 42);
    Run("local a, b = Pair() assert(a == 1 and b == 'two')");
    // Lua functions as C++ callbacks.
    EXPECT_TRUE(Eval<bool>("Apply(function(v, o) return v > 1 and o == nil end, 2)"));
    EXPECT_FALSE(Eval<bool>("Apply(nil, 2)"));
    EXPECT_THAT(Fail("Apply(function() error('inside') end, 2)"), ::testing::HasSubstr("inside"));

    EXPECT_THAT(Fail("Add('x', 1)"), ::testing::HasSubstr("bad argument #1"));
    EXPECT_THAT(Fail("Add('x', 1)"), ::testing::HasSubstr("number expected, got string"));
    EXPECT_THAT(Fail("LegsOf(Point(1, 2))"), ::testing::HasSubstr("AnimalClass expected"));
    // The position counts from 1 as in Lua, so in {1, 'x'} the faulty element is number 2.
    EXPECT_THAT(Fail("Sum({1, 'x'})"), ::testing::HasSubstr("table element 2"));
    // A proxy list is read through its metamethods; one that lies about its length gets an error, not an
    // allocation of that size.
    EXPECT_EQ(Eval<int>("Sum(setmetatable({}, {__len = function() return 3 end, __index = function(_, k) return k end}))"), 6);
    EXPECT_THAT(Fail("Sum(setmetatable({}, {__len = function() return math.maxinteger end, __index = function() return 1 end}))"),
                ::testing::HasSubstr("out of range"));
    // There is no __index here, so the error has to come from the negative length itself.
    EXPECT_THAT(Fail("Sum(setmetatable({}, {__len = function() return -1 end}))"), ::testing::HasSubstr("out of range"));
}

TEST_F(BindingTest, ExceptionsBecomeLuaErrorsWithTheirText)
{
    // The error value equals the exception's text exactly, with no chunk name or line number in
    // front. The second argument of assert prints the text actually received if the comparison
    // fails.
    Run("local ok, e = pcall(Throw, 'x') assert(not ok) assert(e == 'x', e)");
    // Through a metamethod and an index handler as well.
    Run("local ok, e = pcall(function() return Point(1, 2)[5] end) assert(e == 'Index out of range.', e)");
    EXPECT_EQ(Fail("Throw('boom')"), "boom");
}

TEST_F(BindingTest, DerivedObjectsAreAcceptedWhereABaseIsAsked)
{
    // A global rather than a local, because each later Eval is a separate chunk and would not see
    // a local of this one.
    Run("d = DogClass.new()");
    EXPECT_EQ(Eval<int>("LegsOf(d)"), 4);
    // The second base sits at an offset: the pointer must be adjusted.
    EXPECT_EQ(Eval<std::string>("TagOf(d)"), "named");
    EXPECT_EQ(Eval<std::string>("d:Tag()"), "named");
    EXPECT_EQ(Eval<std::string>("d.tag"), "named");
    // Writes through the property and reads back through the method, which shows that both reach
    // the same Named part of the same Dog.
    Run("d.tag = 'rex'");
    EXPECT_EQ(Eval<std::string>("d:Tag()"), "rex");
    // Members of every base, and overrides dispatched virtually.
    EXPECT_EQ(Eval<std::string>("d:Speak()"), "woof");
    EXPECT_EQ(Eval<int>("d:GetLegs()"), 4);
    EXPECT_EQ(Eval<std::string>("TagOf(nil)"), "none");
    // Nil is accepted for a shared_ptr, but an Animal that has no Named part is not.
    EXPECT_THAT(Fail("TagOf(AnimalClass.new())"), ::testing::HasSubstr("bad argument #1"));
}

TEST_F(BindingTest, TheMostDerivedRegisteredTypeIsPushed)
{
    // Returned as an Animal, seen as a Dog.
    EXPECT_EQ(Eval<std::string>("MakeDogAsAnimal():Fetch()"), "ball");
    // An unregistered class falls back to the static type.
    EXPECT_EQ(Eval<std::string>("MakeUnregistered():Speak()"), "woof");
    // Unregistered derives from Dog, yet the fallback is the declared return type Animal and not
    // the nearest registered base, so Fetch is absent. Speak still gives "woof" because the C++
    // call is virtual.
    EXPECT_EQ(Eval<bool>("MakeUnregistered().Fetch == nil"), true);
}

TEST_F(BindingTest, EngineObjectsCompareByIdentity)
{
    Run("a = AnimalClass.new() b = AnimalClass.new()");
    EXPECT_TRUE(Eval<bool>("a == a"));
    // Both animals hold the same field values, so only identity can tell them apart; two equal
    // Points, by contrast, compare equal through their bound __eq.
    EXPECT_FALSE(Eval<bool>("a == b"));
    // The same object seen through another type is still equal.
    EXPECT_TRUE(Eval<bool>("Object(a) == a"));
    Run("d = DogClass.new()");
    EXPECT_TRUE(Eval<bool>("Object(d) == d"));
}

TEST_F(BindingTest, PropertiesReadWriteAndRefuse)
{
    Run("p = Point(1, 2)");
    EXPECT_FLOAT_EQ(Eval<float>("p.x"), 1.0f);
    Run("p.x = 5");
    EXPECT_FLOAT_EQ(Eval<float>("p.x"), 5.0f);
    // By now p is (5, 2), so the value is worked out from the current fields: 25 + 4 = 29.
    EXPECT_FLOAT_EQ(Eval<float>("p.length2"), 29.0f);
    Run("p.yx = Point(7, 8)");
    EXPECT_FLOAT_EQ(Eval<float>("p.x"), 8.0f);
    EXPECT_FLOAT_EQ(Eval<float>("p.y"), 7.0f);
    EXPECT_EQ(Fail("p.x = 'a'"), "not a numeric type");
    EXPECT_EQ(Fail("p.length2 = 3"), std::string(Lua::ReadOnlyProperty) + " (PointClass.length2)");
    // Methods cannot be replaced through an object, and the refusal differs from the one for an
    // unknown name.
    EXPECT_THAT(Fail("p.Length2 = 3"), ::testing::HasSubstr("method"));
    EXPECT_THAT(Fail("p.nothing = 3"), ::testing::HasSubstr("no member named 'nothing'"));
    // Reading an unknown name gives nil while writing one is an error, since a Point has no table
    // for extra fields.
    EXPECT_EQ(Eval<bool>("p.nothing == nil"), true);
    // String properties of engine objects.
    Run("a = AnimalClass.new() a.name = 'cat'");
    EXPECT_EQ(Eval<std::string>("a.name"), "cat");
}

TEST_F(BindingTest, ValuesAreCopiesInsideTheirUserdata)
{
    // The sum is a new Point (2, 3), so setting its x to 10 leaves p at (1, 2).
    Run("p = Point(1, 2) q = p + Point(1, 1) q.x = 10");
    EXPECT_FLOAT_EQ(Eval<float>("p.x"), 1.0f);
    EXPECT_FLOAT_EQ(Eval<float>("(p + 2).y"), 4.0f);
    EXPECT_FLOAT_EQ(Eval<float>("(-p).x"), -1.0f);
    EXPECT_TRUE(Eval<bool>("Point(1, 2) == Point(1, 2)"));
    EXPECT_TRUE(Eval<bool>("Point(1, 2) < Point(1, 3)"));
    EXPECT_FALSE(Eval<bool>("Point(1, 3) < Point(1, 2)"));
    EXPECT_EQ(Eval<std::string>("tostring(Point(3, 4))"), "3,4");
    EXPECT_EQ(Eval<std::string>("Point(3, 4) .. 'x'"), "3x");
    EXPECT_FLOAT_EQ(Eval<float>("p[1]"), 2.0f);
    // Goes through the NewIndex handler, whose position 0 is x, and is then read back by name.
    Run("p[0] = 9");
    EXPECT_FLOAT_EQ(Eval<float>("p.x"), 9.0f);
    EXPECT_EQ(Fail("p[2] = 1"), "Index out of range.");
    // A number on the left has no matching form.
    EXPECT_EQ(Fail("local r = 2 + Point(1, 1)"), std::string(Lua::NoMatchingOverload) + " (PointClass.__add: number, PointClass)");
    // The class table holds the constructor and the methods.
    EXPECT_FLOAT_EQ(Eval<float>("PointClass.new(3, 4):Length2()"), 25.0f);
    // The colon call is shorthand for this one: the object is simply the first argument, here
    // giving 1 + 1 = 2.
    EXPECT_FLOAT_EQ(Eval<float>("PointClass.Length2(Point(1, 1))"), 2.0f);
}

TEST_F(BindingTest, UnboundNamesReachTheObjectFields)
{
    // AnimalClass binds no score, so the value is kept in a field table belonging to this object.
    // The length operator counts such fields, which is why it gives 1 next.
    Run("a = AnimalClass.new() a.score = 5");
    EXPECT_EQ(Eval<int>("a.score"), 5);
    EXPECT_EQ(Eval<int>("#a"), 1);
    // Bound names never reach the field table.
    Run("a.legs = 3");
    EXPECT_EQ(Eval<int>("#a"), 1);
    EXPECT_EQ(Eval<int>("a:GetLegs()"), 3);
}

TEST_F(BindingTest, ContainerViewsIndexCountAndIterate)
{
    Run("s = Split('a,,b')");
    EXPECT_EQ(Eval<int>("#s"), 3);
    EXPECT_EQ(Eval<std::string>("s[1]"), "a");
    EXPECT_EQ(Eval<std::string>("s[2]"), "");
    // A position past the end gives nil as a Lua table would, unlike the Point handler, which
    // raises an error.
    EXPECT_TRUE(Eval<bool>("s[4] == nil"));
    // Float keys with an integral value index like integers, as in a Lua table.
    EXPECT_EQ(Eval<std::string>("s[6 / 2]"), "b");
    // Neither a fractional key nor a string that looks like a number is converted to a position.
    EXPECT_TRUE(Eval<bool>("s[1.5] == nil and s['1'] == nil"));
    // The text is 1a, then 2 with the empty piece, then 3b. The function wrapper turns the loop
    // into an expression that Eval can assign.
    EXPECT_EQ(Eval<std::string>("(function() local t = '' for i, v in pairs(s) do t = t .. i .. v end return t end)()"),
              "1a23b");
    EXPECT_EQ(Eval<std::string>("(function() local t = '' for i, v in ipairs(s) do t = t .. v .. ';' end return t end)()"),
              "a;;b;");
}

TEST(BindingReferences, ValuesOutliveTheirStateHarmlessly)
{
    // Declared outside the inner block so that both references are still alive when the state is
    // destroyed.
    Lua::Value v;
    Lua::Function f;
    {
        Lua::State L;
        ASSERT_FALSE(Lua::DoString(L, "t = {1, 2} function g() return 7 end"));
        lua_getglobal(L, "t");
        v = Lua::Value(L, -1);
        lua_getglobal(L, "g");
        f = Lua::Function(Lua::Value(L, -1));
        // Making a Value leaves the stack as it was, so the table and the function pushed above
        // are both removed here.
        lua_pop(L, 2);
        EXPECT_TRUE(v.Valid());
        EXPECT_EQ(f.Call<int>(), 7);
    }
    // The state is gone: the references are inert and release nothing.
    EXPECT_FALSE(v.Valid());
    EXPECT_TRUE(v.IsNil());
    // The call reports failure in its result and does not throw, even with no state behind it.
    EXPECT_FALSE(f().ok);
    Lua::Value copy = v;
    EXPECT_FALSE(copy.Valid());
}

TEST(BindingReferences, ReleasesFromOtherThreadsAreQueuedForTheStateThread)
{
    Lua::State L;
    lua_newtable(L);
    auto v = std::make_unique<Lua::Value>(L, -1);
    // Takes the table off the stack, leaving the Value as what holds on to it.
    lua_pop(L, 1);
    Lua::StateRecord* rec = Lua::Record(L);
    // Destroys the reference on another thread. A Lua state must not be used by two threads at
    // once, so the release waits in the record's queue; the join makes sure it has been queued
    // before the count is read.
    std::thread([&] { v.reset(); }).join();
    {
        std::lock_guard<std::mutex> lock(rec->pendingMutex);
        EXPECT_EQ(rec->pending.size(), 1u);
    }
    // Runs on the state's own thread and works off the queue. The lock above is given back first
    // by its inner block.
    Lua::Poll(L);
    std::lock_guard<std::mutex> lock(rec->pendingMutex);
    EXPECT_TRUE(rec->pending.empty());
}

TEST(BindingReferences, CopiesAreIndependentReferences)
{
    Lua::State L;
    lua_pushinteger(L, 11);
    Lua::Value a(L, -1);
    lua_pop(L, 1);
    Lua::Value b = a;
    // Letting go of a does not affect b, because the copy holds a reference of its own.
    a.Reset();
    EXPECT_EQ(b.As<int>(), 11);
    Lua::Value moved = std::move(b);
    EXPECT_EQ(moved.As<int>(), 11);
    EXPECT_TRUE(b.IsNil());
    // As does not turn a number into a string, although Lua's own string functions would; the
    // mismatch throws.
    EXPECT_THROW(moved.As<std::string>(), std::runtime_error);
}

TEST(BindingFunctions, ProtectedCallsReportMessageAndTraceback)
{
    Lua::State L;
    ASSERT_FALSE(Lua::DoString(L, "function bad() error('broken') end"));
    lua_getglobal(L, "bad");
    Lua::Function f(Lua::Value(L, -1));
    lua_pop(L, 1);
    // Taken after the pop, so a failed call that left its error message or the function behind
    // would show as a different height.
    int top = lua_gettop(L);
    Lua::CallResult r = f();
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, ::testing::HasSubstr("broken"));
    EXPECT_THAT(r.error, ::testing::HasSubstr("stack traceback"));
    EXPECT_EQ(lua_gettop(L), top);
    // The call operator reports failure in its result, while Call<T> has only the value to return
    // and therefore throws.
    EXPECT_THROW(f.Call<int>(), std::runtime_error);
}

TEST(BindingTables, TablesBuiltFromCpp)
{
    Lua::State L;
    Lua::Table t(L);
    t.Set("name", std::string("box"));
    t.Set(1, 10);
    t.Set(2, 20);
    EXPECT_EQ(t.Get<std::string>("name"), "box");
    EXPECT_EQ(t.Get<int>(2), 20);
    // The length counts the list part 1 and 2; the entry "name" does not add to it.
    EXPECT_EQ(t.Length(), 2);
    t.Push(L);
    lua_setglobal(L, "t");
    EXPECT_FALSE(Lua::DoString(L, "assert(t.name == 'box' and #t == 2)"));
}

TEST_F(BindingTest, TheNoMatchErrorNamesTheFunctionAndTheArgumentsItGot)
{
    const std::string no = Lua::NoMatchingOverload;
    struct Case
    {
        const char* code;
        const char* context;
    };
    // Bound objects are named by their registered class and other values by their Lua type, so
    // MakeDogAsAnimal() shows as DogClass and io.stdout as plain userdata. The sum stands behind
    // "local r =" because Lua does not allow a bare expression as a statement.
    for (const Case& c : {
             Case{"Point('a', 2)", " (Point: string, number)"},
             Case{"Point()", " (Point: no arguments)"},
             Case{"PointClass.new(1)", " (PointClass.new: number)"},
             Case{"local r = Point(1, 2) + 'x'", " (PointClass.__add: PointClass, string)"},
             Case{"Which(true, MakeDogAsAnimal(), nil)", " (Which: boolean, DogClass, nil)"},
             Case{"Which(print)", " (Which: function)"},
             Case{"Which(io.stdout)", " (Which: userdata)"},
         })
        EXPECT_EQ(Fail(c.code), no + c.context) << c.code;
    // A destroyed object is named as such.
    Run("gone = MakeDogAsAnimal() debug.getmetatable(gone).__gc(gone)");
    // Calling __gc by hand ends the C++ object while the script still holds its userdata. The
    // animal form must then refuse it, and the message has to name it without touching the object.
    EXPECT_EQ(Fail("Which(gone)"), no + " (Which: destroyed DogClass)");
}

TEST(BindingApiRecord, ListsWhatIsRegisteredWithItsForms)
{
    struct Box
    {
        float w = 1;
        float Area() const { return w * w; }
        void Grow(float by) { w += by; }
    };
    Lua::State L;
    Lua::ApiRecord record;
    // Recording covers what is registered between this call and the one with nullptr, so it has to
    // start before the class is made.
    Lua::RecordApi(L, &record);
    auto b = Lua::Class<Box>(L, "BoxClass");
    b.Constructors(Lua::Overload([]() { return Box(); }, [](float w) { return Box{w}; }));
    b.Property("w", &Box::w);
    b.ReadOnly("area", &Box::Area);
    b.Method("Grow", &Box::Grow);
    b.Static("Unit", []() { return Box(); });
    b.Constant("SIDES", 4);
    // Never called here; only its signature counts. The optional parameter is listed in square
    // brackets and the vector result in braces around its element class.
    Lua::SetGlobal(L, "MakeBoxes", [](int n, std::optional<std::string>) { return std::vector<Box>(std::size_t(n)); });
    Lua::SetGlobal(L, "BOX_LIMIT", 100);
    Lua::RecordApi(L, nullptr);
    Lua::SetGlobal(L, "NotRecorded", 1); // after recording stopped: found in the state, listed all the same
    lua_register(L, "Raw", [](lua_State*) { return 0; });

    const std::string text = Lua::ApiMarkdown(L, record, {"print", "_G"});
    // Each fragment is searched for separately, so the order of the sections is left open; a
    // fragment of several lines also fixes how those lines follow one another.
    for (const char* line : {
             "- `MakeBoxes(number, [string]) -> {BoxClass}`\n",
             "- `BOX_LIMIT` = 100\n",
             "- `NotRecorded` = 1\n",
             "- `Raw` (a function set without the binding layer: its forms are not recorded)\n",
             "### BoxClass\n",
             "- `BoxClass.new() -> BoxClass`\n- `BoxClass.new(number) -> BoxClass`\n",
             "- `BoxClass.Unit() -> BoxClass`\n",
             "- `BoxClass.SIDES` = 4\n",
             "- `obj:Grow(number)`\n",
             "Properties:\n\n- `obj.w`: number\n",
             "Read-only properties:\n\n- `obj.area`: number\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << " is missing from\n" << text;
    // The standard library's globals (those of the bare state) are not listed.
    EXPECT_EQ(text.find("`print"), std::string::npos);
}

namespace
{
    // The first entry is the name the class is registered under, so it must match the one the test
    // below passes to Lua::Class.
    const Lua::ApiDoc shelfDocs[] = {{"ShelfClass", "", "A shelf that holds nothing."}};
    // Constructed at namespace scope, before the tests run, and after the array above, as objects
    // in one file are initialised in order.
    const Lua::ApiDocs shelfRegistered{shelfDocs};
}

// A text keyed by a class's name stands under its heading, before its bases.
TEST(BindingApiRecord, AClassTextStandsUnderItsHeading)
{
    struct Shelf : Korvelund::Object
    {
    };
    Lua::State L;
    Lua::ApiRecord record;
    Lua::RecordApi(L, &record);
    Lua::Class<Korvelund::Object>(L, "ObjectClass");
    Lua::Class<Shelf>(L, "ShelfClass", Lua::Bases<Korvelund::Object>());
    Lua::RecordApi(L, nullptr);
    const std::string text = Lua::ApiMarkdown(L, record, {"print", "_G"});
    // One string spans heading, text and bases, so it checks their order and the blank lines
    // between them as well as their presence.
    EXPECT_NE(text.find("### ShelfClass\n\nA shelf that holds nothing.\n\nBases: `ObjectClass`\n"), std::string::npos) << text;
    EXPECT_NE(text.find("### ObjectClass\n"), std::string::npos) << text;
}
