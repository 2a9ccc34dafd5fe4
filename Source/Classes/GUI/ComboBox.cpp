// Combo boxes: the closed box, its pop-up list in a window of its own (or a panel in a 3D
// interface), the keys and the wheel, and the editable form's text field.
#include "GUI/ComboBox.h"

#include <algorithm>

#include "GUI/Interface.h"
#include "GUI/ListBox.h"
#include "GUI/Panel.h"
#include "GUI/Slider.h"
#include "GUI/TextField.h"
#include "Graphics/Icon.h"
#include "Math/MathFunctions.h"
#include "Window/Display.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        constexpr int IconDropDown = 8;
        constexpr int Editable = 1;
        const Vec4 White(1.0f, 1.0f, 1.0f, 1.0f);
    }

    std::shared_ptr<Widget> CreateComboBox(int x, int y, int width, int height, std::shared_ptr<Widget> parent, int style)
    {
        if (!parent) return nullptr;
        auto box = std::make_shared<ComboBox>();
        if (!box->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        if (style & Editable)
        {
            box->textfield = CreateTextField(0, 0, width - height, height, box, TEXTFIELD_DEFAULT);
            if (box->textfield)
            {
                box->textfield->SetLayout(1, 1, 1, 1);
                box->textfield->SetOwner(box);
                ListenEvent(EVENT_WIDGETACTION, box->textfield, &ComboBox::TextFieldEvent);
                ListenEvent(EventId(EVENT_TEXTCHANGE), box->textfield, &ComboBox::TextFieldEvent);
                box->AddColorLink(box->textfield);
            }
        }
        box->Invalidate(false);
        return box;
    }

    ComboBox::~ComboBox() { DropPopup(); }

    void ComboBox::DropPopup()
    {
        if (popupwindow) popupwindow->SetHidden(true);
        if (list) list->SetParent(nullptr);
        if (popuppanel) popuppanel->SetParent(nullptr);
        list.reset();
        popuppanel.reset();
        popupinterface.reset();
        popupwindow.reset();
        isopen = false;
    }

    bool ComboBox::Allowed(int i) const
    {
        if (itemsize == iVec2(-1, -1)) return true;
        return itemsize.x <= i && i < itemsize.x + itemsize.y;
    }

    void ComboBox::Choose(int i)
    {
        const auto self = As<Widget>();
        SelectItem(i);
        EmitEvent(EVENT_WIDGETSELECT, self, i);
    }

    void ComboBox::CloseWithEvent()
    {
        if (!isopen) return;
        const auto self = As<Widget>();
        EmitEvent(EVENT_WIDGETCLOSE, self);
        HidePopup();
    }

    void ComboBox::Rescale()
    {
        blocks.clear();
        DropPopup();
        auto ui = GetInterface();
        if (!ui) return;
        auto self = As<Widget>();
        int cw = extent.x, ch = 100;
        std::shared_ptr<Widget> holder;
        // An off-screen window has no native window to own a pop-up.
        if (auto window = ui->GetWindow(); window && window->GetHandle())
        {
            popupwindow = CreateWindow(WString(), 0, 0, extent.x, 100, window, WINDOW_HIDDEN);
            if (popupwindow) popupinterface = CreateInterface(popupwindow);
            if (popupinterface)
            {
                for (int i = 0; i < WIDGETCOLOR_COUNT; ++i) popupinterface->SetColor(ui->GetSchemeColor(i), i);
                popupinterface->SetSelectedTextBold(ui->GetSelectedTextBold());
                popupinterface->SetScale(ui->GetScale());
                const iVec2 client = popupwindow->ClientSize();
                cw = client.x;
                ch = client.y;
                if (auto panel = CreatePanel(0, 0, cw, ch, popupinterface->background, PANEL_BORDER))
                {
                    panel->SetLayout(1, 1, 1, 1);
                    holder = panel;
                }
            }
            else
                popupwindow.reset();
        }
        if (!holder)
        {
            // No window, or none could be made: the list hangs on a hidden panel on top.
            popuppanel = CreatePanel(0, 0, extent.x, 100, ui->background, PANEL_BORDER);
            if (popuppanel)
            {
                const iVec2 client = popuppanel->ClientSize();
                cw = client.x;
                ch = client.y;
                holder = popuppanel;
            }
        }
        if (holder) list = std::dynamic_pointer_cast<ListBox>(CreateListBox(-1, -1, cw - 1, ch, holder, LISTBOX_DEFAULT));
        if (list)
        {
            for (int i = 0; i < WIDGETCOLOR_COUNT; ++i) list->SetColor(colors[i], i, 0);
            list->SetFontScale(fontscale);
            list->SetFontBold(fontbold);
            list->SetLayout(1, 1, 1, 1);
            list->SetColor(list->GetColor(WIDGETCOLOR_POPUP), WIDGETCOLOR_SUNKEN, 0);
            list->SetOwner(self);
            for (const auto& item : entries)
            {
                const int n = list->Widget::AddItem(item.text, false);
                if (item.icon) list->SetItemIcon(n, item.icon, item.iconscale);
                if (item.pixmap) list->SetItemPixmap(n, item.pixmap);
                list->SetItemExtra(n, item.extra);
            }
            list->UpdateScrollbar();
            if (selecteditem >= 0) list->SelectItem(selecteditem);
        }
        if (popuppanel) popuppanel->SetHidden(true);
        const std::shared_ptr<Icon>& arrow = ui->GetIcon(IconDropDown);
        AddBlock(iVec2(0, 0), extent, colors[WIDGETCOLOR_BACKGROUND], false, float(radius), 1.0f);
        AddBlock(iVec2(0, 0), extent, colors[WIDGETCOLOR_BORDER], true, float(radius), 1.0f);
        AddBlock(WString(), iVec2(textindent, 0), extent, colors[WIDGETCOLOR_FOREGROUND], 4);
        const iVec2 is = arrow ? arrow->size : iVec2(0, 0);
        if (arrow)
            AddBlock(arrow, iVec2(extent.x - (is.x + extent.y) / 2, (extent.y - is.y) / 2), 0.5f, White);
        else
            blocks.emplace_back();
        Widget::Rescale();
    }

    void ComboBox::Draw(int, int, int, int)
    {
        if (blocks.size() < 4) return;
        auto ui = GetInterface();
        const int W = extent.x, H = extent.y;
        const int sel = GetSelectedItem();
        blocks[0].size = blocks[1].size = extent;
        WidgetBlock& caption = blocks[2];
        caption.size = iVec2(W - caption.position.x - H, H);
        if (sel < 0 || sel >= CountItems())
            caption.hidden = true;
        else
        {
            caption.SetText(entries[sel].text);
            caption.hidden = entries[sel].text.empty();
        }
        const std::shared_ptr<Icon> arrow = ui ? ui->GetIcon(IconDropDown) : nullptr;
        const iVec2 is = arrow ? arrow->size : iVec2(0, 0);
        blocks[3].position = iVec2(W - (is.x / 2 + H) / 2, H - (H + is.y / 2) / 2);
        blocks[1].color = colors[WIDGETCOLOR_BORDER];
        caption.color = colors[WIDGETCOLOR_FOREGROUND];
        if (popupwindow)
        {
            Vec4 face = colors[WIDGETCOLOR_BACKGROUND];
            if (isopen)
            {
                face.x *= 0.75f;
                face.y *= 0.75f;
                face.z *= 0.75f;
            }
            blocks[0].color = face;
            blocks[0].gradient = isopen ? 1.0f : 0.75f;
        }
        else
        {
            blocks[0].color = colors[WIDGETCOLOR_SUNKEN];
            blocks[0].gradient = 0.0f;
        }
        blocks[3].SetIcon(ui ? ui->GetScale() : 1.0f, arrow, 0.5f, colors[WIDGETCOLOR_FOREGROUND]);
    }

    void ComboBox::ShowPopup()
    {
        auto ui = GetInterface();
        if (!ui || !list) return;
        const float s = ui->GetScale();
        const int count = CountItems();
        const int sel = GetSelectedItem();
        const int rh = list->GetItemHeight();
        int H = rh * count + 2;
        const iVec2 global = GetPosition(true);
        const iVec2 P = global + iVec2(0, extent.y - 1);
        int W = extent.x;
        for (const auto& item : entries)
            W = std::max(W, ui->GetTextWidth(nullptr, fontscale, item.text, fontbold) + Round(12.0f * s));
        auto window = ui->GetWindow();
        if (popupwindow && window)
        {
            const iVec2 S = TransformPoint(P, window, nullptr);
            bool upward = false;
            auto D = GetDisplayAtPoint(S.x, S.y);
            // The displays are known once they were listed.
            if (!D && !GetDisplays().empty()) D = GetDisplayAtPoint(S.x, S.y);
            if (D)
            {
                const iVec4 A = D->ClientArea();
                const int step = std::max(1, itemheight);
                if (S.y + H > A.y + A.w)
                {
                    const int R = A.y + A.w - S.y;
                    H = std::min(H, R - R % step);
                    if (S.y - H > A.y || S.y - extent.y / 2 > A.y + A.w / 2)
                    {
                        upward = true;
                        const int U = S.y - extent.y - A.y;
                        H = std::min(rh * count, U - U % step);
                    }
                }
            }
            H = std::max(H, 1);
            const iVec2 Q = TransformPoint(global + iVec2(0, extent.y), window, nullptr);
            const int y = upward ? Q.y - extent.y - H + 1 : Q.y - 1;
            popupwindow->SetShape(Q.x, y, W, H);
            if (popupinterface) popupinterface->UpdateLayout();
            if (auto bar = list->GetScrollbar()) bar->ResetPointer();
            list->SelectItem(sel);
            popupwindow->SetHidden(false);
        }
        else if (popuppanel)
        {
            const iVec2 Q = global + iVec2(0, extent.y);
            // The height of the interface's root area.
            const int IH = ui->background ? ui->background->GetSize().y : ui->GetSize().y;
            int h = H, y = Q.y;
            if (Q.y + H > IH)
            {
                if (Q.y - extent.y > IH - Q.y)
                {
                    h = std::min(H, Q.y - extent.y);
                    y = Q.y - extent.y - h;
                }
                else
                    h = std::min(H, IH - Q.y);
            }
            popuppanel->SetShape(Q.x, y, extent.x, h);
            popuppanel->SetParent(nullptr);
            popuppanel->SetParent(ui->background);
            list->SelectItem(sel);
            popuppanel->SetHidden(false);
        }
        list->Activate();
        isopen = true;
        Redraw();
    }

    void ComboBox::HidePopup()
    {
        if (!isopen) return;
        isopen = false;
        auto ui = GetInterface();
        const auto focused = ui ? ui->GetFocus() : nullptr;
        if (popupwindow)
            popupwindow->SetHidden(true);
        else if (popuppanel)
            popuppanel->SetHidden(true);
        if (focused && focused == list) Activate();
        Redraw();
    }

    void ComboBox::UpdatePopupColors()
    {
        if (list)
        {
            if (auto lui = list->GetInterface())
            {
                for (int i = 0; i < WIDGETCOLOR_COUNT; ++i) list->SetColor(lui->GetSchemeColor(i), i, 0);
                list->SetColor(list->GetColor(WIDGETCOLOR_POPUP), WIDGETCOLOR_SUNKEN, 0);
                if (auto bar = list->GetScrollbar())
                    for (int i = 0; i < WIDGETCOLOR_COUNT; ++i) bar->SetColor(lui->GetSchemeColor(i), i, 0);
            }
        }
        Widget::UpdateColors(-1);
    }

    void ComboBox::SetColors(float r, float g, float b, float a, int index)
    {
        if (list) list->SetColor(r, g, b, a, index, 0);
        Widget::SetColor(r, g, b, a, index, 0);
    }

    void ComboBox::NotifyHidden()
    {
        HidePopup();
        Widget::NotifyHidden();
    }

    void ComboBox::ClosePopup() { CloseWithEvent(); }
    void ComboBox::GainFocus() { Redraw(); }
    void ComboBox::MouseEnter(int, int) {}
    void ComboBox::MouseLeave(int, int) {}
    void ComboBox::MouseUp(int, int, int) {}

    void ComboBox::MouseDown(int button, int, int)
    {
        if (button != 1) return;
        const auto self = As<Widget>();
        if (isopen)
        {
            EmitEvent(EVENT_WIDGETCLOSE, self);
            HidePopup();
        }
        else
        {
            EmitEvent(EVENT_WIDGETOPEN, self);
            ShowPopup();
        }
    }

    void ComboBox::LoseFocus()
    {
        if (isopen && (!popupwindow || ActiveWindow() != popupwindow)) CloseWithEvent();
    }

    bool ComboBox::KeyDown(int key)
    {
        const int sel = GetSelectedItem();
        const int count = CountItems();
        switch (key)
        {
        case 39:
        case 40:
            if (isopen)
            {
                if (list) list->KeyDown(key);
                return true;
            }
            if (sel + 1 < count && Allowed(sel + 1)) Choose(sel + 1);
            return true;
        case 37:
        case 38:
            if (isopen)
            {
                if (list) list->KeyDown(key);
                return true;
            }
            if (sel - 1 >= 0 && Allowed(sel - 1)) Choose(sel - 1);
            return true;
        case 27:
            CloseWithEvent();
            return true;
        case 13:
            if (isopen)
            {
                const int i = list ? list->GetSelectedItem() : sel;
                if (i != sel && i >= -1 && i < count) Choose(i);
                CloseWithEvent();
            }
            return true;
        default:
            return Widget::KeyDown(key);
        }
    }

    void ComboBox::MouseWheel(int delta, int, int)
    {
        const int count = CountItems();
        if (isopen || count <= 1) return;
        const int sel = GetSelectedItem();
        const int i = int(std::clamp<int64_t>(int64_t(sel) + delta, 0, count - 1));
        if (i != sel && Allowed(i)) Choose(i);
    }

    void ComboBox::UpdateColors(int slot)
    {
        Widget::UpdateColors(slot);
        DropPopup();
        Rescale();
    }

    int ComboBox::AddItem(const WString& caption, bool selected)
    {
        const int n = Widget::AddItem(caption, selected);
        if (list) list->AddItem(caption, selected);
        return n;
    }

    void ComboBox::ClearItems()
    {
        Widget::ClearItems();
        if (list) list->ClearItems();
    }

    void ComboBox::RemoveItem(int index)
    {
        CheckItem(index);
        if (list) list->RemoveItem(index);
        Widget::RemoveItem(index);
    }

    void ComboBox::SelectItem(int index)
    {
        if (index == GetSelectedItem()) return;
        Widget::SelectItem(index);
        if (textfield)
        {
            const WString t = index < 0 ? WString() : entries[index].text;
            textfield->SetText(t);
            caption = t;
        }
        if (list) list->SelectItem(index);
    }

    void ComboBox::SetItemText(int index, const WString& t)
    {
        Widget::SetItemText(index, t);
        if (list) list->SetItemText(index, t);
    }

    void ComboBox::SetItemIcon(int index, std::shared_ptr<Icon> newicon, float scale)
    {
        Widget::SetItemIcon(index, std::move(newicon), scale);
    }

    void ComboBox::SetItemPixmap(int index, std::shared_ptr<Pixmap> newpixmap)
    {
        Widget::SetItemPixmap(index, newpixmap);
        if (list) list->SetItemPixmap(index, newpixmap);
    }

    void ComboBox::Filter(const WString& t)
    {
        Widget::Filter(t);
        if (list) list->Filter(t);
    }

    void ComboBox::SetText(const WString& t)
    {
        if (textfield) textfield->SetText(t);
        Widget::SetText(t);
    }

    void ComboBox::SetIcon(std::shared_ptr<Icon> newicon, PixmapAlignment alignment, float scale)
    {
        Widget::SetIcon(newicon, alignment, scale);
        if (textfield) textfield->SetIcon(newicon, alignment, scale);
    }

    void ComboBox::SetFontScale(float scale)
    {
        if (list) list->SetFontScale(scale);
        if (textfield) textfield->SetFontScale(scale);
        Widget::SetFontScale(scale);
    }

    void ComboBox::SetHidden(bool hide)
    {
        CloseWithEvent();
        Widget::SetHidden(hide);
    }

    bool ComboBox::TextFieldEvent(const Event& event, std::shared_ptr<Object>)
    {
        auto field = std::dynamic_pointer_cast<Widget>(event.source);
        auto box = field ? std::dynamic_pointer_cast<ComboBox>(field->GetParent()) : nullptr;
        if (!box || box->textfield != field) return true;
        box->caption = event.text;
        EmitEvent(EventId(EVENT_TEXTCHANGE), box, box->GetSelectedItem(), 0, 0, 0, 0, nullptr, event.text);
        return false;
    }
}
