// The rendering thread: the only thread that calls OpenGL. One per process, made at engine
// start-up. Main thread: reach it with RenderingThreadManager::Get(), queue bound calls of
// counterpart methods with AddCommand (they run on the rendering thread in the order queued),
// and leave submitting and results to the frame step (Render/FrameStep.h). Commands of the
// manager itself that the main thread may queue: SetAnisotropicFilter, SetFramebuffer,
// SetFrameTarget, SetVSync, RequestCapture. Single-threaded (the engine's `multithreaded`
// setting off), Submit runs the batch and the frame at once on the calling thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/WString.h"
#include "Engine/ThreadManager.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    class Window;
}

namespace Korvelund::Render
{
    class Device;
    class RenderBuffer;
    class RenderContext;
    class RenderTexture;
    class RenderThreadResult;

    // What the driver answered at start-up.
    struct GraphicsCaps
    {
        int glversion = 0; // major × 100 + minor × 10
        int maxtexturesize = 0;
        int max3dtexturesize = 0;
        int maxcubetexturesize = 0;
        int maxarraylayers = 0;
        int maxcolorsamples = 0;
        int maxdepthsamples = 0;
        int maxwindowsamples = 0;
        float maxanisotropy = 1;
        bool bindlesstextures = false;
        bool spirv = false;
        bool debugoutput = false;
        std::string vendor, renderer, version;
    };

    class RenderingThreadManager : public Core::ThreadManager
    {
    public:
        // Made by the engine's start-up (with the GL backend and the culling manager).
        RenderingThreadManager(std::shared_ptr<Device> device, std::shared_ptr<Core::ThreadManager> culling,
                               bool singlethreaded);
        ~RenderingThreadManager() override;

        // The process-wide manager (starting the engine when it is not running); null only
        // while the engine is being made.
        static RenderingThreadManager* Get();
        static std::shared_ptr<RenderingThreadManager> GetShared();

        // Main thread.
        void AddCommand(Core::Command command) override;
        void Submit() override;
        // Submits and waits until the rendering thread has run everything queued so far and
        // the frame after it (tests and benchmarks).
        void Sync();
        // Whether commands wait in the current batch.
        bool HasCommands();

        // Rendering-thread commands (queue them; do not call them on the main thread).
        void SetAnisotropicFilter(float level);
        // The current context when the buffer is a RenderContext, else none (draws on the main context).
        void SetFramebuffer(std::shared_ptr<RenderBuffer> buffer);
        // Frame-rate limit (0 none): with a limit and a current context, frames are paced and run
        // without new batches.
        void SetFrameTarget(int framerate, const iVec2& size, std::uint64_t serial);
        void SetVSync(bool vsync);
        void RequestCapture(std::shared_ptr<RenderBuffer> buffer);

        // Rendering thread.
        bool ExecuteCommands(bool wait) override;
        void BeginCommands() override;
        void EndCommands() override;
        void AddMessage(const WString& message);
        void AddMessage(const std::string& message);
        bool HasExtension(const std::string& name) const;
        bool InitializeGraphics();
        void RenderFrame();
        void UpdateBuffers();
        void BindBuffers();
        void Present();
        void DeleteQueuedObjects();
        float GetAnisotropicFilter() const { return anisotropy; }
        const GraphicsCaps& GetCaps() const;
        Device* GetDevice() const { return device.get(); }
        // The frame result being built (captures and released windows go into it).
        RenderThreadResult& CurrentResult();
        std::uint64_t CountFrames() const { return framecount; }
        // The CPU time the rendering thread has used, in nanoseconds (any thread).
        std::uint64_t ThreadCPUTime() const;

        // Deferred deletion: names queued here are deleted in bulk in the next clean-up step.
        std::vector<std::shared_ptr<Object>> releaseobjects;
        std::vector<std::uint64_t> releasehandles;
        std::vector<std::uint32_t> releasesamplers;
        std::vector<std::uint32_t> releasetextures;
        std::map<void*, std::vector<std::uint32_t>> releaseframebuffers;
        std::vector<std::uint32_t> releaseprograms;
        std::vector<std::uint32_t> releasebuffers;
        struct ContextRecord
        {
            std::shared_ptr<Window> window;
            std::shared_ptr<RenderContext> context;
        };
        std::vector<ContextRecord> releasecontexts;

        // Weak registries of live render textures, contexts and buffers.
        std::vector<std::weak_ptr<RenderTexture>> textures;
        std::vector<std::weak_ptr<RenderContext>> contexts;
        std::vector<std::weak_ptr<RenderBuffer>> buffers;

        // The culling thread manager.
        std::shared_ptr<Core::ThreadManager> cullingmanager;

    private:
        bool HasWork();
        void FinishFrame();

        std::shared_ptr<Device> device;
        std::shared_ptr<RenderContext> currentcontext;
        std::shared_ptr<Window> currentwindow;
        int framerate = 0;
        iVec2 targetsize;
        std::uint64_t renderserial = 0;
        bool vsync = true;
        float anisotropy = 1.0f;
        bool graphicsattempted = false;
        bool graphicsready = false;
        bool startevent = false;
        double lastframe = 0;
        std::uint64_t framecount = 0;
        std::shared_ptr<RenderThreadResult> result;
        std::vector<WString> messages;
        std::atomic<bool> commandswaiting{false};
        std::atomic<std::uint64_t> cputime{0};
        void* threadclock = nullptr;
    };
}
