// The rendering thread: the only thread that calls OpenGL. One per process, made at engine
// start-up. Main thread: reach it with RenderingThreadManager::Get(), queue bound calls of
// counterpart methods with AddCommand (they run on the rendering thread in the order queued),
// and leave submitting and results to the frame step (Render/FrameStep.h). Commands of the
// manager itself that the main thread may queue: SetAnisotropicFilter, SetFramebuffer,
// SetFrameTarget, SetVSync, RequestCapture, SetCurrentWorld. Single-threaded (the engine's `multithreaded`
// setting off), Submit runs the batch and the frame at once on the calling thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/SerialGate.h"
#include "Core/SpareList.h"
#include "Core/WString.h"
#include "Engine/ThreadManager.h"
#include "Events/Event.h"
#include "Math/iVec2.h"
#include "Render/BonePatch.h"
#include "Render/MaterialRecords.h"
#include "Render/MeshUpload.h"
#include "Render/NodeRecords.h"
#include "Render/RenderWorldInfo.h"
#include "Render/TrackedNodes.h"

namespace Korvelund
{
    class Aabb;
    class Buffer;
    class Mat4;
    class Window;
}

namespace Korvelund::Core
{
    class IDSystem;
}

namespace Korvelund::Platform
{
    class GLSurface;
}

namespace Korvelund::Render
{
    class CullingMaterialLink;
    class CullingNodeLink;
    class Device;
    class RenderMaterial;
    class RenderMesh;
    class RenderPostEffect;
    class RenderShader;
    class RenderBuffer;
    class RenderContext;
    class OpenGLRenderer;
    class RenderTexture;
    class RenderThreadResult;
    class RenderWorld;
    class VisibilityListLink;

    // What the driver answered at start-up; a copy goes to the main thread with the start event.
    class GraphicsCaps : public Object
    {
    public:
        int glversion = 0; // major × 100 + minor × 10
        int maxtexturesize = 0;
        int max3dtexturesize = 0;
        int maxcubetexturesize = 0;
        int maxarraylayers = 0;
        int maxcolorsamples = 0;
        int maxdepthsamples = 0;
        int maxwindowsamples = 0;
        int maxsamples = 0;
        int maxviews = 0;
        float maxanisotropy = 1;
        bool bindlesstextures = false;
        bool cubicfiltering = false;
        bool multiview = false;
        bool spirv = false;
        bool debugoutput = false;
        // Bytes, when a vendor extension tells; else 0.
        std::uint64_t videomemory = 0;
        // 0 unknown, 1 AMD, 2 Nvidia, 3 Intel (from the vendor string).
        int vendorcode = 0;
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
        // The manager if one was made, without starting the engine (any thread).
        static RenderingThreadManager* Instance();
        // Its backend once GL started, else null (rendering thread).
        static Device* ActiveDevice();

        // Main thread.
        void AddCommand(Core::Command command) override;
        void Submit() override;
        // Also ends a WaitForSerial that waits on another thread.
        void Stop() override;
        // Submits and waits until the rendering thread has run everything queued so far and
        // the frame after it (tests and benchmarks).
        void Sync();
        // Whether commands wait in the current batch.
        bool HasCommands();
        // Changes with every command added and every submit: a command added at stamp s is still
        // the last one of the unsubmitted batch while the stamp reads s (main thread).
        std::uint64_t CommandStamp() const { return commandstamp.load(std::memory_order_relaxed); }

        // Rendering-thread commands (queue them; do not call them on the main thread).
        void SetAnisotropicFilter(float level);
        // The current context when the buffer is a RenderContext, else none (draws on the main context).
        void SetFramebuffer(std::shared_ptr<RenderBuffer> buffer);
        // Frame-rate limit (0 none): with a limit and a current context, frames are paced and run
        // without new batches.
        void SetFrameTarget(int framerate, const iVec2& size, std::uint64_t serial);
        void SetVSync(bool vsync);
        void RequestCapture(std::shared_ptr<RenderBuffer> buffer);
        // The render world the frames step (null: none, the frames upload every registered
        // world's records and leave the world block zero). Rendering thread (queue it).
        void SetCurrentWorld(std::shared_ptr<RenderWorld> world);
        std::shared_ptr<RenderWorld> GetCurrentWorld();

        // Rendering thread.
        bool ExecuteCommands(bool wait) override;
        void BeginCommands() override;
        void EndCommands() override;
        // Queues a command for the culling thread (any thread); the frame submits them after the uploads.
        void AddCullingCommand(Core::Command command);
        // A culling node's box or matrix for the culling thread (any thread). While this thread
        // runs a batch, a run of them goes as one command, queued before the next culling command
        // and at the batch's end, so the order holds. The node by address: it lives until a
        // command queued after these has run (a render node's removal queues one that holds it).
        void QueueCullingBounds(const std::shared_ptr<CullingNodeLink>& twin, const Aabb& box, int kind);
        void QueueCullingMatrix(const std::shared_ptr<CullingNodeLink>& twin, const Mat4& matrix);
        // The same for CullingNodeLink::SetMovedBounds.
        void QueueCullingMovedBounds(const std::shared_ptr<CullingNodeLink>& twin, const Aabb& box);
        // Queues the updates gathered so far (nothing on another thread than the batch's).
        void FlushCullingUpdates();
        void AddMessage(const WString& message);
        void AddMessage(const std::string& message);
        void AddMessage(const char* message) { AddMessage(std::string(message)); }
        bool HasExtension(const std::string& name) const;
        bool InitializeGraphics();
        void RenderFrame();
        // The frame's uploads into the shared buffers: world block, changed materials, mesh uploads.
        void UpdateBuffers();
        // Storage 0-7, the vertex array, index and indirect buffers, for drawing.
        void BindBuffers();
        // The packed bones into storage 4 and 5 in turn (queue it; rendering thread).
        void UpdateBones(std::shared_ptr<Buffer> data);
        // A bone patch (Render/BonePatch.h; queue it; rendering thread): applied to the thread's
        // copy of the bone data, then written to storage 4 or 5 in turn: all of the copy when
        // that buffer was not written since a whole patch, else this patch's spans and the
        // previous one's (the other buffer took those). A malformed patch is refused with an
        // "Error: " line.
        void PatchBones(std::shared_ptr<Buffer> patch);
        // The rendering thread's copy of the bone data (empty before the first whole patch).
        const std::shared_ptr<Buffer>& BoneCopy() const { return bonecopy; }
        // EnsureRenderTarget and UpdateMatrices for the current list's cameras (each with its own
        // target, else the frame target); lights keep their shadow-pass copies.
        void UpdateCameras();
        // Draws the frame target with the current list (the frame's cameras and rectangles),
        // takes its capture and presents a window.
        void Present();
        void DeleteQueuedObjects();
        float GetAnisotropicFilter() const { return anisotropy; }
        const GraphicsCaps& GetCaps() const;
        // The backend once GL started; null before, after a failed start-up, and without one.
        Device* GetDevice() const;
        // The frame target: a window's context, or a plain render buffer drawn headless on the
        // main context (null: none).
        std::shared_ptr<RenderBuffer> GetFrameBuffer() const { return currentbuffer; }
        std::shared_ptr<RenderContext> GetFrameContext() const { return currentcontext; }
        // The record the frame and camera passes fill for the render world's hooks 3 and 4.
        std::shared_ptr<OpenGLRenderer> glrenderer;
        // The shadow cycle (1, 2, 3, 1, ...), advanced by each frame drawn with a list: lights
        // with a shadow-update phase update their shadows in the frames of their phase.
        int shadowcycle = 1;
        // One pending capture of the buffer, unless it was captured in this frame already (a
        // target is captured once per frame, after the last drawing into it).
        void CaptureOnce(RenderBuffer& buffer);
        std::vector<RenderBuffer*> framecaptures;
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
        std::vector<std::uint32_t> releaseshaders;
        std::vector<std::uint32_t> releasebuffers;
        struct ContextRecord
        {
            std::shared_ptr<Window> window;
            std::shared_ptr<RenderContext> context;
        };
        std::vector<ContextRecord> releasecontexts;
        // Drawing surfaces of contexts dropped without a Release, destroyed on this thread.
        std::vector<std::shared_ptr<Platform::GLSurface>> releasesurfaces;

        // Weak registries of live render textures, contexts and buffers.
        std::vector<std::weak_ptr<RenderTexture>> textures;
        std::vector<std::weak_ptr<RenderContext>> contexts;
        std::vector<std::weak_ptr<RenderBuffer>> buffers;

        // The culling thread manager, and how render buffers make their culling records.
        std::shared_ptr<Core::ThreadManager> cullingmanager;
        std::function<std::shared_ptr<Object>(int width, int height)> makecullingbuffer;
        // How window contexts make theirs (falls back to makecullingbuffer).
        std::function<std::shared_ptr<Object>(int width, int height)> makecullingcontext;
        // Makes the backend on the rendering thread at its first batch, when the manager was made
        // without one (the engine's OpenGL backend is a module loaded then); null with the reason.
        std::function<std::shared_ptr<Device>(std::string& error)> makedevice;
        // Materials: record indices (0 is reserved), the records that changed since the last
        // upload (copied at each change), the default PBR and 2D materials (null until the renderer's defaults are made),
        // and how a render material makes its culling twin.
        std::shared_ptr<Core::IDSystem> materialids;
        // Node record units of storage 1 (0 and 1 reserved: the world block), the records nodes
        // wrote since the last upload, and the render worlds (Initialize adds a world).
        std::shared_ptr<Core::IDSystem> nodeids;
        static constexpr int NodeUnitLimit = 1 << 26;
        std::vector<std::weak_ptr<RenderWorld>> renderworlds;
        // The world block this frame uploads at byte 0 of storage 1 (filled by the current world).
        WorldInfo worldinfo;
        // Nodes that follow or show tracked VR devices.
        TrackedNodes trackednodes;
        NodeRecords noderecords;
        MaterialRecords materialrecords;
        std::shared_ptr<RenderMaterial> defaultmaterial;
        std::shared_ptr<RenderMaterial> defaultmaterial2d;
        std::function<std::shared_ptr<CullingMaterialLink>()> makecullingmaterial;
        // The screen quad the post effects draw (made by the main thread's first frame).
        std::shared_ptr<RenderMesh> quadmesh;
        // Start-up shaders and effect, handed over once per process by the main thread's
        // frame (null when their files were missing).
        std::shared_ptr<RenderPostEffect> refractioneffect;
        std::shared_ptr<RenderShader> blurxshader;
        std::shared_ptr<RenderShader> bluryshader;
        std::shared_ptr<RenderShader> iblfiltershader;
        std::shared_ptr<RenderShader> ssrdownsampleshader;
        // Pending mesh data for the shared vertex, index and value buffers (meshes append).
        std::vector<MeshUpload> meshuploads;
        // Which of storage 4 (0) and 5 (1) the next bone upload writes; the shaders read the
        // other one, the buffer written last.
        int bonebuffer = 0;
        // Guards the deletion lists against a counterpart dropped on another thread.
        std::mutex deletionlock;
        // Main thread: the serial of the last submitted batch; waits until a frame result
        // covering that serial was queued (false when the thread has ended).
        std::uint64_t SubmittedSerial() const { return submitserial; }
        bool WaitForSerial(std::uint64_t serial);

        // Culling link (rendering thread). With a render context and a render world that has a
        // culling world, each frame takes the culling thread's oldest list (multithreaded: the
        // first frame only asks; a frame without a new list keeps the previous one and asks for
        // nothing); each list consumed asks for the next. Single-threaded, every frame culls at once.
        void SendCullingData();
        void ReceiveCullingData();
        // The list the frames draw (null before the first one).
        std::shared_ptr<VisibilityListLink> GetVisibilityList() const { return visibilitylist; }
        // Requests sent and lists consumed so far.
        std::uint64_t CountCullingRequests() const { return cullingrequests; }
        std::uint64_t CountCulledLists() const { return culledlists; }

    private:
        bool HasWork();
        void RunCommand(const Core::Command& command);
        void FinishFrame();

        std::shared_ptr<Device> device;
        std::shared_ptr<RenderBuffer> currentbuffer;
        std::shared_ptr<RenderContext> currentcontext;
        std::shared_ptr<Window> currentwindow;
        std::shared_ptr<RenderWorld> currentworld;
        int framerate = 0;
        iVec2 targetsize;
        std::uint64_t renderserial = 0;
        bool vsync = true;
        float anisotropy = 1.0f;
        bool graphicsattempted = false;
        bool graphicsready = false;
        // PatchBones: the copy, the previous patch's spans (and room to merge them with the
        // next), and whether storage 4 and 5 hold the copy up to those spans.
        std::shared_ptr<Buffer> bonecopy;
        std::vector<BoneSpan> previousbonespans, bonespans;
        bool bonecurrent[2] = {false, false};
        bool startevent = false;
        double lastframe = 0;
        std::uint64_t framecount = 0;
        std::shared_ptr<RenderThreadResult> result;
        std::vector<WString> messages;
        std::vector<Event> startevents;
        // The batch being filled (AddCommand), handed to the base's batch by Submit.
        std::mutex batchlock;
        Core::CommandBatch batch;
        // Run batches handed back by the rendering thread (emptied, keeping their room): Submit
        // takes one for the next batch's room and its shell for the base's next batch.
        Core::SpareList<std::shared_ptr<Core::CommandBatch>> sparebatches{2};
        std::shared_ptr<Core::CommandBatch> nextshell;
        std::shared_ptr<Core::CommandBatch> NewBatch() override;
        void KeepSpareBatch(std::shared_ptr<Core::CommandBatch> batch);
        std::atomic<std::uint64_t> commandstamp{0};
        std::atomic<std::uint64_t> cpuclock{0};
        std::uint64_t submitserial = 0;
        std::uint64_t executedserial = 0;
        // The serial of the last frame result queued (FinishFrame), and its waiters.
        Core::SerialGate resultserial;
        std::size_t sweptsizes[3] = {};
        std::atomic<bool> cullingqueued{false};
        // The culling updates of the batch being run, and the thread that runs it (none between
        // batches).
        struct CullingUpdates;
        std::unique_ptr<CullingUpdates> cullingupdates;
        std::atomic<std::thread::id> gatherthread{};
        class GatherScope;
        // Culling link state.
        bool CullingLinked() const;
        bool cullingrequestsent = false;
        std::shared_ptr<VisibilityListLink> visibilitylist;
        // The last list handed to the upload: what the visibility-list buffers hold.
        std::shared_ptr<VisibilityListLink> uploadedlist;
        // The first command of the culling batch after a request: sets the frame number stored
        // here by the next request (0: nothing), so that commands queued meanwhile see it.
        std::shared_ptr<std::atomic<std::uint64_t>> cullingplaceholder;
        std::uint64_t cullingrequests = 0;
        std::uint64_t culledlists = 0;
    };
}
