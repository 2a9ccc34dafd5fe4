// A frame hook of a skeleton twin: fires on the main thread when an animation passes a key.
#pragma once
#include <cstdint>
#include <memory>

namespace Korvelund
{
    class Object;
    class Skeleton;
}

namespace Korvelund::Animation
{
    using FrameHookCallback = void (*)(std::shared_ptr<Skeleton> skeleton, std::shared_ptr<Object> extra);

    struct FrameHook
    {
        FrameHookCallback callback = nullptr;
        std::int32_t frame = 0;
        std::int32_t sequence = 0;
        std::weak_ptr<Object> extra;
        // When set, the hook fires only while the extra object still exists.
        bool hasextra = false;
        std::weak_ptr<Skeleton> skeleton;
    };
}
