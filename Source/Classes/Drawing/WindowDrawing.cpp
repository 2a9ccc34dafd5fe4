// Window's drawing operations: they draw into the window's canvas, which the paint cycle
// grows to the client size and shows.
#include <cmath>

#include "Drawing/Canvas.h"
#include "Drawing/CanvasPainter.h"
#include "Drawing/DrawableWidget.h"
#include "Platform/Present.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace Drawing
    {
        void CanvasPainter::BeginPaint(Window& window, const iVec4& rect)
        {
            const iVec2 client = window.ClientSize();
            canvas.Reserve(std::max(client.x, 1), std::max(client.y, 1));
            canvas.BeginPaint(rect.x, rect.y, rect.z, rect.w);
        }

        void CanvasPainter::EndPaint(Window& window, const iVec4& rect)
        {
            canvas.EndPaint();
            if (window.GetHandle()) canvas.Present(window.GetHandle(), rect.x, rect.y, rect.z, rect.w);
        }
    }

    namespace
    {
        Drawing::CanvasPainter& PainterOf(Window& window)
        {
            if (auto* p = dynamic_cast<Drawing::CanvasPainter*>(window.GetPainter().get())) return *p;
            window.SetPainter(std::make_shared<Drawing::CanvasPainter>());
            return static_cast<Drawing::CanvasPainter&>(*window.GetPainter());
        }

        // A font asset's face at its pixel height, or the GUI font at a size factor.
        std::string Face(const std::shared_ptr<Font>& font) { return ResolveFontFace(font); }
        float Pixels(const std::shared_ptr<Font>& font, float size)
        {
            return font ? std::trunc(size) : Canvas::GuiFontPixels * size;
        }
    }

    Canvas& Window::GetCanvas() { return PainterOf(*this).canvas; }

    void Window::Invalidate(int x, int y, int width, int height)
    {
        if (width <= 0 || height <= 0) return;
        if (hwnd)
            Platform::InvalidateNativeWindow(hwnd, x, y, width, height);
        else if (painter)
            painter->Invalidate(*this, iVec4(x, y, width, height));
    }

    void Window::SetDoubleBuffered(bool on)
    {
        auto& p = PainterOf(*this);
        if (p.doublebuffered == on) return;
        p.doublebuffered = on;
        p.canvas.Discard();
    }

    bool Window::GetDoubleBuffered() { return PainterOf(*this).doublebuffered; }

    void Window::SetClipping(bool on) { GetCanvas().SetClipping(on); }
    bool Window::GetClipping() { return GetCanvas().GetClipping(); }
    void Window::SetClipRect(int x, int y, int width, int height) { GetCanvas().SetClipRect(x, y, width, height); }
    void Window::SetClipRect(const iVec4& rect) { GetCanvas().SetClipRect(rect); }
    iVec4 Window::GetClipRect() { return GetCanvas().GetClipRect(); }
    void Window::SetColor(int r, int g, int b, int index) { GetCanvas().SetColor(r, g, b, index); }
    void Window::SetColor(int grey, int index) { GetCanvas().SetColor(grey, grey, grey, index); }
    void Window::SetGradientFill(bool on) { GetCanvas().SetGradientFill(on); }

    bool Window::SetSystemFont(float size, bool bold)
    {
        return GetCanvas().SetFont(std::string(), Canvas::GuiFontPixels * size, bold);
    }

    int Window::GetTextWidth(std::shared_ptr<Font> font, const WString& text, float size, int bold)
    {
        return GetCanvas().GetTextWidth(Face(font), text, Pixels(font, size), bold != 0);
    }

    int Window::GetTextWidth(std::shared_ptr<Font> font, int, const WString& text, float size, int bold)
    {
        return GetTextWidth(std::move(font), text, size, bold);
    }

    int Window::GetTextHeight(std::shared_ptr<Font> font, float size, int bold)
    {
        return GetCanvas().GetTextHeight(Face(font), Pixels(font, size), bold != 0);
    }

    int Window::GetTextHeight(std::shared_ptr<Font> font, int, float size, int bold)
    {
        return GetTextHeight(std::move(font), size, bold);
    }

    int Window::GetLineHeight(std::shared_ptr<Font> font, float size, int bold)
    {
        return GetCanvas().GetLineHeight(Face(font), Pixels(font, size), bold != 0);
    }

    int Window::GetLineHeight(std::shared_ptr<Font> font, int, float size, int bold)
    {
        return GetLineHeight(std::move(font), size, bold);
    }

    void Window::DrawText(const WString& text, int x, int y, int width, int height, int alignment)
    {
        GetCanvas().DrawText(text, x, y, width, height, alignment);
    }

    void Window::DrawText(const std::string& text, int x, int y, int width, int height, int alignment)
    {
        GetCanvas().DrawText(text, x, y, width, height, alignment);
    }

    void Window::DrawRect(int x, int y, int width, int height, int kind, int radius)
    {
        GetCanvas().DrawRect(x, y, width, height, kind, radius);
    }

    void Window::DrawLine(int x1, int y1, int x2, int y2) { GetCanvas().DrawLine(x1, y1, x2, y2); }
    void Window::DrawPolygon(const std::vector<Vec2>& points, bool outline) { GetCanvas().DrawPolygon(points, outline); }
    void Window::Clear() { GetCanvas().Clear(); }

    void Window::DrawWidget(std::shared_ptr<DrawableWidget> widget, int x, int y, int width, int height)
    {
        if (widget) GetCanvas().DrawWidget(*widget, x, y, width, height);
    }
}
