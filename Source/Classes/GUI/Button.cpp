#include "GUI/Button.h"

#include "GUI/Interface.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // Indicator styles: 0 indicator fill, 1 label, 2 unused, 3 indicator outline, 4 tick,
        // 5 radio dot. Push styles: 0 face, 1 caption, 2 pixmap, 3 border.
        enum ButtonBlock
        {
            BLOCK_FACE = 0,
            BLOCK_CAPTION = 1,
            BLOCK_PIXMAP = 2,
            BLOCK_BORDER = 3,
            BLOCK_TICK = 4,
            BLOCK_DOT = 5,
        };
        constexpr int TickIcon = 9;

        float ScaleOf(Widget& w)
        {
            auto ui = w.GetInterface();
            return ui ? ui->GetScale() : 1.0f;
        }

        bool LeftButtonHeld(Widget& w)
        {
            auto ui = w.GetInterface();
            return ui && ui->MouseDown(MOUSE_LEFT);
        }

        // A rectangle block: the fields a kind sets, the rest back to a plain rectangle.
        void Rectangle(WidgetBlock& b, const iVec2& at, const iVec2& size, const Vec4& color)
        {
            b.points.clear();
            b.istext = false;
            b.wireframe = false;
            b.gradient = 1.0f;
            b.radius = 0;
            b.position = at;
            b.size = size;
            b.color = color;
            b.hidden = false;
        }

        // Centred in another block (integer halves).
        iVec2 CentreIn(const WidgetBlock& outer, const iVec2& size)
        {
            return iVec2((outer.size.x - size.x) / 2 + outer.position.x, (outer.size.y - size.y) / 2 + outer.position.y);
        }
    }

    Button::Button()
    {
        radius = 8;
        blocks.resize(3);
    }

    Button::~Button() = default;

    void Button::Rescale()
    {
        blocks.resize(4);
        if (Indicator())
        {
            colors[WIDGETCOLOR_BACKGROUND] = Vec4(0.15f, 0.15f, 0.15f, 1.0f);
            if (!(flags & BUTTON_RADIO))
            {
                auto ui = GetInterface();
                const int box = Round(float(boxsize) * ScaleOf(*this));
                const int index = AddBlock(ui ? ui->icons[TickIcon] : nullptr, iVec2(), 0.8f, Vec4(1.0f, 1.0f, 1.0f, 1.0f));
                WidgetBlock& tick = blocks[index];
                tick.position = iVec2((box - tick.size.x) / 2 + 2, (box - tick.size.y) / 2 + 2);
            }
        }
        blocks.resize(6);
        Widget::Rescale();
    }

    void Button::Draw(int, int, int, int)
    {
        if (blocks.size() < 6) blocks.resize(6);
        if (Indicator())
            DrawIndicator();
        else
            DrawPush();
    }

    void Button::DrawIndicator()
    {
        const float s = ScaleOf(*this);
        const int box = Round(float(boxsize) * s);
        const bool radio = (flags & BUTTON_RADIO) != 0;
        const bool lit = pressed || (hover && !disabled);

        WidgetBlock& fill = blocks[BLOCK_FACE];
        const Vec4 sunken = colors[WIDGETCOLOR_SUNKEN];
        Rectangle(fill, iVec2(2, 2), iVec2(box, box),
                  pressed ? sunken * 0.75f + colors[WIDGETCOLOR_SELECTION] * 0.25f : sunken);
        if (radio) fill.radius = int(float(fill.size.x) * 0.5f);

        blocks[BLOCK_PIXMAP].hidden = true;

        WidgetBlock& outline = blocks[BLOCK_BORDER];
        Rectangle(outline, iVec2(2, 2), iVec2(box, box), lit ? colors[WIDGETCOLOR_SELECTION] : colors[WIDGETCOLOR_BORDER]);
        outline.wireframe = true;
        if (radio) outline.radius = int(float(outline.size.x) * 0.5f);

        WidgetBlock& label = blocks[BLOCK_CAPTION];
        const int lx = fill.position.x + fill.size.x + Round(8.0f * s);
        const int ly = int(float(fill.size.y) * 0.5f + float(fill.position.y) - 16.0f * s);
        Rectangle(label, iVec2(lx, ly), iVec2(extent.x - lx, int(32.0f * s)), colors[WIDGETCOLOR_FOREGROUND]);
        label.SetText(caption);
        label.textflags = TEXT_LEFT | TEXT_MIDDLE;
        if (GetDisabled()) label.color = Mix(colors[WIDGETCOLOR_BACKGROUND], colors[WIDGETCOLOR_FOREGROUND], 0.5f);

        WidgetBlock& tick = blocks[BLOCK_TICK];
        tick.hidden = true;
        tick.color = colors[WIDGETCOLOR_FOREGROUND];
        if (!radio)
        {
            tick.hidden = state == WIDGETSTATE_UNSELECTED;
            tick.size = iVec2(box, box);
            tick.wireframe = false;
            tick.position = CentreIn(outline, tick.size);
            tick.color.w = state == WIDGETSTATE_INDETERMINATE ? 0.375f : 1.0f;
        }

        WidgetBlock& dot = blocks[BLOCK_DOT];
        dot.hidden = true;
        if (radio && state != WIDGETSTATE_UNSELECTED)
        {
            const iVec2 size(int(float(outline.size.x) * 0.5f), int(float(outline.size.y) * 0.5f));
            Rectangle(dot, CentreIn(outline, size), size,
                      state == WIDGETSTATE_INDETERMINATE
                          ? Mix(colors[WIDGETCOLOR_FOREGROUND], colors[WIDGETCOLOR_BACKGROUND], 0.5f)
                          : colors[WIDGETCOLOR_FOREGROUND]);
            dot.radius = int(float(dot.size.x) * 0.5f);
        }
    }

    void Button::DrawPush()
    {
        const float s = ScaleOf(*this);
        const int W = extent.x;
        const int H = extent.y;
        const bool ok = (flags & BUTTON_OK) != 0;
        const bool toolbar = (flags & BUTTON_TOOLBAR) != 0;
        const bool lit = hover && !disabled;
        const bool down = pressed || state == WIDGETSTATE_SELECTED;
        const Vec4& background = colors[WIDGETCOLOR_BACKGROUND];
        const Vec4& selection = colors[WIDGETCOLOR_SELECTION];

        WidgetBlock& face = blocks[BLOCK_FACE];
        Vec4 facecolor = ok && !toolbar ? selection : background;
        if (lit) facecolor = facecolor + Vec4(0.05f, 0.05f, 0.05f, 0.05f);
        Rectangle(face, iVec2(0, 0), iVec2(W, H), facecolor);
        face.gradient = 0.75f;
        face.radius = radius;
        if (down)
        {
            face.color = (ok ? selection : background) * 0.75f;
            face.gradient = 1.3333334f;
        }
        if (toolbar)
        {
            face.gradient = 1.0f;
            if (down)
                face.color = selection * 0.25f + background * 0.75f;
            else if (lit)
                face.color = colors[WIDGETCOLOR_HIGHLIGHT];
            else
                face.color = background;
        }

        WidgetBlock& label = blocks[BLOCK_CAPTION];
        Rectangle(label, iVec2(0, 0), iVec2(W, H),
                  GetDisabled() ? Mix(colors[WIDGETCOLOR_FOREGROUND], background, 0.5f) : colors[WIDGETCOLOR_FOREGROUND]);
        label.SetText(caption);
        label.textflags = TEXT_CENTER | TEXT_MIDDLE;
        auto ui = GetInterface();
        label.bold = ok && ui && ui->GetSelectedTextBold() ? 1 : -1;
        if (ok) label.color = colors[WIDGETCOLOR_SELECTEDTEXT];

        WidgetBlock& picture = blocks[BLOCK_PIXMAP];
        picture.hidden = true;
        if (image)
        {
            picture.points.clear();
            picture.istext = false;
            picture.wireframe = false;
            picture.radius = 0;
            picture.SetPixmap(image, Vec4(1.0f, 1.0f, 1.0f, 1.0f));
            picture.filter = pixmapfilter;
            picture.hidden = false;
            picture.color = colors[WIDGETCOLOR_FOREGROUND];
            const iVec2 ps = image->size;
            int x;
            if (!caption.empty())
            {
                const int textwidth = ui ? ui->GetTextWidth(GetFont(), fontscale, caption, fontbold) : 0;
                x = Round(float(W - textwidth) * 0.5f) - ps.x - Round(4.0f * s);
            }
            else
                x = Round(float(W - ps.x) * 0.5f);
            picture.position = iVec2(x, Round(float(H - ps.y) * 0.5f));
            picture.size = ps;
        }
        else
            picture.SetPixmap(nullptr, picture.color);

        WidgetBlock& border = blocks[BLOCK_BORDER];
        Vec4 bordercolor = colors[WIDGETCOLOR_BORDER];
        if (toolbar)
            bordercolor = down ? selection : colors[WIDGETCOLOR_BORDER];
        else if (!ok && lit)
            bordercolor = selection;
        Rectangle(border, iVec2(0, 0), iVec2(W, H), bordercolor);
        border.wireframe = true;
        border.radius = radius;
        if (toolbar) face.radius = border.radius = 0;

        blocks[BLOCK_TICK].hidden = true;
        blocks[BLOCK_DOT].hidden = true;
    }

    void Button::MouseMove(int x, int y)
    {
        // No EVENT_MOUSEMOVE: a move strictly inside repeats the enter handling.
        if (x > 0 && y > 0 && x < extent.x && y < extent.y) MouseEnter(x, y);
    }

    void Button::MouseEnter(int x, int y)
    {
        const auto self = As<Widget>();
        Widget::MouseEnter(x, y);
        if (!LeftButtonHeld(*this))
        {
            hover = true;
            Redraw();
        }
    }

    void Button::MouseLeave(int x, int y)
    {
        const auto self = As<Widget>();
        Widget::MouseLeave(x, y);
        hover = false;
        Redraw();
    }

    void Button::MouseDown(int button, int x, int y)
    {
        const auto self = As<Widget>();
        if (button == MOUSE_RIGHT)
            EmitWidgetEvent(EVENT_WIDGETMENU, 0, x, y);
        else if (button == MOUSE_LEFT && hover)
        {
            pressed = true;
            Redraw();
        }
    }

    std::vector<std::shared_ptr<Widget>> Button::SelectedRadioSiblings()
    {
        std::vector<std::shared_ptr<Widget>> found;
        auto p = GetParent();
        if (!p) return found;
        for (const auto& kid : p->kids)
        {
            if (kid.get() == this) continue;
            auto* b = dynamic_cast<Button*>(kid.get());
            if (b && (b->flags & BUTTON_RADIO) && b->state != WIDGETSTATE_UNSELECTED) found.push_back(kid);
        }
        return found;
    }

    void Button::MouseUp(int, int x, int y)
    {
        // Listeners of the events below may detach or drop this button and its siblings.
        const auto self = As<Widget>();
        if (!pressed)
        {
            MouseMove(x, y);
            return;
        }
        pressed = false;
        if (flags & BUTTON_RADIO)
        {
            if (state != WIDGETSTATE_SELECTED)
            {
                for (const auto& sibling : SelectedRadioSiblings())
                {
                    sibling->SetState(WIDGETSTATE_UNSELECTED);
                    static_cast<Button&>(*sibling).EmitWidgetEvent(EVENT_WIDGETACTION, 0);
                }
                state = WIDGETSTATE_SELECTED;
                EmitWidgetEvent(EVENT_WIDGETACTION, 1);
            }
        }
        else if (flags & (BUTTON_TOGGLE | BUTTON_CHECKBOX))
        {
            SetState(state == WIDGETSTATE_SELECTED ? WIDGETSTATE_UNSELECTED : WIDGETSTATE_SELECTED);
            EmitWidgetEvent(EVENT_WIDGETACTION, state);
            Redraw();
            MouseMove(x, y);
            return;
        }
        Redraw();
        if (!(flags & BUTTON_RADIO) && x >= 0 && x < extent.x && y >= 0 && y < extent.y)
            EmitWidgetEvent(EVENT_WIDGETACTION, 0);
        MouseMove(x, y);
    }

    void Button::LoseFocus()
    {
        hover = false;
        pressed = false;
        Redraw();
    }

    bool Button::KeyDown(int key) { return Widget::KeyDown(key); }

    void Button::SetState(WidgetState s)
    {
        if ((flags & BUTTON_RADIO) && s == WIDGETSTATE_SELECTED)
            for (const auto& sibling : SelectedRadioSiblings()) sibling->SetState(WIDGETSTATE_UNSELECTED);
        Widget::SetState(s);
    }

    std::shared_ptr<Button> CreateButton(const WString& text, int x, int y, int width, int height,
                                         std::shared_ptr<Widget> parent, int style)
    {
        if (!parent) return nullptr;
        auto button = std::make_shared<Button>();
        auto ui = parent->GetInterface();
        button->blocks.resize(6);
        if (!button->Initialize(text, x, y, width, height, parent, style)) return nullptr;
        button->Invalidate(false);
        if (ui)
        {
            const iVec2 g = button->GetPosition(true);
            ui->Invalidate(g.x, g.y, button->size.x, button->size.y);
        }
        return button;
    }
}
