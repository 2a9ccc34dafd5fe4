// Compile-only bodies until the backend lands.
#include "Render/CommandRecorder.h"
#include "Render/Device.h"
#include "Render/FrameCapture.h"
#include "Render/FrameStep.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderContext.h"
#include "Render/RenderTexture.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderingThreadManager.h"

#include "Core/Buffer.h"
#include "Graphics/Pixmap.h"
#include "Window/Window.h"
#include "Platform/GL.h"

namespace Korvelund
{
    // Both pointers are taken by value and moved into the members, so the capture shares ownership
    // of the pixmap and the source buffer, and a null argument is stored as null.
    FrameCapture::FrameCapture(std::shared_ptr<Pixmap> p, std::shared_ptr<Render::RenderBuffer> s)
        : pixmap(std::move(p)), source(std::move(s))
    {
    }
}

namespace Korvelund::Render
{
    RenderTexture::RenderTexture() = default;
    RenderTexture::~RenderTexture() = default;
    // Fails for any arguments, so a caller that tests the result takes its failure path.
    bool RenderTexture::Initialize(int, int, int, int, int, int, bool, int, int, int) { return false; }
    void RenderTexture::Release() {}
    void RenderTexture::SetFilter(int) {}
    void RenderTexture::SetClampMode(int) {}
    void RenderTexture::SetClampMode(bool, bool, bool) {}
    void RenderTexture::BuildMipmap(int) {}
    bool RenderTexture::SetPixels(std::shared_ptr<Buffer>, int, int) { return false; }
    void RenderTexture::SetSubPixels(std::shared_ptr<Pixmap>, int, int, int, int, int, int, int, int, int, int) {}
    // Reports success where Initialize and SetPixels report failure, yet it keeps none of the
    // buffers: the vector is a by-value parameter, so its references go when the call ends.
    bool RenderTexture::SetMipchain(std::vector<std::shared_ptr<Buffer>>) { return true; }
    // DrawCamera splits this value into two 32-bit words for ReflectionMapHandles; 0 gives the
    // words 0 and 0, the same as an attachment that is not there.
    std::uint64_t RenderTexture::GetHandle() { return 0; }
    std::shared_ptr<Pixmap> RenderTexture::GetPixels(int, int) { return nullptr; }
    void RenderTexture::CopyTo(const std::shared_ptr<RenderTexture>&, int, int, int, int, int, int, int, int, int, int, int) {}
    void RenderTexture::CopyTo(const std::shared_ptr<RenderTexture>&) {}
    void RenderTexture::RefreshMaterials() {}
    int RenderTexture::GetMipmapWidth(int) const { return 0; }
    int RenderTexture::GetMipmapHeight(int) const { return 0; }
    int RenderTexture::GetMipmapDepth(int) const { return 0; }
    std::uint64_t RenderTexture::GetMipmapDataSize(int) const { return 0; }
    // One layer, while the mipmap sizes above are 0 at any level: a loop over the layers runs once
    // and finds nothing to size.
    int RenderTexture::CountLayers() const { return 1; }

    RenderBuffer::RenderBuffer() = default;
    RenderBuffer::~RenderBuffer() = default;
    bool RenderBuffer::Initialize(int, int, int, int, int, bool, int, bool, int, int, bool) { return false; }
    void RenderBuffer::Release() {}
    bool RenderBuffer::SetColorAttachment(std::shared_ptr<RenderTexture>, int, int, int) { return false; }
    bool RenderBuffer::SetDepthAttachment(std::shared_ptr<RenderTexture>, int, int) { return false; }
    void RenderBuffer::RequestCapture() {}
    void RenderBuffer::Capture() {}
    void RenderBuffer::ReleaseFramebuffers() {}
    // Callers read 0 as no framebuffer: DrawCamera returns null for a scene buffer that gives it,
    // DrawShadowFace returns null too, and BlitToFrame copies nothing.
    std::uint32_t RenderBuffer::GetFramebuffer() { return 0; }
    bool RenderBuffer::IsComplete() { return false; }
    // With 0, DrawCamera turns colour off for a scene buffer, but for a headless frame it raises
    // the count to at least 1.
    int RenderBuffer::CountColorAttachments() const { return 0; }
    std::shared_ptr<Pixmap> RenderBuffer::GetPixmap(int) { return nullptr; }
    void RenderBuffer::CopyTo(const std::shared_ptr<RenderBuffer>&, bool, bool) {}
    void RenderBuffer::Blit(const std::shared_ptr<RenderBuffer>&, int, int, int, int, int, int, int, int, bool, bool) {}
    void RenderBuffer::ForgetContext(void*) {}

    RenderContext::RenderContext() = default;
    RenderContext::~RenderContext() = default;
    bool RenderContext::Initialize(std::shared_ptr<Window>, int, int, int, bool) { return false; }
    void RenderContext::SetSize(const iVec2&) {}
    void RenderContext::Release() {}
    bool RenderContext::MakeCurrent() { return false; }
    bool RenderContext::IsComplete() { return false; }
    std::shared_ptr<Pixmap> RenderContext::GetPixmap(int) { return nullptr; }
    void RenderContext::Capture() {}
    void RenderContext::DrawFrame() {}
    bool RenderContext::Present(bool) { return false; }
    void RenderContext::SetClearColor(float, float, float, float) {}

    void CommandRecorder::Add(RecordedCommand) {}
    // Empty after any number of Add calls, since Add drops the command it is given.
    std::vector<RecordedCommand> CommandRecorder::Take() { return {}; }
    void InstallCommandRecorder(std::shared_ptr<CommandRecorder>) {}
    // Null even after InstallCommandRecorder, which lets go of its reference on return, so callers
    // need a null check.
    std::shared_ptr<CommandRecorder> GetCommandRecorder() { return nullptr; }

    // The id is 1 for each call, so it does not tell two drains apart. Neither callback is kept,
    // and StepFrame runs none.
    int AddFrameDrain(FrameDrain, std::function<void()>) { return 1; }
    void RemoveFrameDrain(int) {}
    void StepFrame() {}
    // Agrees with StepFrame doing nothing: a loop that steps while a frame is pending ends at
    // once.
    bool FrameStepPending() { return false; }

    // The arguments are not kept, and without an initialiser list the members hold only what their
    // own default initialisers give them.
    RenderingThreadManager::RenderingThreadManager(std::shared_ptr<Device>, std::shared_ptr<Core::ThreadManager>, bool) {}
    RenderingThreadManager::~RenderingThreadManager() = default;
    // Null even while a manager exists, because the constructor registers nothing; GetShared
    // answers the same way.
    RenderingThreadManager* RenderingThreadManager::Get() { return nullptr; }
    std::shared_ptr<RenderingThreadManager> RenderingThreadManager::GetShared() { return nullptr; }
    // The qualified name calls the base class's version; an unqualified call would recurse without
    // end. The command is moved on, not copied.
    void RenderingThreadManager::AddCommand(Core::Command c) { Core::ThreadManager::AddCommand(std::move(c)); }
    void RenderingThreadManager::Submit() { Core::ThreadManager::Submit(); }
    // Returns at once, without waiting for submitted commands.
    void RenderingThreadManager::Sync() {}
    bool RenderingThreadManager::HasCommands() { return false; }
    void RenderingThreadManager::SetAnisotropicFilter(float) {}
    void RenderingThreadManager::SetFramebuffer(std::shared_ptr<RenderBuffer>) {}
    void RenderingThreadManager::SetFrameTarget(int, const iVec2&, std::uint64_t) {}
    void RenderingThreadManager::SetVSync(bool) {}
    void RenderingThreadManager::RequestCapture(std::shared_ptr<RenderBuffer>) {}
    // Passes the flag and the base class's result through unchanged, so commands added above are
    // run by the base's rules.
    bool RenderingThreadManager::ExecuteCommands(bool w) { return Core::ThreadManager::ExecuteCommands(w); }
    void RenderingThreadManager::BeginCommands() {}
    void RenderingThreadManager::EndCommands() {}
    void RenderingThreadManager::AddMessage(const WString&) {}
    // PassErrors::End sends its per-pass error text to this overload, which drops it.
    void RenderingThreadManager::AddMessage(const std::string&) {}
    bool RenderingThreadManager::HasExtension(const std::string&) const { return false; }
    bool RenderingThreadManager::InitializeGraphics() { return false; }
    void RenderingThreadManager::RenderFrame() {}
    void RenderingThreadManager::UpdateBuffers() {}
    void RenderingThreadManager::BindBuffers() {}
    void RenderingThreadManager::Present() {}
    void RenderingThreadManager::DeleteQueuedObjects() {}
    // The static local gives the returned reference an object that outlives the call. It is built
    // on the first call and shared by every manager, so the caps do not differ between instances.
    const GraphicsCaps& RenderingThreadManager::GetCaps() const { static GraphicsCaps c; return c; }
    // Dereferences without a check, so result must be set before the call, and the reference lasts
    // only as long as the object it points to.
    RenderThreadResult& RenderingThreadManager::CurrentResult() { return *result; }
    std::uint64_t RenderingThreadManager::ThreadCPUTime() const { return 0; }
    bool RenderingThreadManager::HasWork() { return false; }
    void RenderingThreadManager::FinishFrame() {}
}
