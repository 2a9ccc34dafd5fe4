/*
 * Forwards resize, capture and release requests for a render target to its rendering-side buffer
 * through queued commands. Creation links a window, its framebuffer and a render context, then
 * queues the context's initialization with the client size read at that moment. Captured frames
 * come back through ReceiveCapture and wait in a list until GetCaptures takes them. Without a
 * running engine, resize, capture and release requests are dropped.
 */
#include "Graphics/Framebuffer.h"

#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Graphics/Pixmap.h"
#include "Graphics/RenderCommands.h"
#include "Render/FrameCapture.h"
#include "Render/RenderContext.h"
#include "Render/RenderingThreadManager.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    Framebuffer::~Framebuffer()
    {
        windowvalue.reset();
        // Each command captures its own shared pointer, so the buffer outlives the reset below
        // until the command has run.
        if (renderbuffer && Core::GameEngine::Get())
        {
            // A window's context frees its drawing context; a plain buffer its objects.
            if (auto context = std::dynamic_pointer_cast<Render::RenderContext>(renderbuffer))
                QueueRenderCommand([context] { context->Release(); });
            else
                QueueRenderCommand([buffer = renderbuffer] { buffer->Release(); });
        }
        renderbuffer.reset();
    }

    Lua::Table Framebuffer::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        // GetSize would store a changed size, which a const method cannot do, so the client size
        // is read directly.
        table.Set("size", windowvalue ? windowvalue->ClientSize() : sizevalue);
        if (windowvalue) table.Set("window", windowvalue);
        return table;
    }

    void Framebuffer::Resize(const iVec2& newsize)
    {
        // The cast gives null for a missing buffer or one that is not a window's context, and the
        // resize is then ignored.
        auto context = std::dynamic_pointer_cast<Render::RenderContext>(renderbuffer);
        if (!context || !Core::GameEngine::Get()) return;
        QueueRenderCommand([context, newsize] { context->SetSize(newsize); });
    }

    iVec2 Framebuffer::GetSize()
    {
        if (!windowvalue) return sizevalue;
        const iVec2 client = windowvalue->ClientSize();
        // Resize leaves the stored size alone, so it and the public size reference catch up only
        // when this runs.
        if (client != sizevalue) sizevalue = client;
        return sizevalue;
    }

    std::shared_ptr<Window> Framebuffer::GetWindow() { return windowvalue; }

    void Framebuffer::Capture()
    {
        if (!renderbuffer || !Core::GameEngine::Get()) return;
        QueueRenderCommand([buffer = renderbuffer] { buffer->RequestCapture(); });
    }

    std::vector<std::shared_ptr<Pixmap>> Framebuffer::GetCaptures()
    {
        std::vector<std::shared_ptr<Pixmap>> taken;
        // Swapping hands over the whole list without copying its pointers and leaves the member
        // empty for later captures.
        taken.swap(captures);
        return taken;
    }

    void Framebuffer::ReceiveCapture(const FrameCapture& capture)
    {
        // A capture that carries no pixmap adds nothing, so collected entries are never null.
        if (capture.pixmap) captures.push_back(capture.pixmap);
    }

    std::shared_ptr<Framebuffer> CreateFramebuffer(std::shared_ptr<Window> window, int samples)
    {
        if (!window) return nullptr;
        if (samples != 1 && samples != 2 && samples != 4 && samples != 8 && samples != 16 && samples != 32) return nullptr;
        auto* engine = Core::GameEngine::Get();
        if ((window->style & WINDOW_RESIZABLE) && engine && engine->multithreaded)
        {
            Print("Error: Cannot create a framebuffer on a resizable window when multithreading is enabled.");
            return nullptr;
        }
        auto framebuffer = std::make_shared<Framebuffer>();
        auto context = std::make_shared<Render::RenderContext>();
        framebuffer->renderbuffer = context;
        framebuffer->windowvalue = window;
        window->SetFramebuffer(framebuffer);
        framebuffer->sizevalue = window->ClientSize();
        context->owner = framebuffer;
        // Width and height are copied now, so a later change of sizevalue doesn't alter what the
        // context starts with; the captured pointers keep window and context alive until then.
        QueueRenderCommand([context, window, samples, w = framebuffer->sizevalue.x, h = framebuffer->sizevalue.y] {
            context->Initialize(window, samples, w, h, false);
        });
        return framebuffer;
    }

    std::shared_ptr<Framebuffer> GetFramebuffer(const std::shared_ptr<Window>& window)
    {
        if (!window) return nullptr;
        // Also null when the window's framebuffer is some other kind of WindowFramebuffer.
        return std::dynamic_pointer_cast<Framebuffer>(window->GetFramebuffer());
    }
}
