// Buttons: clicks and their actions, radio groups, check marks, and the blocks each style draws.
#include "EventRecorder.h"
#include "GUI/Button.h"
#include "Graphics/Pixmap.h"
#include "GuiSupport.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class Buttons : public RecordingGuiTest
    {
    protected:
        // Enter, press and release at a point inside the widget, by its own handlers.
        static void Click(Widget& b, int x = 5, int y = 5)
        {
            b.MouseEnter(x, y);
            b.MouseDown(MOUSE_LEFT, x, y);
            b.MouseUp(MOUSE_LEFT, x, y);
        }
        std::vector<std::pair<const Object*, int>> Actions() const
        {
            std::vector<std::pair<const Object*, int>> found;
            for (std::size_t i = 0; i < recorder->events.size(); ++i)
                if (recorder->events[i].id == EVENT_WIDGETACTION) found.emplace_back(recorder->from[i], recorder->events[i].data);
            return found;
        }
        static void Drawn(Widget& w) { w.Draw(0, 0, w.size.x, w.size.y); }
    };
}

TEST_F(Buttons, ARadioClickDeselectsTheOldSelectionFirst)
{
    auto group = CreatePanel(0, 0, 200, 200, ui->background);
    auto a = CreateButton(WString("A"), 0, 0, 80, 20, group, BUTTON_RADIO);
    auto b = CreateButton(WString("B"), 0, 30, 80, 20, group, BUTTON_RADIO);
    auto c = CreateButton(WString("C"), 0, 60, 80, 20, group, BUTTON_RADIO);
    auto push = CreateButton(WString("P"), 0, 90, 80, 20, group);
    a->SetState(WIDGETSTATE_SELECTED);
    Click(*b);
    EXPECT_EQ(Actions(), (std::vector<std::pair<const Object*, int>>{{a.get(), 0}, {b.get(), 1}}));
    EXPECT_EQ(a->GetState(), WIDGETSTATE_UNSELECTED);
    EXPECT_EQ(b->GetState(), WIDGETSTATE_SELECTED);
    // A selected radio button clicked again emits nothing.
    recorder->Clear();
    Click(*b);
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(b->GetState(), WIDGETSTATE_SELECTED);
    // Selecting from code deselects the siblings without events; other kinds keep their state.
    push->SetState(WIDGETSTATE_SELECTED);
    c->SetState(WIDGETSTATE_SELECTED);
    EXPECT_EQ(b->GetState(), WIDGETSTATE_UNSELECTED);
    EXPECT_EQ(push->GetState(), WIDGETSTATE_SELECTED);
    EXPECT_TRUE(Actions().empty());
}

TEST_F(Buttons, ListenersMayDropTheButtonWhileItsHandlerRuns)
{
    // The clicked button's only owner is its parent; a listener takes it out of the tree and
    // consumes the event, and the handler goes on to its last steps.
    for (int style : {BUTTON_DEFAULT, BUTTON_RADIO, BUTTON_CHECKBOX})
    {
        auto group = CreatePanel(0, 0, 200, 200, ui->background);
        auto old = CreateButton(WString("Old"), 0, 0, 80, 20, group, style);
        if (style == BUTTON_RADIO) old->SetState(WIDGETSTATE_SELECTED);
        Widget* clicked = CreateButton(WString("New"), 0, 30, 80, 20, group, style).get();
        std::weak_ptr<Widget> watch = group->kids.back();
        recorder->keepsources = false;
        // Every event of the clicked button is consumed: the queue keeps none of them.
        recorder->hook = [&](const Event& e) {
            if (e.id == EVENT_WIDGETACTION)
                for (const auto& kid : std::vector<std::shared_ptr<Widget>>(group->kids))
                    if (kid.get() == clicked) kid->SetParent(nullptr);
            return e.source.get() != clicked && e.id != EVENT_WIDGETACTION;
        };
        recorder->Clear();
        Click(*clicked);
        recorder->hook = nullptr;
        EXPECT_TRUE(watch.expired()) << style;
        // The handler finished: its last event came from the dropped button.
        ASSERT_FALSE(recorder->from.empty()) << style;
        EXPECT_EQ(recorder->from.back(), clicked) << style;
        if (style == BUTTON_RADIO)
        {
            EXPECT_EQ(Actions(), (std::vector<std::pair<const Object*, int>>{{old.get(), 0}, {clicked, 1}}));
        }
        group->SetParent(nullptr);
    }
    recorder->keepsources = true;
}

TEST_F(Buttons, AnIndeterminateCheckMarkIsFaint)
{
    auto check = CreateButton(WString("Check"), 10, 10, 100, 20, ui->background, BUTTON_CHECKBOX);
    ASSERT_EQ(check->blocks.size(), 6u);
    Drawn(*check);
    EXPECT_TRUE(check->blocks[4].hidden);
    check->SetState(WIDGETSTATE_INDETERMINATE);
    Drawn(*check);
    EXPECT_FALSE(check->blocks[4].hidden);
    EXPECT_FLOAT_EQ(check->blocks[4].color.w, 0.375f);
    EXPECT_TRUE(check->blocks[4].icon != nullptr);
    EXPECT_EQ(check->blocks[4].size, iVec2(12, 12));
    EXPECT_EQ(check->blocks[4].position, iVec2(2, 2));
    // A click makes it selected and says 1; the mark is then opaque.
    Click(*check);
    EXPECT_EQ(check->GetState(), WIDGETSTATE_SELECTED);
    EXPECT_EQ(Actions(), (std::vector<std::pair<const Object*, int>>{{check.get(), 1}}));
    Drawn(*check);
    EXPECT_FLOAT_EQ(check->blocks[4].color.w, 1.0f);
    // Indicator: (2, 2) and 12 pixels at scale 1, the label 8 pixels after it.
    EXPECT_EQ(check->blocks[0].position, iVec2(2, 2));
    EXPECT_EQ(check->blocks[0].size, iVec2(12, 12));
    EXPECT_TRUE(check->blocks[3].wireframe);
    EXPECT_EQ(check->blocks[1].position, iVec2(22, -8));
    EXPECT_EQ(check->blocks[1].size, iVec2(78, 32));
    EXPECT_EQ(check->blocks[1].textflags, TEXT_LEFT | TEXT_MIDDLE);
    EXPECT_EQ(check->GetColor(WIDGETCOLOR_BACKGROUND), Vec4(0.15f, 0.15f, 0.15f, 1.0f));
}

TEST_F(Buttons, RadioIndicatorsAreCirclesWithADot)
{
    ui->SetScale(2.0f);
    auto radio = CreateButton(WString("R"), 10, 10, 100, 40, ui->background, BUTTON_RADIO);
    Drawn(*radio);
    EXPECT_EQ(radio->blocks[0].size, iVec2(24, 24));
    EXPECT_EQ(radio->blocks[0].radius, 12);
    EXPECT_EQ(radio->blocks[3].radius, 12);
    EXPECT_TRUE(radio->blocks[5].hidden);
    EXPECT_TRUE(radio->blocks[4].hidden);
    radio->SetState(WIDGETSTATE_SELECTED);
    Drawn(*radio);
    EXPECT_FALSE(radio->blocks[5].hidden);
    EXPECT_EQ(radio->blocks[5].size, iVec2(12, 12));
    EXPECT_EQ(radio->blocks[5].position, iVec2(8, 8));
    EXPECT_EQ(radio->blocks[5].radius, 6);
    EXPECT_EQ(radio->blocks[5].color, radio->GetColor(WIDGETCOLOR_FOREGROUND));
    radio->SetState(WIDGETSTATE_INDETERMINATE);
    Drawn(*radio);
    EXPECT_EQ(radio->blocks[5].color,
              Mix(radio->GetColor(WIDGETCOLOR_FOREGROUND), radio->GetColor(WIDGETCOLOR_BACKGROUND), 0.5f));
}

TEST_F(Buttons, ARightClickAsksForAMenuAndNeverPresses)
{
    auto b = CreateButton(WString("B"), 10, 10, 80, 20, ui->background);
    b->MouseEnter(5, 5);
    b->MouseDown(MOUSE_RIGHT, 7, 9);
    EXPECT_FALSE(b->GetPressed());
    const auto menus = recorder->Of(EVENT_WIDGETMENU, b);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].position, iVec2(7, 9));
    EXPECT_EQ(menus[0].data, 0);
    b->MouseUp(MOUSE_RIGHT, 7, 9);
    EXPECT_TRUE(Actions().empty());
    // No generic mouse events from a button.
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEDOWN).empty());
    EXPECT_TRUE(recorder->Of(EVENT_MOUSEUP).empty());
}

TEST_F(Buttons, ReenteringWithTheButtonHeldDoesNotHoverButTheReleaseStillClicks)
{
    auto b = CreateButton(WString("B"), 10, 10, 80, 20, ui->background);
    b->MouseEnter(5, 5);
    b->MouseDown(MOUSE_LEFT, 5, 5);
    window->mousedown[MOUSE_LEFT] = true;
    b->MouseLeave(100, 5);
    EXPECT_FALSE(b->GetHover());
    EXPECT_TRUE(b->GetPressed());
    b->MouseEnter(5, 5);
    b->MouseMove(6, 6);
    EXPECT_FALSE(b->GetHover());
    window->mousedown[MOUSE_LEFT] = false;
    b->MouseUp(MOUSE_LEFT, 6, 6);
    EXPECT_EQ(Actions(), (std::vector<std::pair<const Object*, int>>{{b.get(), 0}}));
    // Losing the focus clears both.
    b->MouseEnter(5, 5);
    b->MouseDown(MOUSE_LEFT, 5, 5);
    b->LoseFocus();
    EXPECT_FALSE(b->GetHover());
    EXPECT_FALSE(b->GetPressed());
    // A move on the edge is not inside.
    b->MouseMove(0, 5);
    EXPECT_FALSE(b->GetHover());
}

TEST_F(Buttons, PushFacesFollowHoverPressAndStyle)
{
    auto plain = CreateButton(WString("Plain"), 0, 0, 80, 20, ui->background);
    auto ok = CreateButton(WString("OK"), 0, 30, 80, 20, ui->background, BUTTON_OK);
    auto tool = CreateButton(WString("Tool"), 0, 60, 80, 20, ui->background, BUTTON_TOOLBAR);
    const Vec4 background = plain->GetColor(WIDGETCOLOR_BACKGROUND);
    const Vec4 selection = plain->GetColor(WIDGETCOLOR_SELECTION);
    Drawn(*plain);
    EXPECT_EQ(plain->blocks[0].color, background);
    EXPECT_FLOAT_EQ(plain->blocks[0].gradient, 0.75f);
    EXPECT_EQ(plain->blocks[0].radius, 8);
    EXPECT_EQ(plain->blocks[3].color, plain->GetColor(WIDGETCOLOR_BORDER));
    EXPECT_EQ(plain->blocks[1].textflags, TEXT_CENTER | TEXT_MIDDLE);
    EXPECT_TRUE(plain->blocks[2].hidden);
    plain->MouseEnter(5, 5);
    Drawn(*plain);
    EXPECT_EQ(plain->blocks[0].color, background + Vec4(0.05f, 0.05f, 0.05f, 0.05f));
    EXPECT_EQ(plain->blocks[3].color, selection);
    plain->MouseDown(MOUSE_LEFT, 5, 5);
    Drawn(*plain);
    EXPECT_EQ(plain->blocks[0].color, background * 0.75f);
    EXPECT_FLOAT_EQ(plain->blocks[0].gradient, 1.3333334f);
    // A disabled button under the pointer keeps the plain colours although it hovers.
    plain->MouseUp(MOUSE_LEFT, 500, 500);
    plain->MouseEnter(5, 5);
    plain->Disable();
    Drawn(*plain);
    EXPECT_TRUE(plain->GetHover());
    EXPECT_EQ(plain->blocks[0].color, background);
    EXPECT_EQ(plain->blocks[3].color, plain->GetColor(WIDGETCOLOR_BORDER));
    EXPECT_EQ(plain->blocks[1].color, Mix(plain->GetColor(WIDGETCOLOR_FOREGROUND), background, 0.5f));
    // OK: the accent face, and its caption keeps the selected-text colour when disabled.
    ok->Disable();
    Drawn(*ok);
    EXPECT_EQ(ok->blocks[0].color, selection);
    EXPECT_EQ(ok->blocks[1].color, ok->GetColor(WIDGETCOLOR_SELECTEDTEXT));
    EXPECT_EQ(ok->blocks[1].bold, -1);
    // Toolbar: square, flat, highlighted when hovered, selection-tinted when down.
    Drawn(*tool);
    EXPECT_EQ(tool->blocks[0].radius, 0);
    EXPECT_EQ(tool->blocks[3].radius, 0);
    EXPECT_FLOAT_EQ(tool->blocks[0].gradient, 1.0f);
    tool->MouseEnter(5, 5);
    Drawn(*tool);
    EXPECT_EQ(tool->blocks[0].color, tool->GetColor(WIDGETCOLOR_HIGHLIGHT));
    tool->SetState(WIDGETSTATE_SELECTED);
    Drawn(*tool);
    EXPECT_EQ(tool->blocks[0].color, selection * 0.25f + background * 0.75f);
    EXPECT_EQ(tool->blocks[3].color, selection);
}

TEST_F(Buttons, APixmapSitsLeftOfTheCaptionOrInTheMiddle)
{
    auto picture = CreatePixmap(16, 10);
    ASSERT_TRUE(picture);
    for (float s : {1.0f, 2.0f})
    {
        ui->SetScale(s);
        auto b = CreateButton(WString(), 0, 0, 100, 30, ui->background);
        b->SetPixmap(picture);
        Drawn(*b);
        EXPECT_FALSE(b->blocks[2].hidden);
        EXPECT_EQ(b->blocks[2].position, iVec2(42, 10));
        EXPECT_EQ(b->blocks[2].size, iVec2(16, 10));
        EXPECT_EQ(b->blocks[2].color, b->GetColor(WIDGETCOLOR_FOREGROUND));
        b->SetText(WString("Save"));
        Drawn(*b);
        const int textwidth = ui->GetTextWidth(nullptr, 1.0f, WString("Save"), 0);
        EXPECT_EQ(b->blocks[2].position.x, Round(float(100 - textwidth) * 0.5f) - 16 - Round(4.0f * s)) << s;
        b->SetParent(nullptr);
    }
}

TEST_F(Buttons, CreateButtonNeedsAParent)
{
    EXPECT_EQ(CreateButton(WString("B"), 0, 0, 10, 10, nullptr), nullptr);
    auto b = CreateButton(WString("B"), 0, 0, 10, 10, ui->background);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetRadius(), 5);
    EXPECT_EQ(b->blocks.size(), 6u);
}
