// The binding layer against hostile scripts: the debug library, manual finalizers,
// resurrection, extreme numbers, coroutines and unlike operands.
#include <cstdint>
#include <functional>
#include <string>

#include "Core/Object.h"
#include "Core/Table.h"
#include "LuaTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Events/Event.h"

using namespace Korvelund;

namespace
{
    // Objects that tell how many of them live and whether one was destroyed while a call
    // still used it.
    int destroyedInUse = 0;
    // One count for probes, cells and notes together, so a test can ask for zero without knowing
    // which kinds its script made. A default-built Note adds two, itself and the probe it holds;
    // copying a note adds only one, because the copy shares that probe.
    int live = 0;

    // The engine-object case: MakeProbe hands it to Lua through a shared_ptr, so its lifetime
    // follows the owners of that pointer. Cell is the counterpart that is stored by value.
    class Probe : public Object
    {
    public:
        Probe() { ++live; }
        ~Probe() override
        {
            --live;
            // A nonzero inUse here means that a Visit on this object is still on the stack and
            // would read value from a dead object next.
            if (inUse) ++destroyedInUse;
        }
        // Calls back into Lua while using the object, then reads it again.
        int Visit(const std::function<void()>& f)
        {
            // A counter and not a flag, so a Visit started from within the callback of another one
            // does not clear the mark when it returns.
            ++inUse;
            if (f) f();
            // Read after the callback on purpose: if the script got the object destroyed in
            // between, this is the access that would touch dead memory. Scripts expect 7 here.
            int v = value;
            --inUse;
            return v;
        }
        int value = 7;
        int inUse = 0;
    };

    // A value type with a destructor: it lives inside its userdata.
    struct Cell
    {
        std::string text = "cell";
        int inUse = 0;
        Cell() { ++live; }
        // Counts the copy and leaves its inUse at zero, as no call is running on the copy.
        // Declaring this constructor also means there is no implicit move, so handing a cell on by
        // value goes through here and live stays balanced with the destructor.
        Cell(const Cell& o) : text(o.text) { ++live; }
        ~Cell()
        {
            --live;
            if (inUse) ++destroyedInUse;
        }
        std::string Visit(const std::function<void()>& f)
        {
            ++inUse;
            if (f) f();
            // The text is copied while inUse is still raised, so a cell destroyed by the callback
            // is noticed both by the counter and by a wrong result.
            std::string t = text;
            --inUse;
            return t;
        }
    };

    // The plain value type: it has no destructor of its own and takes no part in the live count.
    // It serves the tests of __eq and of a constructor argument.
    struct Pt
    {
        int x = 0;
    };

    // A value whose destruction waits until the collector has freed it (no finalizer), holding
    // an engine object as events do.
    struct Note
    {
        using LuaDestroyAfterCollection = void;
        // Each default-built note makes its own probe, so destroying the last copy of a note must
        // also bring live down by the probe.
        std::shared_ptr<Probe> probe = std::make_shared<Probe>();
        std::string text = "a note long enough to be kept on the heap";
        int inUse = 0;
        Note() { ++live; }
        Note(const Note& o) : probe(o.probe), text(o.text) { ++live; }
        ~Note()
        {
            --live;
            if (inUse) ++destroyedInUse;
        }
        std::string Visit(const std::function<void()>& f)
        {
            ++inUse;
            if (f) f();
            std::string t = text;
            --inUse;
            return t;
        }
    };

    // Only its address matters: Light() gives it to scripts as a light userdata, a value that has
    // no holder behind it.
    int lightTarget = 0;
    // A property read passes no arguments, so the callback for the "visited" getter has to be left
    // here beforehand with SetGetterCallback.
    std::function<void()> getterCallback;
    // A Lua function that outlives the bound call which received it. It belongs to the state of
    // the running test and is let go in TearDown, while that state still exists.
    Lua::Function kept;

    // Fills any state with the test types and globals. The fixture calls it for its own L, and
    // tests that damage bound functions call it again for a fresh state, so that one case cannot
    // spoil the next.
    void BindHardeningTypes(lua_State* L)
    {
        Object::BindClass(L);
        auto p = Lua::Class<Probe>(L, "ProbeClass", Lua::Bases<Object>());
        // Object is bound just above because ProbeClass names it as its base.
        p.Method("Visit", &Probe::Visit);
        // The same through an overload set, whose second form is taken.
        p.Method("VisitEither", Lua::Overload([](Probe&, bool) { return -1; },
                                              [](Probe& pr, const std::function<void()>& f) { return pr.Visit(f); }));
        p.Property("value", &Probe::value);
        // A getter that calls back into Lua while it uses the object.
        p.ReadOnly("visited", [](Probe& pr) { return pr.Visit(getterCallback); });
        // Returns a shared_ptr, whereas MakeCell and MakeNote return by value; the tests run the
        // same scripts on both kinds because the two are stored differently in Lua.
        Lua::SetGlobal(L, "MakeProbe", []() { return std::make_shared<Probe>(); });
        Lua::SetGlobal(L, "SetGetterCallback", [](std::function<void()> f) { getterCallback = std::move(f); });

        auto c = Lua::Class<Cell>(L, "CellClass");
        c.Method("Visit", &Cell::Visit);
        c.Method("VisitEither", Lua::Overload([](Cell&, bool) { return std::string("no"); },
                                              [](Cell& cell, const std::function<void()>& f) { return cell.Visit(f); }));
        c.Property("text", &Cell::text);
        Lua::SetGlobal(L, "MakeCell", []() { return Cell(); });

        auto n = Lua::Class<Note>(L, "NoteClass");
        n.Method("Visit", &Note::Visit);
        n.Property("text", &Note::text);
        n.ReadOnly("probe", [](const Note& note) { return note.probe; });
        Lua::SetGlobal(L, "MakeNote", []() { return Note(); });

        auto t = Lua::Class<Pt>(L, "PtClass");
        t.Property("x", &Pt::x);
        // Typed for two points. Lua may still call it with only one operand being a Pt, which
        // EqualityWithAnUnlikeOperandIsFalse relies on giving false and not an error.
        t.Meta("__eq", [](const Pt& a, const Pt& b) { return a.x == b.x; });
        Lua::SetGlobal(L, "Pt", [](int x) { return Pt{x}; });

        Lua::SetGlobal(L, "Light", []() -> void* { return &lightTarget; });
        // The result is widened to lua_Integer so that the script sees a number and not a
        // character; the parameter type alone decides which arguments are accepted.
        Lua::SetGlobal(L, "U8", [](std::uint8_t v) { return static_cast<lua_Integer>(v); });
        Lua::SetGlobal(L, "I32", [](std::int32_t v) { return static_cast<lua_Integer>(v); });
        Lua::SetGlobal(L, "U32", [](std::uint32_t v) { return static_cast<lua_Integer>(v); });
        Lua::SetGlobal(L, "I64", [](std::int64_t v) { return static_cast<lua_Integer>(v); });
        // Returned as text, because values from 2^63 up do not fit in lua_Integer and would come
        // back negative.
        Lua::SetGlobal(L, "U64", [](std::uint64_t v) { return std::to_string(v); });
        // Calls a Lua function from C++ at once, or keeps it for later.
        Lua::SetGlobal(L, "CallBack", [](Lua::Function f) { return f.Call<bool>(); });
        Lua::SetGlobal(L, "Keep", [](Lua::Function f) { kept = std::move(f); });
    }

    class BindingHardening : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The counters are globals shared by all tests of the program, so they start from zero
            // before the script of this test can make anything.
            destroyedInUse = 0;
            live = 0;
            BindHardeningTypes(L);
        }
        void TearDown() override
        {
            // Both globals may hold functions of L. TearDown runs before the fixture's members are
            // destroyed, so they are released while L is still open.
            getterCallback = nullptr;
            kept = Lua::Function();
        }
        // Gives an empty string when the script succeeds, which is why the scripts check
        // themselves with assert. Eval below gives the returned value as text, or the message
        // after "error: ".
        std::string Run(const std::string& code) { return Testing::LuaRun(L, code); }
        std::string Eval(const std::string& code) { return Testing::LuaEval(L, code); }
        Lua::State L;
    };

    // The engine's own bindings.
    class EngineBindingHardening : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::InitLuaBindings(L); }
        void TearDown() override { FlushEvents(); }
        std::string Run(const std::string& code) { return Testing::LuaRun(L, code); }
        std::string Eval(const std::string& code) { return Testing::LuaEval(L, code); }
        // Many rounds of: make an object, leave a finalizer that destroys it, then use it. The
        // finalizer runs at some allocation, now and then inside the use. Released before the
        // use, the use is refused; released during it, it completes.
        std::string DestroyWhileInUse(const std::string& make, const std::string& use)
        {
            // current is a global so that the finalizer, which runs later at some allocation,
            // finds the object of that moment and not the one of its own round. Setting it to nil
            // before the last collection leaves the finalizers still pending with nothing to
            // destroy. A failing use is accepted only if its message says "got destroyed".
            return Run("for i = 1, 20000 do current = " + make + R"(
                    setmetatable({}, {__gc = function() if current then debug.getmetatable(current).__gc(current) end end})
                    local ok, e = pcall(function() )" +
                       use + R"( end)
                    assert(ok or e:find('got destroyed'), e)
                end
                current = nil
                collectgarbage())");
        }
        Lua::State L;
    };
}

// A bound function finds its C++ callable through its first upvalue, which debug.setupvalue can
// exchange for anything. The call must recognise a foreign value, even a real holder of the layer
// with another signature, before using it.
TEST_F(BindingHardening, ReplacedUpvaluesOfBoundFunctionsRaiseErrors)
{
    struct Case
    {
        const char* what;
        const char* value; // the new first upvalue of U8
    };
    // Ordered from values that are no userdata at all to ones that look more and more like the
    // right one. The last two are taken from the layer itself: the holder behind MakeProbe, and
    // the entry for "value" in the member table.
    const Case cases[] = {
        {"nil", "nil"},
        {"a number", "12"},
        {"a table", "{}"},
        {"a light userdata", "Light()"},
        {"a full userdata", "io.stdout"},
        {"the holder of a function of another signature", "select(2, debug.getupvalue(MakeProbe, 1))"},
        {"a property entry", "select(2, debug.getupvalue(debug.getmetatable(MakeProbe()).__index, 1)).value"},
    };
    for (const Case& c : cases)
    {
        // A state for each case, since U8 stays broken once its upvalue has been replaced.
        Lua::State S;
        BindHardeningTypes(S);
        ASSERT_EQ(Testing::LuaRun(S, std::string("debug.setupvalue(U8, 1, ") + c.value + ")"), "") << c.what;
        // The message carries no "chunk:1:" position, unlike the bad-argument errors in the other
        // tests.
        EXPECT_EQ(Testing::LuaEval(S, "return U8(1)"), "error: an upvalue of this bound function was replaced") << c.what;
        // The function whose holder was borrowed still works.
        EXPECT_EQ(Testing::LuaEval(S, "return MakeProbe().value"), "7") << c.what;
    }
    // Two bound functions of different signatures with their upvalues swapped.
    EXPECT_EQ(Run(R"(
        local _, a = debug.getupvalue(U8, 1)
        local _, b = debug.getupvalue(ProbeClass.Visit, 1)
        debug.setupvalue(U8, 1, b)
        debug.setupvalue(ProbeClass.Visit, 1, a)
        local ok, e = pcall(U8, 1)
        assert(not ok and e:find('upvalue'), e)
        ok, e = pcall(ProbeClass.Visit, MakeProbe(), function() end)
        assert(not ok and e:find('upvalue'), e)
    )"), "");
}

// Upvalue 1 of __index and __newindex is the member table and upvalue 2 the class. A number in
// place of the table gives Lua's own indexing error; a wrong class gives the layer's error, and
// only once the class is needed.
TEST_F(BindingHardening, ReplacedUpvaluesOfTheLookupRaiseErrors)
{
    // The member table and the class of __index and __newindex.
    EXPECT_EQ(Run(R"(
        local mt = debug.getmetatable(MakeProbe())
        debug.setupvalue(mt.__index, 1, 5)
        debug.setupvalue(mt.__newindex, 1, 5)
        local p = MakeProbe()
        local ok, e = pcall(function() return p.value end)
        assert(not ok and e:find('index a number'), e)
        ok, e = pcall(function() p.value = 1 end)
        assert(not ok and e:find('index a number'), e)
    )"), "");
    // The fourth value is the holder of a bound function: a userdata of the layer, but not a
    // class.
    for (const char* value : {"nil", "Light()", "io.stdout", "select(2, debug.getupvalue(U8, 1))"})
    {
        Lua::State S;
        BindHardeningTypes(S);
        ASSERT_EQ(Testing::LuaRun(S, std::string("local mt = debug.getmetatable(MakeProbe()) debug.setupvalue(mt.__index, 2, ") +
                                         value + ") debug.setupvalue(mt.__newindex, 2, " + value + ")"),
                  "");
        // Bound names are found without the class; other names need it.
        EXPECT_EQ(Testing::LuaEval(S, "return MakeProbe().value"), "7") << value;
        // "other" is no bound name, so the lookup goes on from the member table to the object's
        // own fields, and that step reads the class.
        EXPECT_EQ(Testing::LuaEval(S, "return MakeProbe().other"), "error: an upvalue of this bound function was replaced")
            << value;
        EXPECT_EQ(Testing::LuaEval(S, "MakeProbe().other = 1"), "error: an upvalue of this bound function was replaced")
            << value;
    }
}

TEST_F(BindingHardening, MetatablesAreHiddenFromGetmetatable)
{
    EXPECT_EQ(Run(R"(
        for _, v in ipairs({MakeProbe(), MakeCell()}) do
            local mt = getmetatable(v)
            assert(mt ~= debug.getmetatable(v))
            assert(mt.__gc == nil and mt.__metatable == nil)
            assert(mt.__name == debug.getmetatable(v).__name and mt.__index == debug.getmetatable(v).__index)
            local ok, e = pcall(function() mt.__gc = print end)
            assert(not ok and e:find('cannot be changed'), e)
            assert(getmetatable(mt) == false)
        end
    )"), "");
}

// With no call using the object, a direct __gc call destroys it at once, before any collection.
// The userdata stays reachable as a Lua value, so each kind of later use has to notice that it is
// empty.
TEST_F(BindingHardening, AFinalizerCalledByAScriptDestroysAndLaterUsesAreRefused)
{
    struct Case
    {
        const char* make;
        const char* name;
    };
    for (const Case& c : {Case{"MakeProbe()", "ProbeClass"}, Case{"MakeCell()", "CellClass"}})
    {
        EXPECT_EQ(Run(std::string("held = ") + c.make + " debug.getmetatable(held).__gc(held)"), "") << c.make;
        // In the second round this also depends on the collection at the end of the first, which
        // removes the probe made for the comparison with held.
        EXPECT_EQ(live, 0) << c.make;
        EXPECT_EQ(Eval("return held:Visit()"), std::string("error: chunk:1: calling 'Visit' on bad self (") + c.name +
                                                     " expected, got destroyed " + c.name + ")");
        // Comparing a destroyed object gives false and raises no error, unlike a method call on
        // it.
        EXPECT_EQ(Eval("return held == MakeProbe()"), "false") << c.make;
        // The second __gc call on the same userdata must find nothing left to destroy; doing the
        // work twice would take live below zero.
        EXPECT_EQ(Run("debug.getmetatable(held).__gc(held) held = nil collectgarbage()"), "") << c.make;
    }
}

// Inside a call, __gc only marks the object as released; the running Visit still finishes with its
// normal result, 7 or 'cell'. From then on uses are refused, even though the variable still holds
// the userdata.
TEST_F(BindingHardening, AFinalizerCalledByAScriptNeverDestroysAnObjectInUse)
{
    struct Case
    {
        const char* what;
        const char* make;
        const char* gc; // how the script reaches __gc
    };
    // Different routes to a finalizer. The last takes it from the metatable of a cell and applies
    // it to a probe, so the function must go by the value it is given and not by the class it was
    // found on.
    const Case cases[] = {
        {"object, debug.getmetatable", "MakeProbe()", "debug.getmetatable(v).__gc(v)"},
        {"value, debug.getmetatable", "MakeCell()", "debug.getmetatable(v).__gc(v)"},
        {"object, through the registry", "MakeProbe()",
         "for _, t in pairs(debug.getregistry()) do if type(t) == 'table' and rawget(t, '__name') == 'ProbeClass' then "
         "t.__gc(v) end end"},
        {"object, another class's __gc", "MakeProbe()", "debug.getmetatable(MakeCell()).__gc(v)"},
    };
    // VisitEither repeats each case through an overload set, whose dispatch must protect the
    // object just as a single bound method does.
    for (const Case& c : cases)
        for (const std::string method : {"Visit", "VisitEither"})
    {
        destroyedInUse = 0;
        EXPECT_EQ(Run(std::string("local v = ") + c.make + R"(
            local r = v:)" + method + R"((function() )" + c.gc + R"( end)
            assert(r == 7 or r == 'cell', r)
            -- Released: every later use is refused.
            local ok, e = pcall(v.Visit, v, function() end)
            assert(not ok and e:find('got destroyed'), e)
            ok, e = pcall(function() return v.text or v.value end)
            assert(not ok and e:find('got destroyed'), e)
            )" + c.gc + R"( -- no call uses it now: destroyed at once
        )"),
                  "")
            << c.what << ", " << method;
        // Collects what the script left behind, such as the cell made only to reach its __gc, so
        // that live can be compared with zero.
        Run("collectgarbage() collectgarbage()");
        EXPECT_EQ(destroyedInUse, 0) << c.what << ", " << method;
        EXPECT_EQ(live, 0) << c.what << ", " << method;
    }
}

// The getter receives its object through __index and not as a method call, so this path needs its
// own protection for the time the C++ code runs.
TEST_F(BindingHardening, AGetterThatCallsBackKeepsItsObject)
{
    EXPECT_EQ(Run(R"(
        local p = MakeProbe()
        SetGetterCallback(function() debug.getmetatable(p).__gc(p) collectgarbage() end)
        assert(p.visited == 7)
        SetGetterCallback(nil)
    )"),
              "");
    // The script has already dropped the callback, whose closure held p as an upvalue; otherwise p
    // would stay reachable through getterCallback.
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(destroyedInUse, 0);
    EXPECT_EQ(live, 0);
}

TEST_F(BindingHardening, AResurrectedObjectIsNotDestroyedWhileACallUsesIt)
{
    // The holder's finalizer brings the object back while the object's own finalizer is still
    // pending behind many others; the collection inside the call then runs that finalizer.
    for (const char* make : {"MakeProbe()", "MakeCell()"})
    {
        destroyedInUse = 0;
        // Lua runs finalizers in the reverse order of their marking. The holder was marked last,
        // so it runs first and stores v in back; v was marked first and waits behind the 20000
        // pads. Stepping the collector in small pieces stops in between, and the full collection
        // inside Visit then reaches v's finalizer during the call.
        EXPECT_EQ(Run(std::string("local v = ") + make + R"(
            local pad = {}
            for i = 1, 20000 do pad[i] = setmetatable({}, {__gc = function() end}) end
            local holder = setmetatable({v = v}, {__gc = function(t) back = t.v end})
            v, pad, holder = nil, nil, nil
            repeat collectgarbage('step', 0) until back
            back:Visit(function() collectgarbage() end)
            back = nil
        )"),
                  "")
            << make;
        EXPECT_EQ(destroyedInUse, 0) << make;
        Run("collectgarbage() collectgarbage()");
        EXPECT_EQ(live, 0) << make;
    }
}

// At level 2, seen from the callback, stands the C function Visit, and its local 1 is the self
// argument. The probe is a temporary held by nothing else, so that slot keeps it alive. A nil
// answer from debug.setlocal means the write was refused, while the Lua functions g and co still
// accept theirs.
TEST_F(BindingHardening, ScriptsCannotOverwriteTheArgumentsOfACFunction)
{
    // Without its stack slot the object would be collected in the middle of the call.
    EXPECT_EQ(Run(R"(
        local answer = 'not called'
        local r = MakeProbe():Visit(function()
            answer = debug.setlocal(2, 1, nil)
            collectgarbage()
        end)
        assert(r == 7 and answer == nil, tostring(answer))
        -- Lua functions keep their locals writable, also those of a suspended coroutine.
        local function g()
            local a = 1
            ;(function() assert(debug.setlocal(2, 1, 9) == 'a') end)()
            return a
        end
        assert(g() == 9)
        local co = coroutine.create(function() local b = 1 coroutine.yield() return b end)
        coroutine.resume(co)
        assert(debug.setlocal(co, 1, 1, 4) == 'b')
        assert(select(2, coroutine.resume(co)) == 4)
    )"),
              "");
    EXPECT_EQ(destroyedInUse, 0);
}

// The member table can be reached as upvalue 1 of __index, and rawset gets past any metamethod. An
// entry therefore counts as a property only if it really is one, and a property borrowed from
// CellClass still checks that its object is a cell, for reading as well as writing.
TEST_F(BindingHardening, EntriesPutIntoMemberTablesAreCheckedBeforeUse)
{
    EXPECT_EQ(Run(R"(
        local p = MakeProbe()
        local members = select(2, debug.getupvalue(debug.getmetatable(p).__index, 1))
        local cellMembers = select(2, debug.getupvalue(debug.getmetatable(MakeCell()).__index, 1))
        rawset(members, 'light', Light())
        rawset(members, 'holder', select(2, debug.getupvalue(MakeProbe, 1)))
        rawset(members, 'number', 5)
        -- Not properties: such names fall through to the object's own fields.
        assert(p.light == nil and p.holder == nil and p.number == nil)
        p.light = 3
        assert(p.light == 3)
        -- A property of another class checks its object.
        rawset(members, 'foreign', cellMembers.text)
        local ok, e = pcall(function() return p.foreign end)
        assert(not ok and e:find('CellClass expected'), e)
        ok, e = pcall(function() p.foreign = 'x' end)
        assert(not ok and e:find('CellClass expected'), e)
    )"),
              "");
}

// The script overwrites with 42 the registry slots that hold the two metatables. Making the next
// object must notice that the slot is no table any more and build a new one, complete with
// members, finalizer and the hidden getmetatable answer.
TEST_F(BindingHardening, ARegistrySlotThatIsNoLongerAMetatableIsReplaced)
{
    EXPECT_EQ(Run(R"(
        local reg = debug.getregistry()
        for _, make in ipairs({MakeProbe, MakeCell}) do
            local mt = debug.getmetatable(make())
            for k, v in pairs(reg) do if v == mt then reg[k] = 42 end end
        end
        local p = MakeProbe()
        assert(p.value == 7 and p:Visit(function() end) == 7)
        assert(MakeCell().text == 'cell')
        assert(getmetatable(p).__gc == nil)
    )"),
              "");
    // This collects objects of both generations: those made before the slots were overwritten,
    // which keep the old metatable, and those made after.
    Run("collectgarbage() collectgarbage()");
    // The new metatables destroy their objects too.
    EXPECT_EQ(live, 0);
}

// Fractions are rounded to the nearest integer first and the range is checked on the result. So
// 255.4 becomes 255 and -0.4 becomes 0, but 255.5 becomes 256 and is refused for U8.
TEST_F(BindingHardening, IntegerArgumentsOutsideTheirRangeAreBadArguments)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // 4294967301 is 2^32 + 5, which would turn into 5 if it were cut to 32 bits. 2^64 - 2^11 is
    // the largest double below 2^64, so it is the last float U64 can take. NaN has no nearest
    // integer and gets a message of its own, whereas infinities count as out of range.
    const Case cases[] = {
        {"return U8(255)", "255"},
        {"return U8(255.4)", "255"},
        {"return U8(-0.4)", "0"},
        {"return U8(256)", "error: chunk:1: bad argument #1 to 'U8' (number out of range)"},
        {"return U8(-1)", "error: chunk:1: bad argument #1 to 'U8' (number out of range)"},
        {"return U8(255.5)", "error: chunk:1: bad argument #1 to 'U8' (number out of range)"},
        {"return U8(0/0)", "error: chunk:1: bad argument #1 to 'U8' (number has no integer representation)"},
        {"return U8(math.huge)", "error: chunk:1: bad argument #1 to 'U8' (number out of range)"},
        {"return I32(-2^31)", "-2147483648"},
        {"return I32(2^31 - 1)", "2147483647"},
        {"return I32(2^31)", "error: chunk:1: bad argument #1 to 'I32' (number out of range)"},
        {"return I32(4294967301)", "error: chunk:1: bad argument #1 to 'I32' (number out of range)"},
        {"return I32(2147483647.5)", "error: chunk:1: bad argument #1 to 'I32' (number out of range)"},
        {"return I32(-math.huge)", "error: chunk:1: bad argument #1 to 'I32' (number out of range)"},
        {"return U32(4294967295)", "4294967295"},
        {"return U32(4294967296)", "error: chunk:1: bad argument #1 to 'U32' (number out of range)"},
        {"return I64(math.maxinteger)", "9223372036854775807"},
        {"return I64(-2^63)", "-9223372036854775808"},
        {"return I64(2^63)", "error: chunk:1: bad argument #1 to 'I64' (number out of range)"},
        {"return I64(1e300)", "error: chunk:1: bad argument #1 to 'I64' (number out of range)"},
        {"return U64(2^63)", "9223372036854775808"},
        {"return U64(2^64 - 2^11)", "18446744073709549568"},
        {"return U64(2^64)", "error: chunk:1: bad argument #1 to 'U64' (number out of range)"},
        {"return U64(-1)", "error: chunk:1: bad argument #1 to 'U64' (number out of range)"},
        {"return U64(math.mininteger)", "error: chunk:1: bad argument #1 to 'U64' (number out of range)"},
        // Through a property setter and a method (self is not counted).
        {"local p = MakeProbe() p.value = 2^40 return p.value",
         "error: chunk:1: bad argument #2 to 'newindex' (number out of range)"},
        {"return Pt(0/0).x", "error: chunk:1: bad argument #1 to 'Pt' (number has no integer representation)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

// A callback made during a bound call must run on the coroutine that made the call, not on the
// main thread. It cannot yield there, because the C++ frame in between cannot be suspended; the
// pcall turns that into an error the script can inspect.
TEST_F(BindingHardening, LuaCalledFromABoundCallRunsOnTheCallingCoroutine)
{
    EXPECT_EQ(Run(R"(
        local co = coroutine.create(function()
            return CallBack(function()
                local ok, e = pcall(coroutine.yield)
                return coroutine.running() == outer and not ok and e:find('C%-call boundary') ~= nil
            end)
        end)
        outer = co
        local ok, r = coroutine.resume(co)
        assert(ok and r == true, tostring(r))
        -- Outside any bound call C++ calls back on the main thread again.
        Keep(function() local _, main = coroutine.running() ran = main end)
        coroutine.wrap(function() Keep(function() local _, main = coroutine.running() ran = main end) end)()
    )"),
              "");
    // No bound call is active here, so the kept function has to run on the main thread. It is the
    // second one kept, made in a coroutine that has finished by now, and it stores in ran whether
    // it saw the main thread.
    ASSERT_TRUE(kept(1).ok);
    lua_getglobal(L, "ran");
    EXPECT_TRUE(lua_toboolean(L, -1));
    // Takes the value pushed by lua_getglobal off again, so the stack of L is left as it was.
    lua_pop(L, 1);
}

TEST_F(BindingHardening, EqualityWithAnUnlikeOperandIsFalse)
{
    // For two different userdata Lua tries the __eq of the first operand and then that of the
    // second. The __eq of Pt can therefore receive a file handle or a cell in either position, and
    // must answer false without reading it as a point.
    EXPECT_EQ(Run(R"(
        assert(Pt(1) == Pt(1) and Pt(1) ~= Pt(2))
        assert(not (Pt(1) == io.stdout) and not (io.stdout == Pt(1)))
        assert(not (Pt(1) == MakeCell()) and not (MakeProbe() == Pt(1)))
    )"),
              "");
}

TEST_F(EngineBindingHardening, ListenersFromACoroutineRunOnIt)
{
    // The yield is caught inside the listener, so the coroutine itself ends normally and the
    // resume can be asserted. Both the running thread and the error text are kept in seen for the
    // checks afterwards.
    EXPECT_EQ(Run(R"(
        local id = 0x7ffe0020
        local seen = {}
        ListenEvent(id, nil, function(e)
            seen.thread = coroutine.running()
            seen.ok, seen.error = pcall(coroutine.yield)
        end)
        local co = coroutine.create(function() EmitEvent(id) end)
        assert(coroutine.resume(co))
        assert(seen.thread == co, tostring(seen.thread))
        assert(not seen.ok and seen.error:find('attempt to yield across a C%-call boundary'), seen.error)
        FlushEvents()
    )"),
              "");
}

TEST_F(EngineBindingHardening, AListenerDestroyingTheEventLeavesEmitEventSound)
{
    // The listener releases e while EmitEvent is still working with it. The event that WaitEvent
    // returns must still carry 5 and the whole text, which is long so that memory freed too early
    // would show in it; e itself is refused afterwards.
    EXPECT_EQ(Run(R"(
        local id = 0x7ffe0021
        local e = Event(id, nil, 5, nil, nil, nil, 'some text that needs the heap to be kept')
        -- An event has no finalizer of its own; another class's is called on it.
        assert(debug.getmetatable(e).__gc == nil)
        ListenEvent(id, nil, function() debug.getmetatable(CreateBuffer(1)).__gc(e) collectgarbage() end)
        assert(EmitEvent(e) == true)
        local q = WaitEvent()
        assert(q.data == 5 and q.text == 'some text that needs the heap to be kept', q.text)
        assert(not pcall(function() return e.data end))
        FlushEvents()
    )"),
              "");
}

TEST_F(EngineBindingHardening, AFinalizerDestroyingABufferInUseLeavesTheCallSound)
{
    EXPECT_EQ(DestroyWhileInUse("CreateBuffer(4)", "current:debug()"), "");
}

TEST_F(EngineBindingHardening, AFinalizerDestroyingATableInUseLeavesItsMetamethodsSound)
{
    // The table's metamethods are hand-written functions of the layer's userdata.
    Lua::SetGlobal(L, "MakeTable", []() {
        // A nested table with eight strings of 64 characters. Strings of that length are not
        // interned by Lua, so reading them allocates each time and gives the collector chances to
        // run a finalizer in the middle of the loop.
        lumetra::table t;
        for (int i = 0; i < 8; ++i) t["sub"][std::to_string(i)] = std::string(64, 'x');
        return t;
    });
    // Covers reading a key, iterating a sub-table and assigning a nested Lua table, each on an
    // object that may be released halfway.
    EXPECT_EQ(DestroyWhileInUse("MakeTable()", R"(
        local n = 0
        for k, v in pairs(current.sub) do n = n + #tostring(v) end
        current.other = {1, 2, 3, a = {b = 'c'}}
        return current.sub, n)"),
              "");
}

TEST_F(EngineBindingHardening, EngineExamplesOfOutOfRangeIntegers)
{
    // 2^32 + 5 again: it must be refused and not arrive in the vector as 5.
    EXPECT_EQ(Eval("return iVec2(4294967301, 0).x"), "error: chunk:1: bad argument #1 to 'iVec2' (number out of range)");
    EXPECT_EQ(Eval("return CreateBuffer(4):PeekByte(0/0)"),
              "error: chunk:1: bad argument #1 to 'PeekByte' (number has no integer representation)");
    EXPECT_EQ(Eval("return CreateBuffer(4):Resize(-1)"), "error: chunk:1: bad argument #1 to 'Resize' (number out of range)");
    // 3.4 rounds to 3, the last byte of a buffer of four, so the value written there is read back.
    EXPECT_EQ(Eval("local b = CreateBuffer(4) b:PokeByte(3, 9) return b:PeekByte(3.4)"), "9");
}

TEST_F(EngineBindingHardening, BufferAddressesAreUnequalToOtherUserdata)
{
    EXPECT_EQ(Eval("return CreateBuffer(4):Data() == io.stdout"), "false");
    EXPECT_EQ(Eval("return io.stdout == CreateBuffer(4):Data()"), "false");
    // The two Data() results come from separate calls and are still equal, so they compare by the
    // address they stand for.
    EXPECT_EQ(Eval("local b = CreateBuffer(4) return b:Data() == b:Data()"), "true");
}

TEST_F(BindingHardening, ObjectsWhoseFinalizersFailAtTheCStackLimitAreStillDestroyed)
{
    // At the deepest level of a recursion through pcall, Lua cannot call the finalizers that a
    // collection runs ("C stack overflow"): it frees those objects later without them.
    for (const char* make : {"MakeProbe()", "MakeCell()"})
    {
        // Each level calls the next through pcall until that fails at the limit. Only the deepest
        // level then makes its ten objects and collects, as reached keeps the levels above from
        // repeating it on the way out. The two collections at the end run with the stack unwound.
        EXPECT_EQ(Run(std::string(R"(
            local reached = false
            local function deep()
                if not pcall(deep) and not reached then
                    reached = true
                    for i = 1, 10 do )") + make + R"( end
                    collectgarbage()
                end
            end
            deep()
            assert(reached)
            collectgarbage()
            collectgarbage()
        )"),
                  "")
            << make;
        // Objects that Lua freed without calling their finalizers are destroyed here, so the count
        // can only be compared with zero after this call.
        Lua::Poll(L);
        EXPECT_EQ(live, 0) << make;
    }
}

// Memory being freed is told apart as a holder or something else, and a string may contain any
// bytes. The lengths run from 32 to 167 characters, on both sides of the 40 up to which Lua keeps
// strings as short ones.
TEST_F(BindingHardening, StringsWithTheBytesOfAHolderAreFreedAsStrings)
{
    // Every alignment of the header's first word, in short and long strings.
    EXPECT_EQ(Run(R"(
        local keep = { MakeProbe(), MakeCell() }
        for round = 1, 3 do
            for prefix = 0, 7 do
                for n = 8, 40 do
                    local s = string.rep("x", prefix) .. string.rep("ULVK", n)
                end
            end
            collectgarbage()
        end
        assert(keep[1].value == 7 and keep[2].text == 'cell')
    )"),
              "");
    Lua::Poll(L);
    // The last collection ran while keep was still in scope, so its one probe and one cell remain.
    EXPECT_EQ(live, 2);
}

TEST_F(BindingHardening, ValuesDestroyedAfterCollectionHaveNoFinalizerAndGoOnceCollected)
{
    // live counts notes and the probes they hold: two per note.
    EXPECT_EQ(Eval("return debug.getmetatable(MakeNote()).__gc == nil"), "true");
    // This kept is a Lua global and has nothing to do with the C++ variable of that name. It holds
    // one note through the collection that frees the other 5000.
    EXPECT_EQ(Run("kept = MakeNote() for i = 1, 5000 do local n = MakeNote() end collectgarbage()"), "");
    // What the collector freed is destroyed by Poll...
    Lua::Poll(L);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(Eval("return kept.text .. ' ' .. tostring(kept.probe.value)"), "a note long enough to be kept on the heap 7");
    // ... or by the next such value made, also when a script never returns to the engine.
    EXPECT_EQ(Run("for i = 1, 5000 do local n = MakeNote() end collectgarbage() last = MakeNote()"), "");
    // Checked without a Poll in between: kept and last count two each, so making last has already
    // destroyed the 5000 notes collected before it.
    EXPECT_EQ(live, 4);
    EXPECT_EQ(Run("kept = nil last = nil collectgarbage()"), "");
    Lua::Poll(L);
    EXPECT_EQ(live, 0);
}

TEST_F(BindingHardening, ACollectedValuesBlockGoesWholeToTheNextValueOfItsSize)
{
    Lua::Push(L, Note());
    // Used only as an address to compare with. The userdata is gone after the collection below, so
    // it must not be read through this pointer.
    const void* first = lua_touserdata(L, -1);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT);
    // The old note has to be destroyed before its block can be given out again.
    Lua::Poll(L);
    EXPECT_EQ(live, 0);
    // The next note takes the freed block; another type's value of another size does not.
    Lua::Push(L, Cell());
    EXPECT_NE(lua_touserdata(L, -1), first);
    Lua::Push(L, Note());
    EXPECT_EQ(lua_touserdata(L, -1), first);
    // Removes the cell and the second note; the collections in the script below then free them, so
    // they do not disturb the count at its end.
    lua_pop(L, 2);

    // Kept notes stay whole while the blocks of the others go round, between other values.
    EXPECT_EQ(Run(R"(
        keptnotes = {}
        for i = 1, 3000 do
            local n = MakeNote()
            local c = MakeCell()
            if i % 7 == 0 then
                n.text = 'note ' .. i
                keptnotes[#keptnotes + 1] = n
            end
            if i % 500 == 0 then collectgarbage() end
        end
        collectgarbage()
        for k, n in ipairs(keptnotes) do assert(n.text == 'note ' .. (k * 7), n.text) assert(n.probe.value == 7) end
    )"),
              "");
    Lua::Poll(L);
    // 3000 / 7 gives 428 whole multiples, so 428 notes are kept, and each counts twice with its
    // probe: 856.
    EXPECT_EQ(live, 2 * 428);
    EXPECT_EQ(Run("keptnotes = nil collectgarbage()"), "");
    Lua::Poll(L);
    EXPECT_EQ(live, 0);
}

// Notes have no __gc, so the script borrows the one of a cell. Applied during Visit it may only
// release the note, whose text is still returned whole; after the call the note is refused. Two
// hundred rounds let freed blocks be taken again by later notes.
TEST_F(BindingHardening, AnotherClassesFinalizerNeverDestroysAValueInUse)
{
    // Scripts can still reach a finalizer of the layer through another class's metatable.
    EXPECT_EQ(Run(R"(
        for i = 1, 200 do
            local n = MakeNote()
            local t = n:Visit(function() debug.getmetatable(MakeCell()).__gc(n) collectgarbage() end)
            assert(t == 'a note long enough to be kept on the heap', t)
            local ok, e = pcall(function() return n.text end)
            assert(not ok and e:find('got destroyed'), e)
        end
        collectgarbage()
    )"),
              "");
    // Destroys the notes that the final collection freed, since for this type no finalizer does
    // it.
    Lua::Poll(L);
    EXPECT_EQ(destroyedInUse, 0);
    EXPECT_EQ(live, 0);
}

TEST(BindingClose, ObjectsMadeByFinalizersWhileTheStateClosesAreDestroyed)
{
    // This test has no fixture, so it clears the counter itself.
    live = 0;
    {
        // The inner block closes the state at its end, which runs the finalizer of keep. That one
        // makes probes, cells and notes, and sets up another finalizer that would make more. All
        // of them must be destroyed with the state, whether or not Lua still calls finalizers set
        // so late.
        Lua::State L;
        BindHardeningTypes(L);
        EXPECT_EQ(Testing::LuaRun(L, R"(
            keep = setmetatable({}, {__gc = function()
                made = { MakeProbe(), MakeCell() }
                MakeProbe()
                notes = { MakeNote(), MakeNote() }
                setmetatable({}, {__gc = function() again = MakeCell() last = MakeNote() end})
            end})
        )"),
                  "");
    }
    // Checked only after L is gone, because the objects in question do not exist before the state
    // closes.
    EXPECT_EQ(live, 0);
}
