/*
 * Runs one culling pass after each batch of commands and queues the resulting list. SetFrame
 * leaves the world and buffer that the next ExecuteCommands culls with, and the pass time and
 * pacing are both measured from a start taken after the commands ran.
 */
#include "Culling/CullingThreadManager.h"

#include <atomic>
#include <exception>
#include <string>

#include "Core/Clock.h"
#include "Core/Time.h"
#include "Culling/CullingBuffer.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"

namespace Korvelund::Culling
{
    namespace
    {
        std::atomic<CullingThreadManager*> instance{nullptr};
    }

    CullingThreadManager::CullingThreadManager() : frameclock(Core::CreateClock(30)) { instance = this; }

    CullingThreadManager::~CullingThreadManager()
    {
        CullingThreadManager* self = this;
        // Clears the pointer only if it still names this manager: when A is made, then B,
        // destroying A leaves B in place. The exchange overwrites its first argument on failure,
        // hence the local copy.
        instance.compare_exchange_strong(self, nullptr);
    }

    CullingThreadManager* CullingThreadManager::Instance() { return instance.load(); }

    std::shared_ptr<CameraVisibilityList> CullingThreadManager::NewCameraVisibilityList()
    {
        return std::make_shared<CameraVisibilityList>();
    }

    void CullingThreadManager::SetFrame(std::uint64_t frame) { framenumber = frame; }

    void CullingThreadManager::SetFrame(std::uint64_t frame, std::shared_ptr<Render::CullingWorldLink> w,
                                        std::shared_ptr<Object> b)
    {
        // An object of another type casts to null, and the pass then culls nothing.
        SetFrame(frame, std::dynamic_pointer_cast<CullingWorld>(w), std::dynamic_pointer_cast<CullingBuffer>(b));
    }

    void CullingThreadManager::SetFrame(std::uint64_t frame, std::shared_ptr<CullingWorld> w, std::shared_ptr<CullingBuffer> b)
    {
        framenumber = frame;
        world = std::move(w);
        buffer = std::move(b);
    }

    bool CullingThreadManager::ExecuteCommands(bool)
    {
        // A stop request ends the batch before its next command: no pass, nothing queued.
        if (!Core::ThreadManager::ExecuteCommands(true)) return false;
        ++passcount;
        const std::uint64_t start = Millisecs();
        if (passhook) passhook();
        if (world && buffer)
        {
            // Dropped first, so that the handler below cannot mistake the previous pass's list for
            // this one's.
            world->visibilitylist.reset();
            std::shared_ptr<VisibilityList> result;
            // Whatever fails in the pass is the list's message; the thread goes on.
            try
            {
                result = world->Cull(buffer, nullptr);
            }
            catch (const std::exception& e)
            {
                const std::string what = e.what();
                // Cull stores its list in the world before any camera runs, so what was gathered
                // before the failure is kept.
                result = world->visibilitylist ? world->visibilitylist : std::make_shared<VisibilityList>();
                result->buffer = buffer;
                result->messages.push_back(what.rfind("Error: ", 0) == 0 ? what : "Error: " + what);
            }
            if (result)
            {
                result->stats.cullingtime = static_cast<int>(Millisecs() - start);
                AddResult(result);
            }
        }
        // Stays 0 when single-threaded or when the pass used up its time.
        lastsleep = 0;
        if (!singlethreaded)
        {
            const std::uint64_t elapsed = Millisecs() - start;
            // A pass of 12 ms sleeps 18; one of 30 or more does not sleep, and the test keeps the
            // unsigned subtraction from wrapping.
            if (elapsed < PassMilliseconds)
            {
                lastsleep = PassMilliseconds - elapsed;
                Sleep(static_cast<int>(lastsleep));
            }
        }
        return true;
    }
}
