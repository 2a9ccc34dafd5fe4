#include "Render/RenderNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <typeinfo>

#include "Engine/IDSystem.h"
#include "Math/Detail/MatrixMath.h"
#include "Render/CullingNodeLink.h"
#include "Render/CullingSurfaceLink.h"
#include "Render/HalfFloats.h"
#include "Render/RenderMesh.h"
#include "Render/RenderSkeleton.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Render/TrackedNodes.h"

namespace Korvelund::Render
{
    namespace
    {
        float Bits(std::uint32_t value) { return std::bit_cast<float>(value); }
        float Bits(std::int32_t value) { return std::bit_cast<float>(value); }

        std::uint32_t Shorts(int low, int high)
        {
            return (std::uint32_t(low) & 0xFFFFu) | ((std::uint32_t(high) & 0xFFFFu) << 16);
        }

        bool Unscaled(const Vec4& row) { return std::fabs(row.x * row.x + row.y * row.y + row.z * row.z + row.w * row.w - 1.0f) < 0.001f; }

        // True for a weak reference that was never set (or was reset): no atomic operation, where
        // lock() and expired() pay one per call.
        template <class T> bool Unset(const std::weak_ptr<T>& w)
        {
            return !w.owner_before(std::weak_ptr<T>()) && !std::weak_ptr<T>().owner_before(w);
        }

        std::shared_ptr<RenderNode> Self(RenderNode* node)
        {
            return std::static_pointer_cast<RenderNode>(node->weak_from_this().lock());
        }
    }

    RenderNode::RenderNode()
    {
        if (auto& maker = CullingNodeLink::Maker()) cullingNode = maker();
    }

    RenderNode::~RenderNode()
    {
        if (auto* m = RenderingThreadManager::Instance(); m && cullingNode)
            m->AddCullingCommand([twin = cullingNode] { twin->Remove(); });
        // A deep subtree dropped whole is let go of level by level, not by nested destructors.
        std::vector<std::shared_ptr<RenderNode>> pending(children.begin(), children.end());
        children.clear();
        while (!pending.empty())
        {
            auto node = std::move(pending.back());
            pending.pop_back();
            if (node && node.use_count() == 1)
            {
                pending.insert(pending.end(), node->children.begin(), node->children.end());
                node->children.clear();
            }
        }
    }

    void RenderNode::QueueCulling(std::function<void()> command)
    {
        if (!cullingNode) return;
        if (auto* m = RenderingThreadManager::Instance()) m->AddCullingCommand(std::move(command));
    }

    void RenderNode::SetCustomValues(const Vec2& values)
    {
        customValues = values;
        Invalidate();
    }

    void RenderNode::SetDecalLayers(std::uint32_t layers)
    {
        decalLayers = layers;
        Invalidate();
    }

    void RenderNode::SetTrackedDevice(int device)
    {
        auto* m = RenderingThreadManager::Instance();
        if (!m || device < 0 || device >= TrackedNodes::Devices) return;
        auto& tracked = m->trackednodes;
        tracked.models[device] = Self(this);
        for (auto& child : children)
        {
            if (!child || child->deviceComponent < 0) continue;
            auto& components = tracked.components[device];
            if (components.size() < std::size_t(child->deviceComponent) + 1) components.resize(std::size_t(child->deviceComponent) + 1);
            components[std::size_t(child->deviceComponent)] = child;
        }
    }

    void RenderNode::Attach(int device, const Mat4& offset)
    {
        auto* m = RenderingThreadManager::Instance();
        if (!m || device < -1 || device >= TrackedNodes::Devices) return;
        auto& lists = m->trackednodes.followers;
        if (device == -1)
        {
            for (auto& list : lists)
                for (auto it = list.begin(); it != list.end(); ++it)
                    if (it->lock().get() == this)
                    {
                        list.erase(it);
                        return;
                    }
            return;
        }
        lists[device].push_back(Self(this));
        attachOffset = offset;
    }

    void RenderNode::SetSpriteViewMode(SpriteViewMode mode)
    {
        spriteViewMode = mode;
        Invalidate();
    }

    void RenderNode::SetCameraFlag(bool flag)
    {
        flags = flag ? (flags | FlagCamera) : (flags & ~FlagCamera);
        Invalidate();
    }

    void RenderNode::SetFog(bool fog)
    {
        const std::uint32_t was = flags;
        flags = fog ? (flags & ~FlagNoFog) : (flags | FlagNoFog);
        // The flag is part of the record: a node that does not move must still send it.
        if (flags != was) Invalidate();
    }

    void RenderNode::SetCollisionMesh(std::shared_ptr<RenderMesh> mesh)
    {
        collisionMesh = std::move(mesh);
        QueueCulling([twin = cullingNode, surface = collisionMesh ? collisionMesh->cullingsurface : nullptr] {
            twin->SetCollisionSurface(surface);
        });
    }

    void RenderNode::SetAuxFlag(bool flag)
    {
        auxFlag = flag;
        Invalidate();
    }

    void RenderNode::SetReflection(bool reflection)
    {
        QueueCulling([twin = cullingNode, reflection] { twin->SetReflection(reflection); });
    }

    void RenderNode::SetAuxIndex(int value) { auxIndex = value; }

    void RenderNode::SetTileCoordinates(int x, int y)
    {
        terrainTile[0] = x;
        terrainTile[1] = y;
        // A record waiting for the upload carries the tile, as the upload's own write would.
        if (IsInvalidated()) Invalidate();
    }

    void RenderNode::SetPixelRect(bool enabled, const iVec4& r)
    {
        if (enabled == rectEnabled && r.x == rect.x && r.y == rect.y && r.z == rect.z && r.w == rect.w) return;
        rectEnabled = enabled;
        rect = r;
        Invalidate();
    }

    void RenderNode::SetTextureTransform(float offsetx, float offsety, float scalex, float scaley)
    {
        textureOffset = Vec2(offsetx, offsety);
        textureScale = Vec2(scalex, scaley);
        Invalidate();
    }

    void RenderNode::SetRenderLayers(std::uint32_t layers)
    {
        renderLayers = layers;
        QueueCulling([twin = cullingNode, layers] { twin->SetRenderLayers(layers); });
    }

    namespace
    {
        // Puts the node once on one of its world's lists; listed says whether it is there.
        void ListOnce(const std::weak_ptr<RenderWorld>& world, std::shared_ptr<RenderNode> self,
                      std::vector<std::shared_ptr<RenderNode>> RenderWorld::*list, bool& listed)
        {
            if (listed || !self) return;
            auto w = world.lock();
            if (!w) return;
            ((*w).*list).push_back(std::move(self));
            listed = true;
        }
    }

    std::int32_t RenderNode::SlotUnits() const
    {
        const std::int32_t at = GetIndex();
        std::int32_t units = rangeUnits > 0 ? std::min(recordUnits, rangeUnits) : recordUnits;
        if (at < 0 || units <= 0 || (std::uint64_t(at) + std::uint64_t(units)) * 64 > std::uint64_t(0xFFFFFFFFu)) return 0;
        return units;
    }

    float* RenderNode::RecordTarget()
    {
        // The node's place in the manager's records when the whole record fits there.
        if (auto* m = RenderingThreadManager::Instance(); m && SlotUnits() >= 2 && !world.expired())
            return m->noderecords.Mark(GetIndex(), SlotUnits());
        if (record.size() < std::size_t(recordUnits) * UnitFloats || record.size() < 2 * std::size_t(UnitFloats))
            record.resize(std::max<std::size_t>(std::size_t(recordUnits), 2) * UnitFloats);
        return record.data();
    }

    void RenderNode::Invalidate()
    {
        const std::int32_t units = SlotUnits();
        if (!units || world.expired()) return;
        auto* m = RenderingThreadManager::Instance();
        if (!m || !WriteRecord()) return;
        // A range too small for the whole record takes its first part.
        if (units < 2) m->noderecords.Set(GetIndex(), record.data(), std::size_t(units) * UnitFloats);
        if (!recordWritten) recordUpload = m->noderecords.Uploads() + 1;
    }

    bool RenderNode::IsInvalidated() const
    {
        auto* m = RenderingThreadManager::Instance();
        const std::int32_t at = GetIndex();
        return m && at >= 0 && m->noderecords.IsMarked(at);
    }

    void RenderNode::Remove()
    {
        RemoveNode();
        // The subtree, without growing the stack; each node lets go of its children.
        std::vector<std::shared_ptr<RenderNode>> pending(children.rbegin(), children.rend());
        children.clear();
        while (!pending.empty())
        {
            auto node = std::move(pending.back());
            pending.pop_back();
            if (!node) continue;
            node->RemoveNode();
            pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
            node->children.clear();
        }
    }

    void RenderNode::RemoveNode()
    {
        if (auto* m = RenderingThreadManager::Instance())
        {
            QueueCulling([twin = cullingNode] { twin->Remove(); });
            if (auto self = Self(this))
            {
                std::lock_guard guard(m->deletionlock);
                m->releaseobjects.push_back(std::move(self));
            }
        }
        removed = true;
    }

    void RenderNode::SetUserValue(std::int64_t value)
    {
        userValue = value;
        QueueCulling([twin = cullingNode, value] { twin->SetUserValue(value); });
    }

    void RenderNode::CommitTransform()
    {
        previousPosition = position;
        previousRotation = rotation;
        previousScale = scale;
        previousColor = color;
        renderColor = color;
        renderMatrix = matrix;
        if (IsInvalidated()) Invalidate();
        QueueCulling([twin = cullingNode, m = renderMatrix] { twin->SetMatrix(m, true); });
    }

    bool RenderNode::IsActive() { return !removed; }

    void RenderNode::AddToMovingList()
    {
        if (!inMovingList) ListOnce(world, Self(this), &RenderWorld::moving, inMovingList);
    }

    bool RenderNode::IsHidden()
    {
        if (hidden) return true;
        // Iterative walk: a deep chain never grows the stack.
        for (auto p = parent.lock(); p; p = p->parent.lock())
            if (p->hidden) return true;
        return false;
    }

    void RenderNode::SetRenderable()
    {
        renderableCount += 1;
        renderable = true;
        QueueCulling([twin = cullingNode, count = renderableCount] { twin->SetRenderableCount(count); });
    }

    void RenderNode::SetHidden(bool value)
    {
        if (value == hidden) return;
        hidden = value;
        QueueCulling([twin = cullingNode, value] { twin->SetHidden(value); });
    }

    bool RenderNode::IntersectsPoint(const Vec3& point, float margin) { return bounds[1].IntersectsPoint(point, margin); }

    void RenderNode::SetStatic(bool value)
    {
        isStatic = value;
        ResetInterpolation();
        QueueCulling([twin = cullingNode, value] { twin->SetStatic(value); });
    }

    void RenderNode::SetShadows(bool value)
    {
        if (value == castShadows) return;
        castShadows = value;
        QueueCulling([twin = cullingNode, value] { twin->SetShadows(value); });
    }

    void RenderNode::FillRecord(float* f, const RenderNode* tied, bool particles)
    {
        std::uint32_t bits = flags;
        if (isStatic) bits |= FlagStatic;
        if (sprite) bits |= FlagSprite;
        if (Unscaled(renderMatrix.i) && Unscaled(renderMatrix.j) && Unscaled(renderMatrix.k)) bits |= FlagUnscaled;

        std::int32_t indexvalue = skeleton ? skeleton->GetId() : -1;
        if (sprite) indexvalue = spriteViewMode;
        if (tied)
        {
            bits |= FlagTerrain;
            indexvalue = tied->GetIndex();
        }

        const Mat4& m = renderMatrix;
        f[0] = m.i.x, f[1] = m.i.y, f[2] = m.i.z;
        f[4] = m.j.x, f[5] = m.j.y, f[6] = m.j.z;
        f[12] = m.t.x, f[13] = m.t.y, f[14] = m.t.z;

        if (rectEnabled)
        {
            f[28] = Bits(Shorts(rect.x, rect.y));
            f[29] = Bits(Shorts(rect.x + rect.z, rect.y + rect.w));
        }
        const bool defaultemission = renderEmission.x == 1.0f && renderEmission.y == 1.0f && renderEmission.z == 1.0f;
        const bool defaulttexture = textureScale.x == 1.0f && textureScale.y == 1.0f && textureOffset.x == 0.0f && textureOffset.y == 0.0f;
        // Pairs of halves, low then high.
        auto low = [](std::uint64_t h) { return Bits(std::uint32_t(h)); };
        auto high = [](std::uint64_t h) { return Bits(std::uint32_t(h >> 32)); };
        if (!defaultemission || !defaulttexture)
        {
            bits |= FlagExtended;
            f[16] = color.x;
            f[17] = color.y;
            const std::uint64_t e = ToHalves(renderEmission.x, renderEmission.y, renderEmission.z, 0.0f);
            const std::uint64_t t = ToHalves(textureOffset.x, textureOffset.y, textureScale.x, textureScale.y);
            f[18] = low(e);
            f[19] = high(e);
            f[20] = low(t);
            f[21] = high(t);
        }

        const std::uint64_t c = ToHalves(renderColor.x, renderColor.y, renderColor.z, renderColor.w);
        f[9] = low(c);
        f[10] = high(c);
        const Vec3 i(m.i.x, m.i.y, m.i.z), j(m.j.x, m.j.y, m.j.z), k(m.k.x, m.k.y, m.k.z);
        const Vec3 n = i.Cross(j);
        const float nl = n.Length();
        float factor = nl > 0.0f ? k.Length() / nl : 0.0f;
        if (n.Dot(k) < 0.0f) factor = -factor;
        f[8] = factor;
        if (particles) bits |= FlagParticles;

        f[3] = low(ToHalves(customValues.x, customValues.y, 0.0f, 0.0f));
        f[7] = Bits(decalLayers);
        f[11] = Bits(indexvalue);
        f[15] = Bits(bits);
        if (tied) f[9] = Bits(Shorts(terrainTile[0], terrainTile[1]));
    }

    bool RenderNode::WriteRecord()
    {
        const auto tied = Unset(terrain) ? nullptr : terrain.lock();
        if (tied && tied->GetIndex() == -1)
        {
            if (auto* m = RenderingThreadManager::Instance()) m->AddMessage("Error: Terrain index is -1");
            return false;
        }
        FillRecord(RecordTarget(), tied.get(), IsParticleModeOne());
        return true;
    }

    void RenderNode::SetSkeleton(std::shared_ptr<RenderSkeleton> value)
    {
        if (value == skeleton) return;
        skeleton = std::move(value);
        QueueCulling([twin = cullingNode, id = skeleton ? skeleton->GetId() : -1] { twin->SetSkeletonID(id); });
        Invalidate();
    }

    void RenderNode::SetAuxValue(int value) { auxValue = value; }

    void RenderNode::SetRenderableCount(int count)
    {
        renderableCount = count;
        QueueCulling([twin = cullingNode, count] { twin->SetRenderableCount(count); });
    }

    void RenderNode::SetBounds(const Aabb& box, int kind)
    {
        if (kind < 0 || kind > 2) return;
        bounds[kind] = box;
        QueueCulling([twin = cullingNode, box, kind] { twin->SetBounds(box, kind); });
    }

    void RenderNode::SetTransform(const Mat4& m, const Vec3& p, const Quat& q, const Vec3& s, const Vec4& c,
                                  const Vec3&, const Vec3&, const Vec3& e)
    {
        if (!isStatic) matrix = m;
        auto w = world.lock();
        // Written once the upload that carries the node's first record has gone.
        if (!recordWritten && recordUpload)
            if (auto* manager = RenderingThreadManager::Instance(); manager && manager->noderecords.Uploads() >= recordUpload)
                recordWritten = true;
        if (syncFrame != 0 && recordWritten)
        {
            if (w && syncFrame != std::uint64_t(w->frame) + 1)
            {
                syncFrame = std::uint64_t(w->frame) + 1;
                AddToMovingList();
                if (!isStatic)
                {
                    previousPosition = position;
                    previousRotation = rotation;
                    previousScale = scale;
                }
                previousColor = color;
                previousEmission = emission;
            }
            if (!isStatic)
            {
                position = p;
                rotation = q;
                scale = s;
                renderMatrix = m;
            }
            color = c;
            emission = e;
            renderColor = c;
            renderEmission = e;
            QueueCulling([twin = cullingNode, m] { twin->SetMatrix(m, true); });
            Invalidate();
            return;
        }
        if (!isStatic)
        {
            position = previousPosition = p;
            rotation = previousRotation = q;
            scale = previousScale = s;
            renderMatrix = m;
        }
        color = previousColor = renderColor = c;
        emission = previousEmission = renderEmission = e;
        QueueCulling([twin = cullingNode, m] { twin->SetMatrix(m, true); });
        if (renderable) Invalidate();
        if (w) syncFrame = std::uint64_t(w->frame) + 1;
    }

    void RenderNode::Refresh() {}

    void RenderNode::Interpolate(float t)
    {
        InterpolateNode(t);
        if (children.empty()) return;
        // The subtree in the order a recursive walk takes, without growing the stack.
        std::vector<RenderNode*> pending;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it && !(*it)->hidden) pending.push_back(it->get());
        while (!pending.empty())
        {
            RenderNode* node = pending.back();
            pending.pop_back();
            node->InterpolateNode(t);
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                if (*it && !(*it)->hidden) pending.push_back(it->get());
        }
    }

    void RenderNode::Blend(float t)
    {
        if (t >= 1.0f)
        {
            renderMatrix = matrix;
            renderColor = color;
            renderEmission = emission;
        }
        else
        {
            const float u = 1.0f - t;
            const Vec3 p = position * t + previousPosition * u;
            const Vec3 s = scale * t + previousScale * u;
            renderColor = color * t + previousColor * u;
            renderEmission = emission * t + previousEmission * u;
            Quat q;
            previousRotation.Slerp(rotation, t, q);
            // Mat4(p, q, s) worked out here, so that the values stay in registers.
            float e[9];
            Detail::QuatRows(q.x, q.y, q.z, q.w, e);
            renderMatrix.i = Vec4(e[0] * s.x, e[1] * s.x, e[2] * s.x, 0.0f * s.x);
            renderMatrix.j = Vec4(e[3] * s.y, e[4] * s.y, e[5] * s.y, 0.0f * s.y);
            renderMatrix.k = Vec4(e[6] * s.z, e[7] * s.z, e[8] * s.z, 0.0f * s.z);
            renderMatrix.t = Vec4(p.x, p.y, p.z, 1.0f);
        }
    }

    void RenderNode::InterpolateNode(float t)
    {
        Blend(t);
        if (t < 1.0f && !Unset(parent))
            if (auto up = parent.lock()) renderMatrix = up->renderMatrix * renderMatrix;
        recordWritten = true;
        Invalidate();
    }

    void RenderNode::InterpolateMoving(const std::vector<std::shared_ptr<RenderNode>>& nodes, float t)
    {
        auto* m = RenderingThreadManager::Instance();
        constexpr std::size_t ahead = 12;
        const std::size_t count = nodes.size();
        for (std::size_t at = 0; at < count; ++at)
        {
            if (at + ahead < count)
                if (const RenderNode* next = nodes[at + ahead].get())
                {
                    // The fields read here end with renderMatrix (matrix follows for a factor of 1).
                    const char* base = reinterpret_cast<const char*>(next);
                    const char* end = reinterpret_cast<const char*>(t >= 1.0f ? &next->matrix + 1 : &next->renderMatrix + 1);
                    for (const char* line = base; line < end; line += 64) __builtin_prefetch(line, 1, 3);
                    __builtin_prefetch(end - 1, 1, 3);
                }
            RenderNode* node = nodes[at].get();
            if (!node) continue;
            // A node of this class alone, with no parent, children or terrain, whose whole
            // record has its place: what Interpolate does, without its virtual calls.
            const std::int32_t units = node->SlotUnits();
            if (!m || typeid(*node) != typeid(RenderNode) || !node->children.empty() || !Unset(node->parent) ||
                !Unset(node->terrain) || units < 2 || node->world.expired())
            {
                node->Interpolate(t);
                continue;
            }
            node->Blend(t);
            node->recordWritten = true;
            node->FillRecord(m->noderecords.Mark(node->GetIndex(), units), nullptr, false);
        }
    }

    void RenderNode::ResetInterpolation()
    {
        previousPosition = position;
        previousRotation = rotation;
        previousScale = scale;
        previousColor = color;
        renderColor = color;
        renderMatrix = matrix;
        Invalidate();
    }

    void RenderNode::SetWorld(std::shared_ptr<RenderWorld> value)
    {
        world = value;
        // Direct writes, before the twin has joined a culling world.
        if (cullingNode && cullingNode->rendernode.expired())
        {
            cullingNode->rendernode = Self(this);
            cullingNode->id = GetIndex();
        }
        SetTransform(renderMatrix, Vec3(), Quat(), Vec3(1.0f, 1.0f, 1.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f), Vec3(), Vec3(),
                     Vec3(1.0f, 1.0f, 1.0f));
        QueueCulling([twin = cullingNode, culling = value ? value->cullingworld : nullptr] { twin->SetWorld(culling); });
    }

    void RenderNode::UpdateRecord()
    {
        if (GetIndex() != -1 && world.lock()) WriteRecord();
    }

    void RenderNode::SetParent(std::shared_ptr<RenderNode> value)
    {
        if (value.get() == this) return;
        // A parent below this node would close a loop that Interpolate and Remove never leave.
        for (auto p = value; p; p = p->parent.lock())
            if (p.get() == this)
            {
                if (auto* m = RenderingThreadManager::Instance()) m->AddMessage("Error: Cannot parent a render node to its own subhierarchy.");
                return;
            }
        if (auto old = parent.lock())
            old->children.remove_if([this](const std::shared_ptr<RenderNode>& child) { return child.get() == this; });
        parent = value;
        if (value)
            if (auto self = Self(this)) value->children.push_back(std::move(self));
        QueueCulling([twin = cullingNode, up = value ? value->cullingNode : nullptr] { twin->SetParent(up); });
    }

    void RenderNode::SetOcclusionCulling(bool value)
    {
        occlusionCulling = value;
        QueueCulling([twin = cullingNode, value] { twin->SetOcclusionCulling(value); });
    }

    void RenderNode::AllocateRecord()
    {
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        if (recordUnits < 0) recordUnits = 0;
        if (recordUnits % 2) recordUnits += 1;
        const bool waiting = IsInvalidated();
        // The record's floats go with the node to its new range (zeros for a node that had none).
        const std::vector<float> carried =
            idHandle && SlotUnits() ? m->noderecords.Read(GetIndex(), SlotUnits()) : std::vector<float>(record.begin(), record.end());
        const bool hadhandle = idHandle != nullptr;
        idHandle.reset();
        rangeUnits = 0;
        if (m->nodeids && recordUnits > 0) idHandle = m->nodeids->AllocateHandle(recordUnits);
        if (!idHandle)
        {
            // Without a range the node writes nothing, so never over another node's record.
            index = -1;
            sharedIndex.store(-1);
            if (hadhandle) QueueCulling([twin = cullingNode] { twin->SetIDHandle(nullptr); });
            if (recordUnits > 0) m->AddMessage("Error: No record range left for a render node.");
            return;
        }
        index = idHandle->GetID();
        sharedIndex.store(index);
        rangeUnits = idHandle->GetCount();
        if (const std::int32_t units = SlotUnits())
        {
            std::vector<float> start(std::size_t(units) * UnitFloats, 0.0f);
            std::copy_n(carried.begin(), std::min(carried.size(), start.size()), start.begin());
            m->noderecords.Place(index, start.data(), start.size());
        }
        // A record waiting for the upload goes to the new range instead.
        if (waiting) Invalidate();
        QueueCulling([twin = cullingNode, handle = idHandle] { twin->SetIDHandle(handle); });
    }

    void RenderNode::SetViewRange(float range)
    {
        QueueCulling([twin = cullingNode, range] { twin->SetViewRange(range); });
    }
}
