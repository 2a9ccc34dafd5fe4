#include "Graphics/SkeletonRegistry.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Animation/BonePacking.h"
#include "Core/Buffer.h"
#include "Core/BufferPool.h"
#include "Engine/GameEngine.h"
#include "Core/ModuleState.h"
#include "Graphics/Skeleton.h"
#include "Render/FrameStep.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund
{
    namespace
    {
        // The buffer grows in steps of 64 slots.
        constexpr std::uint64_t GrowthStep = 256 * 1024;
    }

    SkeletonRegistry& SkeletonRegistry::Get() { return *Core::ModuleState<SkeletonRegistry>(); }

    int SkeletonRegistry::AllocateId()
    {
        if (freeids.empty()) return idcounter++;
        const int id = freeids.front();
        freeids.erase(freeids.begin());
        return id;
    }

    void SkeletonRegistry::ReleaseId(int id)
    {
        if (id < 0 || id >= static_cast<int>(registry.size())) return;
        registry[id].reset();
        freeids.push_back(id);
    }

    void SkeletonRegistry::Enter(int id, const std::shared_ptr<Skeleton>& skeleton)
    {
        if (id < 0) return;
        if (static_cast<int>(registry.size()) <= id) registry.resize(id + 1);
        registry[id] = skeleton;
    }

    std::shared_ptr<Skeleton> SkeletonRegistry::Find(int id) const
    {
        if (id < 0 || id >= static_cast<int>(registry.size())) return nullptr;
        return registry[id].lock();
    }

    void SkeletonRegistry::SetSkeletonBones(int id, const std::uint16_t* records, int count)
    {
        if (id < 0 || !records) return;
        std::uint64_t size = 0;
        std::uint8_t* data = ReserveSlots(id, size);
        if (!data) return;
        WriteSlot(data, size, id, records, count);
        SlotsWritten();
    }

    std::uint8_t* SkeletonRegistry::ReserveSlots(int id, std::uint64_t& size)
    {
        size = 0;
        const std::uint64_t needed = std::uint64_t(std::max(idcounter, id + 1)) * Skeleton::SlotBytes;
        if (needed == 0) return nullptr;
        if (!bonebuffer) bonebuffer = CreateBuffer(0);
        const std::uint64_t old = bonebuffer->GetSize();
        if (old < needed)
        {
            const std::uint64_t grown = (needed + GrowthStep - 1) / GrowthStep * GrowthStep;
            if (!bonebuffer->Resize(grown)) return nullptr;
            std::uint16_t identity[Animation::PackedBoneValues];
            Animation::PackIdentityRecord(identity);
            std::uint8_t* data = bonebuffer->Data();
            for (std::uint64_t at = old; at + sizeof(identity) <= grown; at += sizeof(identity))
                std::memcpy(data + at, identity, sizeof(identity));
        }
        size = bonebuffer->GetSize();
        return bonebuffer->Data();
    }

    void SkeletonRegistry::WriteSlot(std::uint8_t* data, std::uint64_t size, int id, const std::uint16_t* records, int count)
    {
        if (!data || id < 0 || !records) return;
        count = std::clamp(count, 0, Skeleton::MaxBones);
        const std::uint64_t at = std::uint64_t(id) * Skeleton::SlotBytes;
        if (at + Skeleton::SlotBytes > size) return;
        std::memcpy(data + at, records, std::size_t(count) * Animation::PackedBoneValues * sizeof(std::uint16_t));
    }

    void SkeletonRegistry::SlotsWritten()
    {
        bonechanges = 2;
        InstallDrain();
    }

    void SkeletonRegistry::MarkChanged(const std::shared_ptr<Skeleton>& skeleton)
    {
        if (!skeleton) return;
        changed.insert(skeleton);
        InstallDrain();
    }

    void SkeletonRegistry::InstallDrain()
    {
        if (drain) return;
        drain = true;
        Render::AddFrameDrain(Render::FrameDrain::Bones, [] { SkeletonRegistry::Get().DrainBones(); });
    }

    void SkeletonRegistry::DrainBones()
    {
        WriteChangedBones();
        HandOverBones();
    }

    void SkeletonRegistry::WriteChangedBones()
    {
        auto list = std::move(changed);
        changed.clear();
        for (const auto& weak : list)
        {
            auto s = weak.lock();
            if (!s || s->id < 0 || s->packedbones.empty()) continue;
            SetSkeletonBones(s->id, s->packedbones.data(), static_cast<int>(s->packedbones.size() / 8));
        }
    }

    void SkeletonRegistry::CheckBoneBuffer() const
    {
        if (bonechanges > 0 && bonebuffer && bonebuffer->GetSize() % 4096 != 0)
            throw std::runtime_error("Bone data must be divisible by 4096");
    }

    void SkeletonRegistry::HandOverBones()
    {
        if (bonechanges <= 0 || !bonebuffer) return;
        auto* m = Render::RenderingThreadManager::Get();
        if (!m) return;
        --bonechanges;
        CheckBoneBuffer();
        // The rendering thread uploads the buffer written so far and hands it back to the pool
        // (in its frame result); the main thread goes on writing a pooled copy. UpdateBones
        // writes storage 4 and 5 in turn; the shaders read the one the last upload wrote, and
        // the hand-over repeats in the next step so that both hold the change.
        auto old = bonebuffer;
        const std::uint64_t size = old->GetSize();
        auto* engine = Core::GameEngine::Running();
        std::shared_ptr<Buffer> fresh = engine && engine->bufferpool ? engine->bufferpool->Get(size) : CreateBuffer(size);
        if (!fresh) fresh = CreateBuffer(size);
        if (fresh->GetSize() != size) fresh->Resize(size);
        if (fresh != old) std::memcpy(fresh->Data(), old->Data(), size);
        bonebuffer = fresh;
        m->AddCommand([m, old] {
            m->UpdateBones(old);
            m->CurrentResult().buffers.push_back(old);
        });
    }

    void SkeletonRegistry::SetBoneBuffer(std::shared_ptr<Buffer> buffer, int handovers)
    {
        bonebuffer = std::move(buffer);
        bonechanges = handovers;
        if (handovers > 0) InstallDrain();
    }
}
