// One key of a bone's animation track: the bone's local position, uniform scale and rotation.
#pragma once
#include "Math/Quat.h"
#include "Math/Vec3.h"
#include "Scripting/Binding/Value.h"

struct lua_State;

namespace Korvelund
{
    class KeyFrame
    {
    public:
        KeyFrame() = default;
        KeyFrame(const Vec3& position_, float scale_, const Quat& rotation_) : position(position_), scale(scale_), rotation(rotation_) {}

        // "position", "rotation" and "scale". Not virtual: a key is 32 bytes, so that the
        // workers' sampling reads half as many cache lines as with a table pointer.
        Lua::Table debug(Lua::ThisState ts) const;

        static void BindClass(lua_State* L);

        Vec3 position;
        float scale = 1.0f;
        Quat rotation;
    };
    static_assert(sizeof(KeyFrame) == 32);
}
