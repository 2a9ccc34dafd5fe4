// The widget base's input handlers: each reports what reached it as an engine event with the
// widget as source. Also the widget's cursor, tip, hover refresh and OK/Cancel search.
#include <cmath>

#include "Engine/Timer.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Window/Window.h"

namespace Korvelund
{
    bool Widget::EmitWidgetEvent(int id, int data, int x, int y)
    {
        return EmitEvent(EventId(id), As<Widget>(), data, x, y, 0, 0, nullptr, WString());
    }

    void Widget::MouseMove(int x, int y)
    {
        const auto self = As<Widget>();
        if (cursor != CURSOR_DEFAULT && x >= 0 && x < extent.x && y >= 0 && y < extent.y)
            if (auto owner = GetInterface(); owner && !owner->MouseDown(MOUSE_LEFT)) owner->SetCursor(cursor, false);
        EmitWidgetEvent(EVENT_MOUSEMOVE, 0, x, y);
    }

    void Widget::MouseEnter(int x, int y)
    {
        const auto self = As<Widget>();
        if (cursor != CURSOR_DEFAULT)
            if (auto owner = GetInterface()) owner->SetCursor(cursor, false);
        EmitWidgetEvent(EVENT_MOUSEENTER, 0, x, y);
    }

    void Widget::MouseLeave(int x, int y)
    {
        const auto self = As<Widget>();
        if (cursor != CURSOR_DEFAULT)
            if (auto owner = GetInterface()) owner->SetCursor(CURSOR_DEFAULT, false);
        EmitWidgetEvent(EVENT_MOUSELEAVE, 0, x, y);
    }

    void Widget::MouseDown(int button, int x, int y) { EmitWidgetEvent(EVENT_MOUSEDOWN, button, x, y); }
    void Widget::MouseUp(int button, int x, int y) { EmitWidgetEvent(EVENT_MOUSEUP, button, x, y); }
    void Widget::DoubleClick(int button, int x, int y) { EmitWidgetEvent(EVENT_DOUBLECLICK, button, x, y); }
    void Widget::TripleClick(int button, int x, int y) { EmitWidgetEvent(EVENT_TRIPLECLICK, button, x, y); }
    void Widget::MouseWheel(int delta, int x, int y) { EmitWidgetEvent(EVENT_MOUSEWHEEL, delta, x, y); }

    void Widget::MouseWheelFine(float delta, int x, int y)
    {
        // Hundredths of a notch, held to the int range.
        const double hundredths = std::round(double(delta) * 100.0);
        int data = 0;
        if (hundredths >= 2147483647.0)
            data = 2147483647;
        else if (hundredths <= -2147483648.0)
            data = -2147483647 - 1;
        else if (hundredths == hundredths)
            data = int(hundredths);
        EmitWidgetEvent(EVENT_MOUSEWHEELFINE, data, x, y);
    }

    bool Widget::KeyDown(int key)
    {
        EmitWidgetEvent(EVENT_KEYDOWN, key);
        return false;
    }

    void Widget::KeyUp(int key) { EmitWidgetEvent(EVENT_KEYUP, key); }
    void Widget::KeyChar(int character) { EmitWidgetEvent(EVENT_KEYCHAR, character); }
    void Widget::LoseFocus() {}
    void Widget::GainFocus() {}

    namespace
    {
        // The first button with the style bit, depth first among what is not hidden.
        bool ActivateButton(Widget& w, int bit)
        {
            const auto self = w.As<Widget>();
            if (dynamic_cast<Button*>(&w) && (w.style & bit))
            {
                EmitEvent(EVENT_WIDGETACTION, self, 0);
                return true;
            }
            const auto copy = w.kids;
            for (const auto& kid : copy)
                if (!kid->GetHidden(true) && (bit == BUTTON_OK ? kid->ActivateOkButton() : kid->ActivateCancelButton()))
                    return true;
            return false;
        }
    }

    bool Widget::ActivateOkButton() { return ActivateButton(*this, BUTTON_OK); }
    bool Widget::ActivateCancelButton() { return ActivateButton(*this, BUTTON_CANCEL); }

    bool Widget::IsTextField() { return false; }

    void Widget::SetCursor(int c, bool drag)
    {
        if (c == cursor) return;
        cursor = c;
        auto owner = GetInterface();
        if (!owner) return;
        const iVec2 m = owner->mouseposition;
        if (owner->GetWidgetAtPoint(m.x, m.y).get() == this) owner->SetCursor(c, drag);
    }

    void Widget::SetTip(const WString& newtip, int a, int b)
    {
        if (newtip == tiptext) return;
        tiptext = newtip;
        // An offset from the widget, held like its position.
        tipparams[0] = HoldCoordinate(a);
        tipparams[1] = HoldCoordinate(b);
        auto owner = GetInterface();
        if (!owner || owner->GetHoveredWidget().get() != this) return;
        const auto& popup = owner->tooltipwindow;
        if (!popup || popup->GetHidden())
        {
            if (!tiptext.empty() && !owner->tooltiptimer) owner->tooltiptimer = CreateTimer(1000);
            return;
        }
        // The tip is up: it changes at once (a tick from a timer that never runs) or goes.
        if (owner->tooltiptimer) owner->tooltiptimer->Stop();
        if (tiptext.empty())
        {
            owner->tooltiptimer.reset();
            popup->SetHidden(true);
            return;
        }
        auto now = std::make_shared<Timer>();
        owner->tooltiptimer = now;
        EmitEvent(EVENT_TIMERTICK, now);
        if (owner->tooltiptimer == now) owner->tooltiptimer.reset();
    }

    void Widget::RefreshHover()
    {
        auto owner = GetInterface();
        if (!owner || owner->hoveredwidget.lock().get() != this) return;
        const auto self = As<Widget>();
        const iVec2 m = owner->mouseposition;
        auto now = owner->GetWidgetAtPoint(m.x, m.y);
        owner->hoveredwidget = now;
        // The new widget under the pointer hears of it with the next move: a move without a
        // window as source would be ignored by the routing.
        const bool held = owner->MouseDown(MOUSE_LEFT);
        owner->SetCursor(!now || held || now->GetDisabled() ? int(CURSOR_DEFAULT) : now->cursor, false);
        if (now != self)
        {
            const iVec2 local = m - GetPosition(true);
            MouseLeave(local.x, local.y);
        }
    }
}
