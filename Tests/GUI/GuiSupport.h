// GUI tests without a display: an interface on an off-screen window, a widget kind that
// counts what happens to it, and a clock the tests move by hand.
#pragma once
#include <cstdint>
#include <memory>

#include "Drawing/Canvas.h"
#include "Drawing/OffscreenWindow.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "GUI/GuiClock.h"
#include "GUI/Interface.h"
#include "GUI/Panel.h"
#include "GUI/Widget.h"

namespace KorvelundTest
{
    using namespace Korvelund;

    // A widget kind that draws one rectangle per listed colour slot and counts its calls.
    class ProbeWidget : public Widget
    {
    public:
        int draws = 0;
        int notified = 0;
        int layouts = 0;
        // Draw fills the whole widget with this slot; -1 draws nothing.
        int fillslot = WIDGETCOLOR_FOREGROUND;

        void Draw(int, int, int, int) override
        {
            ++draws;
            if (fillslot < 0) return;
            if (blocks.empty()) AddBlock(iVec2(0, 0), size, colors[fillslot]);
            blocks[0].size = size;
            blocks[0].color = colors[fillslot];
        }
        void NotifyHidden() override
        {
            ++notified;
            Widget::NotifyHidden();
        }
        void UpdateLayout() override
        {
            ++layouts;
            Widget::UpdateLayout();
        }
        // The protected state the tests look at.
        const std::array<Vec4, WIDGETCOLOR_COUNT>& Colors() const { return colors; }
    };

    inline std::shared_ptr<ProbeWidget> Probe(const std::shared_ptr<Widget>& parent, int x, int y, int w, int h,
                                              int style = 0)
    {
        auto p = std::make_shared<ProbeWidget>();
        if (!p->Initialize(WString(), x, y, w, h, parent, style)) return nullptr;
        return p;
    }

    // A clock for colour transitions, moved by the test.
    struct TestClock
    {
        static std::uint64_t& Now()
        {
            static std::uint64_t now = 1000;
            return now;
        }
        TestClock() { SetGuiClock([] { return Now(); }); }
        ~TestClock() { SetGuiClock(nullptr); }
        void Advance(std::uint64_t ms) { Now() += ms; }
    };

    // An interface on an off-screen window of that size.
    class GuiTest : public ::testing::Test
    {
    protected:
        std::shared_ptr<OffscreenWindow> window;
        std::shared_ptr<Interface> ui;

        void SetUp() override
        {
            ASSERT_TRUE(Core::GameEngine::Get());
            FlushEvents();
            window = CreateOffscreenWindow(WindowSize().x, WindowSize().y);
            ASSERT_TRUE(window);
            ui = CreateInterface(window);
            ASSERT_TRUE(ui);
            // The creation's own paint.
            window->Update();
        }
        void TearDown() override
        {
            ui.reset();
            window.reset();
            FlushEvents();
        }
        virtual iVec2 WindowSize() const { return iVec2(320, 200); }

        // The repaint asked for since the last Paint (empty when none), then paints it.
        iVec4 Paint()
        {
            const iVec4 pending = window->GetPending();
            window->Update();
            return pending;
        }
        std::uint32_t Pixel(int x, int y) { return window->GetCanvas().ReadPixel(x, y); }
    };

    // A colour value as ReadPixel gives it: red in the low byte, alpha in the high one.
    constexpr std::uint32_t Rgb(std::uint32_t hex)
    {
        return 0xff000000u | ((hex & 0xff) << 16) | (hex & 0xff00) | ((hex >> 16) & 0xff);
    }
}
