// One drawing primitive of a widget's look: a filled, outlined or shaded rectangle with
// optional rounded corners, a text in a box, an image (a pixmap, or an icon rasterised into
// one) or a polyline. A value record: widgets keep them in a vector and change their fields
// in place. What a block draws: a non-empty points list makes a polyline; otherwise a
// pixmap makes an image; otherwise istext makes a text; otherwise it is a rectangle.
#pragma once
#include <memory>
#include <vector>

#include "Core/WString.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    class Icon;
    class Object;
    class Pixmap;
    class Texture;

    class WidgetBlock
    {
    public:
        WidgetBlock() = default;
        WidgetBlock(const WidgetBlock&) = default;
        WidgetBlock(WidgetBlock&&) noexcept = default;
        WidgetBlock& operator=(const WidgetBlock&) = default;
        WidgetBlock& operator=(WidgetBlock&&) noexcept = default;
        virtual ~WidgetBlock() = default;

        // Stores the colour; a different pixmap replaces the old one and drops the texture.
        virtual void SetPixmap(std::shared_ptr<Pixmap> pixmap, const Vec4& colour);
        // Marks the block as text and stores the text when it differs.
        virtual void SetText(const WString& newtext);
        // Stores the anchors; the edge distances become (x, -x, y, -y) of the position.
        virtual void SetLayout(int left, int right, int top, int bottom);
        // Stores position and size; the edge distances follow the new position.
        virtual void SetShape(const iVec2& newposition, const iVec2& newsize);
        // Stores the colour and, unless nothing changed, rasterises the icon at scale x the
        // interface scale into the pixmap (an empty icon clears it); filter becomes 0.
        virtual void SetIcon(float interfacescale, std::shared_ptr<Icon> newicon, float scale, const Vec4& colour);

        // The drawing surface made from the pixmap, kept with the block.
        std::shared_ptr<Object> bitmapcache;
        // The scale at which the icon was last rasterised into the pixmap.
        float rasterscale = 0.0f;
        // Icon scale before the interface scale.
        float iconscale = 1.0f;
        std::shared_ptr<Icon> icon;
        // Pixmap sampling: 0 nearest pixel, any other value smooth.
        int filter = 1;
        // Shading of rectangles: 1 solid, below 1 a vertical gradient towards the colour times
        // its magnitude, negative the reverse; its magnitude also scales the alpha.
        float gradient = 1.0f;
        // Not drawn (polylines are drawn whatever it says).
        bool hidden = true;
        // Top-left corner relative to the widget's top-left corner.
        iVec2 position;
        iVec2 size;
        WString text;
        // r, g, b, a in 0..1.
        Vec4 color = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        // Polyline points in window client coordinates.
        std::vector<iVec2> points;
        // Polyline width before the interface scale.
        float linewidth = 1.0f;
        // Corner radius of rectangles and images, in pixels.
        int radius = 0;
        // The rectangle is an outline.
        bool wireframe = false;
        // Text alignment (TextAlignment bits).
        int textflags = 0;
        bool istext = false;
        // -1 follows the widget's bold flag, 0 regular, any other value bold.
        int bold = -1;
        // Texture made from the pixmap for interfaces drawn by a camera.
        std::shared_ptr<Texture> texture;
        std::shared_ptr<Pixmap> pixmap;
        // Edge anchors and distances (left, right, top, bottom); no drawing reads them.
        iVec4 anchors = iVec4(1, 0, 1, 0);
        iVec4 edgedistance;
    };
}
