// The single-line text input: caret, mouse and keyboard selection, word selection, clipboard,
// undo, password masking, character filters, horizontal scrolling and edit events.
#pragma once
#include <deque>
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    class Timer;

    enum TextFieldStyle
    {
        TEXTFIELD_READONLY = 1,
        TEXTFIELD_ACTIONONCHANGE = 4,
        TEXTFIELD_ACTIONONFOCUSLOSS = 8,
        TEXTFIELD_ACTIONONENTER = 16,
        TEXTFIELD_DECIMAL = 32,
        TEXTFIELD_INTEGER = 64,
        TEXTFIELD_PASSWORD = 128,
        TEXTFIELD_DEFAULT = 24,
    };

    // Asked for every typed character (a one-character text); false rejects it.
    using TextInputFilter = bool (*)(const WString& character, std::shared_ptr<Object> extra);

    class TextField : public Widget
    {
    public:
        // The undo history keeps at most this many earlier texts.
        static constexpr std::size_t MaxUndo = 100;

        ~TextField() override;

        virtual void SetInputFilter(TextInputFilter filter, std::shared_ptr<Object> extra);
        virtual void BlinkCaret();

        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void LoseFocus() override;
        void DoubleClick(int button, int x, int y) override;
        void TripleClick(int button, int x, int y) override;
        void GainFocus() override;
        bool KeyDown(int key) override;
        void KeyUp(int key) override;
        void KeyChar(int character) override;
        bool DefaultAction() override;
        void SelectText(int start, int end) override;
        void Unlock() override;
        void Undo() override;
        void SetText(const WString& text) override;
        void Cut() override;
        void Copy() override;
        void Paste() override;
        WString GetText(bool selection = false) override;
        void UpdateLayout() override;
        bool IsTextField() override { return true; }

        // The combo box that embeds the field; while it has the focus the frame shows focused.
        void SetOwner(std::shared_ptr<Widget> widget) { owner = widget; }
        int GetCaret() const { return caret; }
        int GetSelectionLength() const { return selectionlength; }
        int GetTextScroll() const { return textscroll; }
        bool GetModified() const { return modified; }
        bool GetCaretVisible() const { return caretvisible; }
        std::size_t CountUndo() const { return undostack.size(); }
        const std::shared_ptr<Timer>& GetBlinkTimer() const { return blinktimer; }

        int GetCharacterX(int index);
        int GetCharacterAt(int x, bool exact);

    private:
        friend std::shared_ptr<TextField> CreateTextField(int x, int y, int width, int height,
                                                          std::shared_ptr<Widget> parent, int style);
        static bool BlinkTimerCallback(const Event& event, std::shared_ptr<Object> extra);
        void ApplyText(const WString& t);
        void UpdateScroll();
        void StartBlinkTimer();
        // The text as shown: bullets for a password field.
        WString Displayed() const;
        int Width(const WString& t, bool ownfont = true);
        void UpdateInset();
        float Scale();
        int Low() const { return std::min(caret, caret + selectionlength); }
        int High() const { return std::max(caret, caret + selectionlength); }
        // TEXTCHANGE, then the on-change action with its extra text and event text.
        void EditEvents(const WString& extra, const WString& eventtext);
        // The text without the selected part; the caret goes to its start, the selection away.
        WString WithoutSelection();
        // Stores an edited text, shows the caret, scrolls, repaints and reports the edit.
        void CommitEdit(const WString& next, const WString& eventtext);

        std::weak_ptr<Widget> owner;
        bool modified = false;
        std::deque<WString> undostack;
        bool controldown = false;
        bool dragging = false;
        iVec2 pressposition;
        int textinset = 4;
        int caret = 0;
        int selectionlength = 0;
        int textscroll = 0;
        bool shiftdown = false;
        bool caretvisible = true;
        int clicktolerance = 1;
        std::shared_ptr<Timer> blinktimer;
        TextInputFilter inputfilter = nullptr;
        bool hasinputfilterextra = false;
        std::weak_ptr<Object> inputfilterextra;
    };

    std::shared_ptr<TextField> CreateTextField(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                               int style = TEXTFIELD_DEFAULT);
}
