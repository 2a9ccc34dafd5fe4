#include "Animation/AnimationWorld.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationSystem.h"
#include "Animation/AnimationThreadManager.h"
#include "Animation/AnimationThreadResult.h"
#include "Core/Thread.h"
#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Graphics/Bone.h"
#include "Graphics/Skeleton.h"
#include "Graphics/SkeletonRegistry.h"

namespace Korvelund::Animation
{
    namespace
    {
        void ReportException(const char* what)
        {
            Print(std::string("Error: ") + (what && *what ? what : "Unknown exception"));
        }
    }

    AnimationWorld::AnimationWorld()
    {
        if (auto* engine = Core::GameEngine::Get()) multithreaded = engine->multithreaded;
    }

    AnimationWorld::~AnimationWorld()
    {
        // The workers read the twin list by address until their results are in.
        if (!dispatched) return;
        auto& system = AnimationSystem::Get();
        for (int i = 0; i < startedworkers; ++i) system.Worker(i).WaitResult();
        dispatched = false;
    }

    std::shared_ptr<AnimationWorld> AnimationWorld::Create() { return std::make_shared<AnimationWorld>(); }

    void AnimationWorld::AddCommand(std::function<void()> command)
    {
        if (command) commands.push_back(std::move(command));
    }

    void AnimationWorld::SetSkeletons(std::vector<std::shared_ptr<AnimSkeleton>> list)
    {
        pendingskeletons = std::move(list);
        newskeletons = true;
    }

    int AnimationWorld::WorkerCount(double ms, int frequency, int maxthreads)
    {
        int n = 1;
        if (ms > 0.0)
        {
            // The frame budget; at 500 Hz and above it would be 0 or less.
            const double budget = std::max(1000.0 / double(frequency > 0 ? frequency : 1) - 2.0, 1.0);
            n = static_cast<int>(std::min(std::ceil(ms / budget), double(MaxAnimationThreads)));
        }
        return std::max(1, std::min({n, maxthreads - 1, MaxAnimationThreads}));
    }

    int AnimationWorld::ChooseWorkerCount() const
    {
        const int forced = AnimationSystem::Get().forcedworkers;
        if (forced > 0) return std::min(forced, MaxAnimationThreads);
        // The smoothed time: one slow pass does not start many workers at once.
        return WorkerCount(previouspasstime > 0 ? double(stats.averagetime) : 0.0, frequency, MaxThreads());
    }

    std::vector<std::pair<int, int>> AnimationWorld::Slices(int count, int n)
    {
        std::vector<std::pair<int, int>> slices;
        if (n < 1) return slices;
        const int each = count / n;
        for (int i = 0; i < n; ++i)
        {
            const int first = i * each;
            slices.emplace_back(first, i == n - 1 ? count - first : each);
        }
        return slices;
    }

    void AnimationWorld::SendAnimationData()
    {
        if (dispatched) return;
        auto& system = AnimationSystem::Get();
        // The workers serve one pass at a time: another world's pass is collected first.
        if (auto other = system.outstanding.lock(); other && other.get() != this) other->ReceiveAnimationData();
        if (dispatched) return;

        // Commands queued while these run wait for the next dispatch.
        std::vector<std::function<void()>> run;
        run.swap(commands);
        for (auto& command : run)
        {
            try
            {
                command();
            }
            catch (const std::exception& e)
            {
                ReportException(e.what());
            }
        }
        if (dispatched) return;
        if (newskeletons)
        {
            skeletons = std::move(pendingskeletons);
            pendingskeletons.clear();
            newskeletons = false;
        }
        if (skeletons.empty()) return;

        const int n = ChooseWorkerCount();
        const auto slices = Slices(static_cast<int>(skeletons.size()), n);
        const std::uint64_t now = GetTime();
        // Collected at once: the main thread waits for the whole pass, so the workers copy each
        // skeleton's pose into it as soon as it is done.
        const bool copy = collectnow;
        std::uint64_t size = 0;
        std::uint8_t* slots = copy ? SkeletonRegistry::Get().ReserveSlots(-1, size) : nullptr;
        dispatched = true;
        startedworkers = n;
        system.outstanding = std::static_pointer_cast<AnimationWorld>(weak_from_this().lock());
        for (int i = 0; i < n; ++i)
        {
            AnimationThreadManager& worker = system.Worker(i);
            AnimationThreadManager* w = &worker;
            const auto* list = &skeletons;
            const auto [first, count] = slices[i];
            worker.AddCommand([w, now, list, first = first, count = count, copy, slots, size] {
                w->SetPass(now, list, first, count, copy, slots, size);
            });
            worker.Flush();
        }
    }

    void AnimationWorld::ReceiveAnimationData()
    {
        if (!dispatched) return;
        auto self = weak_from_this().lock();
        auto& system = AnimationSystem::Get();
        auto& registry = SkeletonRegistry::Get();
        stats.time = 0;
        stats.threads = startedworkers;
        stats.skeletons = 0;
        stats.bones = 0;
        // With the worker that made each one.
        std::vector<std::pair<int, std::shared_ptr<AnimationThreadResult>>> results;
        results.reserve(startedworkers);
        for (int i = 0; i < startedworkers; ++i)
        {
            auto r = std::dynamic_pointer_cast<AnimationThreadResult>(system.Worker(i).WaitResult());
            if (!r) continue;
            stats.time += r->stats.time;
            results.emplace_back(i, std::move(r));
        }
        dispatched = false;
        if (system.outstanding.lock().get() == this) system.outstanding.reset();
        previouspasstime = stats.time;
        stats.UpdateAverage();
        ++collectedpasses;

        // A pass that ran while the main thread went on: its workers copy the poses now, while
        // this thread waits, each its own skeletons.
        std::uint64_t size = 0;
        std::uint8_t* slots = nullptr;
        // (The workers asked are listed apart: a worker marks its result copied as it goes.)
        std::vector<int> copying;
        for (const auto& [i, r] : results)
            if (!r->copied) copying.push_back(i);
        if (!copying.empty()) slots = registry.ReserveSlots(-1, size);
        for (const int i : copying)
        {
            AnimationThreadManager* w = &system.Worker(i);
            w->AddCommand([w, slots, size] { w->SetCopy(slots, size); });
            w->Flush();
        }
        for (const int i : copying) system.Worker(i).WaitResult();
        bool wrote = false;
        for (const auto& [i, r] : results)
        {
            stats.skeletons += r->copiedskeletons;
            stats.bones += r->copiedbones;
            if (r->wroteslots) wrote = true;
            for (const auto& [id, count] : r->slots) registry.MarkSlot(id, count);
        }
        if (wrote) registry.SlotsWritten();

        // Before the hooks, which may drop skeletons: the twins are kept by the list.
        if (skeletonchanged)
        {
            // Once attached entities were placed (in a copy on this thread or by a callback),
            // their code may have attached others to any bone: every later skeleton is told
            // to look.
            bool placed = false;
            for (const auto& [i, r] : results)
                if (r->placedincopy) placed = true;
            for (const auto& [i, r] : results)
            {
                const auto& changed = r->changed;
                const std::size_t n = changed.size();
                for (std::size_t k = 0; k < n; ++k)
                {
                    // Each call chases twin, skeleton, user and entity: the next skeletons'
                    // links are fetched a stage a skeleton ahead.
                    if (k + 4 < n) changed[k + 4]->PrefetchTwinLink();
                    if (k + 3 < n) changed[k + 3]->PrefetchMainControl();
                    if (k + 2 < n)
                        if (const Skeleton* s = changed[k + 2]->MainSide()) __builtin_prefetch(&s->users);
                    if (k + 1 < n)
                        if (const Skeleton* s = changed[k + 1]->MainSide(); s && !s->users.empty())
                            __builtin_prefetch(&*s->users.begin());
                    const bool attachments = placed || (k < r->attached.size() && r->attached[k] != 0);
                    if (attachments) placed = true;
                    if (auto skeleton = changed[k]->skeleton.lock()) skeletonchanged(*skeleton, attachments);
                }
            }
        }

        // The hooks last: a callback may start the next pass or drop this world.
        for (const auto& [i, r] : results)
            for (int t = 0; t < MaxAnimationThreads; ++t)
                for (const FrameHook& hook : r->hooks[t])
                {
                    auto extra = hook.extra.lock();
                    if (hook.hasextra && !extra) continue;
                    // A skeleton deleted since its pass gets no call.
                    auto skeleton = hook.skeleton.lock();
                    if (!hook.callback || !skeleton) continue;
                    try
                    {
                        hook.callback(std::move(skeleton), std::move(extra));
                    }
                    catch (const std::exception& e)
                    {
                        ReportException(e.what());
                    }
                }
    }

    void AnimationWorld::Update()
    {
        if (!multithreaded)
        {
            collectnow = true;
            SendAnimationData();
            collectnow = false;
        }
        ReceiveAnimationData();
    }

    void AnimationWorld::FrameRendered()
    {
        if (multithreaded) SendAnimationData();
    }
}
