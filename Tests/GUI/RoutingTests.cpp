// Input routing, as event sequences through ProcessEvent on an off-screen window, watched by
// a recording listener and the program's queue: no display needed.
#include <climits>

#include "EventRecorder.h"
#include "Events/EventSystem.h"
#include "GUI/Button.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    constexpr int KeyTab = 9, KeyEnter = 13, KeyShift = 16, KeyControl = 17, KeyEscape = 27, KeyF1 = 112;

    // A text field as far as Tab is concerned, counting the clipboard keys.
    class FieldProbe : public ProbeWidget
    {
    public:
        int copies = 0, pastes = 0, cuts = 0, undos = 0;
        bool IsTextField() override { return true; }
        void Copy() override { ++copies; }
        void Paste() override { ++pastes; }
        void Cut() override { ++cuts; }
        void Undo() override { ++undos; }
    };

    std::shared_ptr<FieldProbe> Field(const std::shared_ptr<Widget>& parent, int x, int y, int style = 0)
    {
        auto f = std::make_shared<FieldProbe>();
        if (!f->Initialize(WString(), x, y, 40, 20, parent, style)) return nullptr;
        return f;
    }

    // A widget that takes Enter for its own default action.
    class DefaultActionProbe : public ProbeWidget
    {
    public:
        int actions = 0;
        bool KeyFilter(int) override { return true; }
        bool DefaultAction() override
        {
            ++actions;
            return true;
        }
    };

    class Routing : public RecordingGuiTest
    {
    protected:
        void Send(int id, int data = 0, int x = 0, int y = 0) { ui->ProcessEvent(id, window, data, x, y, 0, 0); }
        void Move(int x, int y) { Send(EVENT_MOUSEMOVE, 0, x, y); }
        void Click(int x, int y, int button = MOUSE_LEFT)
        {
            Send(EVENT_MOUSEDOWN, button, x, y);
            Send(EVENT_MOUSEUP, button, x, y);
        }
        void Key(int key)
        {
            Send(EVENT_KEYDOWN, key);
            Send(EVENT_KEYUP, key);
        }
    };
}

TEST_F(Routing, AClickOnAButtonQueuesItsActionAndNoMouseDown)
{
    auto button = CreateButton(WString("OK"), 10, 10, 80, 30, ui->background);
    Move(20, 20);
    Click(20, 20);
    std::vector<int> ids;
    for (const auto& e : DrainQueue())
    {
        EXPECT_NE(e.id, EVENT_MOUSEDOWN);
        EXPECT_NE(e.id, EVENT_MOUSEUP);
        if (e.id == EVENT_WIDGETACTION)
        {
            EXPECT_EQ(e.source, button);
            EXPECT_EQ(e.data, 0);
        }
        ids.push_back(e.id);
    }
    EXPECT_EQ(std::count(ids.begin(), ids.end(), int(EVENT_WIDGETACTION)), 1);
    // The press gave the button the focus.
    EXPECT_EQ(ui->GetFocus(), button);
    EXPECT_EQ(recorder->Of(EVENT_WIDGETGAINFOCUS, button).size(), 1u);
}

TEST_F(Routing, APressMovedOffBeforeTheReleaseIsNoClickButStillFlipsACheckBox)
{
    struct Case
    {
        int style;
        bool acts;
    };
    for (const Case c : {Case{BUTTON_DEFAULT, false}, Case{BUTTON_OK, false}, Case{BUTTON_CHECKBOX, true},
                         Case{BUTTON_TOGGLE, true}})
    {
        auto button = CreateButton(WString("B"), 10, 10, 80, 30, ui->background, c.style);
        recorder->Clear();
        Move(20, 20);
        Send(EVENT_MOUSEDOWN, MOUSE_LEFT, 20, 20);
        Move(200, 150);
        Send(EVENT_MOUSEUP, MOUSE_LEFT, 200, 150);
        const auto actions = recorder->Of(EVENT_WIDGETACTION, button);
        ASSERT_EQ(actions.size(), c.acts ? 1u : 0u) << c.style;
        if (c.acts)
        {
            EXPECT_EQ(actions[0].data, 1);
            EXPECT_EQ(button->GetState(), WIDGETSTATE_SELECTED);
        }
        // Released inside, the push styles click.
        Move(20, 20);
        Click(20, 20);
        EXPECT_EQ(recorder->Of(EVENT_WIDGETACTION, button).size(), c.acts ? 2u : 1u) << c.style;
        button->SetParent(nullptr);
        ui->SetFocus(nullptr);
    }
}

TEST_F(Routing, APressUnderADisabledParentClearsTheFocus)
{
    auto other = Probe(ui->background, 200, 10, 40, 40);
    auto group = CreatePanel(10, 10, 100, 100, ui->background);
    auto inside = Probe(group, 10, 10, 40, 40);
    other->Activate();
    group->Disable();
    Click(30, 30);
    EXPECT_EQ(ui->GetFocus(), nullptr);
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEDOWN, inside).empty());
    // A press on a widget disabled itself changes nothing; nor does one outside every widget.
    group->Enable();
    other->Activate();
    inside->Disable();
    Click(30, 30);
    EXPECT_EQ(ui->GetFocus(), other);
    Click(-5, 30);
    Click(30, 500);
    EXPECT_EQ(ui->GetFocus(), other);
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEDOWN, inside).empty());
    // A plain widget reports the press and the release in its own coordinates, then has the focus.
    inside->Enable();
    recorder->Clear();
    Click(35, 32);
    const auto downs = recorder->Of(EVENT_MOUSEDOWN, inside);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].data, MOUSE_LEFT);
    EXPECT_EQ(downs[0].position, iVec2(15, 12));
    const auto ups = recorder->Of(EVENT_MOUSEUP, inside);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].position, iVec2(15, 12));
    EXPECT_EQ(ui->GetFocus(), inside);
}

TEST_F(Routing, TabWrapsAmongTheSiblingFieldsThatAreNotReadOnly)
{
    auto form = CreatePanel(0, 0, 300, 200, ui->background);
    auto first = Field(form, 0, 0);
    auto readonly = Field(form, 0, 30, 1);
    auto plain = Probe(form, 0, 60, 40, 20);
    auto last = Field(form, 0, 90);
    auto hidden = Field(form, 0, 120);
    hidden->SetHidden(true);
    last->Activate();
    // Hidden fields are not skipped, but the focus asked of a hidden widget is dropped.
    Key(KeyTab);
    EXPECT_EQ(recorder->Of(EVENT_WIDGETGAINFOCUS, hidden).size(), 1u);
    EXPECT_EQ(ui->GetFocus(), nullptr);
    first->Activate();
    Key(KeyTab);
    EXPECT_EQ(ui->GetFocus(), last);
    hidden->SetParent(nullptr);
    Key(KeyTab);
    EXPECT_EQ(ui->GetFocus(), first);
    // With Shift held the focus stays and the key reaches the field.
    recorder->Clear();
    Send(EVENT_KEYDOWN, KeyShift);
    Send(EVENT_KEYDOWN, KeyTab);
    EXPECT_EQ(ui->GetFocus(), first);
    const auto keys = recorder->Of(EVENT_KEYDOWN, first);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].data, KeyTab);
    Send(EVENT_KEYUP, KeyShift);
    // From a widget that is not a field the focus goes to the next field; from a root nothing moves.
    plain->Activate();
    Key(KeyTab);
    EXPECT_EQ(ui->GetFocus(), last);
    ui->background->Activate();
    Key(KeyTab);
    EXPECT_EQ(ui->GetFocus(), ui->background);
    (void)readonly;
}

TEST_F(Routing, EnterAndEscapePressTheFirstVisibleOkAndCancelButtons)
{
    auto dialog = CreatePanel(0, 0, 300, 200, ui->background);
    auto hiddenok = CreateButton(WString("Hidden"), 0, 0, 50, 20, dialog, BUTTON_OK);
    hiddenok->SetHidden(true);
    auto ok = CreateButton(WString("OK"), 0, 30, 50, 20, dialog, BUTTON_OK);
    auto second = CreateButton(WString("Also"), 0, 60, 50, 20, dialog, BUTTON_OK);
    auto cancel = CreateButton(WString("Cancel"), 60, 30, 50, 20, dialog, BUTTON_CANCEL);
    ok->Disable(); // the search does not look at the disabled flag
    Key(KeyEnter);
    EXPECT_TRUE(recorder->Of(EVENT_WIDGETACTION, hiddenok).empty());
    EXPECT_EQ(recorder->Of(EVENT_WIDGETACTION, ok).size(), 1u);
    EXPECT_TRUE(recorder->Of(EVENT_WIDGETACTION, second).empty());
    EXPECT_TRUE(recorder->Of(EVENT_WIDGETACTION, cancel).empty());
    Key(KeyEscape);
    EXPECT_EQ(recorder->Of(EVENT_WIDGETACTION, cancel).size(), 1u);
    // A focused widget with the base key filter gets Enter itself, and no button fires.
    auto probe = Probe(ui->background, 200, 0, 20, 20);
    probe->Activate();
    recorder->Clear();
    Key(KeyEnter);
    EXPECT_TRUE(recorder->Of(EVENT_WIDGETACTION).empty());
    ASSERT_EQ(recorder->Of(EVENT_KEYDOWN, probe).size(), 1u);
    EXPECT_EQ(recorder->Of(EVENT_KEYDOWN, probe)[0].data, KeyEnter);
    // One that lets Enter through and has a default action takes it before the buttons.
    auto taker = std::make_shared<DefaultActionProbe>();
    ASSERT_TRUE(taker->Initialize(WString(), 200, 50, 20, 20, ui->background, 0));
    taker->Activate();
    recorder->Clear();
    Key(KeyEnter);
    EXPECT_EQ(taker->actions, 1);
    EXPECT_TRUE(recorder->Of(EVENT_WIDGETACTION).empty());
    EXPECT_TRUE(recorder->Of(EVENT_KEYDOWN, taker).empty());
}

TEST_F(Routing, AHotKeyFiresOnlyForItsExactModifiersAndAnEnabledSource)
{
    auto owner = Probe(ui->background, 0, 0, 10, 10);
    const EventId hot = EventId(900);
    ui->SetHotKey(KeyF1, 0, Event(hot, owner, 7));
    Send(EVENT_KEYDOWN, KeyShift);
    Send(EVENT_KEYDOWN, KeyF1);
    EXPECT_TRUE(recorder->Of(hot).empty());
    Send(EVENT_KEYUP, KeyF1);
    Send(EVENT_KEYUP, KeyShift);
    Key(KeyF1);
    ASSERT_EQ(recorder->Of(hot).size(), 1u);
    EXPECT_EQ(recorder->Of(hot)[0].data, 7);
    // Control+F1 has its own entry; the modifier set is 1 for Control.
    ui->SetHotKey(KeyF1, 1, Event(hot, nullptr, 8));
    Send(EVENT_KEYDOWN, KeyControl);
    Send(EVENT_KEYDOWN, KeyF1);
    ASSERT_EQ(recorder->Of(hot).size(), 2u);
    EXPECT_EQ(recorder->Of(hot)[1].data, 8);
    // Losing the window's activation forgets the held Control.
    EXPECT_TRUE(ui->GetKeyDown(KeyControl));
    Send(EVENT_WINDOWDESELECT);
    EXPECT_FALSE(ui->GetKeyDown(KeyControl));
    Send(EVENT_KEYDOWN, KeyF1);
    ASSERT_EQ(recorder->Of(hot).size(), 3u);
    EXPECT_EQ(recorder->Of(hot)[2].data, 7);
    // A disabled source widget, or a disabled source window, keeps it from firing.
    owner->Disable();
    EXPECT_FALSE(ui->TriggerHotKey(KeyF1, 0));
    owner->Enable();
    ui->SetHotKey(KeyF1, 0, Event(hot, window, 9));
    window->Disable();
    EXPECT_FALSE(ui->TriggerHotKey(KeyF1, 0));
    window->Enable();
    EXPECT_TRUE(ui->TriggerHotKey(KeyF1, 0));
    EXPECT_FALSE(ui->TriggerHotKey(KeyF1, 4));
}

TEST_F(Routing, HoverMovesBetweenWidgetsAndTheFocusFollowsThePointer)
{
    auto a = Probe(ui->background, 10, 10, 40, 40);
    auto b = Probe(ui->background, 100, 10, 40, 40);
    Move(20, 20);
    EXPECT_EQ(ui->GetHoveredWidget(), a);
    ASSERT_EQ(recorder->Of(EVENT_MOUSEENTER, a).size(), 1u);
    EXPECT_EQ(recorder->Of(EVENT_MOUSEENTER, a)[0].position, iVec2(10, 10));
    // The enter is the only call for that move; the next one moves.
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEMOVE, a).empty());
    Move(21, 22);
    ASSERT_EQ(recorder->Of(EVENT_MOUSEMOVE, a).size(), 1u);
    EXPECT_EQ(recorder->Of(EVENT_MOUSEMOVE, a)[0].position, iVec2(11, 12));
    // A focused widget away from the pointer hears each move once, in its own coordinates.
    a->Activate();
    recorder->Clear();
    Move(105, 15);
    EXPECT_EQ(ui->GetHoveredWidget(), b);
    const std::vector<int> order = recorder->Ids();
    EXPECT_EQ(order, (std::vector<int>{EVENT_MOUSEMOVE, EVENT_MOUSELEAVE, EVENT_MOUSEENTER}));
    EXPECT_EQ(recorder->Of(EVENT_MOUSEMOVE, a)[0].position, iVec2(95, 5));
    EXPECT_EQ(recorder->Of(EVENT_MOUSELEAVE, a)[0].position, iVec2(95, 5));
    recorder->Clear();
    Move(5, 300); // outside: the hovered widget is left
    EXPECT_EQ(ui->GetHoveredWidget(), nullptr);
    ASSERT_EQ(recorder->Of(EVENT_MOUSELEAVE, b).size(), 1u);
    EXPECT_EQ(recorder->Of(EVENT_MOUSEMOVE, a)[0].position, iVec2(-5, 290));
    // The window's leave reaches the hovered widget.
    Move(105, 15);
    recorder->Clear();
    Send(EVENT_MOUSELEAVE, 0, 400, 400);
    EXPECT_EQ(recorder->Of(EVENT_MOUSELEAVE, b).size(), 1u);
    EXPECT_EQ(ui->GetHoveredWidget(), nullptr);
}

TEST_F(Routing, CursorsFollowTheHoveredWidgetUnlessTheLeftButtonIsHeld)
{
    auto a = Probe(ui->background, 10, 10, 40, 40);
    auto b = Probe(ui->background, 100, 10, 40, 40);
    a->SetCursor(CURSOR_IBEAM);
    b->SetCursor(CURSOR_HAND);
    Move(20, 20);
    EXPECT_EQ(window->GetCursor(0), CURSOR_IBEAM);
    window->SetCursor(CURSOR_CROSS);
    window->mousedown[MOUSE_LEFT] = true;
    Move(22, 22);
    EXPECT_EQ(window->GetCursor(0), CURSOR_CROSS);
    window->mousedown[MOUSE_LEFT] = false;
    Send(EVENT_MOUSEUP, MOUSE_LEFT, 22, 22);
    EXPECT_EQ(window->GetCursor(0), CURSOR_IBEAM);
    // Entering a widget shows its cursor, leaving one the default.
    Move(110, 20);
    EXPECT_EQ(window->GetCursor(0), CURSOR_HAND);
    // A disabled widget shows the default cursor; a new cursor of the widget under the pointer shows at once.
    b->Disable();
    Move(111, 20);
    EXPECT_EQ(window->GetCursor(0), CURSOR_DEFAULT);
    b->Enable();
    Move(112, 20);
    b->SetCursor(CURSOR_CROSS);
    EXPECT_EQ(window->GetCursor(0), CURSOR_CROSS);
    a->SetCursor(CURSOR_SIZEALL); // not under the pointer: only stored
    EXPECT_EQ(window->GetCursor(0), CURSOR_CROSS);
    EXPECT_EQ(a->GetCursor(), CURSOR_SIZEALL);
}

TEST_F(Routing, TypedCharactersAndTheClipboardKeysGoToTheFocus)
{
    auto field = Field(ui->background, 10, 10);
    Send(EVENT_KEYCHAR, 'a'); // no focus: nothing
    EXPECT_TRUE(recorder->Of(EVENT_KEYCHAR).empty());
    field->Activate();
    for (int c : {3, 22, 24, 26}) Send(EVENT_KEYCHAR, c);
    EXPECT_EQ(field->copies, 1);
    EXPECT_EQ(field->pastes, 1);
    EXPECT_EQ(field->cuts, 1);
    EXPECT_EQ(field->undos, 1);
    EXPECT_TRUE(recorder->Of(EVENT_KEYCHAR).empty());
    field->SetCharFilter([](int c, std::shared_ptr<Object>) { return c != 'x'; }, nullptr);
    Send(EVENT_KEYCHAR, 'x');
    Send(EVENT_KEYCHAR, 'y');
    const auto chars = recorder->Of(EVENT_KEYCHAR, field);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].data, 'y');
    // Key repeats reach the focus as key-downs.
    Send(EVENT_KEYREPEAT, 'Y');
    ASSERT_EQ(recorder->Of(EVENT_KEYDOWN, field).size(), 1u);
    field->Disable();
    Send(EVENT_KEYREPEAT, 'Y');
    EXPECT_EQ(recorder->Of(EVENT_KEYDOWN, field).size(), 1u);
}

TEST_F(Routing, DeselectingTheWindowDropsTheFocusUnlessTheWidgetKeepsIt)
{
    auto a = Probe(ui->background, 10, 10, 40, 40);
    a->Activate();
    a->SetKeepFocus(true);
    Send(EVENT_WINDOWDESELECT);
    EXPECT_EQ(ui->GetFocus(), a);
    a->SetKeepFocus(false);
    Send(EVENT_WINDOWDESELECT);
    EXPECT_EQ(ui->GetFocus(), nullptr);
    EXPECT_EQ(recorder->Of(EVENT_WIDGETLOSEFOCUS, a).size(), 1u);
}

TEST_F(Routing, TheWheelsReachTheWidgetUnderThePointer)
{
    auto a = Probe(ui->background, 10, 10, 40, 40);
    Send(EVENT_MOUSEWHEEL, -2, 20, 25);
    Send(EVENT_MOUSEWHEELFINE, 25, 20, 25);
    Send(EVENT_DOUBLECLICK, MOUSE_LEFT, 20, 25);
    Send(EVENT_TRIPLECLICK, MOUSE_RIGHT, 20, 25);
    const auto wheel = recorder->Of(EVENT_MOUSEWHEEL, a);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].data, -2);
    EXPECT_EQ(wheel[0].position, iVec2(10, 15));
    ASSERT_EQ(recorder->Of(EVENT_MOUSEWHEELFINE, a).size(), 1u);
    EXPECT_EQ(recorder->Of(EVENT_MOUSEWHEELFINE, a)[0].data, 25);
    EXPECT_EQ(recorder->Of(EVENT_DOUBLECLICK, a).size(), 1u);
    EXPECT_EQ(recorder->Of(EVENT_TRIPLECLICK, a)[0].data, MOUSE_RIGHT);
    a->Disable();
    recorder->Clear();
    Send(EVENT_MOUSEWHEEL, -2, 20, 25);
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEWHEEL).empty());
    // Not from a window, or while the interface is disabled: nothing.
    a->Enable();
    ui->ProcessEvent(EVENT_MOUSEWHEEL, a, 1, 20, 25, 0, 0);
    ui->Disable();
    Send(EVENT_MOUSEWHEEL, 1, 20, 25);
    ui->Enable();
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEWHEEL).empty());
}

TEST(WidgetInput, TheBaseHandlersReportAsEvents)
{
    ASSERT_TRUE(Core::GameEngine::Get());
    auto recorder = EventRecorder::Start();
    auto w = std::make_shared<ProbeWidget>();
    w->MouseWheelFine(0.25f, 1, 2);
    w->MouseWheelFine(1e30f, 1, 2);
    w->KeyUp(65);
    EXPECT_FALSE(w->KeyDown(65));
    ASSERT_EQ(recorder->Of(EVENT_MOUSEWHEELFINE, w).size(), 2u);
    EXPECT_EQ(recorder->Of(EVENT_MOUSEWHEELFINE, w)[0].data, 25);
    EXPECT_EQ(recorder->Of(EVENT_MOUSEWHEELFINE, w)[1].data, INT_MAX);
    EXPECT_EQ(recorder->Of(EVENT_KEYUP, w)[0].data, 65);
    for (int key : {9, 13, 27}) EXPECT_FALSE(w->KeyFilter(key)) << key;
    EXPECT_TRUE(w->KeyFilter(32));
    EXPECT_FALSE(w->DefaultAction());
    // Without an interface the cursor and tip are only stored.
    w->SetCursor(CURSOR_HAND);
    w->SetTip(WString("tip"), 3, 4);
    EXPECT_EQ(w->GetCursor(), CURSOR_HAND);
    EXPECT_EQ(w->GetTip(), WString("tip"));
    FlushEvents();
}

TEST_F(Routing, AListenerMayDropTheWholeInterfaceWhileAHandlerRuns)
{
    auto button = CreateButton(WString("Close"), 10, 10, 80, 30, ui->background);
    recorder->hook = [this](const Event& e) {
        if (e.id == EVENT_WIDGETACTION) ui.reset();
        return true;
    };
    auto keep = ui; // the test's own copy goes with the listener's reset
    std::weak_ptr<Interface> watch = ui;
    keep.reset();
    Move(20, 20);
    Click(20, 20);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(recorder->Of(EVENT_WIDGETACTION, button).size(), 1u);
    recorder->hook = nullptr;
}

TEST_F(Routing, InterfacesShareOneTimerListener)
{
    auto& listeners = Core::EventSystem::Get().eventlisteners[EVENT_TIMERTICK][std::weak_ptr<Object>()];
    const std::size_t before = listeners.size();
    for (int i = 0; i < 50; ++i) CreateInterface(CreateOffscreenWindow(10, 10));
    EXPECT_EQ(listeners.size(), before);
}
