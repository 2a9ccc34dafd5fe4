// Tooltips under the tests' own Xvfb: after the delay a borderless pop-up shows the tip under
// the widget, sized by the text and the scale and held inside the display's work area, and
// the main window keeps the focus. Every wait is for the thing itself, with a generous limit.
#include "Engine/GameEngine.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "Math/MathFunctions.h"
#include "Platform/Display.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "Window/XSession.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class Tooltips : public ::testing::Test
    {
    protected:
        std::shared_ptr<Window> window;
        std::shared_ptr<Interface> ui;

        void SetUp() override
        {
            ASSERT_TRUE(XSession::Get().Start(false)) << XSession::Get().error;
            ASSERT_TRUE(Core::GameEngine::Get());
            ASSERT_TRUE(Platform::DisplayConnected());
        }
        void TearDown() override
        {
            ui.reset();
            window.reset();
            FlushEvents();
        }
        // A window at that desktop place, active, with an interface.
        void Open(int x, int y, int width, int height)
        {
            window = CreateWindow(WString("Tips"), x, y, width, height, nullptr, WINDOW_CLIENTCOORDS);
            ASSERT_TRUE(window);
            window->Activate();
            ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == window; }, 10000));
            ui = CreateInterface(window);
            ASSERT_TRUE(ui);
        }
        void Move(int x, int y) { ui->ProcessEvent(EVENT_MOUSEMOVE, window, 0, x, y, 0, 0); }
        bool TipShown() const
        {
            auto tip = ui->GetTooltipWindow();
            return tip && !tip->GetHidden() && GetWindowInfo(tip->GetHandle()).mapstate == "IsViewable";
        }
        // The pop-up's rectangle on the desktop as the server has it.
        iVec4 TipRect() const
        {
            const WindowInfo info = GetWindowInfo(ui->GetTooltipWindow()->GetHandle());
            return iVec4(info.x, info.y, info.width, info.height);
        }
        iVec2 TipSize(const WString& tip) const
        {
            const float s = ui->GetScale();
            return iVec2(Round(16.0f * s) + ui->GetTextWidth(nullptr, 0.9f, tip, 0), Round(28.0f * s));
        }
    };
}

TEST_F(Tooltips, ATipShowsUnderItsWidgetAfterTheDelayWithoutTakingTheFocus)
{
    Open(40, 60, 300, 200);
    auto button = CreateButton(WString("Save"), 10, 20, 80, 30, ui->background);
    const WString tip("Saves the document");
    button->SetTip(tip, 5, 0);
    Move(20, 30);
    ASSERT_TRUE(WaitUntil([&] { return TipShown(); }, 15000));
    const WindowInfo info = GetWindowInfo(ui->GetTooltipWindow()->GetHandle());
    EXPECT_TRUE(info.overrideredirect);
    const iVec2 corner = TransformPoint(iVec2(10 + 5, 20 + 30), window, nullptr);
    const iVec2 size = TipSize(tip);
    EXPECT_EQ(TipRect(), iVec4(corner.x, corner.y, size.x, size.y));
    EXPECT_EQ(ActiveWindow(), window);
    // The label on the pop-up shows the tip in the scheme's foreground, dimmed.
    auto tipui = ui->GetTooltipInterface();
    ASSERT_TRUE(tipui);
    ASSERT_EQ(tipui->background->kids.size(), 1u);
    const auto& label = tipui->background->kids[0];
    EXPECT_EQ(label->text, tip);
    EXPECT_EQ(label->GetColor(WIDGETCOLOR_FOREGROUND), Vec4(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(tipui->background->GetColor(WIDGETCOLOR_BACKGROUND), Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // A new tip of the hovered widget shows at once; an empty one hides it at once.
    const WString longer("Saves the document under its name");
    button->SetTip(longer, 5, 0);
    EXPECT_EQ(label->text, longer);
    EXPECT_TRUE(WaitUntil([&] { return TipRect().z == TipSize(longer).x; }, 10000));
    button->SetTip(WString(), 0, 0);
    EXPECT_TRUE(ui->GetTooltipWindow()->GetHidden());
    // Back again after the delay; leaving the window hides it.
    button->SetTip(tip, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return TipShown(); }, 15000));
    ui->ProcessEvent(EVENT_MOUSELEAVE, window, 0, 0, 0, 0, 0);
    EXPECT_TRUE(ui->GetTooltipWindow()->GetHidden());
    EXPECT_EQ(ActiveWindow(), window);
    // A tip showing when its interface goes goes with it.
    Move(20, 30);
    ASSERT_TRUE(WaitUntil([&] { return TipShown(); }, 15000));
    const auto popup = ui->GetTooltipWindow()->GetHandle();
    ui.reset();
    EXPECT_TRUE(WaitUntil([&] { return GetWindowInfo(popup).mapstate != "IsViewable"; }, 10000));
}

TEST_F(Tooltips, ATipNearTheEdgesIsMovedInsideTheWorkArea)
{
    auto display = GetDisplays().front();
    const iVec4 area = display->ClientArea();
    Open(area.x + area.z - 220, area.y + area.w - 120, 200, 100);
    ui->SetScale(1.5f);
    auto button = CreateButton(WString("Far"), 150, 70, 40, 20, ui->background);
    const WString tip("A tip far too long to fit beside the right edge of the screen");
    button->SetTip(tip);
    Move(button->GetPosition(true).x + 5, button->GetPosition(true).y + 5);
    ASSERT_TRUE(WaitUntil([&] { return TipShown(); }, 15000));
    const iVec2 size = TipSize(tip);
    EXPECT_EQ(size.y, 42);
    EXPECT_EQ(TipRect(), iVec4(area.x + area.z - size.x, area.y + area.w - size.y, size.x, size.y));
    EXPECT_EQ(ActiveWindow(), window);
}

TEST_F(Tooltips, NoTipWhileAnotherWindowIsActive)
{
    Open(40, 60, 300, 200);
    auto button = CreateButton(WString("Save"), 10, 20, 80, 30, ui->background);
    button->SetTip(WString("Later"));
    Move(20, 30);
    // The delay runs out while the other window is active: the tick is held back.
    auto other = CreateWindow(WString("Other"), 400, 60, 200, 100, nullptr, WINDOW_CLIENTCOORDS);
    ASSERT_TRUE(other);
    other->Activate();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == other; }, 10000));
    PumpFor(1500);
    EXPECT_FALSE(ui->GetTooltipWindow() && !ui->GetTooltipWindow()->GetHidden());
    // The timer kept running: once the window is active again the tip comes.
    window->Activate();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == window; }, 10000));
    Move(21, 30);
    EXPECT_TRUE(WaitUntil([&] { return TipShown(); }, 15000));
}
