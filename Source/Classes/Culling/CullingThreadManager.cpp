#include "Culling/CullingThreadManager.h"

#include <atomic>

#include "Core/Time.h"
#include "Culling/CullingBuffer.h"
#include "Engine/GameEngine.h"

namespace Korvelund::Culling
{
    namespace
    {
        std::atomic<CullingThreadManager*> instance{nullptr};
    }

    CullingThreadManager::CullingThreadManager() { instance = this; }

    CullingThreadManager::~CullingThreadManager()
    {
        CullingThreadManager* self = this;
        instance.compare_exchange_strong(self, nullptr);
    }

    CullingThreadManager* CullingThreadManager::Instance() { return instance.load(); }

    void CullingThreadManager::SetFrame(std::uint64_t frame) { framenumber = frame; }

    void CullingThreadManager::SetFrame(std::uint64_t frame, std::shared_ptr<Object> w, std::shared_ptr<CullingBuffer> b)
    {
        framenumber = frame;
        world = std::move(w);
        buffer = std::move(b);
    }

    bool CullingThreadManager::ExecuteCommands(bool)
    {
        if (!Core::ThreadManager::ExecuteCommands(true)) return false;
        ++passcount;
        const std::uint64_t start = Millisecs();
        // The culling pass of a world joins here with the worlds; without one nothing is posted.
        if (!singlethreaded)
        {
            const std::uint64_t elapsed = Millisecs() - start;
            if (elapsed < 30) Sleep(static_cast<int>(30 - elapsed));
        }
        return true;
    }
}
