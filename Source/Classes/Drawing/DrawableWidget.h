// What window drawing reads of a widget: its blocks, its rectangle, padding, font, hidden
// flag and kids. The GUI's Widget derives from it and answers from its own fields.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Drawing/WidgetBlock.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    class DrawableWidget : public Object
    {
    public:
        // Drawn in order, later blocks on top.
        std::vector<WidgetBlock> blocks;

        // The top-left corner in the window's client coordinates.
        virtual iVec2 GetDrawingPosition() = 0;
        virtual iVec2 GetDrawingSize() = 0;
        // Left, right, top, bottom: the kids are drawn inside it.
        virtual iVec4 GetDrawingPadding() = 0;
        // The scale of the widget's interface (1 without one): icons and line widths follow it.
        virtual float GetDrawingScale() = 0;
        // The text size factor before the interface scale, and the bold flag of text blocks
        // whose bold is -1.
        virtual float GetDrawingFontScale() = 0;
        virtual bool GetDrawingFontBold() = 0;
        // A hidden widget is not drawn, nor are its descendants.
        virtual bool GetDrawingHidden() = 0;
        virtual std::size_t CountDrawingKids() = 0;
        // Null for an index past the end.
        virtual std::shared_ptr<DrawableWidget> GetDrawingKid(std::size_t index) = 0;
    };
}
