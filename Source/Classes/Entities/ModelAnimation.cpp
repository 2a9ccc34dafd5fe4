// A model's skeleton and the animation requests it queues for the skeleton's animation twin.
#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationWorld.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Console.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Render/RenderNode.h"
#include "Render/RenderSkeleton.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The animation list: the root bone's tracks.
        const std::vector<std::shared_ptr<Sequence>>* Animations(const std::shared_ptr<Skeleton>& s)
        {
            // Null when there is no skeleton or no root bone, so callers check it first. The
            // pointer reaches into the root bone and holds nothing alive.
            return s && s->root ? &s->root->sequences : nullptr;
        }

        // The track at index, null for an empty place; raises for a bad index.
        const Sequence* AnimationAt(const std::shared_ptr<Skeleton>& s, int index)
        {
            // A missing skeleton or root counts as an empty list, so every index raises then, 0
            // included.
            const auto* list = Animations(s);
            if (!list || index < 0 || index >= static_cast<int>(list->size())) RuntimeError("Index out of range.");
            return (*list)[index].get();
        }

        // The bones of the table and of the tree, each once.
        std::vector<std::shared_ptr<Bone>> AllBones(const Skeleton& s)
        {
            std::vector<std::shared_ptr<Bone>> out;
            std::set<const Bone*> seen;
            // A stack, filled backwards so that bones pop in table order. The root goes on last
            // and is visited first: with table A, B and root R, the order is R, the bones below R,
            // then A and B where not yet seen.
            std::vector<std::shared_ptr<Bone>> pending(s.bones.rbegin(), s.bones.rend());
            pending.push_back(s.root);
            while (!pending.empty())
            {
                auto b = std::move(pending.back());
                pending.pop_back();
                // Skips null places and a null root. The seen set drops bones that are both in the
                // table and in the tree, and also ends the walk if kids ever form a loop.
                if (!b || !seen.insert(b.get()).second) continue;
                out.push_back(b);
                for (auto it = b->kids.rbegin(); it != b->kids.rend(); ++it) pending.push_back(*it);
            }
            return out;
        }

        // An expired reference matches nothing, not even a null o.
        bool Is(const std::weak_ptr<Object>& w, const Object* o)
        {
            auto p = w.lock();
            return p && p.get() == o;
        }

        // The entities attached to bones of s through model are detached.
        void DetachFromBones(const Skeleton& s, const Model* model)
        {
            for (const auto& bone : AllBones(s))
            {
                auto& list = bone->attachments;
                for (auto it = list.begin(); it != list.end();)
                {
                    // Other models may be users of the same skeleton; their attachments stay.
                    if (!Is(it->model, model))
                    {
                        ++it;
                        continue;
                    }
                    // The entity's own link is cleared only while it still names this model, so an
                    // entity since attached through another model keeps its newer link.
                    if (auto e = std::dynamic_pointer_cast<Entity>(it->entity.lock()))
                        if (Is(e->boneattachment.model, model)) e->boneattachment = BoneAttachment();
                    it = list.erase(it);
                }
            }
        }
    }

    // The old skeleton is let go completely before the member is replaced, because detaching needs
    // its bones. Setting the skeleton already held changes nothing and keeps its attachments.
    void Model::SetSkeleton(std::shared_ptr<Skeleton> value)
    {
        if (value == skeleton) return;
        std::weak_ptr<Object> self = weak_from_this();
        if (skeleton)
        {
            DetachFromBones(*skeleton, this);
            skeleton->users.erase(self);
        }
        skeleton = std::move(value);
        if (skeleton)
        {
            // Without a shared owner the weak reference is empty, and an empty entry could not
            // lead back to this model.
            if (!self.expired()) skeleton->users.insert(self);
            // Its twin is animated by this model's world: edits of the twins wait for its passes.
            if (skeleton->world.expired())
                if (auto w = GetWorld()) skeleton->world = w->animationworld;
        }
        // The twin is picked now and captured by value, so a later skeleton change does not alter
        // this request. Without a skeleton a null is passed on.
        QueueRender([rs = skeleton ? skeleton->rendertwin : nullptr](Render::RenderNode& n) { n.SetSkeleton(rs); });
    }

    int Model::CountAnimations() const
    {
        const auto* list = Animations(skeleton);
        return list ? static_cast<int>(list->size()) : 0;
    }

    int Model::FindAnimation(const WString& name) const
    {
        const auto* list = Animations(skeleton);
        if (!list) return -1;
        // Lowered once, outside the loop. With several names equal apart from case, the first
        // index wins; empty places are skipped.
        const WString lower = name.Lower();
        for (std::size_t i = 0; i < list->size(); ++i)
            if ((*list)[i] && (*list)[i]->name.Lower() == lower) return static_cast<int>(i);
        return -1;
    }

    int Model::CountAnimationFrames(int index) const
    {
        const Sequence* q = AnimationAt(skeleton, index);
        // An empty place in the list is a valid index with 0 frames, unlike an index out of range,
        // which raises.
        return q ? static_cast<int>(q->keyframes.size()) : 0;
    }

    WString Model::GetAnimationName(int index) const
    {
        const Sequence* q = AnimationAt(skeleton, index);
        return q ? q->name : WString();
    }

    float Model::GetAnimationSpeed(int index) const
    {
        const Sequence* q = AnimationAt(skeleton, index);
        // An empty place gives the neutral factor 1, which leaves the caller's speed unchanged in
        // Animate.
        return q ? q->speed : 1.0f;
    }

    float Model::GetAnimationLength(int index) const
    {
        const Sequence* q = AnimationAt(skeleton, index);
        // The track stores seconds: 2.5 becomes 2500.
        return q ? q->length * 1000.0f : 0.0f;
    }

    void Model::Animate(int index, float speed, int blend, int mode, int frame, int layer)
    {
        auto w = GetWorld();
        if (!skeleton || !skeleton->animationtwin || !w || !w->animationworld) return;
        // Checked before the getters below, which raise for a bad index; here such a request is
        // dropped without an error.
        if (index < 0 || index >= CountAnimations()) return;
        const int n = CountAnimationFrames(index);
        const float length = GetAnimationLength(index);
        // A track without keys starts at 0.
        int start = 0;
        if (n > 0)
        {
            // The key frame becomes a time, taking the keys as evenly spread over the length:
            // frame 10 of 40 in a 2000 ms track starts at 500 ms.
            const float ms = length * float(frame) / float(n);
            // The upper bound is the largest float below 2^31. INT_MAX itself would round up to
            // 2^31 as a float, and converting that to int is undefined; so is converting an
            // infinity or NaN, which start at 0 instead.
            start = std::isfinite(ms) ? static_cast<int>(std::clamp(ms, float(INT_MIN), 2147483520.0f)) : 0;
        }
        const float rate = speed * GetAnimationSpeed(index);
        // Everything is captured by value, including the world's time at the moment of the
        // request, so the command does not depend on this model when it runs.
        w->animationworld->AddCommand([twin = skeleton->animationtwin, time = w->GetTime(), index, rate, blend, mode, start,
                                       layer] { twin->Animate(time, index, rate, blend, mode, start, nullptr, layer); });
    }

    bool Model::Animate(const WString& name, float speed, int blend, int mode, int frame, int layer)
    {
        // Only an unknown name gives false. True means the name was found, not that a command was
        // queued: the overload by index may still return early, for instance without a world.
        const int i = FindAnimation(name);
        if (i == -1) return false;
        Animate(i, speed, blend, mode, frame, layer);
        return true;
    }

    void Model::StopAnimation(int layer)
    {
        auto w = GetWorld();
        if (!skeleton || !skeleton->animationtwin || !w || !w->animationworld) return;
        // Stopping goes through the same command list as Animate rather than touching the twin
        // directly, since the twin belongs to the animation world's passes.
        w->animationworld->AddCommand([twin = skeleton->animationtwin, layer] { twin->StopAnimation(layer); });
    }

    void Model::StopAnimation()
    {
        auto w = GetWorld();
        if (!skeleton || !skeleton->animationtwin || !w || !w->animationworld) return;
        w->animationworld->AddCommand([twin = skeleton->animationtwin] { twin->StopAnimation(); });
    }

    bool Model::LoadAnimations(const WString& path, int flags)
    {
        if (!skeleton) return false;
        // Loaded into no world, because only its skeleton is read. The local pointer keeps that
        // model alive until the import is done.
        auto m = LoadModel(nullptr, path, flags);
        if (!m) return false;
        if (!m->skeleton)
        {
            Print("Error: Model does not contain a skeleton");
            return false;
        }
        skeleton->ImportAnimations(*m->skeleton);
        return true;
    }
}
