// Displays and windows from Lua.
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"
#include "WindowTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;
using Korvelund::Testing::LuaEval;
using Korvelund::Testing::LuaFails;
using Korvelund::Testing::LuaRun;

// The screen is 1280 by 1024 with a single mode, whose z is the refresh rate. LuaRun is compared
// with an empty text, so a failed assert shows up here as its message. Two calls of GetDisplays
// must give the same display object, not just an equal one.
TEST_F(WindowTest, ScriptsListTheDisplays)
{
    lua_State* L = GetLuaState();
    EXPECT_EQ(LuaRun(L, R"(
        local list = GetDisplays()
        assert(#list == 1)
        local d = list[1]
        assert(d.size.x == 1280 and d.size.y == 1024)
        assert(d.position.x == 0 and d.position.y == 0)
        assert(d.scale == 1)
        assert(#d.graphicsmodes == 1)
        local m = d.graphicsmodes[1]
        assert(m.x == 1280 and m.y == 1024 and m.z == 60)
        assert(d:GetSize().x == 1280 and d:GetPosition().y == 0 and d:GetScale() == 1)
        local area = d:ClientArea()
        assert(area.z == 1280 and area.w == 1024)
        assert(GetDisplays()[1] == d)
        local t = d:debug()
        assert(t.scale == 1 and t.size.x == 1280 and #t.graphicsmodes == 1)
        assert(DisplayClass ~= nil)
    )"), "");
}

TEST_F(WindowTest, ScriptsCreateWindowsInEveryForm)
{
    lua_State* L = GetLuaState();
    // The forms differ in the fifth argument, a display, a parent window or nil, and in whether a
    // style follows. Without a style, a has a client area of 200 by 100; with WINDOW_TITLEBAR
    // alone, the 300 by 150 of b is the outer size. The child e reports its place relative to the
    // outer corner of b, while GetPosition(true) gives desktop coordinates. The global table keeps
    // the five windows alive after the chunk ends.
    EXPECT_EQ(LuaRun(L, R"(
        local d = GetDisplays()[1]
        local a = CreateWindow("one", 0, 0, 200, 100, d)
        local b = CreateWindow("two", 10, 10, 300, 150, d, WINDOW_TITLEBAR)
        local c = CreateWindow("three", 5, 5, 60, 40, b)
        local e = CreateWindow("four", 5, 6, 50, 40, b, WINDOW_CHILD)
        local f = CreateWindow("five", 0, 0, 100, 100, nil, WINDOW_HIDDEN)
        assert(a and b and c and e and f)
        assert(a:ClientSize().x == 200 and a:ClientSize().y == 100)
        assert(b.size.x == 300 and b.size.y == 150)
        assert(c:GetParent() == b and c.parent == b and a.parent == nil)
        assert(e.parent == b)
        assert(e.position.x == TransformCoord(0, 0, e, nil).x - b:GetPosition(true).x)
        assert(e:GetPosition().x == e.position.x)
        local s = e:GetPosition(true)
        local p = TransformCoord(0, 0, e, nil)
        assert(s.x == p.x and s.y == p.y)
        local back = TransformCoord(p, nil, e)
        assert(back.x == 0 and back.y == 0)
        assert(TransformCoord(7, 8, "not a window", 3).x == 7)
        assert(f.display == d)
        _G.windows = {a, b, c, e, f}
    )"), "");
    // A string in place of the display or parent matches none of the overloads. The full message
    // is compared, including the list of argument types, so a changed overload set or binding
    // layer shows here.
    EXPECT_EQ(LuaFails(L, "CreateWindow('x', 0, 0, 10, 10, 'display')"),
              "sol: no matching function call takes this number of arguments and the specified types "
              "(CreateWindow: string, number, number, number, number, string)");
    // Dropping the table and collecting releases the windows now, before later tests look at the
    // desktop.
    EXPECT_EQ(LuaRun(L, "_G.windows = nil collectgarbage()"), "");
}

TEST_F(WindowTest, ScriptsReadAndSetTheWindowsProperties)
{
    lua_State* L = GetLuaState();
    // The default style counts the given 400 by 300 as client area, so the outer size in w.size is
    // larger on both axes. SetShape and SetMinSize each take plain numbers or vectors. Maximized
    // is asked directly after Maximize and Restore, with no pumping between, so it has to answer
    // from what was requested. Window(x) works as a cast: it returns the same window, or nil for
    // an object of another class.
    EXPECT_EQ(LuaRun(L, R"(
        local w = CreateWindow("title", 0, 0, 400, 300, GetDisplays()[1], WINDOW_DEFAULT + WINDOW_RESIZABLE)
        assert(w.text == "title" and w:GetText() == "title")
        w.text = "renamed"
        assert(w:GetText() == "renamed")
        w:SetText("again")
        assert(w.text == "again")
        assert(w.display == GetDisplays()[1])
        local p, s = w.position, w.size
        assert(s.x > 400 and s.y > 300)
        assert(w:GetSize().x == s.x)
        w:SetShape(p, s)
        w:SetShape(20, 30, 500, 400)
        assert(w.position.x == 20 and w.position.y == 30)
        assert(w.size.x == 500 and w.size.y == 400)
        w:SetMinSize(300, 200)
        w:SetMinSize(iVec2(300, 200))
        assert(not w:Maximized() and not w:Minimized())
        w:Maximize() assert(w:Maximized())
        w:Restore() assert(not w:Maximized())
        w:SetHidden(true) w:SetHidden(false)
        w:Activate()
        w:FlushKeys() w:FlushMouse()
        assert(w:Closed() == false and WindowClosed(w) == false)
        assert(type(w:GetHandle()) == "userdata")
        local t = w:debug()
        assert(t.text == "again" and t.style == WINDOW_DEFAULT + WINDOW_RESIZABLE)
        assert(t.size.x == 500 and t.position.x == 20)
        assert(Window(w) == w and Window(GetDisplays()[1]) == nil)
        assert(WindowClass ~= nil and HWND ~= nil)
    )"), "");
}

TEST_F(WindowTest, ScriptsSeeTheConstants)
{
    lua_State* L = GetLuaState();
    // 71 is 64 + 4 + 2 + 1 and 5760 is 4096 + 1024 + 512 + 128. Each sum has as many bits set as
    // it has names, so styles can be joined with + in Lua, as long as none is added twice.
    EXPECT_EQ(LuaEval(L, "return WINDOW_TITLEBAR + WINDOW_RESIZABLE + WINDOW_SPLASH + WINDOW_HIDDEN"), "71");
    EXPECT_EQ(LuaEval(L, "return WINDOW_ACCEPTFILES + WINDOW_CENTER + WINDOW_FULLSCREEN + WINDOW_CHILD"), "5760");
    // 33281 contains the 32768 of WINDOW_CLIENTCOORDS, which is why a default window's size is
    // taken as its client size.
    EXPECT_EQ(LuaEval(L, "return WINDOW_TOOL .. ' ' .. WINDOW_CLIENTCOORDS .. ' ' .. WINDOW_DEFAULT"), "8192 32768 33281");
    EXPECT_EQ(LuaEval(L, "return CURSOR_NONE .. ' ' .. CURSOR_DEFAULT .. ' ' .. CURSOR_SIZEALL .. ' ' .. CURSOR_CUSTOM"),
              "0 1 9 13");
}

TEST_F(WindowTest, AScriptListenerHearsItsWindowsCloseRequest)
{
    lua_State* L = GetLuaState();
    // The listener is bound to watched only; other is there to show that its request does not
    // reach it. The results go into a global, because the later chunk that checks them cannot see
    // this chunk's locals.
    ASSERT_EQ(LuaRun(L, R"(
        heard = {}
        watched = CreateWindow("watched", 0, 0, 200, 100, nil, WINDOW_DEFAULT)
        other = CreateWindow("other", 50, 50, 200, 100, nil, WINDOW_DEFAULT)
        ListenEvent(EVENT_WINDOWCLOSE, watched, function(e, extra)
            heard[#heard + 1] = { e.source == watched, e.id, extra }
        end, "extra")
    )"), "");
    lua_getglobal(L, "watched");
    // The value is read from the top of the stack, so each global is converted right after it is
    // pushed. The shared pointers then hold the windows on their own, and both stack slots can be
    // popped.
    auto watched = Lua::Value(L, -1).As<std::shared_ptr<Window>>();
    lua_getglobal(L, "other");
    auto other = Lua::Value(L, -1).As<std::shared_ptr<Window>>();
    lua_pop(L, 2);
    // The request for other is sent first. When the one for watched has arrived, a listener that
    // ignored the source would normally have heard two events, and the count of 1 below would
    // fail.
    Shell("wmctrl -i -c " + Id(other));
    Shell("wmctrl -i -c " + Id(watched));
    PumpUntil([&](const Event& e) { return e.id == EVENT_WINDOWCLOSE && e.source == watched; }, 5000);
    EXPECT_EQ(LuaRun(L, R"(
        assert(#heard == 1, #heard)
        assert(heard[1][1] == true and heard[1][2] == EVENT_WINDOWCLOSE and heard[1][3] == "extra")
        watched, other, heard = nil, nil, nil
        collectgarbage()
    )"), "");
}

TEST_F(WindowTest, ScriptsCannotBreakWindowsWithExtremeNumbers)
{
    lua_State* L = GetLuaState();
    // The two numbers are the limits of a signed 32-bit integer. A window at big with width big
    // would end at 4294967294, which no such integer holds, so sums of position and size must not
    // be taken for granted. Sizes of 0 and -5 still have to give a child window, with a client
    // width of at least 1 after the later SetShape.
    EXPECT_EQ(LuaRun(L, R"(
        local big, small = 2147483647, -2147483648
        local styles = { WINDOW_DEFAULT, WINDOW_DEFAULT + WINDOW_RESIZABLE, 0, WINDOW_CENTER }
        for _, style in ipairs(styles) do
            local w = CreateWindow("extreme", big, small, big, big, nil, style)
            assert(w)
            w:SetShape(small, big, small, small)
            w:SetShape(big, big, big, big)
            w:SetMinSize(big, small)
            local c = CreateWindow("kid", small, big, 0, -5, w, WINDOW_CHILD)
            assert(c)
            c:SetShape(big, small, big, big)
            assert(c:ClientSize().x >= 1)
            TransformCoord(big, small, c, w)
        end
        collectgarbage()
    )"), "");
    // Handles the events that these shapes and the released windows left behind, so that trouble
    // in the event handling falls within this test.
    PumpFor(200);
}
