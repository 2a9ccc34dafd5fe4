// Scrollbars, trackbars and steppers.
#include "Engine/Timer.h"
#include "EventSupport.h"
#include "GUI/Slider.h"
#include "GuiSupport.h"
#include "WidgetEvents.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Drives sliders by hand-made mouse, key and timer calls and checks their value, knob and
    // queued action events. The fixture's helper builds a slider and empties the event queue, so a
    // test sees only what its own calls cause. Tests that depend on hover or drawn blocks move the
    // mouse or paint first. A scrollbar's range is the visible amount and the total, and its value
    // runs from 0 to their difference.
    class Sliders : public GuiTest
    {
    protected:
        std::vector<IdData> Actions(const std::shared_ptr<Slider>& s) { return Queued(s, {EVENT_WIDGETACTION}); }
        std::shared_ptr<Slider> Bar(int style = SLIDER_SCROLLBAR | SLIDER_VERTICAL)
        {
            auto s = CreateSlider(10, 10, 16, 200, ui->background, style);
            TakeQueued();
            return s;
        }
    };
}

TEST_F(Sliders, ANewScrollbarShowsOneOfTenAndClampsFromCode)
{
    // A new range of 1 visible out of 10 leaves 10 - 1 = 9 as the highest value, which is why 20
    // is clamped to 9. Setting a value from code queues no action, so a handler that sets the
    // value does not trigger itself.
    auto s = Bar();
    EXPECT_EQ(s->GetRange().x, 1.0);
    EXPECT_EQ(s->GetRange().y, 10.0);
    EXPECT_EQ(s->GetValue(), 0.0);
    EXPECT_EQ(s->GetRangeStep(), 1.0);
    s->SetValue(20);
    EXPECT_EQ(s->GetValue(), 9.0);
    s->SetValue(-5);
    EXPECT_EQ(s->GetValue(), 0.0);
    EXPECT_TRUE(Actions(s).empty());
}

TEST_F(Sliders, EqualRangeEndsFillTheTrackAndDragsDoNothing)
{
    // The last pair has a total below the visible amount, and it must behave like equal ends: the
    // value stays 0 and the knob cannot be dragged.
    for (dVec2 r : {dVec2(5, 5), dVec2(0, 0), dVec2(12, 4)})
    {
        SCOPED_TRACE(r.x);
        auto s = Bar();
        s->SetRange(r.x, r.y, 1);
        s->SetValue(3);
        EXPECT_EQ(s->GetValue(), 0.0);
        // Thickness 16 at both ends of a 200 pixel bar.
        EXPECT_EQ(s->GetKnobExtent(), iVec2(16, 168));
        Paint();
        // With the arrows taking 16 pixels at each end, the knob spans y 16 to 184, so the pointer
        // at y 100 is on it and the drag below really grabs the knob.
        s->MouseMove(8, 100);
        EXPECT_EQ(s->GetHoverPart(), 2);
        s->MouseDown(1, 8, 100);
        s->MouseMove(8, 190);
        s->MouseUp(1, 8, 190);
        EXPECT_EQ(s->GetValue(), 0.0);
        EXPECT_EQ(s->PositionToValue(150), 0);
        EXPECT_TRUE(Actions(s).empty());
    }
    // A trackbar with equal ends has no knob length to divide by. Any position must give the low
    // end, 3, and a press followed by a paint must get through without a result to check.
    auto t = Bar(SLIDER_TRACKBAR);
    t->SetRange(3, 3);
    EXPECT_EQ(t->GetKnobExtent().x, 0);
    EXPECT_EQ(t->PositionToValue(100), 3);
    t->MouseDown(1, 5, 100);
    Paint();
}

TEST_F(Sliders, AHeldArrowRepeatsAtOnceThenAfterHalfASecondThenEveryTenth)
{
    auto s = Bar();
    s->SetRange(1, 100, 1);
    // The test calls the slider directly, so the window's button state has to be set by hand. The
    // repeat ticks read it and would stop at once if it were false.
    window->mousedown[1] = true;
    s->MouseMove(8, 195);
    ASSERT_EQ(s->GetHoverPart(), 1);
    s->MouseDown(1, 8, 195);
    EXPECT_EQ(s->GetValue(), 1.0);
    auto first = s->GetRepeatTimer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetInterval(), 500);
    // The press already gave 1. The first tick gives 2 and replaces the 500 timer with one of 100,
    // which then stays the same object: three more ticks give 5.
    EmitEvent(EVENT_TIMERTICK, first);
    EXPECT_EQ(s->GetValue(), 2.0);
    auto next = s->GetRepeatTimer();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetInterval(), 100);
    for (int i = 0; i < 3; ++i) EmitEvent(EVENT_TIMERTICK, next);
    EXPECT_EQ(s->GetRepeatTimer(), next);
    EXPECT_EQ(s->GetValue(), 5.0);
    EXPECT_EQ(Actions(s), (std::vector<IdData>{{21, 1}, {21, 2}, {21, 3}, {21, 4}, {21, 5}}));
    // A tick that finds the button up stops the repeat.
    window->mousedown[1] = false;
    EmitEvent(EVENT_TIMERTICK, next);
    EXPECT_FALSE(s->GetRepeatTimer());
    EXPECT_EQ(s->GetValue(), 5.0);
    // Releasing the button stops it too.
    window->mousedown[1] = true;
    s->MouseDown(1, 8, 195);
    EXPECT_TRUE(s->GetRepeatTimer());
    s->MouseUp(1, 8, 195);
    EXPECT_FALSE(s->GetRepeatTimer());
    window->mousedown[1] = false;
}

TEST_F(Sliders, TheRepeatRunsOnTheRealTimers)
{
    auto s = Bar();
    s->SetRange(1, 100, 1);
    window->mousedown[1] = true;
    s->MouseMove(8, 195);
    s->MouseDown(1, 8, 195);
    // Waits for two ticks' worth of value with a generous limit.
    TakeEvents([](const Event&) { return false; }, [&](const std::vector<Event>&) { return s->GetValue() >= 3.0; },
               10000);
    EXPECT_GE(s->GetValue(), 3.0);
    window->mousedown[1] = false;
    s->MouseUp(1, 8, 195);
}

TEST_F(Sliders, PageStepsAndTheWheel)
{
    auto s = Bar();
    s->SetRange(10, 100, 1);
    Paint();
    s->MouseMove(8, 150);
    ASSERT_EQ(s->GetHoverPart(), 0);
    s->MouseDown(1, 8, 150);
    // A press on the track beyond the knob moves by 3 while 10 are visible, not by the step of 1
    // that an arrow uses. The wheel moves by the same 3.
    EXPECT_EQ(s->GetValue(), 3.0);
    // The page step moved the knob down, so y 17, just past the 16 pixel arrow, now lies above it
    // and the press pages back.
    s->MouseMove(8, 17);
    s->MouseDown(1, 8, 17);
    EXPECT_EQ(s->GetValue(), 0.0);
    s->MouseWheel(1, 8, 100);
    EXPECT_EQ(s->GetValue(), 3.0);
    // The wheel's sign depends on the style: the same 1 leaves a horizontal scrollbar alone,
    // lowers a stepper from 5 to 4 and takes a trackbar to 1.
    auto h = Bar(SLIDER_SCROLLBAR);
    h->MouseWheel(1, 8, 8);
    EXPECT_EQ(h->GetValue(), 0.0);
    auto stepper = Bar(SLIDER_STEPPER | SLIDER_VERTICAL);
    stepper->SetValue(5);
    stepper->MouseWheel(1, 8, 8);
    EXPECT_EQ(stepper->GetValue(), 4.0);
    auto track = Bar(SLIDER_TRACKBAR);
    track->MouseWheel(1, 8, 8);
    EXPECT_EQ(track->GetValue(), 1.0);
}

TEST_F(Sliders, ArrowKeysMoveATrackbarByOneAndReachAScrollbarsParent)
{
    auto track = Bar(SLIDER_TRACKBAR);
    // The step of 10 given here does not affect the keys, which still move by 1.
    track->SetRange(0, 90, 10);
    track->KeyDown(39);
    EXPECT_EQ(track->GetValue(), 1.0);
    track->KeyDown(37);
    EXPECT_EQ(track->GetValue(), 0.0);
    auto parent = Probe(ui->background, 0, 0, 50, 50);
    auto bar = CreateSlider(0, 0, 16, 50, parent, SLIDER_SCROLLBAR | SLIDER_VERTICAL);
    TakeQueued();
    // An unused key returns false from the scrollbar and is queued with the parent as its source,
    // so the parent can act on it.
    EXPECT_FALSE(bar->KeyDown(40));
    EXPECT_EQ(bar->GetValue(), 0.0);
    EXPECT_EQ(Queued(parent, {EVENT_KEYDOWN}), (std::vector<IdData>{{EVENT_KEYDOWN, 40}}));
}

TEST_F(Sliders, ATrackbarClickMovesAThirdOfTheRangeTowardThePointer)
{
    auto track = CreateSlider(0, 0, 200, 20, ui->background, SLIDER_TRACKBAR);
    Paint();
    TakeQueued();
    track->MouseDown(1, 190, 2);
    EXPECT_EQ(track->GetValue(), 3.0);
    EXPECT_EQ(Actions(track), (std::vector<IdData>{{21, 3}}));
}

TEST_F(Sliders, AStepperIncrementsInItsUpperHalf)
{
    auto stepper = Bar(SLIDER_STEPPER | SLIDER_VERTICAL);
    stepper->SetValue(5);
    stepper->MouseMove(8, 20);
    stepper->MouseDown(1, 8, 20);
    stepper->MouseUp(1, 8, 20);
    EXPECT_EQ(stepper->GetValue(), 6.0);
    stepper->MouseMove(8, 180);
    stepper->MouseDown(1, 8, 180);
    stepper->MouseUp(1, 8, 180);
    EXPECT_EQ(stepper->GetValue(), 5.0);
}

TEST_F(Sliders, AShortKnobIsDrawnFourPixelsLong)
{
    auto s = Bar();
    s->SetRange(1, 10000, 1);
    Paint();
    // The track is 168 pixels and 1 of 10000 is visible, so the true length of about 0.017 becomes
    // 0. Only the drawn block is widened to 4 pixels; the reported extent stays 0.
    EXPECT_EQ(s->GetKnobExtent().y, 0);
    EXPECT_EQ(s->blocks[3].size, iVec2(16, 4));
}
