// An interface on a real window under the tests' own Xvfb: the window's paint cycle reaches
// the interface, which draws its widgets into the window's back buffer.
#include "Drawing/Canvas.h"
#include "Engine/GameEngine.h"
#include "GUI/Interface.h"
#include "GUI/Panel.h"
#include "Platform/Display.h"
#include "Window/Window.h"
#include "Window/WindowInterfaces.h"
#include "Window/XSession.h"

using namespace Korvelund;
using namespace KorvelundTest;

TEST(WindowInterface, AWindowPaintsItsInterface)
{
    ASSERT_TRUE(XSession::Get().Start(false)) << XSession::Get().error;
    ASSERT_TRUE(Core::GameEngine::Get());
    ASSERT_TRUE(Platform::DisplayConnected());
    auto window = CreateWindow(WString("GUI"), 0, 0, 200, 100, nullptr, WINDOW_TITLEBAR);
    ASSERT_TRUE(window);
    auto ui = CreateInterface(window);
    ASSERT_TRUE(ui);
    EXPECT_EQ(Core::AttachedInterfaces(*window), (std::vector<std::shared_ptr<Object>>{ui}));
    EXPECT_EQ(ui->GetWindow(), window);
    EXPECT_EQ(ui->background->size, window->ClientSize());
    auto panel = CreatePanel(10, 10, 50, 30, ui->background, PANEL_BORDER);
    Canvas& canvas = window->GetCanvas();
    ASSERT_TRUE(WaitUntil([&] { return canvas.ReadPixel(10, 10) == 0xff000000u && canvas.ReadPixel(100, 80) == 0xff333333u; },
                          10000));
    EXPECT_EQ(canvas.ReadPixel(30, 25), 0xff333333u);
    // A scheme change repaints through the window.
    ui->SetColor(Vec4(0.0f, 0.0f, 1.0f, 1.0f), WIDGETCOLOR_BORDER);
    EXPECT_TRUE(WaitUntil([&] { return canvas.ReadPixel(10, 10) == 0xffff0000u; }, 10000));
    // A hidden interface hears nothing of its window.
    ui->SetHidden(true);
    ui->SetColor(Vec4(0.0f, 1.0f, 0.0f, 1.0f), WIDGETCOLOR_BORDER);
    window->Invalidate(0, 0, 200, 100);
    PumpFor(200);
    EXPECT_EQ(canvas.ReadPixel(10, 10), 0xffff0000u);
    ui->SetHidden(false);
    EXPECT_TRUE(WaitUntil([&] { return canvas.ReadPixel(10, 10) == 0xff00ff00u; }, 10000));
}
