// Widget colours: the 13 slots, transitions on a 16 ms timer, scheme copies and colour links.
#include "Engine/Timer.h"
#include "Files/Console.h"
#include "GUI/GuiClock.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"

namespace Korvelund
{
    // While a transition runs this gives its target, not the blend now shown, so a caller reads
    // the colour the slot will end with.
    Vec4 Widget::GetColor(int slot)
    {
        CheckSlot(slot);
        return colortimers[slot] ? colorsto[slot] : colors[slot];
    }

    void Widget::SetColor(const Vec4& c, int slot, int time) { SetColor(c.x, c.y, c.z, c.w, slot, time); }

    // A time of 1 or more starts a timed blend; a smaller one sets the colour at once and passes
    // it on to the linked widgets.
    void Widget::SetColor(float r, float g, float b, float a, int slot, int time)
    {
        CheckSlot(slot);
        customcolors = true;
        const Vec4 target(r, g, b, a);
        if (time >= 1)
        {
            // Asking again for the colour already set, or for the same target and duration already
            // under way, changes nothing, so repeated calls do not restart the blend.
            if (!colortimers[slot] && colors[slot] == target) return;
            if (colortimers[slot] && colorsto[slot] == target && transitiontime[slot] == time) return;
            if (auto timer = CreateTimer(16))
            {
                // The blend starts from the colour shown now, so one interrupted halfway goes on
                // from there without a jump. Storing the new timer also makes ticks of the old one
                // match no slot.
                colorsfrom[slot] = colors[slot];
                colorsto[slot] = target;
                transitionstart[slot] = int(std::uint32_t(GuiMillisecs()));
                transitiontime[slot] = time;
                colortimers[slot] = timer;
                ListenEvent(EVENT_TIMERTICK, timer, &Widget::ColorTransitionTick, SharedFromThis());
                return;
            }
            // No timer to be had (no engine): the colour is set at once.
        }
        if (!colortimers[slot] && colors[slot] == target) return;
        // A chain of links that comes back here stops.
        if (forwardingcolor) return;
        // Without its timer a running transition finds no slot at its next tick and cannot
        // overwrite the colour set here.
        colortimers[slot].reset();
        colors[slot] = target;
        Redraw();
        forwardingcolor = true;
        const auto links = colorlinks;
        try
        {
            for (const auto& w : links)
                if (w) w->SetColor(r, g, b, a, slot, time);
        }
        catch (...)
        {
            forwardingcolor = false;
            throw;
        }
        forwardingcolor = false;
    }

    bool Widget::ColorTransitionTick(const Event& event, std::shared_ptr<Object> extra)
    {
        auto self = std::dynamic_pointer_cast<Widget>(extra);
        if (!self || !event.source) return false;
        int slot = -1;
        for (int i = 0; i < WIDGETCOLOR_COUNT; ++i)
            if (self->colortimers[i] && self->colortimers[i].get() == event.source.get()) slot = i;
        if (slot < 0) return false;
        // The unsigned difference survives the clock's wrap: a start of 2147483640 and a now of
        // -2147483640 give 16 ms.
        const std::int32_t now = std::int32_t(std::uint32_t(GuiMillisecs()));
        // The elapsed time in 32-bit arithmetic, as the start time was kept.
        const std::int32_t elapsed = std::int32_t(std::uint32_t(now) - std::uint32_t(self->transitionstart[slot]));
        // SetColor stores a duration of at least 1 before it stores the timer, so this never
        // divides by zero. With 40 of 160 ms gone, t is 0.25.
        float t = float(elapsed) / float(self->transitiontime[slot]);
        if (!(t < 1.0f))
        {
            self->colortimers[slot].reset();
            t = 1.0f;
        }
        if (t < 0.0f) t = 0.0f;
        // The last step copies the target instead of blending, so rounding cannot spoil SetColor's
        // equality tests.
        if (t == 1.0f)
            self->colors[slot] = self->colorsto[slot];
        else
            self->colors[slot] = self->colorsfrom[slot] * (1.0f - t) + self->colorsto[slot] * t;
        self->Redraw();
        return false;
    }

    std::shared_ptr<Timer> Widget::GetTransitionTimer(int slot) const
    {
        CheckSlot(slot);
        return colortimers[slot];
    }

    void Widget::ResetColors()
    {
        customcolors = false;
        if (auto owner = GetInterface()) colors = owner->colors;
        Redraw();
    }

    // Slot -1 copies the whole scheme. A widget with colours of its own returns before the loop,
    // which also keeps the scheme from its children.
    void Widget::UpdateColors(int slot)
    {
        if (customcolors) return;
        auto owner = GetInterface();
        if (!owner) return;
        if (slot == -1)
            colors = owner->colors;
        else if (slot >= 0 && slot < WIDGETCOLOR_COUNT)
            colors[slot] = owner->colors[slot];
        const auto copy = children;
        for (const auto& kid : copy) kid->UpdateColors(-1);
    }

    void Widget::AddColorLink(std::shared_ptr<Widget> widget)
    {
        if (widget) colorlinks.push_back(std::move(widget));
    }
}
