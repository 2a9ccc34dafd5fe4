/*
 * Keeps a model's bones on the main thread and passes their state on in two ways: packed records
 * go through SkeletonRegistry into the shared bone buffer, and changes to the animation twin go
 * through the world's commands. CreateSkeleton gives a complete object, since the constructor
 * makes only the render twin and the id comes with Initialize. Renames, speed changes and new
 * bones alter the main-thread objects first, then queue or run the same change on the twin. Frame
 * hooks take the queue too, and script hooks come back through CallLuaHook.
 */
#include "Graphics/Skeleton.h"

#include <algorithm>
#include <exception>

#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationWorld.h"
#include "Animation/BonePacking.h"
#include "Files/Console.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/SkeletonRegistry.h"
#include "Render/RenderSkeleton.h"
#include "Render/RenderingThreadManager.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"

namespace Korvelund
{
    Skeleton::Skeleton() : rendertwin(std::make_shared<Render::RenderSkeleton>()) {}

    Skeleton::~Skeleton()
    {
        SkeletonRegistry::Get().ReleaseId(id);
        id = -1;
    }

    // Needs a shared_ptr owner, because SharedFromThis supplies the registry's entry; the
    // constructor could not do this work. A second call keeps the first id, so a skeleton never
    // holds two slots.
    void Skeleton::Initialize()
    {
        if (id >= 0) return;
        auto& registry = SkeletonRegistry::Get();
        id = registry.AllocateId();
        registry.Enter(id, std::static_pointer_cast<Skeleton>(SharedFromThis()));
        if (auto* m = Render::RenderingThreadManager::Get())
            m->AddCommand([twin = rendertwin, value = id] { twin->SetId(value); });
    }

    bool Skeleton::Update()
    {
        return false;
    }

    void Skeleton::UpdateBoneData()
    {
        if (!root) return;
        root->UpdateMatrix(true);
        // Bones past 256 have no room in the slot and are left out. 40 bones give 40 records of 16
        // bytes, 640 bytes in all.
        const std::size_t n = std::min<std::size_t>(bones.size(), MaxBones);
        packedbones.resize(n * Animation::PackedBoneValues);
        std::uint16_t* out = packedbones.data();
        for (std::size_t i = 0; i < n; ++i, out += Animation::PackedBoneValues)
        {
            const Bone* bone = bones[i].get();
            if (!bone)
            {
                // A gap still takes its record, so the bones after it stay at the place of their
                // index.
                Animation::PackIdentityRecord(out);
                continue;
            }
            const Mat4 s = bone->matrix * bone->inversebindmatrix;
            // The first row's length over all four components.
            Animation::PackBoneRecord(s, std::sqrt(s.i.Dot(s.i)), out);
        }
        if (!packedbones.empty()) SkeletonRegistry::Get().SetSkeletonBones(id, packedbones.data(), static_cast<int>(n));
    }

    // A false answer means the command was dropped, not kept for a world set later.
    bool Skeleton::QueueAnimationCommand(std::function<void()> command)
    {
        auto w = world.lock();
        if (!w) return false;
        w->AddCommand(std::move(command));
        return true;
    }

    // The edit runs at once only when no pass is dispatched and no command waits; run ahead of
    // older queued edits, it could be overwritten by them later. Without a world there is no
    // queue, so it runs here.
    void Skeleton::EditTwins(std::function<void()> edit)
    {
        auto w = world.lock();
        if (w && (w->IsDispatched() || w->CountCommands() > 0))
            w->AddCommand(std::move(edit));
        else
            edit();
    }

    // The main-thread sequences change at once and the twin's when the command runs, so the two
    // may differ in between. Bones with a shorter list or an empty place are passed over.
    void Skeleton::SetSequenceName(int sequence, const WString& name)
    {
        if (sequence < 0) return;
        for (auto& bone : bones)
            if (bone && sequence < static_cast<int>(bone->sequences.size()) && bone->sequences[sequence])
                bone->sequences[sequence]->name = name;
        QueueAnimationCommand([twin = animationtwin, sequence, name] { twin->SetSequenceName(sequence, name); });
    }

    void Skeleton::SetSequenceSpeed(int sequence, float speed)
    {
        if (sequence < 0) return;
        for (auto& bone : bones)
            if (bone && sequence < static_cast<int>(bone->sequences.size()) && bone->sequences[sequence])
                bone->sequences[sequence]->speed = speed;
        QueueAnimationCommand([twin = animationtwin, sequence, speed] { twin->SetSequenceSpeed(sequence, speed); });
    }

    void Skeleton::RemoveSequence(int sequence)
    {
        if (root) root->RemoveSequence(sequence);
    }

    void Skeleton::ExtractSequence(int sequence, int first, int end)
    {
        if (root) root->ExtractSequence(sequence, first, end);
    }

    void Skeleton::CropSequence(int sequence, int first, int end)
    {
        if (root) root->CropSequence(sequence, first, end);
    }

    std::shared_ptr<Animation::AnimationWorld> Skeleton::GetWorld() { return world.lock(); }

    int Skeleton::FindAnimation(const WString& name)
    {
        if (!root) return -1;
        const WString lower = name.Lower();
        // Empty places are skipped but keep their number: with place 0 empty and "Run" at 1, a
        // search for "RUN" gives 1.
        for (std::size_t i = 0; i < root->sequences.size(); ++i)
            if (root->sequences[i] && root->sequences[i]->name.Lower() == lower) return static_cast<int>(i);
        return -1;
    }

    // Two limits apply: with 40 bones, index 100 answers null while 256 raises the error.
    // GetBoneMatrix is stricter and raises for 100 as well.
    std::shared_ptr<Bone> Skeleton::GetBone(int index)
    {
        if (index < 0 || index >= MaxBones) RuntimeError("Index out of range.");
        if (index >= static_cast<int>(bones.size())) return nullptr;
        return bones[index];
    }

    int Skeleton::CountBones() { return static_cast<int>(bones.size()); }

    Mat4 Skeleton::GetBoneMatrix(int index)
    {
        if (index < 0 || index >= static_cast<int>(bones.size())) RuntimeError("Index out of range.");
        if (!bones[index]) RuntimeError("Bone does not exist.");
        return bones[index]->matrix;
    }

    std::shared_ptr<Bone> Skeleton::FindBone(const WString& name, bool casesensitive)
    {
        const WString wanted = casesensitive ? name : name.Lower();
        for (auto& bone : bones)
        {
            if (!bone) continue;
            if ((casesensitive ? bone->name : bone->name.Lower()) == wanted) return bone;
        }
        return nullptr;
    }

    // The copy gets its own id, twins and slot through CreateSkeleton and starts from this
    // skeleton's packed records, so its slot holds the same pose before any update of its own.
    std::shared_ptr<Skeleton> Skeleton::Copy(std::shared_ptr<Animation::AnimationWorld> newworld)
    {
        auto c = CreateSkeleton(newworld);
        c->bones.resize(bones.size());
        c->world = newworld;
        if (root)
        {
            c->root = root->Copy(c, nullptr);
            c->animationtwin->root = c->root->twin;
        }
        c->packedbones = packedbones;
        auto& registry = SkeletonRegistry::Get();
        registry.MarkChanged(c);
        if (!packedbones.empty())
            registry.SetSkeletonBones(c->id, c->packedbones.data(),
                                      static_cast<int>(std::min<std::size_t>(packedbones.size() / 8, bones.size())));
        c->animationtwin->packedbones = packedbones;
        return c;
    }

    void Skeleton::AddHook(int sequence, int frame, Animation::FrameHookCallback callback, std::shared_ptr<Object> extra)
    {
        // Weak references keep the queued hook from extending the life of the skeleton or the
        // extra object. hasextra lets the twin tell an extra that has died from one that was never
        // given.
        std::weak_ptr<Skeleton> self = std::static_pointer_cast<Skeleton>(SharedFromThis());
        const bool hasextra = extra != nullptr;
        std::weak_ptr<Object> weakextra = extra;
        QueueAnimationCommand([twin = animationtwin, self, sequence, frame, callback, weakextra, hasextra] {
            twin->AddFrameHook(self, sequence, frame, callback, weakextra, hasextra);
        });
    }

    void Skeleton::AddLuaHook(int sequence, int frame, Lua::Function function, std::shared_ptr<Object> extraobject)
    {
        auto record = std::make_shared<LuaThing>();
        record->function = function;
        record->extraobject = extraobject;
        record->hasextraobject = extraobject != nullptr;
        // AddHook holds the record weakly, so these two members are what keeps it alive after this
        // call.
        hookfunctions[record] = function;
        hookrecords.push_back(record);
        AddHook(sequence - 1, frame, &Skeleton::CallLuaHook, record);
    }

    void Skeleton::AddLuaHook(int sequence, int frame, Lua::Function function, Lua::Value extravalue)
    {
        auto record = std::make_shared<LuaThing>();
        record->function = function;
        // A nil value counts as no extra, so the function is then called with the skeleton alone.
        record->hasextravalue = !extravalue.IsNil();
        record->extravalue = std::move(extravalue);
        hookfunctions[record] = function;
        hookrecords.push_back(record);
        AddHook(sequence - 1, frame, &Skeleton::CallLuaHook, record);
    }

    void Skeleton::CallLuaHook(std::shared_ptr<Skeleton> skeleton, std::shared_ptr<Object> extra)
    {
        auto thing = std::dynamic_pointer_cast<LuaThing>(extra);
        if (!thing) return;
        lua_State* L = thing->function.State();
        if (!L) return;
        try
        {
            std::vector<Lua::Value> arguments;
            arguments.push_back(skeleton ? Lua::Value::From(L, skeleton) : Lua::Value());
            if (thing->hasextravalue)
                arguments.push_back(thing->extravalue);
            else if (thing->hasextraobject)
            {
                auto object = thing->extraobject.lock();
                // An extra object that has gone cancels the call, rather than passing nil in its
                // place.
                if (!object) return;
                arguments.push_back(Lua::Value::From(L, object));
            }
            std::vector<Lua::Value> results;
            CallLuaFunction(thing->function, arguments, results);
        }
        catch (const std::exception& e)
        {
            // A standard exception ends here as a report and does not reach whoever runs the
            // hooks; an empty message is replaced.
            const char* what = e.what();
            ReportLuaError(std::string(what && *what ? what : "Unknown exception"));
        }
    }

    Lua::Table Skeleton::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        table.Set("root", root);
        return table;
    }

    bool Skeleton::SetBone(int index, const std::shared_ptr<Bone>& bone)
    {
        if (index < 0 || index >= MaxBones) return false;
        // The table grows just far enough: index 5 with 3 entries makes 6, leaving 3 and 4 empty
        // until their bones arrive.
        if (static_cast<int>(bones.size()) <= index) bones.resize(index + 1);
        bones[index] = bone;
        if (!bone) return true;
        bone->id = index;
        if (animationtwin && bone->twin)
            EditTwins([twin = animationtwin, t = bone->twin, index] {
                // The twin's place in the list and its own id change in one edit, so the two stay
                // together when the edit is queued.
                twin->SetBone(index, t);
                t->id = index;
            });
        return true;
    }

    std::shared_ptr<Skeleton> CreateSkeleton(std::shared_ptr<Animation::AnimationWorld> world)
    {
        // The order matters: the animation twin takes a shared pointer to the skeleton, which the
        // constructor could not give, and Initialize needs that owner too.
        auto s = std::make_shared<Skeleton>();
        s->animationtwin = std::make_shared<Animation::AnimSkeleton>(s);
        s->animationtwin->skeletonset = std::make_shared<Animation::AnimationManager>();
        s->world = world;
        s->Initialize();
        return s;
    }
}
