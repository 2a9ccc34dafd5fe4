// Tooltips: a second after the pointer entered a widget with a tip, a borderless pop-up
// window (which never takes the focus) shows it under the widget, inside the display's
// work area.
#include <algorithm>

#include "Core/ModuleState.h"
#include "Engine/Timer.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "GUI/Widget.h"
#include "Math/MathFunctions.h"
#include "Window/Display.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // The interfaces that hear timer ticks, held weakly.
        struct TooltipListeners
        {
            std::vector<std::weak_ptr<Interface>> interfaces;
            bool listening = false;
        };

        TooltipListeners& Listeners() { return *Core::ModuleState<TooltipListeners>(); }

        bool OfferTick(const Event& event, std::shared_ptr<Object>)
        {
            // A copy: a tip shown here makes an interface of its own.
            const auto interfaces = Listeners().interfaces;
            for (const auto& weak : interfaces)
                if (auto ui = weak.lock(); ui && !Interface::OnTimerTick(event, ui)) return false;
            return true;
        }
    }

    void Interface::ListenForTooltips(const std::shared_ptr<Interface>& ui)
    {
        auto& state = Listeners();
        std::erase_if(state.interfaces, [](const std::weak_ptr<Interface>& w) { return w.expired(); });
        state.interfaces.push_back(ui);
        if (state.listening) return;
        state.listening = true;
        ListenEvent(EVENT_TIMERTICK, nullptr, &OfferTick);
    }

    bool Interface::OnTimerTick(const Event& event, std::shared_ptr<Object> extra)
    {
        auto ui = std::dynamic_pointer_cast<Interface>(extra);
        if (!ui || !ui->tooltiptimer || event.source.get() != static_cast<Object*>(ui->tooltiptimer.get())) return true;
        auto own = ui->window.lock();
        // Never over another application's window: the delay starts again.
        if (!own || ActiveWindow() != own) return false;
        ui->tooltiptimer->Stop();
        ui->tooltiptimer.reset();
        auto hovered = ui->GetHoveredWidget();
        if (!hovered || hovered->tiptext.empty()) return true;
        ui->ShowTooltip(hovered, own);
        return true;
    }

    void Interface::ShowTooltip(const std::shared_ptr<Widget>& hovered, const std::shared_ptr<Window>& owner)
    {
        if (!tooltipwindow)
        {
            // An owned window without a title bar: a pop-up that never takes the focus.
            auto popup = CreateWindow(WString(), 0, 0, 300, 50, owner, WINDOW_HIDDEN);
            if (!popup) return;
            auto popupui = CreateInterface(popup);
            if (!popupui) return;
            const auto& back = popupui->background;
            auto label = CreateLabel(WString(), 8, 0, back->size.x - 8, back->size.y, back, LABEL_MIDDLE);
            if (!label) return;
            label->SetLayout(1, 1, 1, 1);
            label->SetFontScale(0.9f);
            tooltipwindow = popup;
            tooltipinterface = popupui;
            tooltiplabel = label;
        }
        const WString text = hovered->tiptext;
        tooltipinterface->background->SetColor(0.0f, 0.0f, 0.0f, 1.0f, WIDGETCOLOR_BACKGROUND);
        tooltiplabel->SetText(text);
        for (int slot = 0; slot < WIDGETCOLOR_COUNT; ++slot) tooltiplabel->SetColor(colors[slot], slot);
        const Vec4 fore = colors[WIDGETCOLOR_FOREGROUND];
        tooltiplabel->SetColor(fore.x * 0.8f, fore.y * 0.8f, fore.z * 0.8f, fore.w, WIDGETCOLOR_FOREGROUND);

        // Under the widget, moved right by the tip's first number, in desktop coordinates.
        const iVec2 g = hovered->GetPosition(true);
        iVec2 p = TransformPoint(iVec2(g.x + hovered->tipparams[0], g.y + hovered->extent.y), owner, nullptr);
        tooltipinterface->SetScale(scale);
        const int width = Round(16.0f * scale) + GetTextWidth(nullptr, 0.9f, text, 0);
        const int height = Round(28.0f * scale);
        std::shared_ptr<Display> display = owner->display;
        if (!display) display = GetDisplayAtPoint(p.x, p.y);
        if (display)
        {
            const iVec4 area = display->ClientArea();
            p.x = std::max(p.x, area.x);
            if (p.x + width > area.x + area.z) p.x = area.x + area.z - width;
            p.y = std::max(p.y, area.y);
            if (p.y + height > area.y + area.w) p.y = area.y + area.w - height;
        }
        tooltipwindow->SetShape(p.x, p.y, width, height);
        tooltipwindow->SetHidden(false);
    }
}
