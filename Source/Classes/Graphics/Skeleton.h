// The bone hierarchy of an animated model: the root bone, the table of bones by id, the
// animation twin the workers drive, the render twin, a slot of the shared bone buffer with
// the packed records for it, the world it animates in and the script hooks on its frames.
// Main thread only; changes for the animation side are queued in the world's commands.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Animation/FrameHook.h"
#include "Core/Object.h"
#include "Core/WString.h"
#include "Math/Mat4.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund::Animation
{
    class AnimSkeleton;
    class AnimationWorld;
}

namespace Korvelund::Render
{
    class RenderSkeleton;
}

namespace Korvelund
{
    class Bone;

    class Skeleton : public Object
    {
    public:
        // The record behind one script hook.
        class LuaThing : public Object
        {
        public:
            Lua::Function function;
            std::weak_ptr<Object> extraobject;
            Lua::Value extravalue;
            bool hasextraobject = false;
            bool hasextravalue = false;
        };

        // A slot of the shared bone buffer holds 256 records of 16 bytes.
        static constexpr int MaxBones = 256;
        static constexpr int SlotBytes = 4096;

        Skeleton();
        ~Skeleton() override;

        using Object::AddHook;

        // Takes an id, enters the registry and tells the render twin its id.
        virtual void Initialize();
        virtual bool Update();
        // Rebuilds every packed record on the main thread and uploads them.
        virtual void UpdateBoneData();
        virtual void SetSequenceName(int sequence, const WString& name);
        virtual void SetSequenceSpeed(int sequence, float speed);
        virtual void RemoveSequence(int sequence);
        virtual void ExtractSequence(int sequence, int first, int end);
        virtual void CropSequence(int sequence, int first, int end);
        virtual std::shared_ptr<Animation::AnimationWorld> GetWorld();
        // The index of the root's first sequence of that name (ignoring case), or −1.
        virtual int FindAnimation(const WString& name);
        // Raises "Index out of range." outside 0..255; empty beyond the table.
        virtual std::shared_ptr<Bone> GetBone(int id);
        virtual int CountBones();
        // Raises "Index out of range." or "Bone does not exist.".
        virtual Mat4 GetBoneMatrix(int id);
        virtual std::shared_ptr<Bone> FindBone(const WString& name, bool casesensitive);
        // A deep copy for another model instance, animating in world.
        virtual std::shared_ptr<Skeleton> Copy(std::shared_ptr<Animation::AnimationWorld> world);
        // Queues the hook for the animation side (nothing without a world).
        virtual void AddHook(int sequence, int frame, Animation::FrameHookCallback callback, std::shared_ptr<Object> extra);
        Lua::Table debug(Lua::ThisState ts) const override;

        // The script form of AddHook: sequence counts from 1.
        void AddLuaHook(int sequence, int frame, Lua::Function function, std::shared_ptr<Object> extraobject);
        void AddLuaHook(int sequence, int frame, Lua::Function function, Lua::Value extravalue);
        // The callback of every script hook.
        static void CallLuaHook(std::shared_ptr<Skeleton> skeleton, std::shared_ptr<Object> extra);

        // Appends a command for the animation twin to the world's list; false without a world.
        bool QueueAnimationCommand(std::function<void()> command);
        // Runs an edit of the twins' bone lists and links at once, or at the next dispatch while
        // a pass may be reading them (or earlier edits still wait, so their order holds).
        void EditTwins(std::function<void()> edit);
        // Enters a bone at its id into the table and into the twin's list (ids 0 to 255).
        // False for an id out of that range.
        bool SetBone(int id, const std::shared_ptr<Bone>& bone);

        static void BindClass(lua_State* L);

        // Animations of another skeleton
        // Appends source's animations after this skeleton's own: each bone takes the tracks of
        // source's bone of the same name (else the same id; the roots pair up), a bone without
        // partner an empty place, so animation numbers stay aligned. Returns the number added.
        int ImportAnimations(const Skeleton& source);

        std::map<std::shared_ptr<LuaThing>, Lua::Function> hookfunctions;
        std::weak_ptr<Animation::AnimationWorld> world;
        // The models that use this skeleton (Model::SetSkeleton enters them).
        std::set<std::weak_ptr<Object>, std::owner_less<std::weak_ptr<Object>>> users;
        std::int32_t id = -1;
        std::shared_ptr<Animation::AnimSkeleton> animationtwin;
        std::shared_ptr<Render::RenderSkeleton> rendertwin;
        std::shared_ptr<Bone> root;
        std::vector<std::shared_ptr<Bone>> bones;
        std::vector<std::uint16_t> packedbones;
        std::vector<std::shared_ptr<LuaThing>> hookrecords;
    };

    // Makes a skeleton with its twins and id; world may be empty (the loaders' skeletons).
    std::shared_ptr<Skeleton> CreateSkeleton(std::shared_ptr<Animation::AnimationWorld> world);
}
