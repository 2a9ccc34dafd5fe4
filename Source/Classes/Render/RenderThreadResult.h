// What one rendering-thread frame hands back to the main thread: messages to print, events to
// emit, captures for their owners, windows of deleted contexts to let go of. Made on the
// rendering thread; the main thread's frame step reads it (Render/FrameStep.h).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Events/Event.h"
#include "Math/Vec3.h"
#include "Render/FrameCapture.h"
#include "Render/RenderStats.h"

namespace Korvelund
{
    class Buffer;
    class Entity;
    class Window;
    class World;
}

namespace Korvelund::Render
{
    class RenderThreadResult : public Object
    {
    public:
        std::weak_ptr<World> world;
        std::shared_ptr<Object> visibleset;
        std::vector<std::weak_ptr<Entity>> rotatedentities;
        std::vector<Vec3> rotations;
        RenderStats stats;
        bool freshlist = false;
        std::vector<std::shared_ptr<Buffer>> buffers;
        std::map<std::uint64_t, std::shared_ptr<Object>> map;
        std::vector<std::shared_ptr<Object>> releaselist;
        std::vector<Event> events;
        std::vector<FrameCapture> captures;
        std::vector<WString> messages;
        std::vector<std::shared_ptr<Window>> releasedwindows;
        // The number of the frame (counted from 1) and the captures still pending after it.
        std::uint64_t frame = 0;
        int pendingcaptures = 0;
        // The serial of the last batch run before this frame (RenderingThreadManager::Submit).
        std::uint64_t serial = 0;
    };
}
