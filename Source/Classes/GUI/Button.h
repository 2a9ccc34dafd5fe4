// Push, toggle, check-box, radio, default (OK), cancel and toolbar buttons: one kind whose
// style chooses the look and the behaviour. Drawn with six blocks; a click emits
// EVENT_WIDGETACTION.
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    enum ButtonStyle : int
    {
        BUTTON_DEFAULT = 0,
        BUTTON_TOGGLE = 1,
        BUTTON_RADIO = 2,
        BUTTON_CHECKBOX = 4,
        BUTTON_OK = 8,
        BUTTON_CANCEL = 16,
        BUTTON_TOOLBAR = 32,
    };

    class Button : public Widget
    {
    public:
        Button();
        ~Button() override;

        void Rescale() override;
        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void LoseFocus() override;
        bool KeyDown(int key) override;
        using Widget::SetState;
        // Selecting a radio button deselects its radio siblings (no events).
        void SetState(WidgetState state) override;

        bool GetHover() const { return hover; }
        bool GetPressed() const { return pressed; }

    private:
        // Radio or check box: an indicator with the text beside it.
        bool Indicator() const { return (flags & (BUTTON_RADIO | BUTTON_CHECKBOX)) != 0; }
        void DrawIndicator();
        void DrawPush();
        // The other radio buttons of the parent that are not unselected.
        std::vector<std::shared_ptr<Widget>> SelectedRadioSiblings();

        bool hover = false;
        bool pressed = false;
        int boxsize = 12;
    };

    // Empty when the parent is empty or the button cannot be attached.
    std::shared_ptr<Button> CreateButton(const WString& text, int x, int y, int width, int height,
                                         std::shared_ptr<Widget> parent, int style = BUTTON_DEFAULT);
}
