// The widget kind that edits one number: a scrollbar (arrows at both ends and a knob whose
// length shows the visible share), a trackbar (a thin track with an arrow-shaped knob) or a
// stepper (two arrow halves). Scrollbars also scroll the content of the scrolling kinds.
#pragma once
#include <memory>

#include "GUI/Widget.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    class Timer;

    enum SliderStyle
    {
        SLIDER_TRACKBAR = 0,
        SLIDER_DEFAULT = 0,
        SLIDER_HORIZONTAL = 0,
        SLIDER_SCROLLBAR = 1,
        SLIDER_STEPPER = 2,
        SLIDER_VERTICAL = 4,
    };

    class Slider : public Widget
    {
    public:
        ~Slider() override;

        virtual void AutoRepeat(int button, int x, int y);
        virtual int PositionToValue(int coordinate);

        void Rescale() override;
        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void LoseFocus() override;
        bool KeyDown(int key) override;
        void MouseWheel(int delta, int x, int y) override;
        void SetValue(double value) override;

        // The knob's start and length along the main axis.
        iVec2 GetKnobExtent();

        // -1 the decrement arrow, 1 the increment arrow, 2 the knob, 0 none.
        int GetHoverPart() const { return hoverpart; }
        bool GetDragging() const { return dragging; }
        // The auto-repeat timer while an arrow is held; null otherwise.
        const std::shared_ptr<Timer>& GetRepeatTimer() const { return repeattimer; }
        // Forgets the hover and drag state (a pop-up list that opens again).
        void ResetPointer();

    private:
        friend std::shared_ptr<Slider> CreateSlider(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                                    int style);
        static bool RepeatTick(const Event& event, std::shared_ptr<Object> extra);
        bool Vertical() const { return (flags & SLIDER_VERTICAL) != 0; }
        bool Scrollbar() const { return (flags & SLIDER_SCROLLBAR) != 0; }
        bool Stepper() const { return (flags & SLIDER_STEPPER) != 0 && !Scrollbar(); }
        float Scale();
        int Length() const { return Vertical() ? extent.y : extent.x; }
        int Thickness() const { return Vertical() ? extent.x : extent.y; }
        // The span of a scrollbar's value (total - visible), 0 or more.
        double ScrollSpan() const;
        // Emits the action event when trunc(value) differs from before.
        void ReportChange(double before);
        void StartRepeat(int milliseconds);

        int hoverpart = 0;
        int arrowsize = 16;
        bool dragging = false;
        int dragstart = 0;
        int dragvalue = 0;
        std::shared_ptr<Timer> repeattimer;
    };

    std::shared_ptr<Slider> CreateSlider(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                         int style = SLIDER_DEFAULT);
}
