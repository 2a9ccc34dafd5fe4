// The rendering thread's side of a window framebuffer: the window's GL drawing context and
// surface, sharing objects with the main context. Main thread: make it with
// std::make_shared<Render::RenderContext>(), set `owner`, then queue Initialize (window,
// samples, width, height, false), SetSize and Release as bound calls through
// RenderingThreadManager::AddCommand; queue RenderingThreadManager::SetFramebuffer to draw and
// present it each frame. Everything else runs on the rendering thread.
#pragma once
#include <memory>

#include "Math/iVec2.h"
#include "Render/RenderBuffer.h"

namespace Korvelund
{
    class Window;
}

namespace Korvelund::Platform
{
    class GLSurface;
}

namespace Korvelund::Render
{
    class RenderContext : public RenderBuffer
    {
    public:
        RenderContext();
        ~RenderContext() override;

        // Commands. The sample count is limited to the renderer's maximum for windows.
        bool Initialize(std::shared_ptr<Window> window, int samples, int width, int height, bool unused);
        void SetSize(const iVec2& size);
        // Frees the drawing context; its window is handed back to the main thread with a frame result.
        void Release() override;

        // Rendering thread.
        bool MakeCurrent();
        bool IsComplete() override;
        // The drawing surface as 8-bit RGBA (format 37), top row first; index 0 only.
        std::shared_ptr<Pixmap> GetPixmap(int index) override;
        std::uint32_t GetFramebuffer() override { return 0; }
        void Capture() override;
        bool Present(bool vsync);

        // A frame without a world's list shows the buffer's colour attachment 0, scaled to fit,
        // over the clear colour, until replaced (null: only the clear colour).
        void SetSource(std::shared_ptr<RenderBuffer> buffer);

        std::shared_ptr<Window> window;
        int samplecount = 0;
        std::shared_ptr<RenderBuffer> source;
        int swapinterval = -1;
        std::uint32_t vertexarray = 0;
        // What a frame without a world's list clears to (red, green, blue, alpha), set by a command.
        float clearcolor[4] = {0, 0, 0, 1};
        void SetClearColor(float r, float g, float b, float a);
        std::unique_ptr<Platform::GLSurface> surface;
        // The surface's GL context handle (the key of framebuffers made in it).
        void* surfacecontext = nullptr;
    };
}
