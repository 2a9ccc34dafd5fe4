// One bone's track of one animation: key frames at equal time steps, with the animation's
// name, its own speed factor, its length in seconds and the channels it drives. Shared by
// pointer between a bone, its animation twin and the copies of a skeleton.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Graphics/KeyFrame.h"

namespace Korvelund
{
    class Sequence : public Object
    {
    public:
        // Channel bits of flags.
        static constexpr int ChannelPosition = 1;
        static constexpr int ChannelRotation = 2;
        static constexpr int ChannelScale = 4;

        Sequence() = default;

        // Object's table plus "keyframes", "name" (UTF-8) and "speed".
        Lua::Table debug(Lua::ThisState ts) const override;

        static void BindClass(lua_State* L);

        std::vector<KeyFrame> keyframes;
        WString name;
        float speed = 1.0f;
        float length = 0.0f;
        std::int32_t flags = ChannelPosition | ChannelRotation | ChannelScale;
    };
}
