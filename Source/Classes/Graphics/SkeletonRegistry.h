// The process-wide skeleton ids and registry, the set of skeletons whose bone data changed,
// and the shared bone buffer: 4096 bytes (256 packed records) per skeleton id. After a change
// the frame step hands the rendering thread a patch (Render/BonePatch.h) of the records written
// since the last one, or all of the buffer after it grew or was replaced. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Korvelund
{
    class Buffer;
    class Skeleton;

    class SkeletonRegistry
    {
    public:
        static SkeletonRegistry& Get();

        // The oldest released id, else the next new one.
        int AllocateId();
        // Ignored outside the registry; else empties the entry and queues the id for reuse.
        void ReleaseId(int id);
        void Enter(int id, const std::shared_ptr<Skeleton>& skeleton);
        std::shared_ptr<Skeleton> Find(int id) const;
        int CountIds() const { return idcounter; }

        // Copies up to 256 records into slot id, growing the buffer in 256 KB steps (new
        // space holds identity records) to cover every id handed out so far.
        void SetSkeletonBones(int id, const std::uint16_t* records, int count);
        // The steps of SetSkeletonBones, for writers on other threads while the main thread
        // waits: ReserveSlots grows the buffer to cover every id handed out so far (and id) and
        // gives its bytes (null when there is nothing to cover or it cannot grow); WriteSlot
        // copies into one slot of them (distinct ids may be written at once) and tells whether
        // the bytes changed; the main thread then marks each changed slot with its record count
        // (MarkSlot) and schedules the hand-overs (SlotsWritten).
        std::uint8_t* ReserveSlots(int id, std::uint64_t& size);
        static bool WriteSlot(std::uint8_t* data, std::uint64_t size, int id, const std::uint16_t* records, int count);
        void MarkSlot(int id, int count);
        void SlotsWritten();
        // The slots marked since the last hand-over, and whether the next one carries the whole buffer.
        std::size_t CountMarkedSlots() const { return markedslots.size(); }
        int MarkedRecords(int id) const
        {
            return id >= 0 && id < static_cast<int>(markedrecords.size()) ? markedrecords[std::size_t(id)] : 0;
        }
        bool WholeHandOverPending() const { return wholepending; }
        // The buffer's bytes (empty before the first write).
        const std::shared_ptr<Buffer>& BoneBuffer() const { return bonebuffer; }
        // Frame steps still to hand the buffer over (2 after every write: the shaders read
        // two bone buffers in turn).
        int PendingHandOvers() const { return bonechanges; }

        void MarkChanged(const std::shared_ptr<Skeleton>& skeleton);
        std::size_t CountChanged() const { return changed.size(); }
        // The frame step's bone drain: writes the changed skeletons' records, then hands the
        // rendering thread a patch in a buffer from the engine's pool (which the frame result
        // gives back).
        void DrainBones();
        void WriteChangedBones();
        void HandOverBones();
        // Raises "Bone data must be divisible by 4096" when a hand-over is due and the buffer
        // is not whole slots.
        void CheckBoneBuffer() const;
        // Replaces the buffer (bytes of whole 4096-byte slots) with hand-overs due.
        void SetBoneBuffer(std::shared_ptr<Buffer> buffer, int handovers);

    private:
        void InstallDrain();

        std::vector<std::weak_ptr<Skeleton>> registry;
        std::vector<int> freeids;
        int idcounter = 0;
        std::set<std::weak_ptr<Skeleton>, std::owner_less<std::weak_ptr<Skeleton>>> changed;
        std::shared_ptr<Buffer> bonebuffer;
        // Per slot, the records marked since the last hand-over (0: none), and those slots.
        std::vector<std::uint16_t> markedrecords;
        std::vector<std::int32_t> markedslots;
        bool wholepending = true;
        int bonechanges = 0;
        bool drain = false;
    };
}
