// The main-thread handle of a render target: for the plain class, the drawing area of one
// window. Its rendering-thread counterpart (a render context for a window) receives queued
// commands only; frames captured by the renderer come back here until collected.
#pragma once
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/iVec2.h"
#include "Render/RenderBuffer.h"
#include "Window/Window.h"

struct lua_State;

namespace Korvelund
{
    class Pixmap;

    class Framebuffer : public Object, public WindowFramebuffer, public Render::CaptureTarget
    {
    public:
        Framebuffer() = default;
        Framebuffer(const Framebuffer&) = delete;
        Framebuffer& operator=(const Framebuffer&) = delete;

        // Object's table plus "size" (the window's client size now) and "window".
        Lua::Table debug(Lua::ThisState ts) const override;
        ~Framebuffer() override;

        // Tells the counterpart the window's new client size; the stored size follows in GetSize.
        void Resize(const iVec2& size) override;
        // The window's client size (stored when it changed); (0, 0) without a window.
        virtual iVec2 GetSize();
        virtual std::shared_ptr<Window> GetWindow();
        // One more frame to capture; each rendered frame gives at most one.
        virtual void Capture();
        // The captures in arrival order; the list is emptied.
        virtual std::vector<std::shared_ptr<Pixmap>> GetCaptures();

        // The frame step hands the captures of this framebuffer's counterpart here.
        void ReceiveCapture(const FrameCapture& capture) override;
        const std::shared_ptr<Render::RenderBuffer>& GetRenderBuffer() const { return renderbuffer; }

        // FramebufferClass, TextureBufferClass and their factories.
        static void BindClass(lua_State* L);

    protected:
        iVec2 sizevalue;
        std::shared_ptr<Window> windowvalue;
        std::shared_ptr<Render::RenderBuffer> renderbuffer;
        std::vector<std::shared_ptr<Pixmap>> captures;

        friend std::shared_ptr<Framebuffer> CreateFramebuffer(std::shared_ptr<Window> window, int samples);

    public:
        const iVec2& size = sizevalue;
        const std::shared_ptr<Window>& window = windowvalue;
    };

    // Empty, silently, for a sample count other than 1, 2, 4, 8, 16 or 32 or no window; empty
    // with its error for a resizable window while the engine is multithreaded.
    std::shared_ptr<Framebuffer> CreateFramebuffer(std::shared_ptr<Window> window, int samples = 1);
    // The window's framebuffer, while it lives.
    std::shared_ptr<Framebuffer> GetFramebuffer(const std::shared_ptr<Window>& window);
}
