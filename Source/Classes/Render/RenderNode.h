// The rendering thread's mirror of one scene node. Main thread: make it with
// std::make_shared<Render::RenderNode>() (set `sprite` and `deviceComponent` before the first
// command if needed), then queue its operations as bound calls (a copy of the shared_ptr and the
// arguments by value) through RenderingThreadManager::AddCommand: SetWorld first, then setters
// and the per-frame SetTransform; Remove from the owner's destructor. Everything else runs on
// the rendering thread.
//
// The node writes a record of `recordUnits` 64-byte units into storage 1 at byte index × 64
// (index from the manager's node ID system; -1 while it has none): each change that reaches the
// record (Invalidate) writes it into the manager's node records, which the frame's upload sends;
// it forwards what visibility depends on to its culling twin through the culling thread manager.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Aabb.h"
#include "Math/Mat4.h"
#include "Math/Quat.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Math/iVec4.h"

namespace Korvelund::Core
{
    class IDHandle;
}

namespace Korvelund::Render
{
    class CullingNodeLink;
    class RenderMesh;
    class RenderSkeleton;
    class RenderWorld;

    using SpriteViewMode = std::int32_t;

    class RenderNode : public Object
    {
    public:
        // Record flags (float 15).
        static constexpr std::uint32_t FlagNoFog = 0x1;
        static constexpr std::uint32_t FlagStatic = 0x2;
        static constexpr std::uint32_t FlagUnscaled = 0x4;
        static constexpr std::uint32_t FlagTerrain = 0x8;
        static constexpr std::uint32_t FlagCamera = 0x40;
        static constexpr std::uint32_t FlagSprite = 0x80;
        static constexpr std::uint32_t FlagParticles = 0x100;
        static constexpr std::uint32_t FlagExtended = 0x400;
        static constexpr int UnitFloats = 16;

        // Makes the culling twin (when the culling layer gave a maker).
        RenderNode();
        RenderNode(const RenderNode&) = delete;
        RenderNode& operator=(const RenderNode&) = delete;
        // Queues the twin's Remove once more while the engine runs; the ID range goes back.
        ~RenderNode() override;

        virtual void SetCustomValues(const Vec2& values);
        virtual void SetDecalLayers(std::uint32_t layers);
        // Device 0..2: this node (a model) shows that tracked device, its children with a
        // component index its components.
        virtual void SetTrackedDevice(int device);
        // Device 0..2 follows that device with offset; -1 detaches.
        virtual void Attach(int device, const Mat4& offset);
        virtual void SetSpriteViewMode(SpriteViewMode mode);
        virtual void SetCameraFlag(bool flag);
        virtual void SetFog(bool fog);
        virtual void SetCollisionMesh(std::shared_ptr<RenderMesh> mesh);
        virtual void SetAuxFlag(bool flag);
        virtual void SetReflection(bool reflection);
        virtual void SetAuxIndex(int value);
        virtual void SetTileCoordinates(int x, int y);
        virtual void SetPixelRect(bool enabled, const iVec4& rect);
        virtual void SetTextureTransform(float offsetx, float offsety, float scalex, float scaley);
        virtual void SetRenderLayers(std::uint32_t layers);
        // With an index and a live world: WriteRecord, and the record (at most the node's range)
        // goes to the manager's node records for the next upload.
        virtual void Invalidate();
        // The node's record waits for the next upload.
        bool IsInvalidated() const;
        // The twin leaves, the subtree is removed; the node lives to the end of the frame.
        virtual void Remove();
        virtual void SetUserValue(std::int64_t value);
        // Previous state := current, render state := current.
        virtual void CommitTransform();
        virtual bool IsActive();
        virtual void AddToMovingList();
        // Hidden itself or through an ancestor.
        virtual bool IsHidden();
        virtual void SetRenderable();
        virtual void SetHidden(bool hidden);
        virtual bool IntersectsPoint(const Vec3& point, float margin);
        virtual void SetStatic(bool isstatic);
        virtual void SetShadows(bool shadows);
        // Fills the record from the node state: the node's units of the manager's node records
        // (marked for the upload) while it has an index, a live world and a range of two units
        // or more, else `record`. On a terrain-tied node whose terrain has no record, reports
        // "Terrain index is -1" and returns false, the record unchanged.
        virtual bool WriteRecord();
        virtual void SetSkeleton(std::shared_ptr<RenderSkeleton> skeleton);
        virtual void SetAuxValue(int value);
        virtual void SetRenderableCount(int count);
        // Kind 0 global, 1 recursive, 2 local (others are ignored).
        virtual void SetBounds(const Aabb& box, int kind);
        // The recursive box of a moved entity without children, sent with its global box; the
        // twin takes it with the node's next matrix or contents (CullingNodeLink::SetMovedBounds).
        virtual void SetMovedBounds(const Aabb& box);
        // The per-frame transform sync; velocity and the vector after it are not stored.
        virtual void SetTransform(const Mat4& matrix, const Vec3& position, const Quat& rotation, const Vec3& scale,
                                  const Vec4& color, const Vec3& velocity, const Vec3& vector, const Vec3& emission);
        virtual void Refresh();
        // t from 0 to 1.05: blends the previous and current state into the render state and
        // interpolates the children that are not hidden.
        virtual void Interpolate(float t);
        // Interpolate(t) on each node of the list in order (null entries skipped); a node of this
        // class with no parent, children or terrain and a place for its whole record is blended
        // and written without virtual calls.
        static void InterpolateMoving(const std::vector<std::shared_ptr<RenderNode>>& nodes, float t);
        virtual void ResetInterpolation();
        virtual void SetWorld(std::shared_ptr<RenderWorld> world);
        // WriteRecord when the node has a record and a live world.
        virtual void UpdateRecord();
        // Null detaches.
        virtual void SetParent(std::shared_ptr<RenderNode> parent);
        virtual void SetOcclusionCulling(bool occlusion);
        // A range of recordUnits (made even) IDs from the manager's node ID system; without
        // one `index` is -1 and nothing is written.
        virtual void AllocateRecord();
        virtual void SetViewRange(float range);

        // The record's byte size.
        std::size_t RecordBytes() const { return std::size_t(recordUnits) * UnitFloats * sizeof(float); }
        // The units the node's record takes in the manager's node records (its range, at most
        // recordUnits; 0 without an index).
        std::int32_t SlotUnits() const
        {
            const std::int32_t at = GetIndex();
            const std::int32_t units = rangeUnits > 0 ? (recordUnits < rangeUnits ? recordUnits : rangeUnits) : recordUnits;
            if (at < 0 || units <= 0 || (std::uint64_t(at) + std::uint64_t(units)) * 64 > std::uint64_t(0xFFFFFFFFu)) return 0;
            return units;
        }
        // The record index (through indexRef).
        std::int32_t GetIndex() const { return *indexRef; }

        // Read by every interpolation and record write: kept together, up to renderMatrix.
        std::int32_t index = -1;
        std::uint32_t decalLayers = 1;
        std::uint32_t flags = 0;
        SpriteViewMode spriteViewMode = 0;
        // Units of the range AllocateRecord took (0 none); no upload writes past it.
        std::int32_t rangeUnits = 0;
        std::int32_t recordUnits = 2;
        std::int32_t* indexRef = &index;
        bool sprite = false;
        bool recordWritten = false;
        bool isStatic = false;
        bool rectEnabled = false;
        bool hidden = false;
        Vec2 textureOffset{0.0f, 0.0f};
        Vec2 textureScale{1.0f, 1.0f};
        Vec2 customValues{0.0f, 0.0f};
        iVec4 rect;
        std::shared_ptr<RenderSkeleton> skeleton;
        std::weak_ptr<RenderWorld> world;
        std::weak_ptr<RenderNode> terrain;
        std::weak_ptr<RenderNode> parent;
        std::list<std::shared_ptr<RenderNode>> children;
        Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
        Vec4 previousColor{1.0f, 1.0f, 1.0f, 1.0f};
        Vec4 renderColor{1.0f, 1.0f, 1.0f, 1.0f};
        Vec3 emission{1.0f, 1.0f, 1.0f};
        Vec3 previousEmission{1.0f, 1.0f, 1.0f};
        Vec3 renderEmission{1.0f, 1.0f, 1.0f};
        Vec3 position;
        Vec3 previousPosition;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        Vec3 previousScale{1.0f, 1.0f, 1.0f};
        Quat rotation;
        Quat previousRotation;
        Mat4 renderMatrix;
        // The synced matrix (a factor of 1 or more shows it).
        Mat4 matrix;
        std::uint64_t syncFrame = 0;
        std::int32_t renderableCount = 0;
        bool castShadows = false;
        // The record of a node that has no place in the manager's node records.
        std::vector<float> record;
        bool removed = false;
        bool inMovingList = false;
        // The node records' upload count that sends the record first (0 none yet); recordWritten
        // follows once it has gone.
        std::uint64_t recordUpload = 0;
        bool renderable = false;
        std::int32_t terrainTile[2] = {0, 0};
        // Not read by the interpolation or the record write: kept after the fields they read,
        // which then span fewer cache lines.
        std::shared_ptr<Core::IDHandle> idHandle;
        std::int64_t userValue = 0;
        std::uint32_t renderLayers = 1;
        std::int32_t deviceComponent = -1;
        std::shared_ptr<CullingNodeLink> cullingNode;
        bool auxFlag = false;
        Aabb bounds[3];
        std::int32_t auxValue = 1;
        bool occlusionCulling = false;
        std::int32_t auxIndex = 0;
        std::shared_ptr<RenderMesh> collisionMesh;
        Mat4 attachOffset;
        // The record index as the main thread reads it (AllocateRecord writes it with `index`).
        std::atomic<std::int32_t> sharedIndex{-1};

    protected:
        // Queues a command for the culling twin (nothing without a twin or a culling manager).
        void QueueCulling(std::function<void()> command);
        // Interpolate's and Remove's work on this node alone (kinds extend these; the walks over
        // the subtree call them node by node).
        virtual void InterpolateNode(float t);
        virtual void RemoveNode();
        // A particle node whose particle mode is 1 (flag 0x100); none here.
        virtual bool IsParticleModeOne() const { return false; }
        // Where WriteRecord writes (see there).
        float* RecordTarget();

    private:
        // InterpolateNode's blend of the two states into the render state (no parent applied).
        void Blend(float t);
        // Blend of four nodes at once for 0 < t < 1, the same operations lane by lane; gives each
        // node's unscaled flag and factor (FillRecord's words from the render matrix).
        static void BlendFour(RenderNode* const* nodes, float t, bool* unscaled, float* factor);
        // WriteRecord's words at f (tied: the terrain whose index the record carries).
        void FillRecord(float* f, const RenderNode* tied, bool particles);
        // FillRecord with the render matrix's unscaled flag and factor given.
        void FillWords(float* f, const RenderNode* tied, bool particles, bool unscaled, float factor);
    };
}
