/*
 * Hands out skeleton ids and keeps one bone buffer in which each id owns a slot of 4096 bytes.
 * SetSkeletonBones makes room, writes the records and marks the slot; skeletons passed to
 * MarkChanged are written at the next frame drain instead. The drain, installed on first need,
 * packs the marked slots into a patch and sends it to the rendering thread as a command.
 * bonechanges counts the hand-overs still owed, and wholepending makes the next patch carry the
 * entire buffer instead of single slots.
 */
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
#include "Render/BonePatch.h"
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

    // Freed ids come back in the order of their release: after 3 and then 1, the next skeleton
    // gets 3. Reuse keeps the buffer from growing with each skeleton made.
    int SkeletonRegistry::AllocateId()
    {
        if (freeids.empty()) return idcounter++;
        const int id = freeids.front();
        freeids.erase(freeids.begin());
        return id;
    }

    // An id must be released once per allocation; a second release would list it twice and let two
    // skeletons share a slot.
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
        // Held weakly: the registry does not keep a skeleton alive, and Find answers null once it
        // is gone.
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
        MarkSlot(id, std::clamp(count, 0, Skeleton::MaxBones));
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
            // Rounds up to full steps: 65 ids need 266240 bytes and get 524288, room for 128
            // slots.
            const std::uint64_t grown = (needed + GrowthStep - 1) / GrowthStep * GrowthStep;
            if (!bonebuffer->Resize(grown)) return nullptr;
            std::uint16_t identity[Animation::PackedBoneValues];
            Animation::PackIdentityRecord(identity);
            std::uint8_t* data = bonebuffer->Data();
            // New space starts as identity records, so slots not yet written hold usable
            // transforms.
            for (std::uint64_t at = old; at + sizeof(identity) <= grown; at += sizeof(identity))
                std::memcpy(data + at, identity, sizeof(identity));
            // The rendering thread's copy has not seen the new space.
            wholepending = true;
        }
        size = bonebuffer->GetSize();
        return bonebuffer->Data();
    }

    // True only when bytes changed; a slot past the end of the buffer is refused. 40 records cover
    // 640 bytes, and the rest of the slot keeps what it had.
    bool SkeletonRegistry::WriteSlot(std::uint8_t* data, std::uint64_t size, int id, const std::uint16_t* records, int count)
    {
        if (!data || id < 0 || !records) return false;
        count = std::clamp(count, 0, Skeleton::MaxBones);
        const std::uint64_t at = std::uint64_t(id) * Skeleton::SlotBytes;
        if (at + Skeleton::SlotBytes > size) return false;
        const std::size_t bytes = std::size_t(count) * Animation::PackedBoneValues * sizeof(std::uint16_t);
        if (std::memcmp(data + at, records, bytes) == 0) return false;
        std::memcpy(data + at, records, bytes);
        return true;
    }

    // A count of 0 in markedrecords means the id is not yet in markedslots, so each id is listed
    // once. The largest count wins: 40, then 60, then 20 leaves 60.
    void SkeletonRegistry::MarkSlot(int id, int count)
    {
        if (id < 0 || count <= 0) return;
        count = std::min(count, Skeleton::MaxBones);
        if (static_cast<int>(markedrecords.size()) <= id) markedrecords.resize(std::size_t(id) + 1, 0);
        auto& marked = markedrecords[std::size_t(id)];
        if (marked == 0) markedslots.push_back(id);
        marked = static_cast<std::uint16_t>(std::max<int>(marked, count));
    }

    void SkeletonRegistry::SlotsWritten()
    {
        // Two hand-overs are owed after a write. If nothing else is marked in between, the second
        // carries no slots, as the first has cleared the marks.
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
        // Changed skeletons are written first so that their slots go out in the same step.
        WriteChangedBones();
        HandOverBones();
    }

    void SkeletonRegistry::WriteChangedBones()
    {
        // The set is taken out before the loop; clear() is needed because a moved-from set has no
        // certain content.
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
        // ReserveSlots grows to whole slots, but a buffer given to SetBoneBuffer may have another
        // size.
        if (bonechanges > 0 && bonebuffer && bonebuffer->GetSize() % 4096 != 0)
            throw std::runtime_error("Bone data must be divisible by 4096");
    }

    void SkeletonRegistry::HandOverBones()
    {
        if (bonechanges <= 0 || !bonebuffer) return;
        auto* m = Render::RenderingThreadManager::Get();
        // Returning before the count drops keeps the hand-overs owed until there is a manager to
        // take them.
        if (!m) return;
        --bonechanges;
        CheckBoneBuffer();
        // The slots written since the last hand-over (all of the buffer after it grew or was
        // replaced) go into a pooled patch, which the rendering thread applies to its own copy
        // and hands back in its frame result. It writes storage 4 and 5 in turn; the shaders read
        // the one written last, and the hand-over repeats in the next step so that both hold
        // the change.
        const std::uint64_t size = bonebuffer->GetSize();
        const std::uint8_t* data = bonebuffer->Data();
        std::sort(markedslots.begin(), markedslots.end());
        std::uint64_t payload = 0;
        std::uint32_t spans = 0;
        // Slots 2 and 5 with 40 and 10 records give 2 spans and 640 + 160 = 800 bytes of payload.
        // The size test must match the one in the copy loop, or the patch would be sized for other
        // slots than it holds. A whole patch has no spans, so its payload starts right after the
        // header.
        if (wholepending)
            payload = size;
        else
            for (const std::int32_t id : markedslots)
                if (std::uint64_t(id + 1) * Skeleton::SlotBytes <= size)
                {
                    payload += std::uint64_t(markedrecords[std::size_t(id)]) * Animation::PackedBoneValues * sizeof(std::uint16_t);
                    ++spans;
                }
        const std::uint64_t bytes = Render::BonePatchBytes(spans, payload);
        auto* engine = Core::GameEngine::Running();
        std::shared_ptr<Buffer> patch = engine && engine->bufferpool ? engine->bufferpool->Get(bytes) : CreateBuffer(bytes);
        if (!patch) patch = CreateBuffer(bytes);
        if (patch->GetSize() != bytes) patch->Resize(bytes);
        std::uint8_t* out = patch->Data();
        Render::BonePatchHeader header;
        header.size = static_cast<std::uint32_t>(size);
        header.whole = wholepending ? 1u : 0u;
        header.spans = spans;
        std::memcpy(out, &header, sizeof(header));
        std::uint8_t* spanout = out + sizeof(header);
        std::uint8_t* payloadout = spanout + std::size_t(spans) * sizeof(Render::BoneSpan);
        if (wholepending)
            std::memcpy(payloadout, data, size);
        else
            for (std::size_t k = 0; k < markedslots.size(); ++k)
            {
                // Each slot is a page of its own: the next ones are fetched while this one is copied.
                if (k + 2 < markedslots.size() && std::uint64_t(markedslots[k + 2] + 1) * Skeleton::SlotBytes <= size)
                    __builtin_prefetch(data + std::uint64_t(markedslots[k + 2]) * Skeleton::SlotBytes);
                const std::int32_t id = markedslots[k];
                if (std::uint64_t(id + 1) * Skeleton::SlotBytes > size) continue;
                Render::BoneSpan span;
                span.offset = static_cast<std::uint32_t>(std::uint64_t(id) * Skeleton::SlotBytes);
                span.bytes = static_cast<std::uint32_t>(markedrecords[std::size_t(id)] * Animation::PackedBoneValues * sizeof(std::uint16_t));
                std::memcpy(spanout, &span, sizeof(span));
                spanout += sizeof(span);
                std::memcpy(payloadout, data + span.offset, span.bytes);
                payloadout += span.bytes;
            }
        // The counts are reset through the list, so this comes before the list is cleared; a count
        // left above 0 would keep MarkSlot from listing that id again.
        for (const std::int32_t id : markedslots) markedrecords[std::size_t(id)] = 0;
        markedslots.clear();
        wholepending = false;
        // The command's share of the patch keeps it alive until the frame result takes it.
        m->AddCommand([m, patch] {
            m->PatchBones(patch);
            m->CurrentResult().buffers.push_back(patch);
        });
    }

    // Old marks are dropped because the whole new buffer goes out. With handovers at 0 nothing is
    // sent until a later write sets the count again.
    void SkeletonRegistry::SetBoneBuffer(std::shared_ptr<Buffer> buffer, int handovers)
    {
        bonebuffer = std::move(buffer);
        bonechanges = handovers;
        for (const std::int32_t id : markedslots) markedrecords[std::size_t(id)] = 0;
        markedslots.clear();
        wholepending = true;
        if (handovers > 0) InstallDrain();
    }
}
