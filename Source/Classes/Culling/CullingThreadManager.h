// The culling thread: render-thread mirrors queue commands here; after every batch it culls
// the current world for the current buffer and posts the visibility list. Until worlds exist
// it keeps the records the renderer hands it (buffer sizes) and posts nothing.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Engine/ThreadManager.h"

namespace Korvelund::Culling
{
    class CullingBuffer;

    class CullingThreadManager : public Core::ThreadManager
    {
    public:
        CullingThreadManager();
        ~CullingThreadManager() override;
        // The last manager made, while it lives (any thread).
        static CullingThreadManager* Instance();
        bool ExecuteCommands(bool wait) override;

        // The per-frame hand-over (run on the culling thread).
        void SetFrame(std::uint64_t frame);
        void SetFrame(std::uint64_t frame, std::shared_ptr<Object> world, std::shared_ptr<CullingBuffer> buffer);

        std::vector<std::shared_ptr<Object>> objects;
        std::uint64_t passcount = 0;
        std::uint64_t framenumber = 0;
        std::shared_ptr<Object> world;
        std::shared_ptr<CullingBuffer> buffer;
        std::list<std::shared_ptr<Object>> list;
    };
}
