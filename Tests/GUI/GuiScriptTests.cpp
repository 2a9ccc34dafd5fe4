// The GUI from Lua: widget members and their text forms, item indexes, factories and their
// argument forms, read-only properties, the interface class and the constants.
#include "GUI/Button.h"
#include "GUI/ComboBox.h"
#include "GUI/Label.h"
#include "GUI/ListBox.h"
#include "GUI/Menu.h"
#include "GUI/Panel.h"
#include "GUI/ProgressBar.h"
#include "GUI/Slider.h"
#include "GUI/Tabber.h"
#include "GUI/TextArea.h"
#include "GUI/TextField.h"
#include "GUI/TreeView.h"
#include "GuiSupport.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace KorvelundTest;
using Korvelund::Testing::LuaEval;
using Korvelund::Testing::LuaFails;
using Korvelund::Testing::LuaRun;

namespace
{
    // Each test runs Lua against the interface and window that GuiTest made, reached through the
    // globals ui and window. Most checks are asserts inside the script, so the C++ side compares
    // just the outcome; refused calls go through LuaFails, which gives the error text to compare.
    class GuiScripts : public GuiTest
    {
    protected:
        lua_State* L = nullptr;
        void SetUp() override
        {
            GuiTest::SetUp();
            L = GetLuaState();
            ASSERT_TRUE(L);
            Lua::SetGlobal(L, "ui", ui);
            // The pointer is handed over as a plain Window, whatever class the fixture's window
            // has. Scripts and error messages then see it under that name.
            Lua::SetGlobal(L, "window", std::static_pointer_cast<Window>(window));
        }
        void TearDown() override
        {
            // The globals and the garbage of the test's scripts still hold widgets, the interface
            // and the window. They have to be dropped and collected before the base fixture takes
            // its own down, or they would live on in the Lua state.
            LuaRun(L, "ui = nil window = nil collectgarbage()");
            GuiTest::TearDown();
        }
    };
    // The tests compare whole messages: this text, then the called name and the argument types in
    // brackets. A change of wording in the binding layer therefore shows up here.
    constexpr const char* NoMatch = "sol: no matching function call takes this number of arguments and the specified types";
    constexpr const char* ReadOnly = "sol: cannot write to a readonly property";
}

// The two ways to read a text differ on purpose of the checks below. Methods give UTF-8, while
// properties give one byte per character and a question mark where the character does not fit in a
// byte. Writing through a property takes UTF-8 and loses nothing.
TEST_F(GuiScripts, TextsComeAsUtf8FromMethodsAndOneBytePerCharacterFromProperties)
{
    // U+00E9 is two bytes in UTF-8, so GetText has length 2, while the property has the single
    // byte 0xe9. The euro sign U+20AC is beyond one byte: the property shows "?", but GetText
    // still returns it whole, so the loss is in the reading and not in the widget. The tip follows
    // the same rule, with three characters giving a property of length 3.
    EXPECT_EQ(LuaRun(L, R"(
        local b = CreateButton("\u{e9}", 0, 0, 80, 20, ui.background)
        assert(#b:GetText() == 2 and b:GetText() == "\u{e9}")
        assert(#b.text == 1 and b.text:byte(1) == 0xe9)
        b.text = "\u{20ac}"
        assert(b.text == "?" and b:GetText() == "\u{20ac}")
        b:SetTip("t\u{e9}p")
        assert(b:GetTip() == "t\u{e9}p" and #b.tip == 3)
        b.tip = "x"
        assert(b:GetTip() == "x")
    )"), "");
}

TEST_F(GuiScripts, ItemIndexesAreOneBased)
{
    // C++ counts items from 0 and uses -1 for none; scripts count from 1 and get 0 for none, so
    // the shift has to be made in arguments and results alike. AddItem returns the new index and
    // selects the item when its last argument is true. FindItem minds upper and lower case unless
    // told false. After RemoveItem(1) the second item moves up and answers to 1. Where assert has
    // a second argument, it is the value found, which Lua then raises as the error.
    EXPECT_EQ(LuaRun(L, R"(
        local list = CreateListBox(0, 0, 100, 100, ui.background)
        assert(list:GetSelectedItem() == 0)
        assert(list:AddItem("one") == 1)
        assert(list:AddItem("two", true) == 2)
        assert(list:GetSelectedItem() == 2)
        list:SelectItem(1)
        assert(list:GetSelectedItem() == 1)
        assert(list:GetItemText(2) == "two")
        list:SetItemText(2, "zwei")
        assert(list:GetItemText(2) == "zwei", list:GetItemText(2))
        assert(list:FindItem("zwei") == 2, list:FindItem("zwei"))
        assert(list:FindItem("ZWEI") == 0, list:FindItem("ZWEI"))
        assert(list:FindItem("ZWEI", false) == 2, list:FindItem("ZWEI", false))
        assert(list:FindItem("none") == 0)
        local items = list.items
        assert(#items == 2 and items[2].text == "zwei", #items)
        assert(items[1].extra == nil and items[1].text == "one")
        list:RemoveItem(1)
        assert(list:GetItemText(1) == "zwei")
    )"), "");
    // Index 0 reaches the operation as -1.
    EXPECT_EQ(LuaFails(L, "CreateListBox(0, 0, 100, 100, ui.background):GetItemText(0)"), "Index out of range.");
    // The int minimum stays out of range (UBSan caught the overflow of counting it from 1).
    for (const char* call : {"GetItemText(-2147483648)", "RemoveItem(-2147483648)", "SetItemText(-2147483648, 'x')"})
        EXPECT_EQ(LuaFails(L, std::string("CreateListBox(0, 0, 100, 100, ui.background):") + call), "Index out of range.") << call;
}

TEST_F(GuiScripts, FactoriesTakeTheirFormsAndRefuseOthers)
{
    // The parent decides what CreateMenu builds on: with a panel it gives the bar, with a menu an
    // item whose parent is that bar. In the sorted tree "readme" comes before "b.txt", though it
    // was added later and b precedes r, so the order is not plainly alphabetical. Calling Widget
    // works as a cast: it returns the same object for a tree and nil for a window.
    EXPECT_EQ(LuaRun(L, R"(
        local p = ui.background
        assert(CreatePanel(0, 0, 10, 10, p) and CreatePanel(0, 0, 10, 10, p, PANEL_BORDER).style == 1)
        assert(CreateTextField(0, 0, 100, 20, p).style == 24)
        assert(CreateTextArea(0, 0, 100, 50, p) and CreateTabber(0, 0, 100, 50, p) and CreateSlider(0, 0, 100, 16, p))
        assert(CreateProgressBar(0, 0, 100, 10, p) and CreateLabel("l", 0, 0, 50, 20, p, LABEL_MIDDLE).style == 4)
        local bar = CreateMenu("", p)
        local item = CreateMenu("File", bar)
        assert(getmetatable(item).__name == "MenuClass" and item:GetParent() == bar)
        local tree = CreateTreeView(0, 0, 100, 100, p, TREEVIEW_SORT)
        assert(getmetatable(tree).__name == "TreeViewClass" and tree.root ~= nil)
        local node = tree.root:AddNode("b.txt")
        tree.root:AddNode("readme")
        assert(tree.root.kids[1].text == "readme" and tree.root.kids[2] == node)
        tree:SelectNode(node)
        assert(tree:GetSelectedNode() == node)
        assert(Widget(tree) == tree and Widget(window) == nil)
        -- Both names give the one class table.
        assert(type(TabberClass) == "table" and Tabberlass == TabberClass)
        assert(getmetatable(CreateTabber(0, 0, 100, 50, p)).__name == "TabberClass")
        local combo = CreateComboBox(0, 0, 100, 20, p)
        assert(combo and combo.style == 0 and combo:AddItem("one") == 1 and ComboBoxClass ~= nil)
    )"), "");
    // One number too many must not be dropped silently. The message lists the types as passed,
    // with the parent under its own class, PanelClass.
    EXPECT_EQ(LuaFails(L, "CreateMenu('x', ui.background, 3)"), NoMatch + std::string(" (CreateMenu: string, PanelClass, number)"));
    // CreateComboBox takes no style from a script, so even a harmless 0 as sixth argument is
    // refused. The C++ factory does take one, which makes this the place that notices if the two
    // forms are brought together.
    EXPECT_EQ(LuaFails(L, "CreateComboBox(0, 0, 100, 20, ui.background, 0)"),
              NoMatch + std::string(" (CreateComboBox: number, number, number, number, PanelClass, number)"));
    EXPECT_EQ(LuaFails(L, "CreatePanel(0, 0, 10, 10, ui.background, 0, 0)"),
              NoMatch + std::string(" (CreatePanel: number, number, number, number, PanelClass, number, number)"));
    // A nil parent does fit the argument forms, so the call gets past the matching and is refused
    // with a message about the parent instead. Forms with and without the style argument are both
    // covered.
    for (const char* call : {"CreateButton('b', 0, 0, 10, 10, nil)", "CreateButton('b', 0, 0, 10, 10, nil, 0)",
                             "CreateLabel('b', 0, 0, 10, 10, nil)", "CreatePanel(0, 0, 10, 10, nil)",
                             "CreateListBox(0, 0, 10, 10, nil, 0)", "CreateMenu('m', nil)", "CreateTextField(0, 0, 10, 10, nil)",
                             "CreateTextArea(0, 0, 10, 10, nil)", "CreateTabber(0, 0, 10, 10, nil)",
                             "CreateProgressBar(0, 0, 10, 10, nil)", "CreateSlider(0, 0, 10, 10, nil)",
                             "CreateTreeView(0, 0, 10, 10, nil)", "CreateComboBox(0, 0, 10, 10, nil)"})
        EXPECT_EQ(LuaFails(L, call), "Parent must not be NULL") << call;
    // An object that is no widget is named.
    struct NotAWidget
    {
        const char* call;
        const char* error;
    };
    // These parents are engine objects of the wrong kind, so the error is neither a mismatch of
    // forms nor the one for nil. It names the object's real class, which tells the script's author
    // what was passed by mistake.
    for (const auto& c : {NotAWidget{"CreateTreeView(0, 0, 10, 10, window)", "Parent must be a widget (got Window)"},
                          NotAWidget{"CreateButton('b', 0, 0, 10, 10, window)", "Parent must be a widget (got Window)"},
                          NotAWidget{"CreatePanel(0, 0, 10, 10, ui)", "Parent must be a widget (got Interface)"},
                          NotAWidget{"CreateMenu('m', ui)", "Parent must be a widget (got Interface)"},
                          NotAWidget{"CreateComboBox(0, 0, 10, 10, CreateBuffer(1))", "Parent must be a widget (got Buffer)"}})
        EXPECT_EQ(LuaFails(L, c.call), c.error) << c.call;
}

TEST_F(GuiScripts, ReadOnlyPropertiesRefuseWritesAndRangeGoesThroughSetRange)
{
    // Each row pairs a script that writes a property with the name expected in the error. That
    // name starts with the class of the object at hand, so a panel's parent is reported as
    // PanelClass.parent.
    struct Write
    {
        const char* code;
        const char* property;
    };
    for (const Write& w : {Write{"CreatePanel(0, 0, 10, 10, ui.background).size = iVec2(1, 1)", "PanelClass.size"},
                           Write{"CreatePanel(0, 0, 10, 10, ui.background).position = iVec2(1, 1)", "PanelClass.position"},
                           Write{"CreatePanel(0, 0, 10, 10, ui.background).parent = nil", "PanelClass.parent"},
                           Write{"ui.background = nil", "InterfaceClass.background"},
                           Write{"ui.window = nil", "InterfaceClass.window"},
                           Write{"CreatePanel(0, 0, 10, 10, ui.background).items = {}", "PanelClass.items"},
                           Write{"CreateTreeView(0, 0, 10, 10, ui.background).root = nil", "TreeViewClass.root"}})
        EXPECT_EQ(LuaFails(L, w.code), ReadOnly + std::string(" (") + w.property + ")") << w.code;
    // A list of kids written by a script would break the one-parent rule.
    EXPECT_EQ(LuaFails(L, R"(
        local a = CreatePanel(0, 0, 10, 10, ui.background)
        local b = CreatePanel(0, 0, 10, 10, ui.background)
        a.kids = {b})"),
              ReadOnly + std::string(" (PanelClass.kids)"));
    // The highest value of this scroll bar is range.y - range.x. With 5 and 10 it is 5, so
    // SetValue(9) ends at 5; when y drops to 8 the limit is 3, and assigning the range alone pulls
    // the value down to it. A plain write of the field would have left 5. The second half shows
    // which members stay writable: blocks, when the list keeps its length, and style.
    EXPECT_EQ(LuaRun(L, R"(
        local s = CreateSlider(0, 0, 100, 16, ui.background, SLIDER_SCROLLBAR)
        local r = s.range
        r.x = 5
        r.y = 10
        s.range = r
        s:SetValue(9)
        assert(s:GetValue() == 5)
        r.y = 8
        s.range = r
        assert(s:GetValue() == 3, s:GetValue())
        assert(s.range.x == 5 and s.range.y == 8)
        local p = CreatePanel(0, 0, 10, 10, ui.background)
        local blocks = p.blocks
        p.blocks = blocks
        p.style = 3
        assert(p.style == 3)
    )"), "");
    // A list with one new block differs in length from the panel's own and is refused. The
    // comparison takes just the first 34 characters, which end in the middle of the word "length"
    // or whatever follows "len", so the rest of the message may change freely.
    EXPECT_EQ(LuaFails(L, "local p = CreatePanel(0, 0, 10, 10, ui.background) p.blocks = {WidgetBlock.new()}").substr(0, 34),
              "blocks: the list must keep its len");
}

TEST_F(GuiScripts, MembersFillTheirDefaults)
{
    // Left-out arguments must act as in C++. Three colour numbers get an alpha of 1. GetHidden
    // without an argument also asks the parents, so k counts as hidden because p is, while
    // GetHidden(false) looks at k alone and gives false. SetState takes a number or a boolean: 1
    // becomes the selected state and false becomes 0.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePanel(5, 6, 10, 10, ui.background)
        p:SetColor(1, 0, 0)
        local c = p:GetColor()
        assert(c.x == 1 and c.y == 0 and c.z == 0 and c.w == 1)
        p:SetColor(Vec4(0, 1, 0, 1), WIDGETCOLOR_BORDER)
        assert(p:GetColor(WIDGETCOLOR_BORDER).y == 1)
        assert(p:GetPosition().x == 5 and p:GetPosition(true).x == 5)
        p:SetHidden(true)
        local k = CreatePanel(0, 0, 5, 5, p)
        assert(k:GetHidden() == true and k:GetHidden(false) == false)
        k:SetState(1)
        assert(k:GetState() == WIDGETSTATE_SELECTED)
        k:SetState(false)
        assert(k:GetState() == 0)
        assert(p:FindChild("") == k)
        assert(#p.kids == 1 and p.kids[1] == k)
    )"), "");
}

TEST_F(GuiScripts, TheInterfaceClassAndTheConstants)
{
    // SetFocus without an argument takes the focus away, and ProcessEvent fills in whatever
    // follows the id. The constants are compared with plain numbers, so a renumbering on either
    // side fails here; TREEVIEW_CHECKBOXES must not exist at all. A block's text is an exception
    // to the rule for widget properties: it comes back as UTF-8, so U+00E9 has length 2. The loop
    // at the end asks for every class table by its global name.
    EXPECT_EQ(LuaRun(L, R"(
        assert(Interface(ui) == ui and Interface(window) == nil)
        assert(getmetatable(ui.background).__name ~= nil and ui:GetWindow() == window and ui.window == window)
        assert(ui:GetScale() == 1)
        local f = CreateTextField(0, 0, 50, 20, ui.background)
        ui:SetFocus(f)
        ui:SetFocus()
        ui:ProcessEvent(EVENT_MOUSEMOVE)
        ui:ProcessEvent(EVENT_MOUSEMOVE, window, 0, 3, 3)
        assert(ui:GetWidgetAtPoint(3, 3) == f)
        assert(CreateInterface(nil) == nil)
        assert(TEXTFIELD_READ_ONLY == 1 and TEXTFIELD_READONLY == 1 and TEXTFIELD_DEFAULT == 24)
        assert(LABEL_BOTTOM == 64 and TEXT_BOTTOM == 64 and LABEL_MIDDLE == 4 and PIXMAP_FIT == 4)
        assert(WIDGETCOLOR_POPUP == 12 and WIDGETCOLOR_BORDER == 3 and WIDGETSTATE_INDETERMINATE == -1)
        assert(TREEVIEW_DRAGINSERT == 8 and TREEVIEW_CHECKBOXES == nil and SLIDER_VERTICAL == 4)
        local b = WidgetBlock.new()
        b.text = "\u{e9}"
        assert(#b.text == 2)
        for _, name in ipairs({"WidgetClass", "WidgetItemClass", "TreeViewClass", "ButtonClass", "LabelClass",
                               "ListBoxClass", "MenuClass", "PanelClass", "ProgressBarClass", "SliderClass",
                               "TextAreaClass", "TextFieldClass", "InterfaceClass", "ComboBoxClass"}) do
            assert(type(_G[name]) == "table", name)
        end
    )"), "");
    // The colon passes ui as the first argument, so the message lists InterfaceClass before the
    // two numbers.
    EXPECT_EQ(LuaFails(L, "ui:SetFocus(1, 2)"), NoMatch + std::string(" (InterfaceClass:SetFocus: InterfaceClass, number, number)"));
}

// Any int a script passes as a position, size, padding or text position is held to a range
// in which no sum overflows (the sanitizer build runs these too).
TEST_F(GuiScripts, GeometryHoldsAnyIntAScriptPasses)
{
    // Ten values in both loops make 100 pairs. A value is held to 1048576 either way, so
    // 2147483647 is stored as 1048576 while -5 stays -5, even as a size. A position summed over
    // the parents is held to 268435456, which is 256 times that and an eighth of the int range.
    // The values are swapped between position and size, and between parent and child, so that each
    // meets both ends. Blocks are changed in the fetched list and then assigned back whole, since
    // the list must keep its length.
    EXPECT_EQ(LuaRun(L, R"(
        local extremes = { -2147483648, -2147483647, -1048577, -5, -1, 0, 1, 1048577, 2147483646, 2147483647 }
        local held = function(v) return math.max(-1048576, math.min(1048576, v)) end
        local root = ui.background
        for _, a in ipairs(extremes) do
            for _, b in ipairs(extremes) do
                local p = CreatePanel(a, a, b, b, root)
                assert(p.position.x == held(a) and p.size.y == held(b), a .. " " .. b)
                local k = CreatePanel(b, a, a, b, p)
                k:SetLayout(1, 1, 1, 1)
                p:SetShape(b, b, a, a)
                assert(p.position.x == held(b) and p.size.x == held(a))
                p:SetPadding(a, b, a, b)
                k:SetShape(a, b, b, a)
                k:SetLayout(0, 1, 0, 1)
                p:SetShape(a, b, b, a)
                local g = k:GetPosition(true)
                assert(g.x >= -268435456 and g.x <= 268435456)
                p:SetTip("tip", a, b)
                p:Paint(a, b, b, a)
                k:Paint(b, a, a, b)
                ui:ProcessEvent(EVENT_MOUSEMOVE, window, 0, a, b)
                ui:ProcessEvent(EVENT_MOUSEDOWN, window, 1, b, a)
                ui:ProcessEvent(EVENT_MOUSEUP, window, 1, b, a)
                ui:ProcessEvent(EVENT_WINDOWPAINT, window, 0, a, b, b, a)
                ui:ProcessEvent(EVENT_WINDOWPAINT, window, 0, 0, 0, 320, 200)
                p:SetHidden(true)
            end
        end
        -- Blocks a script moves anywhere are drawn or skipped.
        local p = CreatePanel(0, 0, 100, 100, root, PANEL_BORDER)
        local blocks = p.blocks
        for _, a in ipairs(extremes) do
            for _, b in ipairs(extremes) do
                for i = 1, #blocks do
                    blocks[i].position = iVec2(a, b)
                    blocks[i].size = iVec2(b, a)
                end
                p.blocks = blocks
                ui:ProcessEvent(EVENT_WINDOWPAINT, window, 0, 0, 0, 320, 200)
            end
        end
        -- Text positions: the caret stays inside the text.
        local f = CreateTextField(0, 0, 100, 20, root)
        f:SetText("hello")
        for _, a in ipairs(extremes) do
            for _, b in ipairs(extremes) do
                f:SelectText(a, b)
                f:SetText("hello")
            end
        end
    )"), "");
}

// A select event names its item from 1 in listeners and from WaitEvent alike.
TEST_F(GuiScripts, SelectEventsCountTheirItemFromOneWhereverScriptsReadThem)
{
    // The queue is emptied first, so the loop sees what this test causes. The press lands on the
    // first row, which is 0 in C++, and both ways of reading must turn it into 1. Were the shift
    // made in only one of them, heard and waited would differ; were it made twice on the same
    // event, one would be 2. The last assert uses the number as it came, as a script would, to
    // fetch the item's text.
    EXPECT_EQ(LuaRun(L, R"(
        FlushEvents()
        local list = CreateListBox(0, 0, 100, 100, ui.background)
        list:AddItem("one")
        list:AddItem("two")
        local heard
        ListenEvent(EVENT_WIDGETSELECT, list, function(e) heard = e.data end)
        -- A press on the first row selects "one".
        ui:ProcessEvent(EVENT_MOUSEDOWN, window, 1, 5, 5)
        ui:ProcessEvent(EVENT_MOUSEUP, window, 1, 5, 5)
        local waited
        while PeekEvent() do
            local e = WaitEvent()
            if e.id == EVENT_WIDGETSELECT and e.source == list then waited = e.data end
        end
        assert(list:GetSelectedItem() == 1, list:GetSelectedItem())
        assert(heard == 1 and waited == 1, tostring(heard) .. " " .. tostring(waited))
        assert(list:GetItemText(heard) == "one")
    )"), "");
}

// The GUI's own event ids reach scripts as constants: focus moves and typing are heard by them.
TEST_F(GuiScripts, TheGuisOwnEventIdsHaveTheirConstants)
{
    // Three listeners write into one table, so the joined text shows the order as well as the
    // calls: focus gained, text changed, focus lost. The change event carries the field's text
    // after the key, and as the field was empty that is just "A". The numbers are fixed here
    // because scripts may compare ids directly.
    EXPECT_EQ(LuaRun(L, R"(
        assert(EVENT_TEXTCHANGE == 25 and EVENT_WIDGETGAINFOCUS == 35 and EVENT_WIDGETLOSEFOCUS == 36)
        FlushEvents()
        local f = CreateTextField(0, 0, 80, 20, ui.background)
        local heard = {}
        ListenEvent(EVENT_WIDGETGAINFOCUS, f, function(e) heard[#heard + 1] = "gain" end)
        ListenEvent(EVENT_TEXTCHANGE, f, function(e) heard[#heard + 1] = e.text end)
        ListenEvent(EVENT_WIDGETLOSEFOCUS, f, function(e) heard[#heard + 1] = "lose" end)
        ui:SetFocus(f)
        ui:ProcessEvent(EVENT_KEYCHAR, window, string.byte("A"))
        ui:SetFocus()
        while PeekEvent() do WaitEvent() end
        assert(table.concat(heard, ",") == "gain,A,lose", table.concat(heard, ","))
    )"), "");
}

// A widget made with new has no interface, parent or window, so each member has to cope without
// them. The script sends every kind through the same list of calls; pcall swallows the errors,
// also those for members a kind does not have. SetParent(nil) comes after
// SetParent(ui.background), so a widget that did get attached is free again when the last assert
// asks for its interface.
TEST_F(GuiScripts, KindTablesMakeBareWidgetsOfTheirKindThatAnswerWithoutAnInterface)
{
    // typeid on the dereferenced pointer gives the class the object really has, not Object. The
    // spelling of such names depends on the compiler, so the table below takes its side from
    // typeid as well. A null pointer gives an empty name, which matches no kind.
    Lua::SetGlobal(L, "KindName", [](std::shared_ptr<Object> o) {
        return o ? std::string(typeid(*o).name()) : std::string();
    });
    const std::pair<const char*, const char*> kinds[] = {
        {"ButtonClass", typeid(Button).name()},       {"ComboBoxClass", typeid(ComboBox).name()},
        {"LabelClass", typeid(Label).name()},         {"ListBoxClass", typeid(ListBox).name()},
        {"MenuClass", typeid(Menu).name()},           {"PanelClass", typeid(Panel).name()},
        {"ProgressBarClass", typeid(ProgressBar).name()}, {"SliderClass", typeid(Slider).name()},
        {"Tabberlass", typeid(Tabber).name()},        {"TextAreaClass", typeid(TextArea).name()},
        {"TextFieldClass", typeid(TextField).name()}, {"TreeViewClass", typeid(TreeView).name()},
        {"WidgetClass", typeid(Widget).name()},
    };
    // The trace names the table in any failure, as all kinds share the same lines of code.
    for (const auto& [table, kind] : kinds)
    {
        SCOPED_TRACE(table);
        // A table whose new made a plain Widget, or the class of another table, would still pass
        // many of the calls below; this comparison catches it.
        EXPECT_EQ(LuaEval(L, std::string("return KindName(") + table + ".new())"), kind);
        // Every member a script may call, with plausible arguments; errors are allowed, crashes not.
        EXPECT_EQ(LuaRun(L, std::string("local w = ") + table + R"(.new()
            assert(w:GetInterface() == nil and w.parent == nil)
            local calls = {
                function() w:SetText("abc") end, function() return w:GetText() end, function() w:AddText("d") end,
                function() w:SetTip("t") end, function() w:SetShape(1, 2, 30, 40) end, function() w:Redraw() end,
                function() w:Paint() end, function() w:Paint(0, 0, 5, 5) end, function() w:SetHidden(true) end,
                function() w:SetHidden(false) end, function() w:Activate() end, function() w:Enable() end,
                function() w:Disable() end, function() w:SetColor(1, 0, 0) end, function() w:SetValue(3) end,
                function() w:SetRange(0, 10) end, function() w:SetProgress(0.5) end, function() w:AddItem("x", true) end,
                function() w:SelectItem(1) end, function() w:GetSelectedItem() end, function() w:RemoveItem(1) end,
                function() w:ClearItems() end, function() w:AddNode("n") end, function() w:SetFontScale(2) end,
                function() w:SetFontBold(true) end, function() w:SetLayout(1, 1, 1, 1) end, function() w:Lock() end,
                function() w:Unlock() end, function() w:SetPadding(1, 2, 3, 4) end, function() w:SetRadius(3) end,
                function() w:SetState(true) end, function() w:SetCursor(2) end, function() w:SetInteractive(false) end,
                function() w:SetPixmap(CreatePixmap(4, 4)) end, function() w:SetIcon(nil) end,
                function() w:SetTexture(CreateTexture(TEXTURE_2D, 4, 4)) end, function() w:SelectText(0, 1) end,
                function() w:FindChild("x") end, function() w:FindItem("x") end, function() w:Toggle() end,
                function() w:Expand(true) end, function() w:Collapse() end, function() w:GetHidden() end,
                function() w:GetPosition(true) end, function() w:ClientSize() end, function() w:SetParent(ui.background) end,
                function() w:SetParent(nil) end, function() w:SelectNode(nil) end, function() w:GetSelectedNode() end,
            }
            for _, call in ipairs(calls) do pcall(call) end
            assert(w:GetInterface() == nil)
        )"), "");
    }
    // Beyond not crashing, a bare text field must keep its text.
    EXPECT_EQ(LuaEval(L, "local w = TextFieldClass.new() w:SetText('hi') return w:GetText()"), "hi");
    // TearDown clears just ui and window, so this test removes the function it added and collects
    // the bare widgets itself.
    LuaRun(L, "KindName = nil collectgarbage()");
}

TEST_F(GuiScripts, TexturesFontsFramebuffersAndTheCameraFormOfCreateInterface)
{
    // An interface on a window has no font of its own to show, and the window no framebuffer;
    // scripts get nil for them and not an error.
    EXPECT_EQ(LuaEval(L, "return ui.font"), "nil");
    EXPECT_EQ(LuaEval(L, "return window:GetFramebuffer()"), "nil");
    EXPECT_EQ(LuaEval(L, "return window.framebuffer"), "nil");
    // rfind with position 0 can match at the very start only, so this checks how the message
    // begins and leaves the property name after it open.
    EXPECT_EQ(LuaFails(L, "window.framebuffer = 1").rfind(ReadOnly, 0), 0u);
    // A window interface refuses textures on its widgets, with the error line.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePanel(0, 0, 10, 10, ui.background)
        p:SetTexture(CreateTexture(TEXTURE_2D, 4, 4))
        assert(p:GetPixmap() == nil)
    )"), "");
    // The camera form: nil font gives nil; a camera-less one still has its font and root.
    EXPECT_EQ(LuaRun(L, R"(
        local font = LoadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
        assert(font)
        assert(CreateInterface(nil, nil, iVec2(400, 300)) == nil)
        local gui = CreateInterface(nil, font, iVec2(400, 300))
        assert(gui and gui.font == font and gui.window == nil)
        assert(gui.background:GetSize().x == 400)
        local b = CreateButton("b", 0, 0, 50, 20, gui.background)
        b:SetTexture(CreateTexture(TEXTURE_2D, 4, 4))
        assert(b:GetPixmap() ~= nil)
        assert(CreateInterface(window) ~= nil)
    )"), "");
}
