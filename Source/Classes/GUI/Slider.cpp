// Scrollbars, trackbars and steppers: knob geometry, hover, drag, page steps and auto-repeat.
#include "GUI/Slider.h"

#include <algorithm>
#include <cmath>

#include "Engine/Timer.h"
#include "GUI/Interface.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    namespace
    {
        const Vec4 White(1.0f, 1.0f, 1.0f, 1.0f);

        // The built-in icons the kinds use.
        enum
        {
            // The values are indices handed to Interface::GetIcon, so renumbering them picks other
            // icons.
            ICON_KNOBRIGHT = 0,
            ICON_KNOBDOWN = 1,
            ICON_RIGHT = 2,
            ICON_LEFT = 3,
            ICON_UP = 4,
            ICON_DOWN = 5,
        };

        // A missing icon counts as zero by zero, so the centring sums in Rescale and Draw need no
        // null test.
        iVec2 IconSize(const std::shared_ptr<Icon>& icon) { return icon ? icon->size : iVec2(0, 0); }
        iVec2 PixmapSize(const WidgetBlock& b) { return b.pixmap ? b.pixmap->size : iVec2(0, 0); }
    }

    // Returns null when Initialize fails, so callers must test the result. Only a scrollbar has
    // its range set here.
    std::shared_ptr<Slider> CreateSlider(int x, int y, int width, int height, std::shared_ptr<Widget> parent, int style)
    {
        auto slider = std::make_shared<Slider>();
        if (!slider->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        slider->Invalidate(false);
        if (style & SLIDER_SCROLLBAR) slider->SetRange(1, 10, 1);
        if (auto ui = slider->GetInterface())
        {
            const iVec2 g = slider->GetPosition(true);
            ui->Invalidate(g.x, g.y, width, height);
        }
        return slider;
    }

    Slider::~Slider() { repeattimer.reset(); }

    float Slider::Scale()
    {
        auto ui = GetInterface();
        return ui ? ui->GetScale() : 1.0f;
    }

    // For a scrollbar range.x is the visible amount and range.y the total: 50 of 200 leaves values
    // from 0 to 150. When more is visible than exists, the span is 0 rather than negative.
    double Slider::ScrollSpan() const { return std::max(0.0, range.y - range.x); }

    // Clears the two pointer fields only: it neither repaints nor stops a running repeat timer.
    void Slider::ResetPointer()
    {
        hoverpart = 0;
        dragging = false;
    }

    // Rebuilds the block list from nothing at the current scale. Draw addresses the blocks by
    // number, so their order is fixed: background, first arrow, second arrow, knob and outline for
    // scrollbars and steppers; groove fill, groove frame and knob for trackbars.
    void Slider::Rescale()
    {
        blocks.clear();
        auto ui = GetInterface();
        const float s = Scale();
        arrowsize = Round(16.0f * s);
        auto icon = [&](int index) { return ui ? ui->GetIcon(index) : std::shared_ptr<Icon>(); };
        if (flags & (SLIDER_SCROLLBAR | SLIDER_STEPPER))
        {
            const bool v = Vertical();
            AddBlock(iVec2(0, 0), extent, colors[WIDGETCOLOR_RAISED]);
            auto first = icon(v ? ICON_UP : ICON_LEFT);
            auto second = icon(v ? ICON_DOWN : ICON_RIGHT);
            const iVec2 is = IconSize(first);
            const iVec2 p1 = v ? iVec2(Round((extent.x - is.x) * 0.5f), (arrowsize - is.y) / 2)
                               : iVec2((arrowsize - is.x) / 2, Round((extent.y - is.y) * 0.5f));
            const iVec2 p2 = v ? iVec2(Round((extent.x - is.x) * 0.5f), extent.y - is.y)
                               : iVec2(extent.x - (is.x + arrowsize) / 2, Round((extent.y - is.y) * 0.5f));
            // An absent icon still takes its slot as an empty block; without it the knob and
            // outline would slide down to lower numbers.
            if (first)
                AddBlock(first, p1, 1.0f, White);
            else
                blocks.emplace_back();
            if (second)
                AddBlock(second, p2, 1.0f, White);
            else
                blocks.emplace_back();
            const int knob = AddBlock(iVec2(0, 0), iVec2(8, 8), colors[WIDGETCOLOR_HIGHLIGHT]);
            // A stepper shows no knob, yet the block stays so that the outline is number 4 in both
            // kinds.
            if (Stepper()) blocks[knob].hidden = true;
            blocks.emplace_back();
        }
        else
        {
            const bool v = Vertical();
            const float r = std::trunc(2.0f * s);
            const iVec2 p = v ? iVec2(Round(5.0f * s), 0) : iVec2(0, Round(5.0f * s));
            const iVec2 sz = v ? iVec2(4, extent.y) : iVec2(extent.x, 4);
            AddBlock(p, sz, colors[WIDGETCOLOR_SUNKEN], false, r);
            AddBlock(p, sz, colors[WIDGETCOLOR_BORDER], true, r);
            if (auto knob = icon(v ? ICON_KNOBRIGHT : ICON_KNOBDOWN))
                AddBlock(knob, iVec2(0, 0), 0.5f, colors[WIDGETCOLOR_SELECTION]);
            else
                blocks.emplace_back();
        }
        Widget::Rescale();
    }

    // Returns the start in x and the length in y. A scrollbar's knob travels between two arrow
    // cells, each as long as the bar is thick. With length 200, thickness 20, range 50 of 200 and
    // value 75, the track is 160, the knob is 160 * 50 / 200 = 40 long and it starts at 75 / 150 *
    // (160 - 40) + 20 = 80.
    iVec2 Slider::GetKnobExtent()
    {
        const float L = float(Length());
        if (Scrollbar())
        {
            const float T = float(Thickness());
            const float r0 = float(range.x), r1 = float(range.y);
            // Equal ends (everything visible) or an empty total: the knob fills the track.
            if (!(r1 - r0 > 0.0f) || !(r1 > 0.0f)) return iVec2(int(T), std::max(0, int(L - 2.0f * T)));
            const int length = Round((L - 2.0f * T) * r0 / r1);
            const int start = int(std::trunc(float(value) / (r1 - r0) * (L - 2.0f * T - float(length)) + T));
            return iVec2(start, length);
        }
        // A trackbar's knob length is the current size of block 2, and 0 before the blocks exist.
        const int K = blocks.size() > 2 ? (Vertical() ? blocks[2].size.y : blocks[2].size.x) : 0;
        const float span = float(range.y - range.x);
        // Equal range ends would divide by zero below; the knob rests at the start instead.
        if (!(span != 0.0f) || !std::isfinite(span)) return iVec2(0, K);
        return iVec2(Round(float(value - range.x) / span * (L - float(K))), K);
    }

    // Turns a coordinate along the main axis into a value. With the scrollbar numbers used at
    // GetKnobExtent, m = 80 gives (80 - 20) / 120 * 150 = 75, the value that put the knob there. A
    // trackbar 200 long with range 10 to 50 gives 10 + Round(100 / 200 * 40) = 30 at m = 100.
    int Slider::PositionToValue(int m)
    {
        const float L = float(Length());
        if (Scrollbar())
        {
            // The value whose knob starts at m, consistent with the knob extent.
            const iVec2 k = GetKnobExtent();
            const float T = float(Thickness());
            const float room = L - 2.0f * T - float(k.y);
            // With no room for the knob to move, or nothing to scroll, the answer is 0 and the
            // division below is avoided.
            if (!(room > 0.0f) || ScrollSpan() <= 0.0) return 0;
            const float v = (float(m) - T) / room * float(ScrollSpan());
            return int(std::clamp(v, 0.0f, float(ScrollSpan())));
        }
        if (!(L > 0.0f)) return int(range.x);
        return int(std::trunc(range.x + double(Round(float(m) / L * float(range.y - range.x)))));
    }

    // A scrollbar is limited to 0..ScrollSpan instead of the range ends, so it does not use the
    // base setter. That path emits nothing; the input handlers compare the value before and after
    // and send the action event themselves.
    void Slider::SetValue(double v)
    {
        if (!Scrollbar())
        {
            Widget::SetValue(v);
            return;
        }
        // NaN would pass through max and min unchanged and stay as the value.
        if (std::isnan(v)) return;
        v = std::min(std::max(v, 0.0), ScrollSpan());
        if (v == value) return;
        value = v;
        Redraw();
    }

    void Slider::ReportChange(double before)
    {
        if (value != before) EmitEvent(EVENT_WIDGETACTION, As<Widget>(), int(value));
    }

    // Updates the blocks Rescale made in place, without adding or removing any, so Rescale has to
    // run first.
    void Slider::Draw(int, int, int, int)
    {
        auto ui = GetInterface();
        if (!ui || blocks.empty()) return;
        const float s = ui->GetScale();
        const bool v = Vertical();
        if (flags & (SLIDER_SCROLLBAR | SLIDER_STEPPER))
        {
            if (blocks.size() < 5) return;
            blocks[0].position = iVec2(0, 0);
            blocks[0].size = extent;
            blocks[0].color = colors[WIDGETCOLOR_RAISED];
            if (Scrollbar())
            {
                const int L = Length(), T = Thickness();
                const iVec2 cells[2] = {iVec2(0, 0), v ? iVec2(0, L - T) : iVec2(L - T, 0)};
                const int icons[2] = {v ? ICON_UP : ICON_LEFT, v ? ICON_DOWN : ICON_RIGHT};
                for (int i = 0; i < 2; ++i)
                {
                    WidgetBlock& b = blocks[1 + i];
                    // The icon is set before the position is worked out, because the centring
                    // needs the size of the resulting pixmap.
                    b.SetIcon(s, ui->GetIcon(icons[i]), 1.0f, White);
                    const iVec2 ps = PixmapSize(b);
                    b.position = cells[i] + iVec2(int(std::trunc((T - ps.x) * 0.5f)), int(std::trunc((T - ps.y) * 0.5f)));
                    b.size = ps;
                    b.filter = 0;
                    b.hidden = !b.pixmap;
                    b.color = colors[WIDGETCOLOR_SLIDERARROW];
                }
                if (hoverpart == -1) blocks[1].color = colors[WIDGETCOLOR_SELECTION];
                if (hoverpart == 1) blocks[2].color = colors[WIDGETCOLOR_SELECTION];
                const iVec2 k = GetKnobExtent();
                WidgetBlock& knob = blocks[3];
                knob.position = v ? iVec2(0, k.x) : iVec2(k.x, 0);
                // A knob with a tiny share is still painted 4 pixels long. GetKnobExtent keeps the
                // computed length, and hover and drag go by that.
                knob.size = v ? iVec2(T, std::max(k.y, 4)) : iVec2(std::max(k.y, 4), T);
                knob.color = colors[(hoverpart == 2 || dragging) ? WIDGETCOLOR_SLIDERTRACKHOVERED : WIDGETCOLOR_SLIDERTRACK];
                knob.hidden = false;
            }
            else
            {
                for (int i = 1; i <= 2; ++i)
                {
                    blocks[i].color = colors[WIDGETCOLOR_SLIDERARROW];
                    blocks[i].iconscale = 0.75f;
                }
                const iVec2 is = IconSize(blocks[1].icon);
                if (v)
                {
                    // In a vertical stepper block 1, the upper arrow, is the increment; in a
                    // horizontal one block 1 is the decrement. MouseMove assigns hoverpart the
                    // same way round, and the two must stay matched.
                    if (hoverpart == 1) blocks[1].color = colors[WIDGETCOLOR_SELECTION];
                    if (hoverpart == -1) blocks[2].color = colors[WIDGETCOLOR_SELECTION];
                    for (int i = 1; i <= 2; ++i) blocks[i].position.x = Round((extent.x - is.x) * 0.5f);
                    // The arrows centre on one quarter and three quarters: a height of 40 with
                    // 8-pixel icons gives 10 - 4 = 6 and 30 - 4 = 26.
                    blocks[1].position.y = extent.y / 4 - is.y / 2;
                    blocks[2].position.y = 3 * extent.y / 4 - is.y / 2;
                }
                else
                {
                    if (hoverpart == -1) blocks[1].color = colors[WIDGETCOLOR_SELECTION];
                    if (hoverpart == 1) blocks[2].color = colors[WIDGETCOLOR_SELECTION];
                    for (int i = 1; i <= 2; ++i) blocks[i].position.y = Round((extent.y - is.y) * 0.5f);
                    blocks[1].position.x = extent.x / 4 - is.x / 2;
                    blocks[2].position.x = 3 * extent.x / 4 - is.x / 2;
                }
                blocks[3].hidden = true;
            }
            WidgetBlock& outline = blocks[4];
            outline.position = iVec2(0, 0);
            outline.size = extent;
            outline.wireframe = true;
            outline.color = colors[WIDGETCOLOR_BORDER];
            outline.hidden = false;
            return;
        }
        if (blocks.size() < 3) return;
        WidgetBlock& knob = blocks[2];
        knob.iconscale = fontscale;
        // The knob is rasterized again only when the combined scale has changed. If that yields
        // nothing, rasterscale keeps its old value and the next Draw tries again.
        if (knob.icon && s * knob.iconscale != knob.rasterscale)
        {
            if (auto raster = knob.icon->Rasterize(s * knob.iconscale, true))
            {
                knob.SetPixmap(raster, knob.color);
                knob.rasterscale = s * knob.iconscale;
                knob.size = raster->size;
            }
        }
        const int w = Round(4.0f * s);
        const iVec2 tp = v ? iVec2(Round((extent.x - w) * 0.5f), 0) : iVec2(0, Round((extent.y - w) * 0.5f));
        const iVec2 ts = v ? iVec2(w, extent.y) : iVec2(extent.x, w);
        blocks[0].position = blocks[1].position = tp;
        blocks[0].size = blocks[1].size = ts;
        // Has to follow the resize above, since GetKnobExtent reads the knob's length from block
        // 2.
        const iVec2 k = GetKnobExtent();
        const float lift = 2.0f * fontscale * s;
        if (v)
            knob.position = iVec2(int(std::trunc(float(Round((extent.x - knob.size.x) * 0.5f)) + lift)), k.x);
        else
            knob.position = iVec2(k.x, int(std::trunc(float(Round((extent.y - knob.size.y) * 0.5f)) + lift)));
        const float hot = (hoverpart == 2 || dragging) ? 1.1f : 1.0f;
        blocks[0].color = colors[WIDGETCOLOR_SUNKEN] * hot;
        blocks[1].color = colors[WIDGETCOLOR_BORDER] * hot;
        knob.color = colors[WIDGETCOLOR_SELECTION] * hot;
    }

    // While dragging, this moves the value wherever the pointer is, as the drag branch comes
    // before the bounds test. Otherwise it works out hoverpart, which the next MouseDown acts on.
    void Slider::MouseMove(int x, int y)
    {
        const int m = Vertical() ? y : x;
        if (dragging)
        {
            const double before = std::trunc(value);
            if (Scrollbar())
            {
                const iVec2 k = GetKnobExtent();
                // room / span is the pixels per unit: 120 pixels for a span of 150 is 0.8, so 40
                // pixels of travel add 50. Counting from dragstart and dragvalue, both fixed at
                // the press, keeps rounding errors from adding up over many moves.
                const float room = float(Length()) - 2.0f * float(Thickness()) - float(k.y);
                const float span = float(range.y - range.x);
                // Equal range ends or no room to move: a drag does nothing.
                if (room > 0.0f && span > 0.0f) SetValue(dragvalue + double(Round(float(m - dragstart) / (room / span))));
            }
            else
                SetValue(PositionToValue(m));
            Redraw();
            ReportChange(before);
            return;
        }
        const int old = hoverpart;
        hoverpart = 0;
        if (x >= 0 && y >= 0 && x < extent.x && y < extent.y)
        {
            if (Stepper())
            {
                if (Vertical())
                    hoverpart = y > extent.y / 2 ? -1 : 1;
                else
                    hoverpart = x <= extent.x / 2 ? -1 : 1;
            }
            else if (Scrollbar())
            {
                // The arrow cells are tested before the knob. Bare track leaves hoverpart at 0,
                // which MouseDown takes as a page step.
                const int L = Length(), T = Thickness();
                const iVec2 k = GetKnobExtent();
                if (m < T)
                    hoverpart = -1;
                else if (m > L - T)
                    hoverpart = 1;
                else if (k.x <= m && m < k.x + k.y)
                    hoverpart = 2;
            }
            else if (blocks.size() > 2)
            {
                const int n = Vertical() ? x : y;
                const iVec2 k = GetKnobExtent();
                const WidgetBlock& knob = blocks[2];
                const int far = Vertical() ? knob.position.x + knob.size.x : knob.position.y + knob.size.y;
                if (k.x <= m && m <= k.x + k.y && n < far) hoverpart = 2;
            }
        }
        if (hoverpart != old) Redraw();
    }

    void Slider::MouseLeave(int, int)
    {
        const int old = hoverpart;
        hoverpart = 0;
        if (old != 0) Redraw();
    }

    // The slider goes along as the extra argument because RepeatTick is static. The new timer
    // replaces the old one in repeattimer, and RepeatTick turns away ticks from any other source.
    void Slider::StartRepeat(int milliseconds)
    {
        repeattimer = CreateTimer(milliseconds);
        if (repeattimer) ListenEvent(EVENT_TIMERTICK, repeattimer, &Slider::RepeatTick, As<Widget>());
    }

    // Goes by the hoverpart left by earlier MouseMove calls instead of testing for arrows and knob
    // again. Arrows step and start the repeat, the knob starts a drag, and a press elsewhere
    // pages, except on a stepper.
    void Slider::MouseDown(int button, int x, int y)
    {
        const double before = std::trunc(value);
        if (button == 1)
        {
            const int m = Vertical() ? y : x;
            const int n = Vertical() ? x : y;
            if (hoverpart == -1 || hoverpart == 1)
            {
                // The press moves by the rounded rangestep, while the repeats that follow add it
                // unrounded.
                const double step = double(Round(rangestep));
                SetValue(hoverpart == -1 ? value - step : value + step);
                StartRepeat(500);
            }
            else if (hoverpart == 2)
            {
                if (dragging) return;
                dragging = true;
                dragstart = m;
                dragvalue = int(std::trunc(value));
                // Leaving here skips the MouseMove below, which would treat the press as a first
                // drag step.
                return;
            }
            else if (Stepper())
                return;
            else if (Scrollbar())
            {
                dragstart = 0;
                const iVec2 k = GetKnobExtent();
                const int e = k.x + k.y;
                // Pages three steps toward the click: with step 2, value 10 becomes 16 or 4,
                // within the limits SetValue applies.
                SetValue(std::trunc(m > e ? value + 3.0 * rangestep : value - 3.0 * rangestep));
            }
            else
            {
                dragstart = 0;
                const iVec2 k = GetKnobExtent();
                const WidgetBlock* knob = blocks.size() > 2 ? &blocks[2] : nullptr;
                const int far = !knob ? 0 : Vertical() ? knob->position.x + knob->size.x : knob->position.y + knob->size.y;
                if (n < far)
                {
                    // A page is a third of the range, but at least 1, and the value under the
                    // click caps it. With range 0 to 100 and value 20, a click worth 80 leads to
                    // 20 + 33 = 53; a second one stops at 80 because 86 would overshoot.
                    int p = std::max(1, Round(float(range.y - range.x) * 0.333f));
                    if (m > k.x + k.y / 2)
                        SetValue(std::min(std::trunc(value + p), double(PositionToValue(m))));
                    else
                        SetValue(std::max(std::trunc(value - p), double(PositionToValue(m))));
                }
            }
        }
        // The step may have moved the knob under a resting pointer, so the hover is worked out
        // again.
        MouseMove(x, y);
        ReportChange(before);
    }

    void Slider::MouseUp(int button, int x, int y)
    {
        if (button == 1) repeattimer.reset();
        if (dragging)
        {
            // Cleared before MouseMove so that the call refreshes the hover instead of making one
            // more drag step.
            dragging = false;
            dragstart = 0;
            MouseMove(x, y);
            Redraw();
        }
        else
            MouseMove(x, y);
    }

    // Ends only the auto-repeat; dragging and hoverpart stay as they are.
    void Slider::LoseFocus() { repeattimer.reset(); }

    // The press itself steps once; the first tick comes after 500 ms, swaps in a 100 ms timer and
    // still steps in the same call.
    bool Slider::RepeatTick(const Event& event, std::shared_ptr<Object> extra)
    {
        auto slider = std::dynamic_pointer_cast<Slider>(extra);
        // A tick from a timer already dropped or replaced must not step, hence the comparison with
        // the source.
        if (!slider || !slider->repeattimer || event.source != slider->repeattimer) return false;
        if (slider->repeattimer->GetInterval() == 500) slider->StartRepeat(100);
        auto ui = slider->GetInterface();
        // The button's present state is asked for, so the repeat also ends when no MouseUp reached
        // the slider.
        if (ui && ui->MouseDown(1))
        {
            const iVec3 mouse = ui->GetMousePosition();
            slider->AutoRepeat(1, mouse.x, mouse.y);
        }
        else
            slider->repeattimer.reset();
        return false;
    }

    // Takes the direction from hoverpart and ignores its arguments. With the pointer off the
    // arrows nothing moves, but the timer runs on, so repeating resumes when the pointer returns.
    void Slider::AutoRepeat(int, int, int)
    {
        const double before = std::trunc(value);
        if (dragging) return;
        if (hoverpart == -1)
            SetValue(value - rangestep);
        else if (hoverpart == 1)
            SetValue(value + rangestep);
        else
            return;
        // Only a change of the whole part is reported: a scrollbar at 2 with step 0.25 moves
        // silently for three ticks and emits 3 on the fourth.
        if (std::trunc(value) != before) EmitEvent(EVENT_WIDGETACTION, As<Widget>(), int(value));
    }

    void Slider::MouseWheel(int delta, int x, int y)
    {
        if (Scrollbar() && !Vertical()) return;
        const double before = std::trunc(value);
        // For delta 1 and step 2 a scrollbar moves by 6, a trackbar by 2 and a stepper by -2,
        // before limits.
        const double f = Stepper() ? -1.0 : Scrollbar() ? 3.0 : 1.0;
        SetValue(value + delta * rangestep * f);
        MouseMove(x, y);
        ReportChange(before);
    }

    // A scrollbar passes keys to its parent, if that still exists, and returns false. The other
    // kinds move by 1, whatever rangestep is.
    bool Slider::KeyDown(int key)
    {
        if (Scrollbar())
        {
            if (auto p = parent.lock()) p->KeyDown(key);
            return false;
        }
        const double before = std::trunc(value);
        if (key == 37 || key == 38) SetValue(value - 1.0);
        if (key == 39 || key == 40) SetValue(value + 1.0);
        // The knob may have moved while the pointer did not, so the hover is refreshed with the
        // mouse position made local to the slider.
        if (auto ui = GetInterface())
        {
            const iVec3 mouse = ui->GetMousePosition();
            const iVec2 g = GetPosition(true);
            MouseMove(mouse.x - g.x, mouse.y - g.y);
        }
        ReportChange(before);
        return Widget::KeyDown(key);
    }
}
