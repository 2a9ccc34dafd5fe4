// Input routing: pointer events go to the widget under the pointer (moves and releases also
// to the focused widget), keys to the focused widget, with hover, focus, Tab, Enter, Escape,
// clipboard keys and hot keys. Every widget is held while its handlers run: a listener of
// what they emit may take it out of the tree.
#include "Engine/Timer.h"
#include "GUI/Interface.h"
#include "GUI/Menu.h"
#include "GUI/Widget.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        constexpr int KeyTab = 9;
        constexpr int KeyEnter = 13;
        constexpr int KeyShift = 16;
        constexpr int KeyControl = 17;
        constexpr int KeyAlt = 18;
        constexpr int KeyEscape = 27;
        // The text field's read-only style bit.
        constexpr int ReadOnlyField = 1;

        iVec2 Local(Widget& w, int x, int y) { return iVec2(x, y) - w.GetPosition(true); }

        // A menu bar with an open list in the trees of the widgets, or null.
        std::shared_ptr<Menu> OpenMenuBar(std::vector<std::shared_ptr<Widget>> pending)
        {
            while (!pending.empty())
            {
                const auto w = std::move(pending.back());
                pending.pop_back();
                if (auto m = std::dynamic_pointer_cast<Menu>(w))
                {
                    if (m->GetOpen()) return m;
                    continue; // a bar's items are menus with nothing open of their own
                }
                pending.insert(pending.end(), w->kids.begin(), w->kids.end());
            }
            return nullptr;
        }
    }

    int Interface::Modifiers() const
    {
        return (keys[KeyControl] ? 1 : 0) | (keys[KeyAlt] ? 2 : 0) | (keys[KeyShift] ? 4 : 0);
    }

    void Interface::CancelTooltip()
    {
        if (tooltiptimer)
        {
            tooltiptimer->Stop();
            tooltiptimer.reset();
        }
        if (tooltipwindow) tooltipwindow->SetHidden(true);
    }

    void Interface::RouteEvent(int id, int data, int x, int y)
    {
        // Held: a handler may drop the application's last reference to the interface.
        const auto self = std::static_pointer_cast<Interface>(SharedFromThis());
        switch (id)
        {
        case EVENT_MOUSELEAVE:
            if (auto h = hoveredwidget.lock())
            {
                // The pointer left the window: the position comes in desktop coordinates.
                iVec2 p(x, y);
                if (auto own = window.lock()) p = TransformPoint(p, nullptr, own);
                h->MouseLeave(p.x, p.y);
            }
            hoveredwidget.reset();
            CancelTooltip();
            break;
        case EVENT_WINDOWDESELECT:
            if (auto f = GetFocus(); f && !f->keepfocus) SetFocus(nullptr);
            std::fill(std::begin(keys), std::end(keys), false);
            break;
        case EVENT_WINDOWSIZEMOVEBEGIN:
            if (auto f = GetFocus()) f->ClosePopup();
            break;
        case EVENT_MOUSEWHEEL:
        case EVENT_MOUSEWHEELFINE:
        case EVENT_DOUBLECLICK:
        case EVENT_TRIPLECLICK:
            if (auto w = GetWidgetAtPoint(x, y); w && !w->GetDisabled())
            {
                const iVec2 l = Local(*w, x, y);
                if (id == EVENT_MOUSEWHEEL)
                    w->MouseWheel(data, l.x, l.y);
                else if (id == EVENT_MOUSEWHEELFINE)
                    w->MouseWheelFine(float(data) * 0.01f, l.x, l.y);
                else if (id == EVENT_DOUBLECLICK)
                    w->DoubleClick(data, l.x, l.y);
                else
                    w->TripleClick(data, l.x, l.y);
            }
            break;
        case EVENT_MOUSEMOVE:
            PointerMove(x, y);
            break;
        case EVENT_MOUSEDOWN:
            ButtonPress(data, x, y);
            break;
        case EVENT_MOUSEUP:
            if (auto f = GetFocus())
            {
                const iVec2 l = Local(*f, x, y);
                f->MouseUp(data, l.x, l.y);
            }
            if (data == 1)
                if (auto h = hoveredwidget.lock()) SetCursor(h->cursor, false);
            break;
        case EVENT_KEYREPEAT:
            KeyRepeat(data);
            break;
        case EVENT_KEYDOWN:
            KeyPress(data);
            break;
        case EVENT_KEYCHAR:
            TypedCharacter(data);
            break;
        case EVENT_KEYUP:
            if (data >= 0 && data < 1024) keys[data] = false;
            if (auto f = GetFocus()) f->KeyUp(data);
            break;
        default:
            break;
        }
    }

    void Interface::PointerMove(int x, int y)
    {
        mouseposition = iVec2(x, y);
        auto w = GetWidgetAtPoint(x, y);
        if (w)
        {
            const bool disabled = w->GetDisabled();
            if (!MouseDown(1)) SetCursor(disabled ? int(CURSOR_DEFAULT) : w->cursor, false);
            if (disabled) w.reset();
        }
        // The focused widget follows the pointer wherever it is: that gives it the drag.
        if (auto f = GetFocus(); f && f != w)
        {
            const iVec2 l = Local(*f, x, y);
            f->MouseMove(l.x, l.y);
        }
        auto old = hoveredwidget.lock();
        if (!w)
        {
            if (old)
            {
                const iVec2 l = Local(*old, x, y);
                old->MouseLeave(l.x, l.y);
                hoveredwidget.reset();
            }
            return;
        }
        if (w != old)
        {
            hoveredwidget = w;
            if (old)
            {
                const iVec2 l = Local(*old, x, y);
                old->MouseLeave(l.x, l.y);
            }
            const iVec2 l = Local(*w, x, y);
            w->MouseEnter(l.x, l.y);
            CancelTooltip();
            // The tip waits a second, and only in the active window.
            if (!w->tiptext.empty())
                if (auto own = window.lock(); own && ActiveWindow() == own) tooltiptimer = CreateTimer(1000);
            return;
        }
        const iVec2 l = Local(*w, x, y);
        w->MouseMove(l.x, l.y);
    }

    void Interface::ButtonPress(int button, int x, int y)
    {
        auto w = GetWidgetAtPoint(x, y);
        if (!w || w->disabled) return;
        // Disabled through an ancestor.
        if (w->GetDisabled())
        {
            SetFocus(nullptr);
            return;
        }
        const auto before = GetFocus();
        const iVec2 l = Local(*w, x, y);
        w->MouseDown(button, l.x, l.y);
        if (GetFocus() == before) SetFocus(w);
    }

    void Interface::FocusNextField(const std::shared_ptr<Widget>& focused)
    {
        auto p = focused->GetParent();
        if (!p) return;
        const auto kids = p->kids;
        auto at = std::find(kids.begin(), kids.end(), focused);
        if (at == kids.end()) return;
        auto candidate = [](const std::shared_ptr<Widget>& k) { return k->IsTextField() && !(k->style & ReadOnlyField); };
        auto found = std::find_if(at + 1, kids.end(), candidate);
        if (found == kids.end()) found = std::find_if(kids.begin(), at, candidate);
        if (found != at) SetFocus(*found);
    }

    void Interface::KeyPress(int key)
    {
        if (key >= 0 && key < 1024) keys[key] = true;
        const int modifiers = Modifiers();
        const auto f = GetFocus();
        // Tab that the focused widget does not take itself moves the focus (with a modifier
        // held it goes on to the widget's KeyDown).
        if (f && !f->KeyFilter(key) && key == KeyTab && modifiers == 0)
        {
            FocusNextField(f);
            return;
        }
        if (key == KeyEscape)
        {
            // An open context pop-up or menu list closes, and that is all the key does.
            if (auto popup = GetCurrentPopupMenu())
            {
                popup->Collapse();
                return;
            }
            if (auto bar = OpenMenuBar(TopLevel()))
            {
                bar->ClosePopups();
                return;
            }
            if (auto g = GetFocus(); g && g->CancelDrag()) return;
            for (const auto& w : TopLevel())
                if (!w->GetHidden(true) && w->ActivateCancelButton()) break;
        }
        if (key == KeyEnter && (!f || f->KeyFilter(KeyEnter)))
        {
            if (f && f->DefaultAction()) return;
            for (const auto& w : TopLevel())
                if (!w->GetHidden(true) && w->ActivateOkButton()) break;
        }
        if (auto g = GetFocus(); g && g->KeyDown(key)) return;
        TriggerHotKey(key, modifiers);
    }

    void Interface::KeyRepeat(int key)
    {
        const int modifiers = Modifiers();
        if (auto f = GetFocus(); f && !f->KeyFilter(key) && key == KeyTab && modifiers == 0) return;
        if (auto f = GetFocus(); f && !f->GetDisabled() && f->KeyDown(key)) return;
        TriggerHotKey(key, modifiers);
    }

    void Interface::TypedCharacter(int character)
    {
        const auto f = GetFocus();
        if (!f) return;
        switch (character)
        {
        case 3:
            f->Copy();
            break;
        case 22:
            f->Paste();
            break;
        case 24:
            f->Cut();
            break;
        case 26:
            f->Undo();
            break;
        default:
            if (f->charfilter && !f->charfilter(character, f->charfilterextra)) return;
            f->KeyChar(character);
            break;
        }
    }
}
