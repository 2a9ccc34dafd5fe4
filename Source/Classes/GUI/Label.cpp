/*
 * Turns a caption into drawing blocks: Draw fills one block with the text and, for a bordered
 * style, a second one with a wireframe outline. It works from the current caption, extent, style
 * and colour, and hides a block that has nothing to show instead of removing it. CreateLabel ties
 * the widget to its parent through Initialize, then requests its first drawing.
 */
#include "GUI/Label.h"

#include "GUI/Interface.h"

namespace Korvelund
{
    namespace
    {
        enum LabelBlock
        {
            BLOCK_TEXT = 0,
            BLOCK_FRAME = 1,
        };
    }

    Label::Label()
    {
        colors[WIDGETCOLOR_FOREGROUND] = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        blocks.resize(1);
    }

    Label::~Label() = default;

    void Label::Draw(int, int, int, int)
    {
        const int W = extent.x;
        const int H = extent.y;
        if (blocks.empty()) blocks.resize(1);
        WidgetBlock& label = blocks[BLOCK_TEXT];
        if (caption.empty())
            label.hidden = true;
        else
        {
            label.hidden = false;
            label.color = colors[WIDGETCOLOR_FOREGROUND];
            label.position = iVec2(0, 0);
            label.size = iVec2(W, H);
            WString shown = caption;
            if (flags & LABEL_TRUNCATE)
            {
                // Shortened one character at a time until it fits the whole width; nothing
                // at all when even the first character and "..." do not.
                auto ui = GetInterface();
                // Without an interface the width counts as 0, so the caption stays whole unless W
                // is negative.
                auto measure = [&](const WString& t) { return ui ? ui->GetTextWidth(nullptr, fontscale, t, fontbold) : 0; };
                const int length = caption.Length();
                int width = measure(shown);
                // With eight characters the tries keep 7, then 6, down to 1 before the dots, and i
                // reaching 8 hides the text. A caption that already fits gets no dots.
                for (int i = 1; width > W; ++i)
                {
                    if (i >= length)
                    {
                        label.hidden = true;
                        break;
                    }
                    shown = caption.Left(length - i) + WString("...");
                    width = measure(shown);
                }
            }
            label.SetText(shown);
            label.textflags = flags;
        }
        if (flags & LABEL_BORDER)
        {
            // Inset by one pixel on each side to clear the frame: 100 by 20 leaves 98 by 18. This
            // must precede the resize, which can move the blocks and leave the label reference
            // dangling.
            label.position = iVec2(1, 1);
            label.size = iVec2(W - 2, H - 2);
            blocks.resize(2);
            WidgetBlock& frame = blocks[BLOCK_FRAME];
            frame.istext = false;
            frame.wireframe = true;
            frame.color = colors[WIDGETCOLOR_FOREGROUND];
            frame.position = iVec2(0, 0);
            frame.size = iVec2(W, H);
            frame.hidden = false;
        }
        else if (blocks.size() > BLOCK_FRAME)
            blocks[BLOCK_FRAME].hidden = true;
    }

    std::shared_ptr<Label> CreateLabel(const WString& text, int x, int y, int width, int height,
                                       std::shared_ptr<Widget> parent, int style)
    {
        if (!parent) return nullptr;
        auto label = std::make_shared<Label>();
        if (!label->Initialize(text, x, y, width, height, parent, style)) return nullptr;
        label->Invalidate(false);
        if (auto ui = label->GetInterface())
        {
            const iVec2 g = label->GetPosition(true);
            ui->Invalidate(g.x, g.y, label->size.x, label->size.y);
        }
        return label;
    }
}
