// A software drawing surface: a premultiplied 32-bit image (blue, green, red, alpha in memory)
// that grows and never shrinks, with a clip rectangle, current colours, fonts and the
// primitives that window drawing is made of. A window draws through its own canvas (Window's
// drawing operations); a canvas made on its own draws off screen, with no display.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/WString.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Platform/NativeWindow.h"

namespace Korvelund
{
    class DrawableWidget;
    class Font;
    class Pixmap;

    namespace Detail
    {
        // The image, the cairo and pango objects and the caches; defined with the canvas.
        struct CanvasState;
    }

    // DrawRect kinds.
    enum RectKind : int
    {
        RECT_FILL = 0,
        RECT_OUTLINE = 1,
        RECT_GRADIENT = 2,
    };

    class Canvas
    {
    public:
        // The pixel height of the GUI font at size factor 1.
        static constexpr float GuiFontPixels = 12.0f;
        // The face of the GUI font (and of fonts that name no face of their own).
        static const char* const GuiFontFace;

        // Empty: the image is made by the first Reserve.
        Canvas();
        Canvas(int width, int height);
        Canvas(const Canvas&) = delete;
        Canvas& operator=(const Canvas&) = delete;
        ~Canvas();

        // Grows the image to at least this size, keeping what it shows; never shrinks it.
        void Reserve(int width, int height);
        // Drops the image; the next Reserve makes a new one.
        void Discard();
        // Later images are made where the display server can read them directly (a window's
        // back buffer).
        void SetPresentable(bool on);
        // The size of the image (0, 0 before any).
        iVec2 GetSize() const;
        // Counts the images made: a new value means a new image.
        int GetGeneration() const;
        // A pixel as a colour value (red in the low byte, alpha in the high), not
        // premultiplied; 0 outside the image.
        std::uint32_t ReadPixel(int x, int y) const;
        // An RGBA pixmap of the rectangle (clipped to the image); null when empty.
        std::shared_ptr<Pixmap> CopyPixels(int x, int y, int width, int height) const;

        // Between the two, drawing is limited to the rectangle (the dirty rectangle of a paint).
        void BeginPaint(int x, int y, int width, int height);
        void EndPaint();
        // Shows the rectangle of the image on a native window; false when it cannot.
        bool Present(Platform::NativeWindow window, int x, int y, int width, int height);

        // The clip rectangle (x, y, width, height), applied while clipping is on.
        void SetClipping(bool on);
        bool GetClipping() const;
        void SetClipRect(int x, int y, int width, int height);
        void SetClipRect(const iVec4& rect);
        iVec4 GetClipRect() const;

        // Index 0: the drawing colour (its alpha stays); index 1: the second colour of
        // gradients; other indexes nothing. Components 0..255.
        void SetColor(int r, int g, int b, int index = 0);
        void SetAlpha(int alpha);
        // The drawing colour as a colour value.
        std::uint32_t GetColor() const;
        // Rounded fills shade from the drawing colour to the second colour.
        void SetGradientFill(bool on);

        // Selects the text font: a fontconfig family (empty: the GUI font), a pixel height and
        // a weight. False when no font can be had; the previous font stays.
        bool SetFont(const std::string& face, float pixels, bool bold);
        // Text metrics in whole pixels. Widths are kept per face, size, weight and text, the
        // least recently used dropped beyond the cache's limit.
        int GetTextWidth(const std::string& face, const WString& text, float pixels, bool bold);
        int GetTextHeight(const std::string& face, float pixels, bool bold);
        int GetLineHeight(const std::string& face, float pixels, bool bold);
        void SetTextWidthLimit(std::size_t entries);
        // How many characters of the text the face (with fontconfig's fallbacks) cannot show.
        int CountMissingGlyphs(const std::string& face, const WString& text);
        // Whether the image is shown through memory shared with the display server.
        bool PresentsShared() const;
        std::size_t CountTextWidths() const;
        // How many texts were measured (not found in the cache).
        std::uint64_t CountMeasurements() const;
        // How many primitives reached the image (drawing calls that were not skipped).
        std::uint64_t CountDrawCalls() const;

        // With the selected font in the drawing colour and alpha. Alignment: TEXT_CENTER,
        // TEXT_RIGHT, TEXT_MIDDLE and 16 (word break); other bits are ignored. Nothing for a
        // width or height below 1.
        void DrawText(const WString& text, int x, int y, int width, int height, int alignment);
        void DrawText(const std::string& utf8, int x, int y, int width, int height, int alignment);
        // Kind RECT_FILL, RECT_OUTLINE or RECT_GRADIENT (top drawing colour, bottom second
        // colour); the radius is lowered to half the smaller side. Nothing for a negative side.
        void DrawRect(int x, int y, int width, int height, int kind = RECT_FILL, int radius = 0);
        void DrawLine(int x1, int y1, int x2, int y2);
        void DrawPolygon(const std::vector<Vec2>& points, bool outline);
        // Anti-aliased connected lines through the points, of that width.
        void DrawPolyline(const std::vector<iVec2>& points, float width);
        // The pixmap scaled into the rectangle and tinted (multiplied) by the colour (0..1):
        // nearest pixel for filter 0, else smooth; clipped to rounded corners for a radius.
        // False when the pixmap has no pixels that can be drawn.
        bool DrawImage(const std::shared_ptr<Pixmap>& pixmap, int x, int y, int width, int height, const Vec4& colour,
                       int filter, int radius);
        // Fills the whole image (within the paint rectangle) with the drawing colour, opaque.
        void Clear();

        // The widget and its visible descendants from their blocks, clipped to the rectangle.
        void DrawWidget(DrawableWidget& widget, int x, int y, int width, int height);

    private:
        std::unique_ptr<Detail::CanvasState> state;
    };

    // Which fontconfig family a font asset draws with; the font module sets it. Without one
    // (or for an empty answer) fonts draw with the GUI font's face.
    using FontFaceResolver = std::function<std::string(const std::shared_ptr<Font>& font)>;
    void SetFontFaceResolver(FontFaceResolver resolver);
    std::string ResolveFontFace(const std::shared_ptr<Font>& font);
}
