// Menus: the factory, shortcuts and their key names, and the bar's look and mouse handling.
#include "GUI/Menu.h"

#include <cmath>

#include "Core/ModuleState.h"
#include "GUI/BlockFill.h"
#include "GUI/Interface.h"
#include "GUI/MenuPopup.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        struct KeyNames
        {
            std::map<int, WString> names;

            // Uses emplace, which keeps an existing name, so filling never overwrites an entry.
            // Letters and digits use their character code as the key code.
            void Fill()
            {
                auto add = [this](int code, const char* name) { names.emplace(code, WString(name)); };
                for (int c = 65; c <= 90; ++c) names.emplace(c, WString(std::string(1, char(c))));
                // 112 - 111 = 1 gives "F1", and 123 gives "F12".
                for (int c = 112; c <= 123; ++c) names.emplace(c, WString("F" + std::to_string(c - 111)));
                add(189, "-");
                add(187, "=");
                add(219, "[");
                add(221, "]");
                add(32, "Space");
                add(46, "Delete");
                add(13, "Enter");
                for (int c = 48; c <= 57; ++c) names.emplace(c, WString(std::string(1, char(c))));
                for (int c = 96; c <= 105; ++c) names.emplace(c, WString("Numpad " + std::to_string(c - 96)));
                add(9, "Tab");
                add(8, "Backspace");
                add(220, "\\");
                add(191, "/");
                add(188, ",");
                add(190, ".");
                add(186, ";");
                add(222, "'");
                add(192, "~");
            }
        };

        // The space on either side of a title, before scaling. Drawing and hit testing both use
        // it, so the two stay in step.
        constexpr float TitleMargin = 18.0f;
    }

    WString GetKeyName(int key)
    {
        auto& table = *Core::ModuleState<KeyNames>();
        // Filled on first use; after that the map is no longer empty, so later calls go straight
        // to the lookup.
        if (table.names.empty()) table.Fill();
        // A code without a name stays in the table with an empty one.
        return table.names[key];
    }

    // Keeps the order of the children, which is the order of the titles from left to right, and
    // leaves out children that are not menus.
    std::vector<std::shared_ptr<Menu>> Menu::Items() const
    {
        std::vector<std::shared_ptr<Menu>> out;
        for (const auto& kid : children)
            if (auto m = std::dynamic_pointer_cast<Menu>(kid)) out.push_back(std::move(m));
        return out;
    }

    // Builds both the bar and its items; the parent decides which, as a menu under another menu is
    // an item. Returns null without a parent, an interface with a window, or a successful
    // Initialize.
    std::shared_ptr<Menu> CreateMenu(const WString& text, std::shared_ptr<Widget> parent, int shortcutkey,
                                     int shortcutmodifiers)
    {
        if (!parent) return nullptr;
        auto ui = parent->GetInterface();
        if (!ui || !ui->GetWindow()) return nullptr;
        auto menu = std::make_shared<Menu>();
        const float s = ui->GetScale();
        if (!menu->Initialize(WString(), 0, 0, parent->ClientSize().x, int(24.0f * s), parent, 0)) return nullptr;
        // The shortcut raises the same action event with the menu as its source, so a listener
        // need not tell the two apart. Key 0 means no shortcut.
        if (shortcutkey != 0)
            ui->SetHotKey(shortcutkey, shortcutmodifiers, Event(EVENT_WIDGETACTION, menu));
        menu->shortcutkey = shortcutkey;
        menu->shortcutmodifiers = shortcutmodifiers;
        auto parentmenu = std::dynamic_pointer_cast<Menu>(parent);
        if (parentmenu)
        {
            // An item lies outside its parent and is never hit by the pointer.
            menu->origin = iVec2(parent->size.x, 0);
            menu->extent = menu->layoutsize = iVec2(0, 0);
        }
        menu->caption = text;
        // For an item this also calls CreatePopups on the parent, so the parent's pop-up must be
        // reset after this line; done earlier, the reset could be undone by that call.
        menu->Rescale();
        if (parentmenu)
            menu->SetLayout(1, 0, 1, 0);
        else
            menu->SetLayout(1, 1, 1, 0);
        menu->colors = ui->GetScheme();
        menu->Invalidate(false);
        parent->Redraw();
        if (parentmenu)
        {
            // The parent's list is built again, with the new item, when it next opens.
            parentmenu->popupwindow.reset();
            parentmenu->popupinterface.reset();
        }
        return menu;
    }

    // Fixes the order of release as panel, interface, window. Left to the language, the members
    // would go in the reverse of their declaration order.
    Menu::~Menu()
    {
        popuppanel.reset();
        popupinterface.reset();
        popupwindow.reset();
    }

    // A bar is a menu whose parent exists and is not itself a menu, so a menu that has lost its
    // parent does not count as one.
    bool Menu::IsBar()
    {
        auto p = parent.lock();
        return p && !std::dynamic_pointer_cast<Menu>(p);
    }

    // Measures the text alone, in this menu's font; callers add the margins. Gives 0 without an
    // interface.
    int Menu::TitleWidth(const std::shared_ptr<Menu>& item)
    {
        auto owner = GetInterface();
        return owner ? owner->GetTextWidth(font, 1.0f, item->caption, fontbold) : 0;
    }

    // Each modifier is put in front of what is there, so the last test ends up first: key 83 with
    // modifiers 7 reads "Alt+Ctrl+Shift+S". Without a key the text is empty.
    WString Menu::GetShortcutText()
    {
        if (shortcutkey == 0) return WString();
        WString out = GetKeyName(shortcutkey);
        if (shortcutmodifiers & 4) out = WString("Shift+") + out;
        if (shortcutmodifiers & 1) out = WString("Ctrl+") + out;
        if (shortcutmodifiers & 2) out = WString("Alt+") + out;
        return out;
    }

    // Climbs while the parent is a menu, so from an item in a nested list it ends at the bar, and
    // from the bar it returns the bar itself.
    std::shared_ptr<Menu> Menu::GetRootMenu()
    {
        auto m = std::static_pointer_cast<Menu>(As<Widget>());
        for (auto p = std::dynamic_pointer_cast<Menu>(m->parent.lock()); p;
             p = std::dynamic_pointer_cast<Menu>(p->parent.lock()))
            m = p;
        return m;
    }

    void Menu::DropPopups()
    {
        popupwindow.reset();
        popupinterface.reset();
        popuppanel.reset();
    }

    void Menu::Rescale()
    {
        // Pop-ups built for the old scale are dropped before the parent creates its own again.
        DropPopups();
        if (auto p = std::dynamic_pointer_cast<Menu>(parent.lock())) p->CreatePopups();
        Widget::Rescale();
    }

    void Menu::UpdateColors(int slot)
    {
        Widget::UpdateColors(slot);
        // The panel leaves its parent first, because the parent's list of children holds a shared
        // pointer that would keep it alive after the reset.
        if (popuppanel) popuppanel->SetParent(nullptr);
        DropPopups();
    }

    void Menu::Draw(int, int, int, int)
    {
        if (!IsBar()) return;
        const float s = Scale();
        const int margin = int(TitleMargin * s);
        // Blocks 0 and 1 are reserved for the background and the highlight; the titles of the last
        // drawing are cut off and added again behind them.
        blocks.resize(2);
        FillBlock(blocks[0], iVec2(0, 0), extent, colors[WIDGETCOLOR_BACKGROUND], radius);
        blocks[0].istext = false;
        blocks[1].color = colors[WIDGETCOLOR_HIGHLIGHT];
        blocks[1].istext = false;
        blocks[1].wireframe = false;
        blocks[1].hidden = true;
        // The title under the pointer takes precedence; with none, the title of the open list
        // stays lit.
        auto lit = hoveritem.lock();
        if (!lit) lit = openitem.lock();
        int cursor = 0;
        for (const auto& item : Items())
        {
            const int w = TitleWidth(item);
            const iVec2 at(int(TitleMargin * s + float(cursor)), 0);
            AddBlock(item->caption, at, iVec2(w, extent.y), colors[WIDGETCOLOR_FOREGROUND], 4);
            if (item == lit)
            {
                WidgetBlock& hl = blocks[1];
                hl.hidden = false;
                if (item->popupwindow && !item->popupwindow->GetHidden()) hl.color = colors[WIDGETCOLOR_POPUP];
                hl.position = iVec2(at.x - margin, at.y);
                hl.size = iVec2(w + int(2.0f * TitleMargin * s), extent.y);
                if (isopen)
                {
                    // Copied because AddBlock can grow the blocks and leave the reference
                    // dangling. The first block carries the list's upper border on past the title:
                    // for a title 66 wide and a list 200 wide it is 134 long.
                    const iVec2 hp = hl.position, hs = hl.size;
                    const int popupwidth = item->popupwindow ? item->popupwindow->ClientSize().x : 0;
                    AddBlock(iVec2(hp.x + hs.x, hp.y + hs.y - 1), iVec2(popupwidth - hs.x, 1),
                             colors[WIDGETCOLOR_MENUBORDER], false, 0.0f, 1.0f);
                    AddBlock(hp, iVec2(hs.x, hs.y + 1), colors[WIDGETCOLOR_MENUBORDER], true, 0.0f, 1.0f);
                }
            }
            // The x places the item's list; the 26 is not scaled.
            item->origin = iVec2(at.x - margin, 26);
            // Truncated to whole pixels just as in MouseMove; a different rounding would shift the
            // hit areas away from the drawn titles. At scale 1 a title 30 wide takes 0 to 65, so
            // the next one starts at 66.
            cursor = int(2.0f * TitleMargin * s + float(w) + float(cursor));
        }
    }

    void Menu::MouseMove(int x, int y)
    {
        const auto self = As<Widget>();
        const auto old = hoveritem.lock();
        hoveritem.reset();
        if (x >= 0 && x < extent.x && y >= 0 && y < extent.y)
        {
            const float s = Scale();
            float cursor = 0.0f;
            for (const auto& item : Items())
            {
                const float w = float(TitleWidth(item));
                // The right end is excluded, so a pixel on the border between two titles belongs
                // to the second one only.
                if (float(x) >= cursor && float(x) < cursor + w + 2.0f * TitleMargin * s)
                {
                    hoveritem = item;
                    const auto wasopen = openitem.lock();
                    if (item != old && isopen && item != wasopen)
                    {
                        // Sliding along the bar while a list is open switches the list.
                        openitem.reset();
                        isopen = false;
                        MouseDown(1, x, y);
                        if (wasopen)
                        {
                            // The old list is hidden only after the new one has been opened.
                            if (wasopen->popupwindow) wasopen->popupwindow->SetHidden(true);
                            if (GetCurrentPopupMenu() == wasopen) wasopen->HideContextWindow();
                            wasopen->ClosePopups();
                        }
                    }
                    break;
                }
                cursor = std::trunc(cursor + w + 2.0f * TitleMargin * s);
            }
        }
        if (hoveritem.lock() != old) Redraw();
    }

    // Ignores its arguments and acts on the title that MouseMove found last. A press beside the
    // titles closes an open list.
    void Menu::MouseDown(int, int, int)
    {
        const auto self = As<Widget>();
        auto item = hoveritem.lock();
        if (!item)
        {
            ClosePopups();
            return;
        }
        auto owner = GetInterface();
        auto window = owner ? owner->GetWindow() : nullptr;
        if (!window) return;
        if (isopen)
        {
            // A second press on a title closes its list.
            ClosePopups();
            return;
        }
        const iVec2 g = GetPosition(true);
        // The list hangs from the bar's lower edge at the left end of the title. That x comes from
        // Draw, which must have run since the titles last changed.
        const iVec2 p = TransformPoint(iVec2(g.x + item->origin.x, g.y + extent.y), window, nullptr);
        OpenPopup(item, p.x, p.y);
        Redraw();
    }

    // Only the hover is forgotten; openitem stays, so Draw keeps the title of an open list lit
    // after the pointer moves down into it.
    void Menu::MouseLeave(int, int)
    {
        if (hoveritem.expired()) return;
        hoveritem.reset();
        Redraw();
    }

    // The move that enters the bar is a move over its titles too.
    void Menu::MouseEnter(int x, int y) { MouseMove(x, y); }
    void Menu::MouseUp(int, int, int) {}
    void Menu::DoubleClick(int, int, int) {}
    void Menu::TripleClick(int, int, int) {}
    void Menu::GainFocus() {}
    void Menu::SetHidden(bool h) { Widget::SetHidden(h); }
}
