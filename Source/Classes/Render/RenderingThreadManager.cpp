/*
 * Takes the commands queued by other threads, runs them in batches on the rendering thread and
 * draws a frame after each batch. AddCommand fills the open batch, Submit closes it with a serial
 * number, and ExecuteCommands runs it and calls RenderFrame, which steps the world, exchanges data
 * with the culling thread, uploads, draws and hands back a result. The serial is published once
 * that result is queued, which is what WaitForSerial and Sync wait for. Node changes made by the
 * commands are gathered and passed to the culling thread in bulk, ahead of any other culling
 * command queued after them.
 */
#include "Render/RenderingThreadManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "Core/Buffer.h"
#include "Core/Mutex.h"
#include "Core/Semaphore.h"
#include "Core/SpareList.h"
#include "Core/Time.h"
#include "Math/Aabb.h"
#include "Math/Mat4.h"
#include "Engine/GameEngine.h"
#include "Engine/IDSystem.h"
#include "Platform/GL.h"
#include "Platform/Pump.h"
#include "Platform/Time.h"
#include "Render/Device.h"
#include "Render/FrameStep.h"
#include "Render/LightFrame.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderContext.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/OpenGLRenderer.h"
#include "Render/RenderLight.h"
#include "Render/RenderNode.h"
#include "Render/RenderTexture.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderWorld.h"
#include "Render/CullingNodeLink.h"
#include "Render/CullingWorldLink.h"
#include "Render/RenderCamera.h"
#include "Render/VisibilityListLink.h"
#include "Window/Window.h"

namespace Korvelund::Render
{
    namespace
    {
        // Atomic because the rendering thread and others read it while the constructor and
        // destructor set it.
        std::atomic<RenderingThreadManager*> instance{nullptr};

        // Drops the entries whose object is gone; the order of the rest stays the same.
        template <class T> void Sweep(std::vector<std::weak_ptr<T>>& list)
        {
            list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<T>& w) { return w.expired(); }),
                       list.end());
        }
    }

    namespace
    {
        // A culling node's box (kinds 0 to 2), matrix (kind 3) or moved recursive box (kind 4).
        struct CullingUpdate
        {
            // Holds no reference: the twin has to stay alive until the culling command that
            // carries this record has run.
            CullingNodeLink* twin = nullptr;
            int kind = 0;
            // Raw bytes shared by both value types. A matrix fills all 64 of them, a box only the
            // first sizeof(Aabb), so kind decides how they are read back.
            alignas(16) std::array<float, 16> values;
        };
        using CullingUpdateList = std::vector<CullingUpdate>;
        constexpr int MatrixUpdate = 3;
        constexpr int MovedBoundsUpdate = 4;
        // The values are copied with memcpy, which is only defined for trivially copyable types,
        // and they must fit in the record.
        static_assert(std::is_trivially_copyable_v<Aabb> && sizeof(Aabb) <= sizeof(CullingUpdate::values));
        static_assert(std::is_trivially_copyable_v<Mat4> && sizeof(Mat4) == sizeof(CullingUpdate::values));

        // The update of the twin of that kind, from the value's bytes.
        template <class T> void Gather(CullingUpdateList& pending, CullingNodeLink* twin, int kind, const T& value)
        {
            CullingUpdate& update = pending.emplace_back();
            update.twin = twin;
            update.kind = kind;
            std::memcpy(update.values.data(), &value, sizeof(T));
        }

        // Whether the calling thread runs the batch whose updates are gathered.
        bool Gathers(const std::atomic<std::thread::id>& thread)
        {
            // Relaxed order is enough: a thread finds its own id here only if it stored the id
            // itself, and no other data is published through this variable.
            return thread.load(std::memory_order_relaxed) == std::this_thread::get_id();
        }

        // The lists come back from the culling thread once run; a few are enough for a frame's runs.
        Core::SpareList<CullingUpdateList>& UpdateSpares()
        {
            // Allocated and never deleted, so culling commands that finish during process exit
            // still find it.
            static auto& spares = *new Core::SpareList<CullingUpdateList>(8);
            return spares;
        }
    }

    // Touched only by the thread that passes the Gathers test, so the list needs no lock.
    struct RenderingThreadManager::CullingUpdates
    {
        CullingUpdateList pending;
    };

    // The thread runs a batch: its culling updates are gathered, and queued when it ends.
    class RenderingThreadManager::GatherScope
    {
    public:
        // Remembers the previous id, so that leaving a nested scope gives the gathering back to
        // the outer one.
        explicit GatherScope(RenderingThreadManager& m) : manager(m), previous(m.gatherthread.load(std::memory_order_relaxed))
        {
            manager.gatherthread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
        ~GatherScope()
        {
            // Must come before the id is restored, since FlushCullingUpdates does nothing on a
            // thread that is not gathering. It also runs when a stop leaves the batch early.
            manager.FlushCullingUpdates();
            manager.gatherthread.store(previous, std::memory_order_relaxed);
        }
        GatherScope(const GatherScope&) = delete;
        GatherScope& operator=(const GatherScope&) = delete;

    private:
        RenderingThreadManager& manager;
        std::thread::id previous;
    };

    void InstallFramePumpHook();

    RenderingThreadManager::RenderingThreadManager(std::shared_ptr<Device> d, std::shared_ptr<Core::ThreadManager> culling,
                                                   bool single)
        : cullingmanager(std::move(culling)), device(std::move(d)), cullingupdates(std::make_unique<CullingUpdates>())
    {
        singlethreaded = single;
        postemptyresult = false;
        // Material record 0 is never handed out.
        materialids = std::make_shared<Core::IDSystem>();
        // Takes the first id out of circulation for record 0.
        materialids->Allocate();
        // Node record units: 0 and 1 hold the world block; the limit keeps index × 64 in 32 bits.
        nodeids = std::make_shared<Core::IDSystem>(NodeUnitLimit);
        nodeids->Allocate(2);
        glrenderer = std::make_shared<OpenGLRenderer>();
        // Set before the pump hook is installed, so code reached from the hook finds the manager.
        instance = this;
        InstallFramePumpHook();
    }

    RenderingThreadManager::~RenderingThreadManager()
    {
        // A manager built later may have replaced this one as the instance; its pointer is then
        // left alone.
        if (instance == this) instance = nullptr;
    }

    RenderingThreadManager* RenderingThreadManager::Instance() { return instance.load(); }

    // Null without a manager, and also until the graphics have started, because GetDevice hides a
    // device that is not ready.
    Device* RenderingThreadManager::ActiveDevice()
    {
        auto* m = instance.load();
        return m ? m->GetDevice() : nullptr;
    }

    RenderingThreadManager* RenderingThreadManager::Get()
    {
        // Getting the engine may create the manager. The instance is read again afterwards, so
        // callers still have to handle null.
        if (!instance.load()) Core::GameEngine::Get();
        return instance.load();
    }

    std::shared_ptr<RenderingThreadManager> RenderingThreadManager::GetShared()
    {
        auto* m = Get();
        return m ? std::static_pointer_cast<RenderingThreadManager>(m->SharedFromThis()) : nullptr;
    }

    // May be called from any thread. The command waits in the open batch and does not run before a
    // Submit closes that batch.
    void RenderingThreadManager::AddCommand(Core::Command command)
    {
        std::lock_guard guard(batchlock);
        batch.push_back(std::move(command));
        commandstamp.fetch_add(1, std::memory_order_relaxed);
    }

    bool RenderingThreadManager::HasCommands()
    {
        std::lock_guard guard(batchlock);
        return !batch.empty();
    }

    // Closes the open batch and passes it to the base class. The storage of a spent batch is
    // recycled on the way, so a steady flow of frames needs few allocations.
    void RenderingThreadManager::Submit()
    {
        // The display is opened here, on the main thread, before the rendering thread's GL start-up.
        if (!submitserial) Platform::PrepareGL();
        std::shared_ptr<Core::CommandBatch> spare;
        sparebatches.TakeInto(spare);
        Core::CommandBatch commands;
        {
            std::lock_guard guard(batchlock);
            const std::uint64_t serial = ++submitserial;
            // Goes in last, so executedserial reaches this number only after every earlier command
            // of the batch has been run or skipped for an error.
            batch.push_back([this, serial] { executedserial = serial; });
            commands.swap(batch);
            if (spare) batch.swap(*spare);
            // The next batch probably has a similar size; reserving now avoids regrowth under the
            // lock in AddCommand.
            batch.reserve(commands.size());
            commandstamp.fetch_add(1, std::memory_order_relaxed);
        }
        // The two locks are never held together: commands run single-threaded under the base's.
        {
            // An empty current batch takes the commands by a swap; one that already holds commands
            // keeps them in front and gets the new ones appended.
            std::lock_guard base(*commandmutex);
            if (currentbatch && currentbatch->empty())
                currentbatch->swap(commands);
            else if (currentbatch)
                for (auto& c : commands) currentbatch->push_back(std::move(c));
        }
        // What remains of the spare is its shared object with an empty vector, which NewBatch
        // hands out instead of allocating one. It is null when there was no spare.
        nextshell = std::move(spare);
        Core::ThreadManager::Submit();
    }

    std::shared_ptr<Core::CommandBatch> RenderingThreadManager::NewBatch()
    {
        // Moving out of the member leaves it null, so a shell is handed out once only.
        if (nextshell) return std::move(nextshell);
        return std::make_shared<Core::CommandBatch>();
    }

    void RenderingThreadManager::KeepSpareBatch(std::shared_ptr<Core::CommandBatch> spent)
    {
        // Two cover a frame in flight; a batch grown very large is let go.
        if (!spent || spent.use_count() != 1 || spent->capacity() > 1024) return;
        // The batch is reused only when this was its sole reference; otherwise another holder
        // would see it fill up with new commands. ExecuteCommands has emptied it before the call.
        sparebatches.Give(std::move(spent));
    }

    // The predicate covers the cases in which no running thread will publish the serial:
    // single-threaded use, no thread started, or a stop.
    bool RenderingThreadManager::WaitForSerial(std::uint64_t serial)
    {
        // A stop wakes the wait (Stop), so it blocks without a timer.
        return resultserial.Wait(serial, [this] { return singlethreaded || !thread || IsStopped(); });
    }

    void RenderingThreadManager::Stop()
    {
        // The base has to be marked as stopped before the wake, or a waiter would test its
        // predicate, find nothing changed and sleep again.
        Core::ThreadManager::Stop();
        resultserial.Wake();
    }

    // When the wait ends normally, all commands queued before the call have run and the frame that
    // followed them is finished, since FinishFrame publishes the serial at its end.
    void RenderingThreadManager::Sync()
    {
        Submit();
        WaitForSerial(submitserial);
    }

    void RenderingThreadManager::SetAnisotropicFilter(float level)
    {
        // An unchanged level returns here and spares the walk over all textures.
        if (level == anisotropy) return;
        anisotropy = level;
        Sweep(textures);
        for (auto& w : textures)
            if (auto t = w.lock()) t->RefreshMaterials();
    }

    // The context and the window follow from the buffer. Both are null for a plain buffer, and a
    // null buffer clears all three, after which Present draws nothing.
    void RenderingThreadManager::SetFramebuffer(std::shared_ptr<RenderBuffer> buffer)
    {
        // A plain buffer is drawn headless, top row first like every texture target.
        currentbuffer = std::move(buffer);
        currentcontext = std::dynamic_pointer_cast<RenderContext>(currentbuffer);
        currentwindow = currentcontext ? currentcontext->window : nullptr;
    }

    void RenderingThreadManager::SetFrameTarget(int rate, const iVec2& size, std::uint64_t serial)
    {
        // Zero, which negative rates become, turns pacing off: frames then follow the submitted
        // batches alone.
        framerate = std::max(0, rate);
        targetsize = size;
        // The frame number sent along with culling requests; BeginCommands also uses it to tell
        // whether the current world has been rendered before.
        renderserial = serial;
    }

    void RenderingThreadManager::SetVSync(bool on) { vsync = on; }

    void RenderingThreadManager::SetCurrentWorld(std::shared_ptr<RenderWorld> world) { currentworld = std::move(world); }

    std::shared_ptr<RenderWorld> RenderingThreadManager::GetCurrentWorld() { return currentworld; }

    void RenderingThreadManager::RequestCapture(std::shared_ptr<RenderBuffer> buffer)
    {
        if (buffer) buffer->RequestCapture();
    }

    // One pass of the rendering thread: at most one batch, then one frame. Three waiting batches
    // therefore take three calls and give three frames. Returns false once the thread should end.
    bool RenderingThreadManager::ExecuteCommands(bool wait)
    {
        // One batch, then one frame: each submitted batch is one frame of the main thread's.
        auto next = [this] {
            std::shared_ptr<Core::CommandBatch> batch;
            std::lock_guard guard(*pendingmutex);
            if (!pendingbatches.empty())
            {
                batch = std::move(pendingbatches.front());
                pendingbatches.erase(pendingbatches.begin());
            }
            return batch;
        };
        // With a frame rate and a target the thread does not wait for commands; it draws again
        // even without a batch, and RenderFrame does the sleeping.
        const bool paced = framerate > 0 && currentbuffer;
        auto batch = next();
        if (!batch && wait && !singlethreaded && !paced)
        {
            commandsignal->Wait();
            // The signal may come without a batch, for example on a stop, so the result can still
            // be null here.
            batch = next();
        }
        if (IsStopped()) return false;
        // Stored by the first pass because ThreadCPUTime needs the clock of this thread whichever
        // thread asks.
        if (!cpuclock.load()) cpuclock = Platform::CurrentThreadCPUClock();
        // Done even without a batch, so the graphics start on the thread that will use them.
        InitializeGraphics();
        if (!batch && !paced) return true;
        if (batch)
        {
            BeginCommands();
            {
                // The inner block ends this scope before the batch is cleared, so gathered updates
                // are queued before the commands release the objects they hold.
                GatherScope gather(*this);
                for (auto& command : *batch)
                {
                    // The rest of the batch stays unrun after a stop, and its serial is not
                    // reached.
                    if (IsStopped()) return false;
                    if (command) RunCommand(command);
                }
            }
            // Counterparts whose last reference a command held go here, on this thread (the
            // commands go in order; the emptied batch is handed back for its room).
            batch->clear();
            // Given back only after the clear, so the next user gets an empty vector that still
            // has its capacity.
            KeepSpareBatch(std::move(batch));
            EndCommands();
        }
        RenderFrame();
        return !IsStopped();
    }

    void RenderingThreadManager::RunCommand(const Core::Command& command)
    {
        // A failing command is reported in the frame result and skipped; nothing leaves this thread.
        try
        {
            command();
        }
        catch (const std::exception& e)
        {
            const std::string what = e.what();
            // The prefix is added only when missing: "bad size" becomes "Error: bad size", while
            // "Error: bad size" stays as it is.
            AddMessage(what.rfind("Error: ", 0) == 0 ? what : "Error: " + what);
        }
        catch (...)
        {
            AddMessage("Error: A rendering-thread command failed.");
        }
    }

    void RenderingThreadManager::BeginCommands()
    {
        // Commands may make GL calls, which need a current context; the main one is used whatever
        // the last frame drew to.
        if (graphicsready) device->MakeMainCurrent();
        // The nodes that moved in the last batch take their final transform before new syncs:
        // the current world's once the world has rendered more than once, else every world's.
        std::erase_if(renderworlds, [](const std::weak_ptr<RenderWorld>& w) { return w.expired(); });
        if (currentworld)
        {
            if (renderserial > 1)
            {
                // The last frame may have stopped partway, say at a factor of 0.6. Going to 1.0
                // gives the nodes their end position before commands set a new goal, and clearing
                // the list lets the next batch start afresh.
                RenderNode::InterpolateMoving(currentworld->moving, 1.0f);
                currentworld->ClearMovedNodes();
            }
        }
        else if (framecount > 1)
            for (auto& weak : renderworlds)
                if (auto world = weak.lock())
                {
                    RenderNode::InterpolateMoving(world->moving, 1.0f);
                    world->ClearMovedNodes();
                }
    }

    void RenderingThreadManager::EndCommands() {}

    void RenderingThreadManager::AddMessage(const WString& message) { messages.push_back(message); }

    void RenderingThreadManager::AddMessage(const std::string& message) { messages.emplace_back(WString(message)); }

    // Answers false for every name until the graphics have started.
    bool RenderingThreadManager::HasExtension(const std::string& name) const
    {
        return graphicsready && device->HasExtension(name);
    }

    const GraphicsCaps& RenderingThreadManager::GetCaps() const
    {
        // Static, so the reference stays valid for callers that ask before the graphics have
        // started or after a failed start.
        static const GraphicsCaps none;
        return graphicsready ? device->Caps() : none;
    }

    // Tries once. A failure is final: later calls return false without another attempt, and the
    // message and the event with data 0 are sent a single time.
    bool RenderingThreadManager::InitializeGraphics()
    {
        if (graphicsattempted) return graphicsready;
        graphicsattempted = true;
        std::string error;
        // The factory is used only when the constructor was given no device.
        if (!device && makedevice) device = makedevice(error);
        graphicsready = device && device->Start(*this, error);
        if (!graphicsready)
        {
            AddMessage("Error: Failed to initialize OpenGL: " + (error.empty() ? std::string("no backend") : error));
            startevents.emplace_back(EVENT_STARTRENDERER, nullptr, 0);
        }
        return graphicsready;
    }

    Device* RenderingThreadManager::GetDevice() const { return graphicsready ? device.get() : nullptr; }

    // Made on first use, so commands can already add to the result before RenderFrame begins.
    // FinishFrame moves it out, which gives the next frame a new one.
    RenderThreadResult& RenderingThreadManager::CurrentResult()
    {
        if (!result) result = std::make_shared<RenderThreadResult>();
        return *result;
    }

    // The order matters: the world's clock feeds its block, the visibility list has to be in place
    // before the upload, and the upload before drawing. The reference to the result must not be
    // used after FinishFrame, which gives the result away.
    void RenderingThreadManager::RenderFrame()
    {
        auto& r = CurrentResult();
        r.frame = ++framecount;
        if (framerate > 0 && currentbuffer)
        {
            // At a rate of 50 the period is 20 ms. With lastframe at 100 and now at 112 the thread
            // sleeps 8 ms and lastframe becomes 120; with now at 125 it draws at once and restarts
            // from 125, so lost frames are not caught up.
            const double now = PreciseMillisecs();
            const double period = 1000.0 / framerate;
            if (now - lastframe >= period)
                lastframe = now;
            else
            {
                Platform::SleepNanoseconds(static_cast<std::int64_t>((period - (now - lastframe)) * 1e6));
                // Advanced by the period and not by the clock, so a sleep that runs long shortens
                // the next one and the error does not add up.
                lastframe += period;
            }
        }
        if (graphicsready && !startevent)
        {
            // Sent once, with the first frame after a successful start; data 1 tells it from the
            // failure event.
            startevent = true;
            Event e(EVENT_STARTRENDERER, nullptr, 1);
            e.text = WString(device->Caps().renderer);
            e.extra = std::make_shared<GraphicsCaps>(device->Caps());
            startevents.push_back(e);
        }
        // The current world's step: its clock and moving nodes, then its block for the upload.
        worldinfo = WorldInfo{};
        std::uint64_t statsstart = 0;
        if (currentworld)
        {
            if (currentworld->recordstats) statsstart = Millisecs();
            r.world = currentworld->owner;
            // Must precede FillWorldInfo, which writes the time and the interpolation computed
            // here.
            currentworld->UpdateTime();
            currentworld->FillWorldInfo(worldinfo);
        }
        if (currentworld) CreateLightShadowMaps(*currentworld);
        // With a context and a culling world the frame takes its visibility list (and the culling
        // commands go with the requests); without, the culling commands go every frame.
        const bool linked = CullingLinked();
        if (linked) ReceiveCullingData();
        if (linked && visibilitylist)
        {
            // Runs 1, 2, 3, 1 and so on; UpdateCameras passes it on to decide which shadow cameras
            // take their turn.
            shadowcycle = shadowcycle % 3 + 1;
            UpdateCameras();
        }
        UpdateBuffers();
        BindBuffers();
        if (!linked)
        {
            if (cullingrequestsent && cullingmanager)
            {
                // Nothing more to cull until a context and a culling world are current again.
                if (auto* link = dynamic_cast<CullingPassLink*>(cullingmanager.get()))
                    cullingmanager->AddCommand([link, serial = renderserial] { link->SetFrame(serial, nullptr, nullptr); });
                // Marks the queue as filled so that the submit below sends the reset too. Clearing
                // the request flag makes ReceiveCullingData ask afresh when culling is linked
                // again.
                cullingqueued = true;
                cullingrequestsent = false;
            }
            if (cullingqueued && cullingmanager) cullingmanager->Submit();
            cullingqueued = false;
            // Lists of a pass that was in flight are not drawn.
            if (cullingmanager)
                while (cullingmanager->GetResult(false)) {}
            visibilitylist.reset();
            DeleteQueuedObjects();
        }
        // Starts the frame's record of captured buffers, so Present and the loop after it cannot
        // capture the same one twice.
        framecaptures.clear();
        Present();
        // Captures of the buffers the frame did not draw into: what they hold.
        Sweep(buffers);
        for (auto& w : buffers)
        {
            auto b = w.lock();
            if (b && b->pendingcaptures > 0 && b != currentcontext) CaptureOnce(*b);
        }
        if (currentworld && currentworld->recordstats)
        {
            r.stats.rendertime = static_cast<int>(Millisecs() - statsstart);
            // Updates the frame rate before the world's statistics are added to the result.
            currentworld->CountFrame();
            r.stats += currentworld->stats;
            // Assigned after the sum, so the result carries the world's own rate whatever the
            // addition did with that field.
            r.stats.framerate = currentworld->stats.framerate;
        }
        FinishFrame();
    }

    void RenderingThreadManager::UpdateBuffers()
    {
        if (graphicsready)
            device->UpdateBuffers(*this);
        else
        {
            // Nothing to upload into: the pending records go.
            materialrecords.ClearMarks();
            // Without this the marks and mesh uploads would pile up for as long as no graphics are
            // available.
            noderecords.ClearMarks();
            meshuploads.clear();
        }
        // The next world frame: syncs after this one keep their previous state again.
        for (auto& weak : renderworlds)
            if (auto world = weak.lock()) ++world->frame;
        // The meshes that moved to larger ranges have their data there now.
        RenderMesh::FinishUploadPass();
    }

    void RenderingThreadManager::BindBuffers()
    {
        if (graphicsready) device->BindBuffers(*this);
    }

    void RenderingThreadManager::AddCullingCommand(Core::Command command)
    {
        if (!cullingmanager) return;
        // Keeps the order: changes gathered so far reach the culling thread before this command.
        // On a thread that is not gathering it does nothing.
        FlushCullingUpdates();
        cullingmanager->AddCommand(std::move(command));
        cullingqueued = true;
    }

    // Inside a batch the box becomes a plain record, which avoids a command for each moving node.
    // Elsewhere it becomes a command of its own, which holds a reference to the twin.
    void RenderingThreadManager::QueueCullingBounds(const std::shared_ptr<CullingNodeLink>& twin, const Aabb& box, int kind)
    {
        if (!twin || !cullingmanager) return;
        if (Gathers(gatherthread)) [[likely]]
            Gather(cullingupdates->pending, twin.get(), kind, box);
        else
            AddCullingCommand([twin, box, kind] { twin->SetBounds(box, kind); });
    }

    // Works like QueueCullingBounds, but the record's kind leads to SetMovedBounds.
    void RenderingThreadManager::QueueCullingMovedBounds(const std::shared_ptr<CullingNodeLink>& twin, const Aabb& box)
    {
        if (!twin || !cullingmanager) return;
        if (Gathers(gatherthread)) [[likely]]
            Gather(cullingupdates->pending, twin.get(), MovedBoundsUpdate, box);
        else
            AddCullingCommand([twin, box] { twin->SetMovedBounds(box); });
    }

    // Shares the gathered list with the boxes, so a box and a matrix set in one batch are applied
    // in the order they were queued.
    void RenderingThreadManager::QueueCullingMatrix(const std::shared_ptr<CullingNodeLink>& twin, const Mat4& matrix)
    {
        if (!twin || !cullingmanager) return;
        if (Gathers(gatherthread)) [[likely]]
            Gather(cullingupdates->pending, twin.get(), MatrixUpdate, matrix);
        else
            AddCullingCommand([twin, matrix] { twin->SetMatrix(matrix, true); });
    }

    void RenderingThreadManager::FlushCullingUpdates()
    {
        // The pending list belongs to the gathering thread; any other thread has to leave it
        // alone.
        if (!Gathers(gatherthread)) return;
        CullingUpdateList& pending = cullingupdates->pending;
        if (pending.empty() || !cullingmanager) return;
        CullingUpdateList list;
        UpdateSpares().TakeInto(list);
        // The command takes the records; the gathering goes on in the spare.
        list.swap(pending);
        // Mutable because the command gives its list back at the end. Records are applied in the
        // order gathered, so for a twin recorded twice the later value comes last.
        cullingmanager->AddCommand([list = std::move(list)]() mutable {
            for (const CullingUpdate& update : list)
            {
                if (update.kind == MatrixUpdate)
                {
                    Mat4 matrix;
                    std::memcpy(&matrix, update.values.data(), sizeof(Mat4));
                    update.twin->SetMatrix(matrix, true);
                }
                else
                {
                    Aabb box;
                    std::memcpy(&box, update.values.data(), sizeof(Aabb));
                    if (update.kind == MovedBoundsUpdate)
                        update.twin->SetMovedBounds(box);
                    else
                        update.twin->SetBounds(box, update.kind);
                }
            }
            list.clear();
            // Returned empty but with its capacity, so later gathering seldom has to allocate.
            UpdateSpares().Give(std::move(list));
        });
        cullingqueued = true;
    }

    // True only when there is a target, a world with a culling counterpart, and a culling manager
    // that accepts pass requests. RenderFrame and Present both rely on it.
    bool RenderingThreadManager::CullingLinked() const
    {
        return cullingmanager && currentbuffer && currentworld && currentworld->cullingworld &&
               dynamic_cast<CullingPassLink*>(cullingmanager.get());
    }

    // Asks the culling thread for a visibility list of the current world and target, then prepares
    // the batch that follows.
    void RenderingThreadManager::SendCullingData()
    {
        auto* link = dynamic_cast<CullingPassLink*>(cullingmanager.get());
        if (!link) return;
        const std::uint64_t serial = renderserial;
        std::shared_ptr<CullingWorldLink> world = currentworld ? currentworld->cullingworld : nullptr;
        std::shared_ptr<Object> buffer = currentbuffer ? currentbuffer->cullingbuffer : nullptr;
        // The commands queued since the last request run with this frame's number.
        if (cullingplaceholder) cullingplaceholder->store(serial);
        // Comes after the node updates already queued, so the pass sees this frame's state.
        cullingmanager->AddCommand([link, serial, world, buffer] { link->SetFrame(serial, world, buffer); });
        if (auto sized = std::dynamic_pointer_cast<CullingBufferLink>(buffer))
            cullingmanager->AddCommand([sized, size = currentbuffer->size] { sized->SetSize(size.x, size.y); });
        cullingqueued = false;
        cullingmanager->Submit();
        cullingrequestsent = true;
        ++cullingrequests;
        // The next frame's number is not known yet, so the new batch opens with a command that
        // reads it later. After the request of frame 7, updates queue up behind that command; the
        // request of frame 8 stores 8, and they run under frame 8. If the batch goes without a
        // request the value stays 0 and the command does nothing.
        cullingplaceholder = std::make_shared<std::atomic<std::uint64_t>>(0);
        cullingmanager->AddCommand([link, placeholder = cullingplaceholder] {
            if (const std::uint64_t frame = placeholder->load()) link->SetFrame(frame);
        });
    }

    // Single-threaded, the request and its list belong to the same frame. With a culling thread
    // one request is under way at a time: the list taken here answers an earlier one, and the next
    // request goes out only once it has arrived.
    void RenderingThreadManager::ReceiveCullingData()
    {
        if (!cullingmanager) return;
        auto& r = CurrentResult();
        if (singlethreaded)
        {
            // The window's size as it is now: this frame's cameras and culling use it.
            if (currentcontext && currentwindow)
                if (const iVec2 client = currentwindow->ClientSize(); client != currentcontext->size && client.x > 0 && client.y > 0)
                    currentcontext->SetSize(client);
            // Sent before the result is read below, where a missing list counts as an error in
            // this mode.
            SendCullingData();
        }
        else if (!cullingrequestsent)
        {
            // The first frame asks; it has nothing to take yet.
            SendCullingData();
            return;
        }
        auto list = std::dynamic_pointer_cast<VisibilityListLink>(cullingmanager->GetResult(false));
        if (!list)
        {
            // With a culling thread a missing list only means the pass is still running: the
            // previous list stays in place, is drawn again and has its statistics counted again.
            if (singlethreaded)
                AddMessage("Error: Culling thread returned NULL result");
            else if (visibilitylist)
                r.stats += visibilitylist->GetStats();
            return;
        }
        // The previous list goes once this one is in place.
        auto previous = std::move(visibilitylist);
        // The old list lives on in the local variable until the method returns.
        visibilitylist = list;
        ++culledlists;
        list->Finalize();
        for (auto& line : list->messages) AddMessage(line);
        if (currentworld) currentworld->visibleset = list->visibleskeletons;
        const bool matches = currentbuffer && list->GetBuffer() && list->GetBuffer() == currentbuffer->cullingbuffer;
        if (singlethreaded && !matches)
        {
            AddMessage("Error: Vislist buffer does not match current draw buffer");
            return;
        }
        // The draw stream, cluster stream and draw commands, where they changed.
        if (graphicsready)
        {
            // The last uploaded list is passed along for comparison and is null the first time.
            // Keeping it in uploadedlist ensures it still exists at the next upload.
            device->UploadVisibilityList(*this, *list, uploadedlist.get());
            uploadedlist = list;
        }
        // Set only in frames that took a new list; frames that draw an old one again return
        // earlier.
        r.freshlist = true;
        r.visibleset = list->visibleskeletons;
        // Each camera takes the view it was culled with, so what is drawn agrees with what was
        // found visible.
        list->ForEachCamera([](const std::shared_ptr<RenderCamera>& camera, const Mat4& view) {
            camera->cullingView = view;
            camera->Invalidate();
        });
        DeleteQueuedObjects();
        if (!singlethreaded) SendCullingData();
        r.stats += list->GetStats();
    }

    void RenderingThreadManager::UpdateBones(std::shared_ptr<Buffer> data)
    {
        if (graphicsready && data) device->UpdateBones(*this, *data);
    }

    // Applies a patch to the copy in main memory, then brings one of two GPU buffers up to date,
    // by the changed spans where possible and by a full upload otherwise.
    void RenderingThreadManager::PatchBones(std::shared_ptr<Buffer> patch)
    {
        if (!patch) return;
        BonePatchView view;
        if (!view.Read(patch->Data(), patch->GetSize()))
        {
            AddMessage(std::string("Error: Invalid bone data"));
            return;
        }
        const BonePatchHeader& header = view.header;
        if (!bonecopy) bonecopy = CreateBuffer(0);
        bool whole = header.whole != 0;
        if (bonecopy->GetSize() != header.size)
        {
            bonecopy->Resize(header.size);
            // After a change of size, spans alone would leave the GPU buffer with the wrong
            // length.
            whole = true;
        }
        bonespans.clear();
        if (header.whole)
            std::memcpy(bonecopy->Data(), view.payload, header.size);
        else
        {
            // Merged with the previous patch's spans: the buffer written now missed those.
            const std::uint8_t* from = view.payload;
            std::size_t p = 0;
            const std::size_t previous = previousbonespans.size();
            // Merges spans that touch or overlap: 0 to 64 and 64 to 128 become one of 128 bytes.
            // The maximum keeps a span that lies inside the last one from shortening it. Only the
            // last span is compared, so spans must come in ascending offset order, which the loop
            // below ensures by taking the smaller offset first.
            auto add = [this](const BoneSpan& s) {
                if (!bonespans.empty() && s.offset <= bonespans.back().offset + bonespans.back().bytes)
                {
                    auto& last = bonespans.back();
                    last.bytes = std::max(last.offset + last.bytes, s.offset + s.bytes) - last.offset;
                }
                else
                    bonespans.push_back(s);
            };
            for (std::uint32_t i = 0; i < header.spans; ++i)
            {
                const BoneSpan s = view.Span(i);
                // Spans lie a slot (a page) apart: the copy's line of the next but one is fetched now.
                if (i + 2 < header.spans) __builtin_prefetch(bonecopy->Data() + view.Span(i + 2).offset, 1);
                std::memcpy(bonecopy->Data() + s.offset, from, s.bytes);
                // The payload holds the spans' bytes back to back, without gaps.
                from += s.bytes;
                while (p < previous && previousbonespans[p].offset < s.offset) add(previousbonespans[p++]);
                add(s);
            }
            while (p < previous) add(previousbonespans[p++]);
        }
        // The lowest bit selects the buffer; target ^ 1 is the other one.
        const int target = bonebuffer & 1;
        if (!graphicsready || !device)
        {
            // Nothing was uploaded, so neither buffer matches the copy, and the first upload once
            // graphics exist has to be a full one.
            bonecurrent[0] = bonecurrent[1] = false;
            previousbonespans.clear();
            return;
        }
        if (whole || !bonecurrent[target])
            device->UpdateBones(*this, *bonecopy);
        else
            device->WriteBones(*this, *bonecopy, bonespans.data(), bonespans.size());
        bonecurrent[target] = true;
        // The other buffer missed a full change that no span list describes, so it gets a full
        // upload at its turn.
        if (whole) bonecurrent[target ^ 1] = false;
        // Kept for the next patch: only this one's spans (the other buffer has the earlier ones).
        previousbonespans.clear();
        if (!header.whole)
            for (std::uint32_t i = 0; i < header.spans; ++i) previousbonespans.push_back(view.Span(i));
    }

    // Runs after a list is in place, and touches only the cameras in that list that project and
    // are not hidden.
    void RenderingThreadManager::UpdateCameras()
    {
        if (!visibilitylist) return;
        visibilitylist->ForEachCamera([this](const std::shared_ptr<RenderCamera>& camera, const Mat4&) {
            if (!camera || camera->projectionMode == PROJECTION_NONE || camera->IsHidden()) return;
            camera->EnsureRenderTarget();
            // Lights that wait for their shadow cycle or have no shadow maps are left alone.
            if (!PrepareLightShadows(*this, *camera, shadowcycle)) return;
            // Cameras without a target of their own are measured against the frame's buffer.
            camera->UpdateMatrices(camera->renderTarget ? camera->renderTarget : currentbuffer);
            camera->Invalidate();
        });
    }

    void RenderingThreadManager::Present()
    {
        if (!currentbuffer || !graphicsready) return;
        // Drawn with the list only while the list is culled for this target and world.
        std::shared_ptr<VisibilityListLink> list = CullingLinked() ? visibilitylist : nullptr;
        // Counts how often the list has been drawn, which exceeds one when culling is slower than
        // drawing.
        if (list) ++list->drawcount;
        if (currentcontext && !currentcontext->MakeCurrent())
        {
            AddMessage("wglMakeCurrent failed");
            return;
        }
        // A plain buffer has no context of its own and is drawn in the main one.
        if (!currentcontext) device->MakeMainCurrent();
        device->DrawFrame(*this, *currentbuffer, list.get());
        // The target's capture, when its cameras did not take it.
        if (currentbuffer->pendingcaptures > 0) CaptureOnce(*currentbuffer);
        // Follows the capture, so the capture reads the picture before it is handed to the window.
        if (currentcontext) currentcontext->Present(vsync);
        // Uploads and deletions in later steps expect the main context.
        device->MakeMainCurrent();
    }

    void RenderingThreadManager::CaptureOnce(RenderBuffer& buffer)
    {
        if (buffer.pendingcaptures <= 0) return;
        if (std::find(framecaptures.begin(), framecaptures.end(), &buffer) != framecaptures.end()) return;
        // Noted before the capture runs, so a call for the same buffer from within it returns at
        // once.
        framecaptures.push_back(&buffer);
        buffer.Capture();
    }

    void RenderingThreadManager::DeleteQueuedObjects()
    {
        // Expired registry entries go once a registry has doubled since it was last swept (a weak
        // entry keeps its object's memory).
        if (textures.size() > std::max<std::size_t>(64, 2 * sweptsizes[0])) Sweep(textures), sweptsizes[0] = textures.size();
        // With a last size of 0 the limit is 16, so the 17th entry triggers a sweep; if 12 remain,
        // the next limit is 24. Sweeping only after such growth keeps the cost per added entry
        // small.
        if (contexts.size() > std::max<std::size_t>(16, 2 * sweptsizes[1])) Sweep(contexts), sweptsizes[1] = contexts.size();
        if (buffers.size() > std::max<std::size_t>(64, 2 * sweptsizes[2])) Sweep(buffers), sweptsizes[2] = buffers.size();
        if (graphicsready) device->DeleteQueuedObjects(*this);
        std::vector<ContextRecord> records;
        std::vector<std::shared_ptr<Platform::GLSurface>> surfaces;
        std::vector<std::shared_ptr<Object>> objects;
        {
            // Only swaps happen under the lock, so threads that queue deletions are hardly held
            // up.
            std::lock_guard guard(deletionlock);
            objects.swap(releaseobjects);
            records.swap(releasecontexts);
            surfaces.swap(releasesurfaces);
        }
        // Released outside the lock: their destructors queue their own GL names under it.
        objects.clear();
        for (auto& surface : surfaces)
        {
            // Buffers drop what they hold for this context while the surface still exists.
            for (auto& w : buffers)
                if (auto b = w.lock()) b->ForgetContext(surface->Context());
            // A surface about to be destroyed must not have its context current on this thread.
            if (graphicsready) device->MakeMainCurrent();
        }
        surfaces.clear();
        for (auto& record : records)
        {
            if (record.context)
            {
                // The context being destroyed is the one drawn to, so the references to it and its
                // window go first.
                if (record.context == currentcontext)
                {
                    currentcontext.reset();
                    currentwindow.reset();
                }
                Sweep(buffers);
                for (auto& w : buffers)
                    if (auto b = w.lock()) b->ForgetContext(record.context->surfacecontext);
                if (graphicsready) device->DestroyContext(*record.context);
            }
            // The window reference goes back with the result, so its release is left to whoever
            // takes the result.
            if (record.window) CurrentResult().releasedwindows.push_back(std::move(record.window));
        }
    }

    void RenderingThreadManager::FinishFrame()
    {
        // First, so that errors found now still appear among this frame's messages.
        if (graphicsready) device->CollectErrors(*this);
        auto r = std::move(result);
        result.reset();
        if (!r) r = std::make_shared<RenderThreadResult>();
        r->messages = std::move(messages);
        messages.clear();
        for (auto& e : startevents) r->events.push_back(std::move(e));
        startevents.clear();
        int pending = 0;
        // Counts the captures still outstanding in all live buffers, so the receiver can tell
        // whether more frames are needed.
        for (auto& w : buffers)
            if (auto b = w.lock()) pending += std::max(0, b->pendingcaptures);
        r->pendingcaptures = pending;
        r->serial = executedserial;
        AddResult(r);
        // Must follow AddResult: a thread woken by the serial then finds the result already
        // queued. A paced frame without a new batch publishes the same serial again.
        resultserial.Publish(executedserial);
        // Wakes the main thread's pump to take the result; single-threaded there is no other
        // thread to wake.
        if (!singlethreaded) Platform::PumpWake();
    }

    // The clock is recorded by the first ExecuteCommands, so the value means something only after
    // that.
    std::uint64_t RenderingThreadManager::ThreadCPUTime() const
    {
        return Platform::ThreadCPUTimeNanoseconds(cpuclock.load());
    }
}
