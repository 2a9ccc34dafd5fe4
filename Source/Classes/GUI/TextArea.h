// A multi-line text that the user reads and scrolls: display lines (optionally wrapped at
// word boundaries), one text block each, and two scrollbars shown only when the content does
// not fit. Appending text lays out only the last line again, and a paint places only the
// lines in view, so a long log costs what it shows.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "GUI/Widget.h"

namespace Korvelund
{
    class Slider;

    enum TextAreaStyle
    {
        TEXTAREA_DEFAULT = 0,
        TEXTAREA_WORDWRAP = 1,
        TEXTAREA_AUTOSCROLL = 2,
    };

    class TextArea : public Widget
    {
    public:
        TextArea();

        virtual void LayoutText();
        virtual void CreateScrollbars();
        virtual int GetLineHeight();
        virtual int CountVisibleLines(bool abovescrollbar);
        virtual int GetCharacterAt(int x, bool edge);
        virtual int GetCharacterX(int n);
        virtual int GetCaretX();
        virtual void UpdateScrollbars();

        void Draw(int x, int y, int width, int height) override;
        void MouseDown(int button, int x, int y) override;
        bool KeyDown(int key) override;
        void MouseWheel(int delta, int x, int y) override;
        void SetText(const WString& text) override;
        void AddText(const WString& text) override;
        void Copy() override;
        void SetShape(int x, int y, int width, int height) override;
        using Widget::SetShape;
        void UpdateLayout() override;

        // Index 0 the horizontal, 1 the vertical scrollbar.
        const std::shared_ptr<Slider>& GetScrollbar(int index) const { return scrollbars[index & 1]; }
        int CountLines() const { return linecount; }
        const iVec2& GetContentSize() const { return contentsize; }
        const std::vector<WString>& GetLines() const { return lines; }
        bool GetDirty() const { return dirty; }

    private:
        friend std::shared_ptr<TextArea> CreateTextArea(int x, int y, int width, int height,
                                                        std::shared_ptr<Widget> parent, int style);
        static bool ScrollbarAction(const Event& event, std::shared_ptr<Object> extra);
        float Scale();
        int Width(const WString& t);
        // The display lines of one source line; false when the area must reserve the
        // scrollbar's width and start again.
        bool LayoutLine(const WString& line, int& avail, int visible, int lh);
        void EmitLine(const WString& t, int width, int lh);
        // Places text block k (0-based among the text blocks) for the current scroll.
        void PlaceLine(int k, int sx, int sy, int lh, int left);

        bool dirty = false;
        int margin = 4;
        int caret = 0;
        std::vector<WString> lines;
        std::array<std::shared_ptr<Slider>, 2> scrollbars;
        int scrollbarsize = DefaultScrollbarSize;
        iVec2 contentsize;
        int linecount = 0;
        WString holding;
        int hscrollunit = 1;

        // Incremental layout: the text laid out so far (appending keeps its prefix), the first
        // block and the widest display line of everything before the last source line, and the
        // width available when it was laid out.
        std::size_t lastlinestart = 0;
        bool appendonly = false;
        std::size_t lastlineblock = 4;
        int lastlinecount = 0;
        int widestbefore = 0;
        int layoutavail = -1;
        // The text blocks placed by the last paint, [first, last).
        int placedfirst = 0;
        int placedlast = 0;
    };

    std::shared_ptr<TextArea> CreateTextArea(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                             int style = TEXTAREA_DEFAULT);
}
