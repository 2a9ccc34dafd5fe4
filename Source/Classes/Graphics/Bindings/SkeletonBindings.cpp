// "KeyFrame" and "Sequence" (with Lua new), "SkeletonClass", "BoneClass" and the ANIMATION_
// modes. Bone and skeleton numbers count from 1 in Lua.
#include "Animation/AnimationMode.h"
#include "Files/Console.h"
#include "Graphics/Bone.h"
#include "Graphics/KeyFrame.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // The rows mix two counting bases: bone and sequence numbers start at 1, while
        // `BoneClass.id` and the frame of `AddHook` start at 0. Keep each base as it is when
        // editing, since scripts depend on it.
        const Lua::ApiDoc docs[] = {
            {"KeyFrame.new", "",
             "A key at the origin with no rotation and scale 1."},
            {"KeyFrame.position", "",
             "The bone's local position at this key (a `Vec3`, read and write)."},
            {"KeyFrame.rotation", "",
             "The bone's local rotation at this key (a `Quat`, read and write)."},
            {"KeyFrame.scale", "",
             "The bone's uniform local scale at this key (read and write; default 1)."},
            {"Sequence.new", "",
             "An empty track: no key frames, speed 1."},
            {"Sequence.speed", "",
             "The track's own speed factor (read and write; default 1)."},
            {"Sequence.keyframes", "",
             "The key frames at equal time steps (read and write): reading gives a copy, so a change is kept only by assigning the whole list again."},
            {"SkeletonClass.root", "",
             "The root bone, or nil."},
            {"SkeletonClass.bones", "",
             "The bones by number, indexed from 1; a number without a bone reads nil."},
            {"SkeletonClass.GetBone", "number",
             "The bone with a number (from 1), or nil beyond the skeleton's bones; a number outside 1 to 256 raises \"Index out of range.\"."},
            {"SkeletonClass.CountBones", "",
             "The length of the bone table (the highest bone number in use)."},
            {"SkeletonClass.GetBoneMatrix", "number",
             "The model-space matrix of the bone with a number (from 1), as a `Mat4`; raises \"Index out of range.\" beyond the table and \"Bone does not exist.\" for a free number."},
            {"SkeletonClass.FindBone", "name",
             "The first bone with that name, ignoring case, or nil."},
            {"SkeletonClass.AddHook", "sequence, frame, function [, extra]",
             "Calls function(skeleton [, extra]) each time playback of a sequence (from 1) passes a key frame (counted from 0), on every cycle of a loop; an object given as extra is held weakly and the call is skipped once it is gone. Nothing happens for a skeleton that animates in no world; an error in the function is reported as a script error."},
            {"ANIMATION_LOOP", "",
             "Animation mode: the animation plays over and over."},
            {"ANIMATION_ONCE", "",
             "Animation mode: the animation plays once and stays at its last key."},
            {"ANIMATION_STOP", "",
             "Animation mode: the animation is held at its given frame."},
            {"BoneClass.name", "",
             "The bone's name (read and write)."},
            {"BoneClass.id", "",
             "The bone's number in its skeleton counted from 0 (-1 when it has none): `GetBone(id + 1)` returns it."},
            {"BoneClass.kids", "",
             "The child bones, indexed from 1."},
            {"BoneClass.SetPosition", "x, y, z [, global] | position [, global]",
             "Moves the bone relative to its parent, or in model space when global is true (default false); its children follow."},
            {"BoneClass.GetPosition", "[global]",
             "The position relative to the parent, or in model space when global is true (default false), as a `Vec3`."},
            {"BoneClass.SetRotation", "pitch, yaw, roll [, global] | euler [, global] | quaternion [, global]",
             "Sets the rotation, as angles in degrees or a `Quat`, relative to the parent or in model space when global is true (default false); its children follow."},
            {"BoneClass.GetRotation", "[global]",
             "The rotation as Euler angles in degrees (a `Vec3`): the local angles last set, or those of the model-space matrix when global is true (default false)."},
            {"BoneClass.GetQuaternion", "[global]",
             "The rotation as a `Quat`, relative to the parent or in model space when global is true (default false)."},
            {"BoneClass.SetScale", "scale",
             "Sets the bone's uniform local scale (default 1); its children follow."},
            {"BoneClass.GetScale", "",
             "The bone's uniform local scale."},
            {"BoneClass.Turn", "pitch, yaw, roll [, global] | euler [, global]",
             "Turns the bone by angles in degrees about its own axes, or about the model's axes when global is true (default false)."},
            {"BoneClass.AlignToVector", "x, y, z [, axis [, rate [, roll]]] | vector [, axis [, rate [, roll]]]",
             "Turns the bone so that an axis (0 x, 1 y, 2 z: default 2) points along a model-space direction, rate 0 to 1 of the way (default 1), then rolled about that axis by roll degrees (default 0); a zero vector does nothing."},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // A Lua index (from 1) as a 0-based one; out of int range counts as out of range.
        int ZeroBased(long long index)
        {
            // The test runs before the cast because narrowing could turn a huge number into a
            // valid one: 4294967297 less 1 is 4294967296, whose low 32 bits are 0, the first bone.
            // The lower limit is one above the smallest int, so that subtracting 1 still fits.
            if (index < -2147483647LL || index > 2147483647LL) RuntimeError("Index out of range.");
            // 1 becomes 0 and 0 becomes -1. Negative results are passed on, so the caller's target
            // has to do the check against the real table size.
            return static_cast<int>(index - 1);
        }
    }

    void KeyFrame::BindClass(lua_State* L)
    {
        // Registered without bases, unlike the other three classes here; a `Sequence` stores its
        // key frames by value in a vector.
        auto t = Lua::Class<KeyFrame>(L, "KeyFrame");
        t.Constructor<>();
        // Member pointers bind the fields directly, with no setter in between, so a rotation is
        // stored as the script gives it and is not normalised on the way.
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
        // The getter returns by value, which is why editing the list it hands out leaves the track
        // alone. The setter swaps in the whole list, and an empty list leaves a track without
        // keys.
        t.Property("keyframes", [](const Sequence& s) { return s.keyframes; },
                   [](Sequence& s, std::vector<KeyFrame> keys) { s.keyframes = std::move(keys); });
        t.Method("debug", [](const Sequence& s, Lua::ThisState ts) { return s.debug(ts); });
    }

    void Skeleton::BindClass(lua_State* L)
    {
        using T = Skeleton;
        // No constructor is registered for this class or for `BoneClass`, so scripts cannot make
        // either with new and work with the ones the engine hands them.
        auto t = Lua::Class<Skeleton>(L, "SkeletonClass", Lua::Bases<Object>());
        t.ReadOnly("root", [](const T& s) { return s.root; });
        // Returns a copy of the table, so a script that adds or removes entries does not alter the
        // skeleton.
        t.ReadOnly("bones", [](const T& s) { return s.bones; });
        // The index is taken as `long long` so that `ZeroBased` sees the script's full integer
        // before it is narrowed. 0 arrives in `Skeleton::GetBone` as -1 and 257 as 256, and the
        // range error for them is raised there.
        t.Method("GetBone", [](T& s, long long index) { return s.GetBone(ZeroBased(index)); });
        // Free numbers count too: with bones at numbers 1 and 3 the result is 3, and a loop up to
        // it must expect `GetBoneMatrix` to raise an error at 2.
        t.Method("CountBones", [](T& s) { return s.CountBones(); });
        t.Method("GetBoneMatrix", [](T& s, long long index) { return s.GetBoneMatrix(ZeroBased(index)); });
        // The false asks for a match that ignores case; scripts have no argument to change that.
        t.Method("FindBone", [](T& s, const WString& name) { return s.FindBone(name, false); });
        // The two forms differ in how extra arrives: as a shared pointer to an `Object`, which can
        // be held weakly, or as a plain script value. The sequence and frame numbers go on to
        // `AddLuaHook` as given, without passing through `ZeroBased`.
        t.Method("AddHook", Lua::Overload(
            [](T& s, int sequence, int frame, Lua::Function f, std::shared_ptr<Object> extra) {
                s.AddLuaHook(sequence, frame, std::move(f), std::move(extra));
            },
            [](T& s, int sequence, int frame, Lua::Function f, Lua::Value extra) {
                s.AddLuaHook(sequence, frame, std::move(f), std::move(extra));
            }));
        t.Method("debug", [](const T& s, Lua::ThisState ts) { return s.debug(ts); });
        // The casts hand Lua plain integers, and the values follow the C++ definitions, so these
        // three need no edit when a mode is renumbered.
        Lua::SetGlobal(L, "ANIMATION_LOOP", int(ANIMATION_LOOP));
        Lua::SetGlobal(L, "ANIMATION_ONCE", int(ANIMATION_ONCE));
        Lua::SetGlobal(L, "ANIMATION_STOP", int(ANIMATION_STOP));
    }

    void Bone::BindClass(lua_State* L)
    {
        using T = Bone;
        auto t = Lua::Class<Bone>(L, "BoneClass", Lua::Bases<Object>());
        // The name is held as a `WString` and leaves as UTF-8 in a `std::string` that owns its
        // bytes, so the script's text does not depend on the bone's later life.
        t.Property("name", [](const T& b) { return std::string(b.name.ToUtf8String()); },
                   [](T& b, const WString& name) { b.name = name; });
        // Passed on without adding 1. A bone with id 0 is found by GetBone(1), which `ZeroBased`
        // turns back into 0; for a bone without a number, -1 + 1 gives 0, which `GetBone` rejects.
        t.ReadOnly("id", [](const T& b) { return b.id; });
        t.ReadOnly("kids", [](const T& b) { return b.kids; });
        // An omitted global becomes false through `value_or`, so local space is the default in
        // each bone method that takes this argument.
        t.Method("SetPosition", Lua::Overload(
            [](T& b, float x, float y, float z, std::optional<bool> global) { b.SetPosition(x, y, z, global.value_or(false)); },
            [](T& b, const Vec3& p, std::optional<bool> global) { b.SetPosition(p, global.value_or(false)); }));
        // Three numbers or a `Vec3` are Euler angles in degrees, while a `Quat` is used as a
        // rotation directly. The call replaces the current rotation; `Turn` adds to it.
        t.Method("SetRotation", Lua::Overload(
            [](T& b, float pitch, float yaw, float roll, std::optional<bool> global) {
                b.SetRotation(pitch, yaw, roll, global.value_or(false));
            },
            [](T& b, const Vec3& euler, std::optional<bool> global) { b.SetRotation(euler, global.value_or(false)); },
            [](T& b, const Quat& q, std::optional<bool> global) { b.SetRotation(q, global.value_or(false)); }));
        t.Method("GetPosition", [](T& b, std::optional<bool> global) { return b.GetPosition(global.value_or(false)); });
        // Different angle triples can describe the same orientation, so the global form, worked
        // out from a matrix, need not return the numbers a script once set. `GetQuaternion` avoids
        // the angles.
        t.Method("GetRotation", [](T& b, std::optional<bool> global) { return b.GetRotation(global.value_or(false)); });
        t.Method("GetQuaternion", [](T& b, std::optional<bool> global) { return b.GetQuaternion(global.value_or(false)); });
        t.Method("SetScale", [](T& b, float s) { b.SetScale(s); });
        t.Method("GetScale", [](T& b) { return b.GetScale(); });
        // Repeated calls accumulate: two turns of 90 degrees about one axis make 180, where
        // setting the same rotation twice leaves 90.
        t.Method("Turn", Lua::Overload(
            [](T& b, float pitch, float yaw, float roll, std::optional<bool> global) { b.Turn(pitch, yaw, roll, global.value_or(false)); },
            [](T& b, const Vec3& euler, std::optional<bool> global) { b.Turn(euler, global.value_or(false)); }));
        // The optional arguments are positional, so giving a roll means giving axis and rate
        // first. AlignToVector(0, 1, 0, 1) points axis 1 along (0, 1, 0) with rate 1 and roll 0;
        // the fourth number is the axis, not the rate.
        t.Method("AlignToVector", Lua::Overload(
            [](T& b, float x, float y, float z, std::optional<int> axis, std::optional<float> rate, std::optional<float> roll) {
                b.AlignToVector(x, y, z, axis.value_or(2), rate.value_or(1.0f), roll.value_or(0.0f));
            },
            [](T& b, const Vec3& v, std::optional<int> axis, std::optional<float> rate, std::optional<float> roll) {
                // These defaults repeat those of the three-number form and must be changed with
                // them, or the two forms would act differently for the same direction.
                b.AlignToVector(v, axis.value_or(2), rate.value_or(1.0f), roll.value_or(0.0f));
            }));
        t.Method("debug", [](const T& b, Lua::ThisState ts) { return b.debug(ts); });
    }
}
