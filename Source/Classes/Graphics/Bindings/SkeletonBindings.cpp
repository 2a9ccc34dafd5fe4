// "KeyFrame" and "Sequence" (with Lua new), "SkeletonClass", "BoneClass" and the ANIMATION_
// modes. Bone and skeleton numbers count from 1 in Lua.
#include "Animation/AnimationMode.h"
#include "Files/Console.h"
#include "Graphics/Bone.h"
#include "Graphics/KeyFrame.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // A Lua index (from 1) as a 0-based one; out of int range counts as out of range.
        int ZeroBased(long long index)
        {
            if (index < -2147483647LL || index > 2147483647LL) RuntimeError("Index out of range.");
            return static_cast<int>(index - 1);
        }
    }

    void KeyFrame::BindClass(lua_State* L)
    {
        auto t = Lua::Class<KeyFrame>(L, "KeyFrame");
        t.Constructor<>();
        t.Property("position", &KeyFrame::position);
        t.Property("rotation", &KeyFrame::rotation);
        t.Property("scale", &KeyFrame::scale);
        t.Method("debug", [](const KeyFrame& k, Lua::ThisState ts) { return k.debug(ts); });
    }

    void Sequence::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Sequence>(L, "Sequence", Lua::Bases<Object>());
        t.Constructor<>();
        t.Property("speed", &Sequence::speed);
        t.Property("keyframes", [](const Sequence& s) { return s.keyframes; },
                   [](Sequence& s, std::vector<KeyFrame> keys) { s.keyframes = std::move(keys); });
        t.Method("debug", [](const Sequence& s, Lua::ThisState ts) { return s.debug(ts); });
    }

    void Skeleton::BindClass(lua_State* L)
    {
        using T = Skeleton;
        auto t = Lua::Class<Skeleton>(L, "SkeletonClass", Lua::Bases<Object>());
        t.ReadOnly("root", [](const T& s) { return s.root; });
        t.ReadOnly("bones", [](const T& s) { return s.bones; });
        t.Method("GetBone", [](T& s, long long index) { return s.GetBone(ZeroBased(index)); });
        t.Method("CountBones", [](T& s) { return s.CountBones(); });
        t.Method("GetBoneMatrix", [](T& s, long long index) { return s.GetBoneMatrix(ZeroBased(index)); });
        t.Method("FindBone", [](T& s, const WString& name) { return s.FindBone(name, false); });
        t.Method("AddHook", Lua::Overload(
            [](T& s, int sequence, int frame, Lua::Function f, std::shared_ptr<Object> extra) {
                s.AddLuaHook(sequence, frame, std::move(f), std::move(extra));
            },
            [](T& s, int sequence, int frame, Lua::Function f, Lua::Value extra) {
                s.AddLuaHook(sequence, frame, std::move(f), std::move(extra));
            }));
        t.Method("debug", [](const T& s, Lua::ThisState ts) { return s.debug(ts); });
        Lua::SetGlobal(L, "ANIMATION_LOOP", int(ANIMATION_LOOP));
        Lua::SetGlobal(L, "ANIMATION_ONCE", int(ANIMATION_ONCE));
        Lua::SetGlobal(L, "ANIMATION_STOP", int(ANIMATION_STOP));
    }

    void Bone::BindClass(lua_State* L)
    {
        using T = Bone;
        auto t = Lua::Class<Bone>(L, "BoneClass", Lua::Bases<Object>());
        t.Property("name", [](const T& b) { return std::string(b.name.ToUtf8String()); },
                   [](T& b, const WString& name) { b.name = name; });
        t.ReadOnly("id", [](const T& b) { return b.id; });
        t.ReadOnly("kids", [](const T& b) { return b.kids; });
        t.Method("SetPosition", Lua::Overload(
            [](T& b, float x, float y, float z, std::optional<bool> global) { b.SetPosition(x, y, z, global.value_or(false)); },
            [](T& b, const Vec3& p, std::optional<bool> global) { b.SetPosition(p, global.value_or(false)); }));
        t.Method("SetRotation", Lua::Overload(
            [](T& b, float pitch, float yaw, float roll, std::optional<bool> global) {
                b.SetRotation(pitch, yaw, roll, global.value_or(false));
            },
            [](T& b, const Vec3& euler, std::optional<bool> global) { b.SetRotation(euler, global.value_or(false)); },
            [](T& b, const Quat& q, std::optional<bool> global) { b.SetRotation(q, global.value_or(false)); }));
        t.Method("GetPosition", [](T& b, std::optional<bool> global) { return b.GetPosition(global.value_or(false)); });
        t.Method("GetRotation", [](T& b, std::optional<bool> global) { return b.GetRotation(global.value_or(false)); });
        t.Method("GetQuaternion", [](T& b, std::optional<bool> global) { return b.GetQuaternion(global.value_or(false)); });
        t.Method("SetScale", [](T& b, float s) { b.SetScale(s); });
        t.Method("GetScale", [](T& b) { return b.GetScale(); });
        t.Method("Turn", Lua::Overload(
            [](T& b, float pitch, float yaw, float roll, std::optional<bool> global) { b.Turn(pitch, yaw, roll, global.value_or(false)); },
            [](T& b, const Vec3& euler, std::optional<bool> global) { b.Turn(euler, global.value_or(false)); }));
        t.Method("AlignToVector", Lua::Overload(
            [](T& b, float x, float y, float z, std::optional<int> axis, std::optional<float> rate, std::optional<float> roll) {
                b.AlignToVector(x, y, z, axis.value_or(2), rate.value_or(1.0f), roll.value_or(0.0f));
            },
            [](T& b, const Vec3& v, std::optional<int> axis, std::optional<float> rate, std::optional<float> roll) {
                b.AlignToVector(v, axis.value_or(2), rate.value_or(1.0f), roll.value_or(0.0f));
            }));
        t.Method("debug", [](const T& b, Lua::ThisState ts) { return b.debug(ts); });
    }
}
