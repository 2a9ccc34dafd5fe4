// Menu pop-up lists: each sub-menu's items in a borderless window of their own that never
// takes the focus, with its own interface and one panel drawing the rows; and the context
// pop-up of a parentless menu.
#include "GUI/MenuPopup.h"

#include <algorithm>

#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "GUI/BlockFill.h"
#include "GUI/Interface.h"
#include "GUI/Menu.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Window/Display.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // The context pop-up that is shown, one for the whole program.
        struct PopupRecord
        {
            // Holding the root strongly keeps it alive while its list is shown, as a context root
            // sits in no widget list.
            std::shared_ptr<Menu> menu;
            // Held weakly, so the record does not keep the object alive; if it is gone when an
            // item is chosen, the action event carries null.
            std::weak_ptr<Object> extra;
        };

        PopupRecord& Record() { return *Core::ModuleState<PopupRecord>(); }

        // Compares by identity, so closing one menu cannot wipe the record of another. The reset
        // may drop the last reference to the menu, so a caller that goes on using the menu holds
        // one of its own, as LoseFocus does with self.
        void ClearRecordIf(const Menu* menu)
        {
            auto& r = Record();
            if (menu && r.menu.get() == menu)
            {
                r.menu.reset();
                r.extra.reset();
            }
        }

        // Windows start hidden, since BuildList makes them before their size and place are known;
        // OpenPopup and ShowPopupMenu show them.
        constexpr int PopupStyle = WINDOW_CLIENTCOORDS | WINDOW_HIDDEN;
        const Vec4 White(1.0f, 1.0f, 1.0f, 1.0f);
    }

    // Pixel values at scale s, rounded except minwidth, which is truncated. At scale 1.25 a row is
    // 30, a separator 11, the padding 5, the minimum width 205 and the indent 50. The sizing,
    // drawing and hit-testing code share these values, so a change here moves all three together.
    MenuMetrics::MenuMetrics(float s)
        : row(Round(24.0f * s)), separator(Round(9.0f * s)), padding(Round(4.0f * s)), minwidth(int(164.0f * s)),
          indent(Round(40.0f * s)), margin(Round(12.0f * s)), gap(Round(24.0f * s)), inset(Round(16.0f * s))
    {
    }

    std::shared_ptr<Menu> GetCurrentPopupMenu() { return Record().menu; }

    // The open flag is cleared only on a parentless menu, where it stands for the menu's own list.
    // The record is cleared last because that may release the menu.
    void Menu::HideContextWindow()
    {
        if (popupwindow) popupwindow->SetHidden(true);
        if (parent.expired()) isopen = false;
        ClearRecordIf(this);
    }

    // Runs on the menu that owns the list, while supplier lends the interface, scheme and scale:
    // the parent menu for a sub-menu, the root itself for a context pop-up. It can be called again
    // at any time: a window that exists is kept, and a call that stopped after making the window
    // is taken up from there by the next one.
    void Menu::BuildList(Menu& supplier, bool addrows)
    {
        auto mui = supplier.GetInterface();
        if (!mui) return;
        auto mwindow = mui->GetWindow();
        if (!popupwindow)
        {
            // Only a window of the display server can own a pop-up.
            if (!mwindow || !mwindow->GetHandle()) return;
            popupwindow = CreateWindow(WString(), 0, 0, 100, 100, mwindow, PopupStyle);
            if (!popupwindow) return;
        }
        // The interface and the panel are stored together at the very end, so an existing
        // interface means that the list is complete.
        if (popupinterface) return;
        auto pui = CreateInterface(popupwindow);
        if (!pui) return;
        const auto& scheme = mui->GetScheme();
        for (int slot = 0; slot < WIDGETCOLOR_COUNT; ++slot) pui->SetColor(scheme[slot], slot);
        pui->SetScale(mui->GetScale());
        // The interface stays locked while its list is hidden; OpenPopup and ShowPopupMenu unlock
        // it just before they redraw the panel.
        pui->Lock();
        auto panel = std::make_shared<MenuPanel>();
        panel->owner = std::static_pointer_cast<Menu>(As<Widget>());
        const iVec2 client = popupwindow->ClientSize();
        if (!panel->Initialize(WString(), 0, 0, client.x, client.y, pui->background, 0)) return;
        panel->colors = scheme;
        panel->fontbold = fontbold;
        panel->SetShape(0, 0, client.x, client.y);
        panel->SetLayout(1, 1, 1, 1);
        panel->SetColor(supplier.colors[WIDGETCOLOR_SELECTION], WIDGETCOLOR_BACKGROUND, 0);
        // A context root passes false, because ShowPopupMenu fills the rows afresh at each
        // showing.
        if (addrows)
            for (const auto& kid : Items())
            {
                WidgetItem& row = panel->entries.emplace_back();
                row.text = kid->caption;
                row.extra = kid;
            }
        popupinterface = std::move(pui);
        popuppanel = std::move(panel);
    }

    // Covers one level only. Deeper lists are built when OpenPopup runs on the sub-menu that holds
    // them and finds no window.
    void Menu::CreatePopups()
    {
        for (const auto& item : Items())
            if (!item->children.empty()) item->BuildList(*this, true);
    }

    // The height is the padding above and below plus one step per item: at scale 1, two rows and a
    // separator give 8 + 48 + 9 = 65. The width is that of the widest row, but at least minwidth:
    // a 90 pixel text with a 50 pixel shortcut needs 90 + 24 + 50 + 40 + 12 = 216, while a 30
    // pixel text alone needs 82 and gets 164.
    iVec2 Menu::PopupSize(const std::shared_ptr<Menu>& item)
    {
        auto owner = GetInterface();
        const MenuMetrics m(Scale());
        int height = 2 * m.padding;
        int width = m.minwidth;
        for (const auto& k : item->Items())
        {
            height += k->caption.empty() ? m.separator : m.row;
            int w = owner ? owner->GetTextWidth(nullptr, 1.0f, k->caption, 0) : 0;
            if (k->shortcutkey != 0 && owner) w += m.gap + owner->GetTextWidth(nullptr, 1.0f, k->GetShortcutText(), 0);
            width = std::max(width, w + m.indent + m.margin);
        }
        return iVec2(width, height);
    }

    // Called on the menu that holds the item, not on the item itself. It does not hide a list that
    // another item has open, so MenuPanel::MouseMove calls ClosePopups before it moves on to a new
    // row.
    void Menu::OpenPopup(std::shared_ptr<Menu> item, int x, int y)
    {
        // The panel calls this for whichever row is hovered, so a plain item ends here and merely
        // closes what was open.
        if (!item || item->Items().empty())
        {
            ClosePopups();
            return;
        }
        if (!item->popupwindow) CreatePopups();
        const iVec2 size = PopupSize(item);
        // A list opened from another list overlaps that list's right border.
        if (std::dynamic_pointer_cast<Menu>(parent.lock())) x -= 1;
        if (!item->popupwindow || !item->popuppanel) return;
        // The window is sized first because the panel takes its size from the resulting client
        // area, and it is shown last, once the panel has its shape and a redraw is requested.
        item->popupwindow->SetShape(x, y, size.x, size.y);
        const iVec2 client = item->popupwindow->ClientSize();
        item->popuppanel->SetShape(0, 0, client.x, client.y);
        item->popupinterface->Unlock();
        item->popuppanel->Redraw();
        item->popupwindow->SetHidden(false);
        ClearRecordIf(item.get());
        // The flag and openitem belong to the parent menu: they say that one of its items has its
        // list open, and which one.
        isopen = true;
        openitem = item;
    }

    // Works downwards from this menu: it hides the open item's window, resets the state that
    // belongs to it, then recurses into every item, so lists nested at any depth close too.
    void Menu::ClosePopups()
    {
        const auto self = As<Widget>();
        auto open = openitem.lock();
        if (open && open->popupwindow)
        {
            open->popupwindow->SetHidden(true);
            ClearRecordIf(open.get());
        }
        // A context root's flag stands for its own list, which only its own closing hides.
        const bool ownlist = parent.expired() && popupwindow && !popupwindow->GetHidden();
        if (isopen && !ownlist)
        {
            if (popuppanel) popuppanel->hoverindex = -1;
            if (open && open->popupinterface) open->popupinterface->Lock();
            isopen = false;
            openitem.reset();
            for (const auto& item : Items())
                if (item->popuppanel) item->popuppanel->hoverindex = -1;
            // Redrawn so that the menu no longer shows an item as open.
            Redraw();
        }
        else if (ownlist && open)
        {
            if (open->popupinterface) open->popupinterface->Lock();
            openitem.reset();
            for (const auto& item : Items())
                if (item->popuppanel) item->popuppanel->hoverindex = -1;
        }
        for (const auto& item : Items()) item->ClosePopups();
    }

    void Menu::UpdatePopupColors()
    {
        if (popuppanel)
            if (auto pui = popuppanel->GetInterface())
            {
                const auto scheme = pui->GetScheme();
                for (int slot = 0; slot < WIDGETCOLOR_COUNT; ++slot) popupinterface->SetColor(scheme[slot], slot);
                popuppanel->colors = scheme;
            }
        // The qualified call runs the base class version and bypasses the override in Menu.
        Widget::UpdateColors(-1);
    }

    void Menu::Collapse()
    {
        if (popupwindow) popupwindow->SetHidden(true);
        isopen = false;
        ClearRecordIf(this);
        expanded = false;
    }

    bool Menu::Collapsed() { return !isopen; }

    // Sub-lists must close before the root's own window is hidden. In the other order ClosePopups
    // would find isopen false and the window hidden, take neither of its branches, and leave
    // openitem set. The self reference keeps the menu alive when clearing the record drops another
    // one.
    void Menu::LoseFocus()
    {
        const auto self = As<Widget>();
        ClosePopups();
        if (parent.expired() && popupwindow) HideContextWindow();
    }

    void Menu::ClosePopup() { LoseFocus(); }

    std::shared_ptr<Menu> CreateMenu(const WString& text, std::shared_ptr<Interface> ui)
    {
        // The fields are filled by hand because a context root has no parent to be initialized
        // under. The caller has to keep the returned pointer, as the record holds the menu only
        // while it is shown.
        if (!ui || !ui->GetWindow()) return nullptr;
        auto menu = std::make_shared<Menu>();
        menu->origin.x = 0;
        menu->ui = ui;
        menu->caption = text;
        menu->Rescale();
        menu->colors = ui->GetScheme();
        return menu;
    }

    void ShowPopupMenu(std::shared_ptr<Window> window, std::shared_ptr<Widget> menu, int x, int y,
                       std::shared_ptr<Object> extra)
    {
        auto root = std::dynamic_pointer_cast<Menu>(menu);
        if (!root) return;
        if (!root->parent.expired()) RuntimeError("Menu must have NULL parent.");
        // Sent before the rows are collected, so changes that a listener makes to the items during
        // this call show up in the list.
        EmitEvent(EVENT_WIDGETOPEN, root, 0, 0, 0, 0, 0, nullptr, WString());
        root->isopen = true;
        // Turns the point from the window's client area into desktop coordinates, which the pop-up
        // window and the display area below use.
        iVec2 p = TransformPoint(iVec2(x, y), window, nullptr);
        root->BuildList(*root, false);
        auto& panel = root->popuppanel;
        auto ui = root->GetInterface();
        if (!panel || !ui) return;
        // The rows are rebuilt at each showing, so items that were added, removed or hidden since
        // the last one are taken into account.
        panel->ClearItems();
        const MenuMetrics m(ui->GetScale());
        int width = m.minwidth, height = 2 * m.padding;
        for (const auto& kid : root->Items())
        {
            if (kid->hidden) continue;
            WidgetItem& row = panel->entries.emplace_back();
            row.text = kid->caption;
            row.extra = kid;
            width = std::max(width, ui->GetTextWidth(nullptr, ui->GetScale(), kid->caption, 0) + m.indent + m.margin);
            height += kid->caption.empty() ? m.separator : m.row;
        }
        // The list stays on the work area of its display: near the right or bottom edge it
        // opens to the left of or above the point.
        std::shared_ptr<Display> display = root->popupwindow->display;
        if (!display) display = GetDisplayAtPoint(p.x, p.y);
        if (display)
        {
            const iVec4 area = display->ClientArea();
            // The area holds x, y, width and height. On an area 1920 wide starting at 0, a list
            // 164 wide asked for at 1800 would end at 1964, so it moves to 1636 and its right edge
            // meets the point.
            if (p.x + width >= area.x + area.z) p.x -= width;
            if (p.y + height >= area.y + area.w) p.y -= height;
        }
        root->popupwindow->SetShape(p.x, p.y, width, height);
        const iVec2 client = root->popupwindow->ClientSize();
        panel->SetShape(0, 0, client.x, client.y);
        root->popupinterface->Unlock();
        panel->Redraw();
        root->popupwindow->SetHidden(false);
        // With the focus on the root, moving the focus elsewhere reaches Menu::LoseFocus, which
        // closes the whole pop-up.
        ui->SetFocus(root);
        auto& r = Record();
        r.menu = root;
        r.extra = extra;
    }

    MenuPanel::~MenuPanel() { owner.reset(); }

    std::shared_ptr<Menu> MenuPanel::RowMenu(int i) const
    {
        // Callers may pass hoverindex as it is: -1, for no row, gives null.
        if (i < 0 || i >= int(entries.size())) return nullptr;
        return std::dynamic_pointer_cast<Menu>(entries[i].extra);
    }

    void MenuPanel::Draw(int, int, int, int)
    {
        auto o = owner.lock();
        auto pui = GetInterface();
        if (!o || !pui) return;
        fontscale = o->fontscale;
        fontbold = o->fontbold;
        const float s = pui->GetScale();
        const MenuMetrics m(s);
        const int texth = int(24.0f * s);
        // Blocks 0 to 2 are the fill, the border and the hover bar. Cutting back to three drops
        // the row blocks of the previous draw, which the loop below adds anew.
        blocks.resize(3);
        for (auto& b : blocks)
        {
            b = WidgetBlock();
            b.radius = 0;
        }
        Vec4 popup = colors[WIDGETCOLOR_POPUP];
        // The fill is made opaque whatever alpha the scheme gives the colour.
        popup.w = 1.0f;
        FillBlock(blocks[0], iVec2(0, 0), extent, popup);
        // The top edge lies outside: a list has no top border line.
        FillBlock(blocks[1], iVec2(0, -1), iVec2(extent.x, extent.y + 1), colors[WIDGETCOLOR_MENUBORDER], 0, true);
        FillBlock(blocks[2], iVec2(1, 0), iVec2(extent.x - 2, texth), o->colors[WIDGETCOLOR_HIGHLIGHT]);
        blocks[2].hidden = true;
        const auto& check = pui->icons[9];
        const auto& arrow = pui->icons[2];
        // This running position has to advance as the one in MouseMove does, or the lit row and
        // the one under the pointer drift apart. At scale 1 two rows start at 4 and 28, a
        // separator after them at 52 has its line at 56, and the next row starts at 61.
        int y = m.padding;
        for (int i = 0; i < int(entries.size()); ++i)
        {
            auto k = RowMenu(i);
            if (!k) continue;
            if (k->caption.empty())
            {
                AddBlock(iVec2(m.indent, y + m.separator / 2), iVec2(extent.x - m.indent - 2, 1),
                         k->colors[WIDGETCOLOR_MENUBORDER], false, 0.0f, 1.0f);
                y += m.separator;
                continue;
            }
            if (i == hoverindex)
            {
                blocks[2].hidden = false;
                blocks[2].position.y = y;
                blocks[2].size.y = texth;
            }
            Vec4 c = k->colors[WIDGETCOLOR_FOREGROUND];
            // A disabled row is drawn halfway between the text colour and the list's fill colour.
            if (k->disabled) c = c * 0.5f + k->colors[WIDGETCOLOR_POPUP] * 0.5f;
            AddBlock(k->caption, iVec2(m.indent, y), iVec2(extent.x - m.indent, texth), c, 4);
            if (k->shortcutkey != 0) AddBlock(k->GetShortcutText(), iVec2(0, y), iVec2(extent.x - m.inset, texth), c, 6);
            // One mark per row at most: the check mark of a selected item takes the place of its
            // icon, and an icon that of a pixmap.
            if (k->state == WIDGETSTATE_SELECTED && check)
                AddBlock(check, iVec2(m.margin, y + Round((24.0f - float(check->size.y)) * s * 0.5f)), 0.8f,
                         colors[WIDGETCOLOR_FOREGROUND]);
            else if (k->icon)
            {
                // The longer side decides, so the icon keeps its proportions: 64 x 32 gives the
                // factor 0.25. A side of 0 falls back to 1 instead of dividing by zero.
                const int side = std::max(k->icon->size.x, k->icon->size.y);
                AddBlock(k->icon, iVec2(m.margin, Round((24.0f * s - 16.0f * s) * 0.5f + float(y))),
                         side > 0 ? 16.0f / float(side) : 1.0f, White);
            }
            else if (k->pixmap)
                AddBlock(k->pixmap, iVec2(m.margin, Round((24.0f * s - float(k->pixmap->size.y)) * 0.5f + float(y))),
                         White);
            if (!k->children.empty() && arrow)
            {
                // The arrow of the item whose list is open takes the selection colour; others get
                // a mix of the border and text colours.
                const Vec4 ac = o->isopen && o->openitem.lock() == k
                                    ? colors[WIDGETCOLOR_SELECTION]
                                    : (colors[WIDGETCOLOR_MENUBORDER] + colors[WIDGETCOLOR_FOREGROUND]) * 0.5f;
                AddBlock(arrow,
                         iVec2(extent.x - m.margin - m.margin,
                               y + Round((24.0f - float(arrow->size.y) * 0.8f) * s * 0.5f)),
                         0.8f, ac);
            }
            y += m.row;
        }
    }

    // Finds the row under the pointer and, only when it differs from the last one, closes the old
    // sub-list and opens the new row's list. Moves within a row therefore change nothing.
    void MenuPanel::MouseMove(int x, int y)
    {
        const auto self = As<Widget>();
        auto o = owner.lock();
        auto pui = GetInterface();
        if (!o || !pui) return;
        const int old = hoverindex;
        // While a sub-list is open the hovered row stays lit until another row is hit.
        if (o->openitem.expired()) hoverindex = -1;
        const float s = pui->GetScale();
        const MenuMetrics m(s);
        const int texth = int(24.0f * s);
        int top = 0;
        if (x >= 0 && x < extent.x && y >= 0 && y < extent.y)
        {
            // The count starts at the window's top edge, and the top padding is added after the
            // first entry. At scale 1, three rows are hit at 0 to 27, 28 to 51 and 52 to 79, which
            // covers the full height of 80 without gaps. Separators take up space but are never
            // hit.
            int t = 0;
            const int last = int(entries.size()) - 1;
            for (int i = 0; i <= last; ++i)
            {
                auto k = RowMenu(i);
                const bool separator = !k || k->caption.empty();
                if (!separator)
                {
                    // The first and the last row's spans take the padding in.
                    const int h = (i == 0 || i == last) ? int(4.0f * s + float(texth)) : texth;
                    if (y >= t && y < t + h)
                    {
                        hoverindex = i;
                        top = t;
                        break;
                    }
                }
                t += separator ? m.separator : m.row;
                if (i == 0) t += m.padding;
            }
        }
        if (hoverindex == old) return;
        if (old != -1) o->ClosePopups();
        Redraw();
        if (hoverindex == -1) return;
        auto k = RowMenu(hoverindex);
        auto& window = o->popupwindow;
        if (!k || !window) return;
        // Raised by the padding so that the first row of the sub-list lines up with the hovered
        // one: for a second row at 28 the window starts at 24 and its own first row is drawn at
        // 28.
        const iVec2 p = TransformPoint(iVec2(window->GetSize().x, top - m.padding), window, nullptr);
        o->OpenPopup(k, p.x, p.y);
    }

    void MenuPanel::MouseEnter(int x, int y) { MouseMove(x, y); }

    void MenuPanel::MouseLeave(int, int)
    {
        auto o = owner.lock();
        // The row stays lit while its sub-list is open, since the pointer usually leaves this
        // panel to enter that list.
        if (hoverindex == -1 || !o || !o->openitem.expired()) return;
        hoverindex = -1;
        Redraw();
    }

    // A press does nothing; the choice is made when the button is released.
    void MenuPanel::MouseDown(int, int, int) {}

    // Closes the lists first and sends the action event last, so a handler finds the menu already
    // closed. The self reference keeps the panel alive, since clearing the record may release the
    // root and this panel with it.
    void MenuPanel::MouseUp(int, int, int)
    {
        const auto self = As<Widget>();
        if (hoverindex == -1) return;
        auto k = RowMenu(hoverindex);
        // Lists open by hovering; separators and disabled rows are not chosen.
        if (!k || !k->children.empty() || k->disabled || k->caption.empty()) return;
        // Read before anything closes, because HideContextWindow clears the record and extra with
        // it.
        auto extra = Record().extra.lock();
        if (auto o = owner.lock())
            if (auto p = std::dynamic_pointer_cast<Menu>(o->parent.lock()))
            {
                p->ClosePopups();
                // Climbs from the sub-menu that holds the chosen item to the topmost menu, closing
                // the lists at each level. With a context root holding a sub-menu, it visits the
                // sub-menu and then the root, whose own window is hidden as well.
                for (auto w = std::dynamic_pointer_cast<Menu>(k->parent.lock()); w;
                     w = std::dynamic_pointer_cast<Menu>(w->parent.lock()))
                {
                    w->ClosePopups();
                    if (w->popupwindow && w->parent.expired()) w->HideContextWindow();
                }
            }
        // Covers an item chosen directly in the root's list, where the owner has no parent menu
        // and the climb above is skipped.
        if (auto kp = std::dynamic_pointer_cast<Menu>(k->parent.lock()); kp && kp->popupwindow && kp->parent.expired())
            kp->HideContextWindow();
        EmitEvent(EVENT_WIDGETACTION, k, 0, 0, 0, 0, 0, extra, WString());
    }
}
