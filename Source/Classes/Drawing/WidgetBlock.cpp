/*
 * Changes a block's fields and keeps what is derived from them in step. SetIcon passes its raster
 * through SetPixmap, which drops the texture and drawing surface made from the previous image.
 */
#include "Drawing/WidgetBlock.h"

#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"

namespace Korvelund
{
    void WidgetBlock::SetPixmap(std::shared_ptr<Pixmap> newpixmap, const Vec4& colour)
    {
        color = colour;
        if (newpixmap == pixmap) return;
        pixmap = std::move(newpixmap);
        texture = nullptr;
        bitmapcache = nullptr;
    }

    void WidgetBlock::SetText(const WString& newtext)
    {
        istext = true;
        if (static_cast<const std::u16string&>(newtext) != static_cast<const std::u16string&>(text)) text = newtext;
    }

    void WidgetBlock::SetLayout(int left, int right, int top, int bottom)
    {
        anchors = iVec4(left, right, top, bottom);
        // Position (10, 20) gives (10, -10, 20, -20); the size plays no part.
        edgedistance = iVec4(position.x, -position.x, position.y, -position.y);
    }

    void WidgetBlock::SetShape(const iVec2& newposition, const iVec2& newsize)
    {
        position = newposition;
        size = newsize;
        edgedistance = iVec4(position.x, -position.x, position.y, -position.y);
    }

    void WidgetBlock::SetIcon(float interfacescale, std::shared_ptr<Icon> newicon, float scale, const Vec4& colour)
    {
        color = colour;
        const float effective = scale * interfacescale;
        // Scale 0.5 at interface scale 2 rasterises at 1; a change to interface scale 3 makes it
        // 1.5, so the same icon is rasterised again.
        if (scale == iconscale && newicon == icon && (!newicon || rasterscale == effective)) return;
        rasterscale = 0.0f;
        iconscale = scale;
        std::shared_ptr<Pixmap> raster;
        if (newicon)
        {
            raster = newicon->Rasterize(effective, true);
            rasterscale = effective;
        }
        SetPixmap(raster, colour);
        // The block takes the raster's size; without a raster it keeps its old one.
        if (raster) size = raster->size;
        filter = 0;
        icon = std::move(newicon);
    }
}
