// Skeletons built the way the model loaders build them: bones entered at their ids, kids
// linked, tracks appended to the bone and to its twin.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationWorld.h"
#include "Engine/GameEngine.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"

namespace Korvelund::Testing
{
    // A bone under parent (the root when parent is null) at id.
    inline std::shared_ptr<Bone> AddBone(const std::shared_ptr<Skeleton>& s, const std::shared_ptr<Bone>& parent, int id,
                                         const char16_t* name = u"")
    {
        auto b = std::make_shared<Bone>(parent, s);
        b->name = name;
        if (parent)
            parent->kids.push_back(b);
        else
        {
            s->root = b;
            s->animationtwin->root = b->twin;
        }
        s->SetBone(id, b);
        return b;
    }

    // count bones; each one a kid of the one before (chain) or of the root.
    inline std::shared_ptr<Skeleton> MakeSkeleton(std::shared_ptr<Animation::AnimationWorld> world, int count, bool chain = true)
    {
        auto s = CreateSkeleton(world);
        std::shared_ptr<Bone> previous;
        for (int i = 0; i < count; ++i) previous = AddBone(s, i == 0 ? nullptr : chain ? previous : s->root, i);
        return s;
    }

    // A track of n keys over length seconds; key(i) gives key i.
    inline std::shared_ptr<Sequence> Track(int n, float length, const std::function<KeyFrame(int)>& key)
    {
        auto q = std::make_shared<Sequence>();
        for (int i = 0; i < n; ++i) q->keyframes.push_back(key(i));
        q->length = length;
        return q;
    }

    // Key i at position (x(i), 0, 0).
    inline std::shared_ptr<Sequence> SlideTrack(int n, float length, const std::function<float(int)>& x)
    {
        return Track(n, length, [&](int i) { return KeyFrame(Vec3(x(i), 0.0f, 0.0f), 1.0f, Quat()); });
    }

    // Appends a new track (made by make(bone id)) to every bone and its twin, as the loaders do.
    inline void AddAnimation(const std::shared_ptr<Skeleton>& s, const std::function<std::shared_ptr<Sequence>(int)>& make)
    {
        for (auto& b : s->bones)
        {
            if (!b) continue;
            auto q = make(b->id);
            b->sequences.push_back(q);
            b->twin->AddSequence(q);
        }
    }

    // Sets the engine's multithreading setting for the scope.
    class MultithreadedScope
    {
    public:
        explicit MultithreadedScope(bool on) : saved(Core::GameEngine::Get()->multithreaded)
        {
            Core::GameEngine::Get()->multithreaded = on;
        }
        ~MultithreadedScope() { Core::GameEngine::Get()->multithreaded = saved; }

    private:
        bool saved;
    };
}
