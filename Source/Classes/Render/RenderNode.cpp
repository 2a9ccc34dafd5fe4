/*
 * Turns a node's state into the record of floats that is uploaded, and blends between its last two
 * states. SetTransform stores a current and a previous state; Interpolate and InterpolateMoving
 * mix them into the render fields, from which FillWords builds the record. Setters of recorded
 * values, such as the decal layers, call Invalidate, which rewrites the record; values for culling
 * are queued to the twin instead. Invalidate does nothing until the node has both a record range
 * and a world. Walks over a subtree use an explicit list, so depth does not grow the stack.
 */
#include "Render/RenderNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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
        // Stores the integer's 32 bits in a float word without converting: Bits(1) is not 1.0f but
        // the tiny float with that bit pattern.
        float Bits(std::uint32_t value) { return std::bit_cast<float>(value); }
        float Bits(std::int32_t value) { return std::bit_cast<float>(value); }

        // Bits above the lower sixteen are cut off and negative values keep their two's
        // complement: Shorts(3, -1) gives 0xFFFF0003.
        std::uint32_t Shorts(int low, int high)
        {
            return (std::uint32_t(low) & 0xFFFFu) | ((std::uint32_t(high) & 0xFFFFu) << 16);
        }

        // Compares the squared length, so a scale of 1.0004 (squared 1.0008) still counts as
        // unscaled and 1.001 (squared 1.002) does not.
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
        // The command holds its own reference to the twin, which therefore outlives this node
        // until the removal has run.
        if (auto* m = RenderingThreadManager::Instance(); m && cullingNode)
            m->AddCullingCommand([twin = cullingNode] { twin->Remove(); });
        // A deep subtree dropped whole is let go of level by level, not by nested destructors.
        std::vector<std::shared_ptr<RenderNode>> pending(children.begin(), children.end());
        children.clear();
        while (!pending.empty())
        {
            auto node = std::move(pending.back());
            pending.pop_back();
            // A count of 1 means that only this list still holds the node. Its children move to
            // pending first, so its destructor finds an empty list and cannot recurse. A node held
            // elsewhere keeps its subtree.
            if (node && node.use_count() == 1)
            {
                pending.insert(pending.end(), node->children.begin(), node->children.end());
                node->children.clear();
            }
        }
    }

    void RenderNode::QueueCulling(std::function<void()> command)
    {
        // Without a twin the command is dropped unrun, so commands can use the twin they captured
        // without a null test.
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

    // Registers this node as the device's model and files its present children by their
    // deviceComponent; a child added later is not filed by this call. A component number of 3
    // grows the list to four entries, and children with a negative number are left out.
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

    // A device from 0 up adds the node to that device's followers and stores the offset. -1 looks
    // through the lists, takes out the first entry that is this node and leaves the offset alone;
    // entries whose node is gone lock to null and are passed over.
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
        // An unchanged rectangle costs no record write. z and w are a width and a height:
        // FillWords adds them to x and y.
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
            // Without a world listed stays false, so a later call can still add the node. The list
            // holds a strong reference, which keeps a listed node alive.
            if (listed || !self) return;
            auto w = world.lock();
            if (!w) return;
            ((*w).*list).push_back(std::move(self));
            listed = true;
        }
    }

    // Answers where FillRecord is to write, and marks that place when it is in the manager's
    // records. Otherwise the node's own buffer serves, at least two units long because a whole
    // record takes two, even when recordUnits is 0 or 1.
    float* RenderNode::RecordTarget()
    {
        // The node's place in the manager's records when the whole record fits there.
        if (auto* m = RenderingThreadManager::Instance(); m && SlotUnits() >= 2 && !world.expired())
            return m->noderecords.Mark(GetIndex(), SlotUnits());
        if (record.size() < std::size_t(recordUnits) * UnitFloats || record.size() < 2 * std::size_t(UnitFloats))
            record.resize(std::max<std::size_t>(std::size_t(recordUnits), 2) * UnitFloats);
        return record.data();
    }

    // Rewrites the record from the render fields. With two or more units WriteRecord has already
    // written into the manager's records and nothing remains to copy; with one unit the record was
    // built in the node's own buffer and its first unit is sent. When WriteRecord refuses, the
    // upload stamp is left unchanged.
    void RenderNode::Invalidate()
    {
        const std::int32_t units = SlotUnits();
        if (!units || world.expired()) return;
        auto* m = RenderingThreadManager::Instance();
        if (!m || !WriteRecord()) return;
        // A range too small for the whole record takes its first part.
        if (units < 2) m->noderecords.Set(GetIndex(), record.data(), std::size_t(units) * UnitFloats);
        // Names the upload that will carry the first record: after 7 uploads it is 8, and
        // SetTransform treats the record as written once Uploads() reaches 8.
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
                // The reference on this list keeps the node alive after its parent has let go of
                // it, until the list is emptied.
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

    // Makes the previous position, rotation, scale and colour equal to the current ones, so that a
    // blend finds no movement left in them. A record already waiting for the upload is written
    // again with the full matrix; one that is not waiting is left as it is.
    void RenderNode::CommitTransform()
    {
        previousPosition = position;
        previousRotation = rotation;
        previousScale = scale;
        previousColor = color;
        renderColor = color;
        renderMatrix = matrix;
        if (IsInvalidated()) Invalidate();
        if (auto* m = RenderingThreadManager::Instance()) m->QueueCullingMatrix(cullingNode, renderMatrix);
    }

    bool RenderNode::IsActive() { return !removed; }

    void RenderNode::AddToMovingList()
    {
        if (!inMovingList) ListOnce(world, Self(this), &RenderWorld::moving, inMovingList);
    }

    // The flag stays on the node it was set on and is looked up through the parents, so showing an
    // ancestor again does not reveal nodes that are hidden themselves.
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
        // isStatic has to be set before this call, which writes the record: FillWords takes
        // FlagStatic from it.
        ResetInterpolation();
        QueueCulling([twin = cullingNode, value] { twin->SetStatic(value); });
    }

    void RenderNode::SetShadows(bool value)
    {
        if (value == castShadows) return;
        castShadows = value;
        QueueCulling([twin = cullingNode, value] { twin->SetShadows(value); });
    }

    // Works out factor, which lets the record leave out the matrix's third row. It is the length
    // of k over the length of i × j, negative when k points against the cross product, so (i × j)
    // × factor gives k back while k is at right angles to i and j. Scales of 2, 3 and 4 give 4 /
    // 6, which brings the cross product's length of 6 back to 4. One mirrored axis makes it
    // negative, and a cross product without length gives 0 instead of a division by zero.
    void RenderNode::FillRecord(float* f, const RenderNode* tied, bool particles)
    {
        const Mat4& m = renderMatrix;
        const bool unscaled = Unscaled(m.i) && Unscaled(m.j) && Unscaled(m.k);
        const Vec3 i(m.i.x, m.i.y, m.i.z), j(m.j.x, m.j.y, m.j.z), k(m.k.x, m.k.y, m.k.z);
        const Vec3 n = i.Cross(j);
        const float nl = n.Length();
        float factor = nl > 0.0f ? k.Length() / nl : 0.0f;
        if (n.Dot(k) < 0.0f) factor = -factor;
        FillWords(f, tied, particles, unscaled, factor);
    }

    // Writes the record from the render fields. Words 0-2, 4-6 and 12-14 hold the matrix rows i, j
    // and t; the fourth word of each row carries something else, since the matrix's own w values
    // are not stored. bits collects flags all the way down, so it goes into word 15 only near the
    // end, when the last flag is known.
    void RenderNode::FillWords(float* f, const RenderNode* tied, bool particles, bool unscaled, float factor)
    {
        std::uint32_t bits = flags;
        if (isStatic) bits |= FlagStatic;
        if (sprite) bits |= FlagSprite;
        if (unscaled) bits |= FlagUnscaled;

        // One word serves three uses and the later case wins: the skeleton's id or -1, then the
        // sprite's view mode, then the index of the terrain's record.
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
            // Two corners, not a corner and a size: a rectangle at (10, 20) of 100 by 50 stores
            // (10, 20) and (110, 70).
            f[28] = Bits(Shorts(rect.x, rect.y));
            f[29] = Bits(Shorts(rect.x + rect.z, rect.y + rect.w));
        }
        // With plain emission and an identity texture transform FlagExtended stays unset by this
        // code and words 16-21 are not written, so they mean something only together with the
        // flag.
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
        f[8] = factor;
        if (particles) bits |= FlagParticles;

        f[3] = low(ToHalves(customValues.x, customValues.y, 0.0f, 0.0f));
        f[7] = Bits(decalLayers);
        f[11] = Bits(indexvalue);
        f[15] = Bits(bits);
        // Has to come after the colour: for a node tied to a terrain the tile numbers replace the
        // halves of red and green in word 9.
        if (tied) f[9] = Bits(Shorts(terrainTile[0], terrainTile[1]));
    }

    // False when the node is tied to a terrain that has no record index. RecordTarget is not
    // reached then, so no place is marked and the old record stays. A terrain that has expired
    // counts as none.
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
        if (auto* m = RenderingThreadManager::Instance()) m->QueueCullingBounds(cullingNode, box, kind);
    }

    void RenderNode::SetMovedBounds(const Aabb& box)
    {
        bounds[1] = box;
        if (auto* m = RenderingThreadManager::Instance()) m->QueueCullingMovedBounds(cullingNode, box);
    }

    // Takes a new state in one of two ways. Until the node has a stamped frame and a written
    // record, previous and current are both set to it, so the first blend does not slide in from
    // the origin. After that the old current state becomes the previous one and the new values
    // become current. A static node keeps its matrix, position, rotation and scale and takes just
    // colour and emission.
    void RenderNode::SetTransform(const Mat4& m, const Vec3& p, const Quat& q, const Vec3& s, const Vec4& c,
                                  const Vec3&, const Vec3&, const Vec3& e)
    {
        if (!isStatic) matrix = m;
        auto w = world.lock();
        // Written once the upload that carries the node's first record has gone.
        if (!recordWritten && recordUpload)
            if (auto* manager = RenderingThreadManager::Instance(); manager && manager->noderecords.Uploads() >= recordUpload)
                recordWritten = true;
        // syncFrame is the world's frame plus one, which leaves 0 for a node that has had no frame
        // yet: frame 0 is stamped as 1.
        if (syncFrame != 0 && recordWritten)
        {
            // Once per frame: the first call in frame 7 moves current to previous and stamps 8; a
            // second call in that frame replaces just the current values. Shifting twice would
            // lose the state the blend starts from.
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
            if (auto* manager = RenderingThreadManager::Instance()) manager->QueueCullingMatrix(cullingNode, m);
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
        if (auto* manager = RenderingThreadManager::Instance()) manager->QueueCullingMatrix(cullingNode, m);
        if (renderable) Invalidate();
        if (w) syncFrame = std::uint64_t(w->frame) + 1;
    }

    void RenderNode::Refresh() {}

    // The node itself is blended even when hidden, but a hidden child is left out with everything
    // below it. Parents come before their children, which InterpolateNode relies on: a child
    // multiplies by the renderMatrix its parent has just received.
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

    // Mixes the previous and current states into the render fields; at t = 0.25 a position going
    // from 2 to 10 gives 10 × 0.25 + 2 × 0.75 = 4. From t = 1 on the stored matrix is taken as it
    // is, without the slerp. InterpolateNode then applies no parent to it, while the matrix built
    // from position, rotation and scale below 1 still needs the parent's.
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

    // Does Blend for four nodes at once and also yields the unscaled test and the factor that
    // FillWords wants. It applies no parent, and its SSE2 half has no case for t at 1 or above, so
    // InterpolateMoving hands it parentless nodes with t between 0 and 1. nodes, unscaled and
    // factor have four entries each, and entry l belongs to lane l.
    void RenderNode::BlendFour(RenderNode* const* nodes, float t, bool* unscaled, float* factor)
    {
#if defined(__SSE2__)
        // Fields of four nodes as lanes: a 16-byte load from each and a transpose (the fourth
        // lane of a Vec3 load is the next field's, unused).
        struct Lanes
        {
            __m128 x, y, z, w;
        };
        // After the transpose x holds the x of all four nodes, y their y and so on: lane l of each
        // register is node l.
        auto gather = [nodes](auto field) {
            __m128 r0 = _mm_loadu_ps(&(nodes[0]->*field).x), r1 = _mm_loadu_ps(&(nodes[1]->*field).x);
            __m128 r2 = _mm_loadu_ps(&(nodes[2]->*field).x), r3 = _mm_loadu_ps(&(nodes[3]->*field).x);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            return Lanes{r0, r1, r2, r3};
        };
        const __m128 T = _mm_set1_ps(t), U = _mm_set1_ps(1.0f - t);
        auto mix = [&](const __m128& now, const __m128& before) { return _mm_add_ps(_mm_mul_ps(now, T), _mm_mul_ps(before, U)); };
        auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
        auto sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
        auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };

        // Quat::Slerp's weights (previous to current), the angle's functions lane by lane.
        const __m128 d = [&] {
            const Lanes b = gather(&RenderNode::rotation), a = gather(&RenderNode::previousRotation);
            return add(add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z)), mul(a.w, b.w));
        }();
        // The angles first, then their sines: calls that do not wait for each other.
        alignas(16) float dots[4], theta[4] = {}, whole[4] = {1.0f, 1.0f, 1.0f, 1.0f}, before[4], now[4];
        _mm_store_ps(dots, d);
        int turning = 0;
        for (int l = 0; l < 4; ++l)
            if (const float m = std::fabs(dots[l]); m < 1.0f)
            {
                theta[l] = std::acos(m);
                turning |= 1 << l;
            }
        for (int l = 0; l < 4; ++l)
        {
            before[l] = 1.0f - t, now[l] = t;
            if (!(turning >> l & 1)) continue;
            whole[l] = std::sin(theta[l]);
            before[l] = std::sin((1.0f - t) * theta[l]);
            now[l] = std::sin(t * theta[l]);
        }
        // Lanes without an angle divide by 1, which keeps their weights.
        const __m128 WA = _mm_div_ps(_mm_load_ps(before), _mm_load_ps(whole));
        // Flips the sign of the current rotation's weight where the dot is negative. q and -q are
        // the same rotation, so this blends along the shorter way, which the fabs on the angle
        // assumes.
        const __m128 WB = _mm_xor_ps(_mm_div_ps(_mm_load_ps(now), _mm_load_ps(whole)),
                                     _mm_and_ps(_mm_cmplt_ps(d, _mm_setzero_ps()), _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)))));
        // The rest after the calls, which would otherwise keep it on the stack.
        const Lanes b = gather(&RenderNode::rotation), a = gather(&RenderNode::previousRotation);
        const __m128 qx = add(mul(a.x, WA), mul(b.x, WB)), qy = add(mul(a.y, WA), mul(b.y, WB));
        const __m128 qz = add(mul(a.z, WA), mul(b.z, WB)), qw = add(mul(a.w, WA), mul(b.w, WB));

        const Lanes p1 = gather(&RenderNode::position), p0 = gather(&RenderNode::previousPosition);
        const Lanes s1 = gather(&RenderNode::scale), s0 = gather(&RenderNode::previousScale);
        const Lanes c1 = gather(&RenderNode::color), c0 = gather(&RenderNode::previousColor);
        const Lanes e1 = gather(&RenderNode::emission), e0 = gather(&RenderNode::previousEmission);
        const __m128 px = mix(p1.x, p0.x), py = mix(p1.y, p0.y), pz = mix(p1.z, p0.z);
        const __m128 sx = mix(s1.x, s0.x), sy = mix(s1.y, s0.y), sz = mix(s1.z, s0.z);
        alignas(16) float color[4][4], emission[3][4];
        _mm_store_ps(color[0], mix(c1.x, c0.x));
        _mm_store_ps(color[1], mix(c1.y, c0.y));
        _mm_store_ps(color[2], mix(c1.z, c0.z));
        _mm_store_ps(color[3], mix(c1.w, c0.w));
        _mm_store_ps(emission[0], mix(e1.x, e0.x));
        _mm_store_ps(emission[1], mix(e1.y, e0.y));
        _mm_store_ps(emission[2], mix(e1.z, e0.z));

        // Detail::QuatRows, then the scale.
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
        const __m128 zz = mul(mul(two, qz), qz), yy = mul(mul(two, qy), qy), xx = mul(mul(two, qx), qx);
        const __m128 m0 = sub(one, add(zz, yy)), m1 = mul(two, sub(mul(qx, qy), mul(qw, qz)));
        const __m128 m2 = mul(two, add(mul(qx, qz), mul(qw, qy))), m3 = mul(two, add(mul(qx, qy), mul(qw, qz)));
        const __m128 m4 = sub(one, add(zz, xx)), m5 = mul(two, sub(mul(qy, qz), mul(qw, qx)));
        const __m128 m6 = mul(two, sub(mul(qx, qz), mul(qw, qy))), m7 = mul(two, add(mul(qy, qz), mul(qw, qx)));
        const __m128 m8 = sub(one, add(yy, xx));
        const __m128 ix = mul(m0, sx), iy = mul(m1, sx), iz = mul(m2, sx), iw = mul(zero, sx);
        const __m128 jx = mul(m3, sy), jy = mul(m4, sy), jz = mul(m5, sy), jw = mul(zero, sy);
        const __m128 kx = mul(m6, sz), ky = mul(m7, sz), kz = mul(m8, sz), kw = mul(zero, sz);

        // FillRecord's words from the matrix.
        const __m128 limit = _mm_set1_ps(0.001f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        auto unit = [&](__m128 x, __m128 y, __m128 z, __m128 w) {
            const __m128 length = sub(add(add(add(mul(x, x), mul(y, y)), mul(z, z)), mul(w, w)), one);
            return _mm_cmplt_ps(_mm_and_ps(length, magnitude), limit);
        };
        // Bit l is set when rows i, j and k of node l all have unit length; the loop at the end
        // reads it back.
        const int units = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(unit(ix, iy, iz, iw), unit(jx, jy, jz, jw)), unit(kx, ky, kz, kw)));
        const __m128 nx = sub(mul(iy, jz), mul(iz, jy)), ny = sub(mul(iz, jx), mul(ix, jz)), nz = sub(mul(ix, jy), mul(iy, jx));
        const __m128 nl = _mm_sqrt_ps(add(add(mul(nx, nx), mul(ny, ny)), mul(nz, nz)));
        const __m128 kl = _mm_sqrt_ps(add(add(mul(kx, kx), mul(ky, ky)), mul(kz, kz)));
        // The mask turns the quotient to 0 where the cross product has no length, so the infinity
        // or NaN of that division never gets through.
        __m128 f = _mm_and_ps(_mm_cmpgt_ps(nl, zero), _mm_div_ps(kl, nl));
        const __m128 turned = _mm_cmplt_ps(add(add(mul(nx, kx), mul(ny, ky)), mul(nz, kz)), zero);
        f = _mm_xor_ps(f, _mm_and_ps(turned, _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)))));
        _mm_storeu_ps(factor, f);

        // Back to one row per node.
        __m128 ti = ix, ui = iy, vi = iz, wi = iw, tj = jx, uj = jy, vj = jz, wj = jw, tk = kx, uk = ky, vk = kz, wk = kw;
        __m128 tt = px, ut = py, vt = pz, wt = one;
        _MM_TRANSPOSE4_PS(ti, ui, vi, wi);
        _MM_TRANSPOSE4_PS(tj, uj, vj, wj);
        _MM_TRANSPOSE4_PS(tk, uk, vk, wk);
        _MM_TRANSPOSE4_PS(tt, ut, vt, wt);
        const __m128 i4[4] = {ti, ui, vi, wi}, j4[4] = {tj, uj, vj, wj}, k4[4] = {tk, uk, vk, wk}, t4[4] = {tt, ut, vt, wt};
        static_assert(sizeof(Vec4) == 4 * sizeof(float) && sizeof(Mat4) == 16 * sizeof(float));
        for (int l = 0; l < 4; ++l)
        {
            RenderNode& node = *nodes[l];
            _mm_storeu_ps(&node.renderMatrix.i.x, i4[l]);
            _mm_storeu_ps(&node.renderMatrix.j.x, j4[l]);
            _mm_storeu_ps(&node.renderMatrix.k.x, k4[l]);
            _mm_storeu_ps(&node.renderMatrix.t.x, t4[l]);
            node.renderColor = Vec4(color[0][l], color[1][l], color[2][l], color[3][l]);
            node.renderEmission = Vec3(emission[0][l], emission[1][l], emission[2][l]);
            unscaled[l] = (units >> l) & 1;
        }
#else
        // The same blend, test and factor, one node at a time. They also stand in FillRecord and
        // in the SSE2 half, and all have to agree, or a node's record would depend on the build or
        // on whether the node was grouped.
        for (int l = 0; l < 4; ++l)
        {
            RenderNode& node = *nodes[l];
            node.Blend(t);
            const Mat4& m = node.renderMatrix;
            unscaled[l] = Unscaled(m.i) && Unscaled(m.j) && Unscaled(m.k);
            const Vec3 i(m.i.x, m.i.y, m.i.z), j(m.j.x, m.j.y, m.j.z), k(m.k.x, m.k.y, m.k.z);
            const Vec3 n = i.Cross(j);
            const float nl = n.Length();
            factor[l] = nl > 0.0f ? k.Length() / nl : 0.0f;
            if (n.Dot(k) < 0.0f) factor[l] = -factor[l];
        }
#endif
    }

    void RenderNode::InterpolateNode(float t)
    {
        Blend(t);
        if (t < 1.0f && !Unset(parent))
            if (auto up = parent.lock()) renderMatrix = up->renderMatrix * renderMatrix;
        // Set before Invalidate, so the upload stamp is not moved on, and a SetTransform after a
        // stamped frame takes the two-state way at once.
        recordWritten = true;
        Invalidate();
    }

    // Interpolates a list of nodes, with a short way for plain ones. Nodes that fail the test
    // below go through Interpolate; the plain ones are blended in groups of four when t lies
    // between 0 and 1. Of ten plain nodes, eight go through BlendFour in two groups and the last
    // two through Blend.
    void RenderNode::InterpolateMoving(const std::vector<std::shared_ptr<RenderNode>>& nodes, float t)
    {
        auto* m = RenderingThreadManager::Instance();
        const std::size_t count = nodes.size();
        constexpr std::size_t ahead = 16;
        RenderNode* group[4];
        std::int32_t groupunits[4];
        std::size_t grouped = 0;
        auto FinishGroup = [&] {
            bool unscaled[4];
            float factor[4];
            BlendFour(group, t, unscaled, factor);
            for (std::size_t l = 0; l < 4; ++l)
            {
                RenderNode* node = group[l];
                node->recordWritten = true;
                // No terrain is passed because the test below admits no node with one, and m is
                // not tested because a node enters the group only when there is a manager.
                node->FillWords(m->noderecords.Mark(node->GetIndex(), groupunits[l]), nullptr, false, unscaled[l], factor[l]);
            }
            grouped = 0;
        };
        for (std::size_t at = 0; at < count; ++at)
        {
            // The fields the walk reads end with renderMatrix: every other line of a node further
            // on (the hardware fetches lines in pairs) and the last.
            if (at + ahead < count)
                if (const RenderNode* next = nodes[at + ahead].get())
                {
                    const char* base = reinterpret_cast<const char*>(next);
                    const char* end = reinterpret_cast<const char*>(&next->renderMatrix + 1);
                    for (const char* line = base; line < end; line += 128) __builtin_prefetch(line, 1, 3);
                    __builtin_prefetch(end - 1, 1, 3);
                }
            RenderNode* node = nodes[at].get();
            if (!node) continue;
            // A node of this class alone, with no parent, children or terrain, whose whole
            // record has its place: what Interpolate does, without its virtual calls.
            const std::int32_t units = node->SlotUnits();
            // The type has to match exactly: a derived node such as RenderModel takes the virtual
            // Interpolate, since it may override what this way leaves out.
            if (!m || typeid(*node) != typeid(RenderNode) || !node->children.empty() || !Unset(node->parent) ||
                !Unset(node->terrain) || units < 2 || node->world.expired())
            {
                node->Interpolate(t);
                continue;
            }
            // Written as a negation so that a NaN t also comes here and never reaches BlendFour.
            if (!(t > 0.0f && t < 1.0f))
            {
                node->Blend(t);
                node->recordWritten = true;
                node->FillRecord(m->noderecords.Mark(node->GetIndex(), units), nullptr, false);
                continue;
            }
            // Between the states: blended four at a time (the order among these nodes does not
            // matter: none is another's parent).
            groupunits[grouped] = units;
            group[grouped++] = node;
            if (grouped < 4) continue;
            FinishGroup();
        }
        // The last few alone.
        for (std::size_t l = 0; l < grouped; ++l)
        {
            RenderNode* node = group[l];
            node->Blend(t);
            node->recordWritten = true;
            node->FillRecord(m->noderecords.Mark(node->GetIndex(), groupunits[l]), nullptr, false);
        }
    }

    // Like CommitTransform, but it asks for a record write whether or not one is waiting, and
    // sends no matrix to the twin.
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
        // Set first: SetTransform below reads the frame from the world, and Invalidate writes
        // nothing without one.
        world = value;
        // Direct writes, before the twin has joined a culling world.
        if (cullingNode && cullingNode->rendernode.expired())
        {
            cullingNode->rendernode = Self(this);
            cullingNode->id = GetIndex();
        }
        // Gives the node a full starting state around the matrix it has: no offset, unit scale,
        // white colour and an emission of 1, which by itself needs no extended words. Position,
        // rotation and scale set earlier are replaced unless the node is static, so the real
        // transform has to be sent after this call.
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
        // The checks come before any change, so a refused call leaves the old parent in place.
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
        // Ownership runs downwards: the parent's list holds strong references and the child a weak
        // one, so a dropped subtree can be freed. Null makes the node a root.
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

    // Takes a range of recordUnits units, or exchanges the one held, and carries the record's
    // floats over. When no range can be had the index becomes -1 and the node writes nothing into
    // the shared records until a later call succeeds.
    void RenderNode::AllocateRecord()
    {
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        // Ranges are asked for in even sizes: 3 units become 4, and a negative count becomes 0,
        // which asks for no range.
        if (recordUnits < 0) recordUnits = 0;
        if (recordUnits % 2) recordUnits += 1;
        // Read now, while the old index still stands: once the handle is exchanged, the old
        // place's mark could not be looked up.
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
            // Zeros fill what the old record does not cover: going from 2 units to 4 copies two
            // and clears two. Without them the rest could keep floats of the range's former
            // holder.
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
