// A widget stand-in for the drawing tests (what window drawing reads of a widget, set by
// hand), block makers, and pixel helpers over a canvas.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "Drawing/Canvas.h"
#include "Drawing/DrawableWidget.h"
#include "Drawing/WidgetBlock.h"
#include "Events/Event.h"
#include "Window/Window.h"

namespace KorvelundTest
{
    // Each getter answers straight from a public field, so a test can change a field between two
    // paints and the next paint sees it. Nothing is derived from a parent: a kid's position and
    // scale come back exactly as set.
    class TestWidget : public Korvelund::DrawableWidget
    {
    public:
        Korvelund::iVec2 position, size;
        Korvelund::iVec4 padding;
        float scale = 1.0f, fontscale = 1.0f;
        bool bold = false, hidden = false;
        std::vector<std::shared_ptr<Korvelund::DrawableWidget>> kids;

        TestWidget(int x, int y, int w, int h) : position(x, y), size(w, h) {}

        Korvelund::iVec2 GetDrawingPosition() override { return position; }
        Korvelund::iVec2 GetDrawingSize() override { return size; }
        Korvelund::iVec4 GetDrawingPadding() override { return padding; }
        float GetDrawingScale() override { return scale; }
        float GetDrawingFontScale() override { return fontscale; }
        bool GetDrawingFontBold() override { return bold; }
        bool GetDrawingHidden() override { return hidden; }
        std::size_t CountDrawingKids() override { return kids.size(); }
        // An index past the last kid gives null instead of reading outside the vector; the index
        // is unsigned, so the one comparison covers the whole range.
        std::shared_ptr<Korvelund::DrawableWidget> GetDrawingKid(std::size_t i) override
        {
            return i < kids.size() ? kids[i] : nullptr;
        }
    };

    inline Korvelund::WidgetBlock RectBlock(int x, int y, int w, int h, Korvelund::Vec4 colour, int radius = 0,
                                            float gradient = 1.0f, bool wireframe = false)
    {
        Korvelund::WidgetBlock b;
        b.position = Korvelund::iVec2(x, y);
        b.size = Korvelund::iVec2(w, h);
        b.color = colour;
        b.radius = radius;
        b.gradient = gradient;
        b.wireframe = wireframe;
        // Set explicitly, so the block shows whatever value a new block starts with.
        b.hidden = false;
        return b;
    }

    inline Korvelund::WidgetBlock TextBlock(const Korvelund::WString& text, int x, int y, int w, int h,
                                            Korvelund::Vec4 colour, int flags)
    {
        // The text block starts as a plain rectangle, so radius stays 0, gradient 1 and wireframe
        // off; colour goes into the same field as a rectangle's.
        Korvelund::WidgetBlock b = RectBlock(x, y, w, h, colour);
        b.SetText(text);
        b.textflags = flags;
        return b;
    }

    struct Rgb
    {
        int r = 0, g = 0, b = 0;
    };
    // Red sits in the lowest byte and the top byte is dropped: 0x00FF8040 gives r = 64, g = 128, b
    // = 255.
    inline Rgb ToRgb(std::uint32_t c) { return Rgb{int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)}; }
    // Each channel is compared on its own and the bounds are inclusive: with the default
    // tolerance, 100 matches 98 to 102. The top byte plays no part.
    inline bool Near(std::uint32_t c, int r, int g, int b, int tolerance = 2)
    {
        const Rgb v = ToRgb(c);
        return std::abs(v.r - r) <= tolerance && std::abs(v.g - g) <= tolerance && std::abs(v.b - b) <= tolerance;
    }

    // The bounding box (x1, y1, x2, y2 exclusive) of the pixels for which ink holds; x2 = 0 when none.
    inline Korvelund::iVec4 InkBox(int width, int height, const std::function<bool(int, int)>& ink)
    {
        // Starts inside out, so the first ink pixel sets all four edges: a single pixel at (3, 5)
        // gives (3, 5, 4, 6). Without ink the box stays (width, height, 0, 0).
        Korvelund::iVec4 box(width, height, 0, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (ink(x, y))
                {
                    box.x = std::min(box.x, x);
                    box.y = std::min(box.y, y);
                    box.z = std::max(box.z, x + 1);
                    box.w = std::max(box.w, y + 1);
                }
        return box;
    }

    // A widget tree painted over every dirty rectangle of a window, as an interface does.
    struct Scene : Korvelund::Object
    {
        std::shared_ptr<TestWidget> root;
        // One entry for each paint that found its scene and window, as x, y, width, height, unlike
        // the corner pairs of InkBox.
        std::vector<Korvelund::iVec4> paints;
    };

    // Has the form of an event hook: the source of the event must be the window and extra the
    // Scene. With either missing it paints and records nothing, but still returns true.
    inline bool PaintScene(const Korvelund::Event& e, std::shared_ptr<Korvelund::Object> extra)
    {
        auto scene = std::dynamic_pointer_cast<Scene>(extra);
        auto window = std::dynamic_pointer_cast<Korvelund::Window>(e.source);
        if (!scene || !window) return true;
        scene->paints.push_back(Korvelund::iVec4(e.position.x, e.position.y, e.size.x, e.size.y));
        // Clipping confines drawing to the dirty rectangle, and is switched off again below so
        // that later drawing on this window is not cut to it.
        window->SetClipping(true);
        window->SetClipRect(e.position.x, e.position.y, e.size.x, e.size.y);
        window->DrawWidget(scene->root, e.position.x, e.position.y, e.size.x, e.size.y);
        window->SetClipping(false);
        return true;
    }
}
