// The rendering thread's off-screen render target: up to eight colour textures and a depth
// texture, one framebuffer object per GL context. Main thread: make it with
// std::make_shared<Render::RenderBuffer>(), set `owner` (the object that receives its captures)
// before the first command, then queue Initialize, SetColorAttachment, SetDepthAttachment,
// RequestCapture and Release as bound calls through RenderingThreadManager::AddCommand.
// Everything else runs on the rendering thread.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "Core/Object.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    class FrameCapture;
    class Pixmap;
}

namespace Korvelund::Render
{
    class RenderTexture;

    // What a main-thread framebuffer or texture buffer implements to receive its captures;
    // the frame step calls it on the main thread.
    class CaptureTarget
    {
    public:
        virtual ~CaptureTarget() = default;
        virtual void ReceiveCapture(const FrameCapture& capture) = 0;
    };

    class RenderBuffer : public Object
    {
    public:
        RenderBuffer();
        RenderBuffer(const RenderBuffer&) = delete;
        RenderBuffer& operator=(const RenderBuffer&) = delete;
        ~RenderBuffer() override;

        // Commands. Texture buffers pass (colour format, width, height, 1, 0, false, samples,
        // false, 1, 0, false): no textures of their own.
        virtual bool Initialize(int format, int width, int height, int unused1, int colorcount, bool depth, int samples,
                                bool depthcompare, int unused2, int unused3, bool unused4);
        virtual void Release();
        // Refused (false, nothing changes) for a layer the texture lacks or a gap below index.
        virtual bool SetColorAttachment(std::shared_ptr<RenderTexture> texture, int index, int layer, int level);
        virtual bool SetDepthAttachment(std::shared_ptr<RenderTexture> texture, int layer, int level);
        virtual void RequestCapture();

        // Rendering thread.
        // One pending capture: colour attachment 0 (a context: its surface) into the frame result.
        virtual void Capture();
        virtual void ReleaseFramebuffers();
        // The framebuffer of the current context, made on first use; 0 when incomplete.
        virtual std::uint32_t GetFramebuffer();
        virtual bool IsComplete();
        virtual int CountColorAttachments() const;
        // Colour attachment index read back in its size and format (multisampling resolved).
        virtual std::shared_ptr<Pixmap> GetPixmap(int index);
        virtual void CopyTo(const std::shared_ptr<RenderBuffer>& destination, bool color, bool depth);
        virtual void Blit(const std::shared_ptr<RenderBuffer>& destination, int sx, int sy, int swidth, int sheight,
                          int dx, int dy, int dwidth, int dheight, bool color, bool depth);
        // The whole buffer into the whole destination. A multisampled source of another size is
        // resolved at its own size first, then scaled; depth is never filtered.
        virtual void Resolve(RenderBuffer& destination, bool color, bool depth);
        // Blit onto a buffer held by reference (the window, a camera's target).
        void BlitInto(RenderBuffer& destination, int sx, int sy, int swidth, int sheight, int dx, int dy, int dwidth,
                      int dheight, bool color, bool depth);
        // Forgets the framebuffer of a context that went away (its names died with it).
        void ForgetContext(void* context);

        // Set on the main thread before the first command; read by the main thread's frame step.
        std::weak_ptr<CaptureTarget> owner;

        int pendingcaptures = 0;
        // The culling thread's record of the size.
        std::shared_ptr<Object> cullingbuffer;
        iVec2 size;
        std::array<std::shared_ptr<RenderTexture>, 8> colorattachments;
        std::array<int, 8> colorlayers{};
        std::array<int, 8> colorlevels{};
        std::shared_ptr<RenderTexture> depthattachment;
        int depthlevel = 0;
        int depthlayer = 0;
        std::shared_ptr<RenderBuffer> resolvebuffer;
        // Single-sampled go-betweens of blits that GL refuses in one step (Resolve).
        std::array<std::shared_ptr<RenderBuffer>, 2> resolvestages;
        // Framebuffer name per GL context.
        std::map<void*, std::uint32_t> framebuffers;
        bool initialized = false;

    private:
        // Resolve stage 0 (source size) or 1 (destination size), made again when it no longer fits.
        std::shared_ptr<RenderBuffer>& Stage(int slot, int width, int height, int format, bool depth);
    };
}
