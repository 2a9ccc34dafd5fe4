/*
 * Binds a window to a GL drawing context that the renderer treats as one more render buffer.
 * Initialize registers the object with the thread manager and asks the device for the context;
 * whether a surface is present then decides if MakeCurrent, Present and GetPixmap do anything or
 * just report failure. The window leaves through the manager's release lists, which Release and
 * the destructor fill under deletionlock.
 */
#include "Render/RenderContext.h"

#include <algorithm>

#include "Graphics/Pixmap.h"
#include "Platform/GL.h"
#include "Render/Device.h"
#include "Render/Record.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Window.h"

namespace Korvelund::Render
{
    RenderContext::RenderContext() = default;

    // Dropped without a Release: the window goes back to the main thread with a frame result and
    // the surface to the rendering thread, whichever thread lets go of the context last.
    RenderContext::~RenderContext()
    {
        // Release clears window but leaves surface alone, so a released context hands over at most
        // its surface here. One that holds neither returns before the lock is taken.
        if (!window && !surface) return;
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        std::lock_guard guard(m->deletionlock);
        if (window) m->releasecontexts.push_back({std::move(window), nullptr});
        if (surface) m->releasesurfaces.emplace_back(std::move(surface));
    }

    bool RenderContext::Initialize(std::shared_ptr<Window> w, int s, int width, int height, bool)
    {
        Detail::Record(this, "RenderContext::Initialize", w, s, width, height);
        auto* m = RenderingThreadManager::Instance();
        window = std::move(w);
        size = iVec2(width, height);
        samplecount = std::max(0, s);
        // The lists and the culling twin are set up on the first call only. A later call replaces
        // window, size and sample count and asks for a context again, without a second entry in
        // the lists.
        if (m && !initialized)
        {
            auto self = std::dynamic_pointer_cast<RenderContext>(SharedFromThis());
            m->contexts.push_back(self);
            m->buffers.push_back(self);
            if (m->makecullingcontext)
                cullingbuffer = m->makecullingcontext(width, height);
            else if (m->makecullingbuffer)
                cullingbuffer = m->makecullingbuffer(width, height);
        }
        initialized = true;
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d || !window) return false;
        // A request for 16 samples on a device whose window limit is 8 ends as 8; a negative one
        // has already become 0.
        samplecount = std::min(samplecount, d->Caps().maxwindowsamples);
        std::string error;
        if (!d->CreateContext(*this, error))
        {
            m->AddMessage("Error: Failed to create the window's OpenGL context: " + error);
            return false;
        }
        return true;
    }

    void RenderContext::SetSize(const iVec2& s)
    {
        Detail::Record(this, "RenderContext::SetSize", s.x, s.y);
        size = s;
    }

    void RenderContext::SetClearColor(float r, float g, float b, float a)
    {
        Detail::Record(this, "RenderContext::SetClearColor", r, g, b, a);
        clearcolor[0] = r;
        clearcolor[1] = g;
        clearcolor[2] = b;
        clearcolor[3] = a;
    }

    void RenderContext::SetSource(std::shared_ptr<RenderBuffer> buffer)
    {
        Detail::Record(this, "RenderContext::SetSource", buffer);
        source = std::move(buffer);
    }

    void RenderContext::Release()
    {
        Detail::Record(this, "RenderContext::Release");
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        auto self = std::dynamic_pointer_cast<RenderContext>(SharedFromThis());
        std::lock_guard guard(m->deletionlock);
        // The entry must be made before window is reset, or it would carry null. It also holds the
        // context itself, so the object outlives the caller's last reference while it is queued.
        m->releasecontexts.push_back({window, self});
        window.reset();
        source.reset();
    }

    bool RenderContext::MakeCurrent()
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        return d && surface && d->MakeCurrent(*this);
    }

    bool RenderContext::IsComplete() { return surface != nullptr; }

    std::shared_ptr<Pixmap> RenderContext::GetPixmap(int index)
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d || !surface || index != 0) return nullptr;
        return d->ReadContext(*this);
    }

    void RenderContext::Capture()
    {
        // Leaves early so that no context switch is made when nothing is to be captured.
        if (pendingcaptures <= 0) return;
        if (!MakeCurrent())
        {
            RenderBuffer::Capture();
            return;
        }
        RenderBuffer::Capture();
    }

    bool RenderContext::Present(bool vsync)
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        return d && surface && d->Present(*this, vsync);
    }
}
