// Filling a drawing block in place: the rectangle, colour, corner radius and outline flag of
// a block that a kind keeps at a fixed index, made visible.
#pragma once
#include "Drawing/WidgetBlock.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    inline void FillBlock(WidgetBlock& block, const iVec2& position, const iVec2& size, const Vec4& colour, int radius = 0,
                          bool wireframe = false)
    {
        block.position = position;
        block.size = size;
        block.color = colour;
        block.radius = radius;
        block.wireframe = wireframe;
        block.hidden = false;
    }
}
