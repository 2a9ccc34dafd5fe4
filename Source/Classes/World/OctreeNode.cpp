/*
 * Keeps entities in the smallest box of a tree that holds them, answers segment and area queries,
 * and passes each node's contents on to a mirror used by the renderer. FindNode picks the node for
 * a box; AddEntity and Unlist then keep three things in step: the node's lists, the places stored
 * in the entity, and the counts of the node and its ancestors. Queries go through the children and
 * then the node's own lists, testing the box stored in an entry before they touch the entity. A
 * changed node enters the world's modifiedoctreenodes once through FlagModified, and SendContents
 * sends or repeats its contents and clears the flag.
 */
#include "World/OctreeNode.h"

#include <algorithm>
#include <cstddef>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Math/Detail/BoxMath.h"

#include "Files/Console.h"
#include "Graphics/PickInfo.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderNode.h"
#include "Render/RenderOctreeNode.h"
#include "Render/RenderingThreadManager.h"
#include "World/OctreeBoxes.h"
#include "World/World.h"

namespace Korvelund::Core
{
    namespace
    {
        using OctreeBoxes::CopyBox;
#if defined(__SSE2__)
        using OctreeBoxes::BoxLanes;
        using OctreeBoxes::Lanes;
        using OctreeBoxes::Within;
#endif

        // Without a rendering thread manager the command is dropped unrun. Commands capture the
        // mirror's shared pointer and copies of values, not the node, so the node may be gone by
        // the time they run.
        void QueueRender(Command command)
        {
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
        }

        // Each of x, y and z picks the lower (0) or upper (1) half of its axis. For a box from (0,
        // 0, 0) to (8, 8, 8), the child 1, 0, 1 spans (4, 0, 4) to (8, 4, 8).
        Aabb ChildBox(const Aabb& box, int x, int y, int z)
        {
            Vec3 half = (box.max - box.min) * 0.5f;
            Vec3 min(box.min.x + (x ? half.x : 0.0f), box.min.y + (y ? half.y : 0.0f), box.min.z + (z ? half.z : 0.0f));
            return Aabb(min, min + half);
        }

        bool Holds(const Aabb& outer, const Aabb& inner) { return outer.Contains(inner); }
        bool Holds(const Aabb& outer, const Vec3& p) { return outer.IntersectsPoint(p); }

        std::shared_ptr<Entity> Live(const OctreeEntry& entry) { return entry.entity.lock(); }

        // The pointer serves as an identity to compare in SendContents and is not followed there;
        // null stands for an entity without a culling node.
        const void* TwinOf(const Entity& e) { return e.rendernode ? e.rendernode->cullingNode.get() : nullptr; }

        // Takes entry i out of the list, the last entry taking its place.
        void Unlink(Entity::EntityList& list, std::size_t i, std::size_t Entity::*link)
        {
            // The order of the list is not kept. Taking entry 1 out of A, B, C, D leaves A, D, C,
            // and D's link is set to 1. The last entry itself is only popped, which avoids moving
            // it onto itself.
            if (i + 1 != list.size())
            {
                list[i] = std::move(list.back());
                list[i].raw->*link = i;
            }
            list.pop_back();
        }

        // A listed entity whose bounds as placed meet the test, its recursive bounds made first
        // when dirty; null when it is dying or they do not.
        template <class Test> Entity* Current(const OctreeEntry& entry, const Test& meets)
        {
            // The stored box rejects most misses without a look at the entity, and raw is followed
            // only after the expiry test. UpdateBounds can change the bounds, so callers test
            // recursivebounds again.
            if (!meets(entry.box) || entry.entity.expired()) return nullptr;
            if (entry.raw->boundsdirty) entry.raw->UpdateBounds(BOUNDS_RECURSIVE);
            return entry.raw;
        }

        // The segment's hit becomes the new end when only the closest hit counts.
        bool TakeHit(bool closest, const PickInfo& result, Vec3& end, const Vec3& p0, bool& found)
        {
            // Returns true when the search can stop: at any hit if closest is false, or at a hit
            // on p0 itself, which nothing can beat. Otherwise a hit at 4 on a segment from 0 to 10
            // leaves a segment from 0 to 4 to search.
            found = true;
            if (!closest) return true;
            end = result.position;
            return end == p0;
        }
    }

    OctreeNode::OctreeNode() : rendernode(std::make_shared<Render::RenderOctreeNode>())
    {
        auto mirror = rendernode;
        QueueRender([mirror] { mirror->Initialize(); });
    }

    OctreeNode::~OctreeNode() = default;

    // Makes a node without parent or world. Children copy the world in GetChild and FlagModified
    // does nothing without one, so the world has to be set before the tree is used. depth is the
    // number of levels that may still be made below the node.
    std::shared_ptr<OctreeNode> CreateOctreeNode(const Aabb& bounds, int depth)
    {
        auto node = std::make_shared<OctreeNode>();
        node->bounds = bounds;
        auto mirror = node->rendernode;
        QueueRender([mirror, bounds] { mirror->SetBounds(bounds); });
        node->depth = depth;
        return node;
    }

    // Appends to lightscratch without clearing it, a parent before its kids.
    void OctreeNode::CollectLights(const std::shared_ptr<Entity>& entity)
    {
        if (entity->islight) lightscratch.push_back(entity);
        for (auto& kid : entity->kids) CollectLights(kid);
    }

    // modified is set only once the world is found, so a node without a world can still be listed
    // later.
    void OctreeNode::FlagModified()
    {
        if (modified) return;
        auto w = world.lock();
        if (!w) return;
        modified = true;
        w->modifiedoctreenodes.push_back(std::static_pointer_cast<OctreeNode>(SharedFromThis()));
    }

    std::shared_ptr<OctreeNode> OctreeNode::GetChild(int x, int y, int z)
    {
        // True when any of the three has a bit other than the lowest set, which refuses 2 as well
        // as negative numbers.
        if ((x | y | z) & ~1)
        {
            Print("Error: Octree child position must be 0 or 1 on each axis");
            return nullptr;
        }
        // Child 1, 0, 1 sits in slot 5. Slot 0 is the lower corner and slot 7 the upper one, which
        // the halves below rely on.
        auto& slot = children[x * 4 + y * 2 + z];
        if (slot) return slot;
        auto child = std::make_shared<OctreeNode>();
        child->world = world;
        child->parent = std::static_pointer_cast<OctreeNode>(SharedFromThis());
        child->depth = depth - 1;
        child->bounds = ChildBox(bounds, x, y, z);
        slot = child;
        // Runs once, when the eighth child is made. The rows hold the lower half's min and max and
        // then the upper half's: 0, 4, 4, 8 on each axis for a box from 0 to 8. They are copied
        // from the children's real bounds, so that the short test in Keeps agrees with a test of
        // each child.
        if (!childrenmade && std::all_of(children.begin(), children.end(), [](const auto& c) { return bool(c); }))
        {
            const Aabb& lo = children[0]->bounds;
            const Aabb& hi = children[7]->bounds;
            const Vec3 ends[4] = {lo.min, lo.max, hi.min, hi.max};
            for (int i = 0; i < 4; ++i)
            {
                halves[i][0] = ends[i].x;
                halves[i][1] = ends[i].y;
                halves[i][2] = ends[i].z;
            }
            childrenmade = true;
        }
        auto mirror = rendernode;
        auto childmirror = child->rendernode;
        Aabb box = child->bounds;
        QueueRender([childmirror, box] { childmirror->SetBounds(box); });
        QueueRender([mirror, childmirror, x, y, z] { mirror->SetChild(x, y, z, childmirror); });
        return child;
    }

    // Makes missing children on its way and takes the first that fits, so a point on a shared face
    // goes to the lower half. In a root from 0 to 8 with depth 2, a box from 5 to 6 goes to the
    // child 4 to 8 and then to 4 to 6, while a box from 3 to 5 stays in the root. The starting
    // node's own bounds are not tested, so what lies outside the root stays there too.
    template <class Test> std::shared_ptr<OctreeNode> OctreeNode::Descend(const Test& fits)
    {
        auto node = std::static_pointer_cast<OctreeNode>(SharedFromThis());
        while (node->depth > 0)
        {
            std::shared_ptr<OctreeNode> next;
            for (int x = 0; x < 2 && !next; ++x)
                for (int y = 0; y < 2 && !next; ++y)
                    for (int z = 0; z < 2 && !next; ++z)
                    {
                        auto child = node->GetChild(x, y, z);
                        if (fits(child->bounds)) next = child;
                    }
            if (!next) break;
            node = next;
        }
        return node;
    }

    std::shared_ptr<OctreeNode> OctreeNode::FindNode(const Aabb& box)
    {
        return Descend([&](const Aabb& b) { return Holds(b, box); });
    }

    std::shared_ptr<OctreeNode> OctreeNode::FindNode(const Vec3& point)
    {
        return Descend([&](const Aabb& b) { return Holds(b, point); });
    }

    // True when no child holds the box, which is where FindNode would stop. It does not test
    // whether this node holds the box.
    bool OctreeNode::Keeps(const Aabb& box)
    {
        if (depth <= 0) return true;
        if (childrenmade)
        {
            // A child's extent on an axis is the lower half's (child 0's) or the upper half's (child 7's)
            // by its bit for that axis, so some child holds the box when each axis fits either half.
#if defined(__SSE2__)
            const BoxLanes lanes = Lanes(box);
            // Each call gives one bit per axis. In a node from 0 to 8, a box with x 1 to 2, y 5 to
            // 6 and z 3 to 5 gives 1 for the lower half and 2 for the upper; together 3, not 7, so
            // the node keeps it. _mm_load_ps needs halves aligned to 16 bytes.
            return (Within(lanes, _mm_load_ps(halves[0]), _mm_load_ps(halves[1])) |
                    Within(lanes, _mm_load_ps(halves[2]), _mm_load_ps(halves[3]))) != 7;
#else
            bool fits[3];
            for (int a = 0; a < 3; ++a)
                fits[a] = (box.min[a] >= halves[0][a] && box.max[a] <= halves[1][a]) ||
                          (box.min[a] >= halves[2][a] && box.max[a] <= halves[3][a]);
            return !(fits[0] && fits[1] && fits[2]);
#endif
        }
        // Makes the missing children until one holds the box; a run to the end has made all eight,
        // so later calls take the short test above.
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z < 2; ++z)
                {
                    OctreeNode* child = children[std::size_t(x * 4 + y * 2 + z)].get();
                    if (!child) child = GetChild(x, y, z).get();
                    if (Holds(child->bounds, box)) return false;
                }
        return true;
    }

    // Adds the changes to this node and each ancestor, so counts cover the whole subtree. The
    // ancestors are flagged as well, because their mirrors receive the counts too.
    void OctreeNode::AddCounts(int c0, int c1, int c2, int c3, int c4, int c5)
    {
        for (OctreeNode* node = this; node;)
        {
            node->FlagModified();
            node->listschanged = true;
            node->counts[0] += c0;
            node->counts[1] += c1;
            node->counts[2] += c2;
            node->counts[3] += c3;
            node->counts[4] += c4;
            // The lock ends with this pass, so the raw pointer relies on the tree itself to keep
            // the parent alive.
            auto up = node->parent.lock();
            node = up.get();
        }
        (void)c5;
    }

    void OctreeNode::AddEntity(const std::shared_ptr<Entity>& entity)
    {
        // Listed once at most: an entry left in another node would outlive the entity.
        if (entity->octreenode) entity->octreenode->RemoveEntity(entity);
        FlagModified();
        listschanged = true;
        std::array<int, 5> d{};
        int k = std::clamp(entity->viewrangeclass, 0, 4);
        d[k] = 1;
        if (entity->lightcount > 0)
        {
            // The place is read before the push, so it is the index of the new entry. Each entry
            // in this list also raises counts[4], which lets ForEachLight pass over subtrees where
            // it is 0.
            entity->octreelightlink = lightentities.size();
            lightentities.push_back({entity, entity.get(), entity->recursivebounds, TwinOf(*entity)});
            entity->octreelightlisted = true;
            d[4] += 1;
        }
        AddCounts(d[0], d[1], d[2], d[3], d[4], 0);
        // The clamped class is stored, so Unlist finds the right list even if viewrangeclass
        // changes in the meantime.
        entity->octreeclass = k;
        entity->octreelink = entities[k].size();
        entities[k].push_back({entity, entity.get(), entity->recursivebounds, TwinOf(*entity)});
        entity->octreenode = std::static_pointer_cast<OctreeNode>(SharedFromThis());
    }

    // With checked set, an entity that is not listed as it claims is a RuntimeError; without it,
    // the call returns quietly.
    void OctreeNode::Unlist(Entity& entity, bool checked)
    {
        int k = entity.octreeclass;
        if (checked)
        {
            if (entity.octreenode.get() != this) RuntimeError("World/OctreeNode.cpp: line 173");
        }
        // An entry that is not where the entity says is a corrupted list: nothing is unlinked.
        bool listed = entity.octreelink < entities[k].size() && entities[k][entity.octreelink].raw == &entity;
        if (!listed)
        {
            if (checked) RuntimeError("World/OctreeNode.cpp: line 190");
            return;
        }
        listschanged = true;
        std::array<int, 5> d{};
        d[k] = -1;
        if (entity.octreelightlisted)
        {
            Unlink(lightentities, entity.octreelightlink, &Entity::octreelightlink);
            entity.octreelightlisted = false;
            d[4] -= 1;
        }
        AddCounts(d[0], d[1], d[2], d[3], d[4], 0);
        Unlink(entities[k], entity.octreelink, &Entity::octreelink);
        // This may drop the last hold on the node, which is why both RemoveEntity forms keep a
        // pointer of their own during the call.
        entity.octreenode.reset();
    }

    // Needed after the bounds of an entity that stays here change: queries test the stored box
    // first, so an old one would hide the entity. Boxes are not part of what SendContents sends,
    // so listschanged is left alone.
    void OctreeNode::Refresh(Entity& entity)
    {
        if (entity.octreenode.get() != this) return;
        // The twin changes only with the render node (RefreshTwin).
        CopyBox(entities[entity.octreeclass][entity.octreelink].box, entity.recursivebounds);
        if (entity.octreelightlisted) CopyBox(lightentities[entity.octreelightlink].box, entity.recursivebounds);
    }

    // The new culling node is part of the contents sent, so listschanged makes the next
    // SendContents compare the lists again.
    void OctreeNode::RefreshTwin(Entity& entity)
    {
        if (entity.octreenode.get() != this) return;
        entities[entity.octreeclass][entity.octreelink].twin = TwinOf(entity);
        if (entity.octreelightlisted) lightentities[entity.octreelightlink].twin = TwinOf(entity);
        listschanged = true;
    }

    void OctreeNode::RemoveEntity(const std::shared_ptr<Entity>& entity)
    {
        if (!entity || entity->octreenode.get() != this) return;
        FlagModified();
        // The entity's own hold on this node goes last.
        auto self = entity->octreenode;
        Unlist(*entity, false);
    }

    // Takes a raw pointer because an entity in its destructor can no longer be held by a shared
    // one.
    void OctreeNode::RemoveEntity(Entity* entity)
    {
        // A dying entity: its entry leaves the contents even when the check below fails.
        listschanged = true;
        auto self = entity->octreenode;
        Unlist(*entity, true);
    }

    bool OctreeNode::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                          const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive)
    {
        Vec3 end = p1;
        bool found = false;
        // One segment against many boxes; made again whenever a closest hit shortens it.
        Detail::SegmentSlabs<Vec3> segment(p0, end);
        // Growing each box by the radius turns the swept test into a plain segment test: with
        // radius 0.5, a box from 2 to 4 is tested as 1.5 to 4.5.
        const Vec3 widen(radius);
        auto meets = [&](const Aabb& b) { return segment.Meets(b.min - widen, b.max + widen); };
        // True ends the whole search. Otherwise the slabs are rebuilt, so that later boxes are
        // tested against the shortened segment.
        auto hit = [&]() {
            if (TakeHit(closest, result, end, p0, found)) return true;
            segment = Detail::SegmentSlabs<Vec3>(p0, end);
            return false;
        };
        for (auto& child : children)
        {
            if (!child || !meets(child->bounds)) continue;
            if (child->Pick(p0, end, result, radius, closest, filter, extra, recursive) && hit()) return true;
        }
        std::vector<std::shared_ptr<Entity>> live;
        for (auto& list : entities)
        {
            // The list may change under a pick hook: walk a copy. The segment only shortens, so
            // this keeps every entity it can still reach.
            live.clear();
            for (auto& entry : list)
            {
                Entity* e = Current(entry, meets);
                if (!e || !meets(e->recursivebounds)) continue;
                if (auto l = Live(entry)) live.push_back(std::move(l));
            }
            for (auto& e : live)
            {
                // Tested again, because a hook run for an earlier entity may have moved this one
                // and an earlier hit may have shortened the segment.
                if (e->boundsdirty) e->UpdateBounds(BOUNDS_RECURSIVE);
                if (!meets(e->recursivebounds)) continue;
                if (e->Pick(p0, end, result, radius, closest, filter, extra, true) && hit()) return true;
            }
        }
        return found;
    }

    void OctreeNode::ForEachLight(const Aabb& area, const EntityCallback& callback, const std::shared_ptr<Object>& extra,
                                  bool recursive)
    {
        if (recursive)
        {
            for (auto& child : children)
                if (child && child->counts[4] > 0 && child->bounds.IntersectsAabb(area))
                    child->ForEachLight(area, callback, extra, true);
        }
        // Only entities whose subtree holds a light can yield one.
        std::vector<std::shared_ptr<Entity>> holders;
        for (auto& w : lightentities)
            if (auto e = Live(w)) holders.push_back(std::move(e));
        for (auto& e : holders) CollectLights(e);
        // Moved out before the callbacks run, so that a callback which asks this node for lights
        // again can fill lightscratch without disturbing this walk.
        auto found = std::move(lightscratch);
        lightscratch.clear();
        for (auto& light : found)
        {
            if (light->boundsdirty) light->UpdateBounds(BOUNDS_RECURSIVE);
            if (light->recursivebounds.IntersectsAabb(area)) callback(light, extra);
        }
        lightscratch.clear();
    }

    void OctreeNode::ForEachEntity(const Aabb& area, const EntityCallback& callback, const std::shared_ptr<Object>& extra)
    {
        for (auto& child : children)
            if (child && child->bounds.IntersectsAabb(area)) child->ForEachEntity(area, callback, extra);
        // Collected first and called back afterwards, so a callback may add or remove entities
        // here without breaking the walk over the lists.
        std::vector<std::shared_ptr<Entity>> found;
        for (int k = 0; k < 4; ++k)
        {
            for (auto& entry : entities[k])
            {
                auto meets = [&](const Aabb& b) { return b.IntersectsAabb(area); };
                Entity* e = Current(entry, meets);
                // An entity whose viewrangeclass has changed since it was placed is passed over
                // until it is listed again.
                if (!e || e->hidden || e->viewrangeclass != k || !meets(e->recursivebounds)) continue;
                if (auto live = Live(entry)) found.push_back(std::move(live));
            }
        }
        for (auto& e : found) callback(e, extra);
    }

    // Appends to out, children first, and does not clear it. Unlike ForEachEntity, it reports
    // hidden entities and those whose class has changed.
    void OctreeNode::GetEntities(const Aabb& area, std::vector<std::shared_ptr<Entity>>& out)
    {
        for (auto& child : children)
            if (child && child->bounds.IntersectsAabb(area)) child->GetEntities(area, out);
        for (int k = 0; k < 4; ++k)
        {
            for (auto& entry : entities[k])
            {
                auto meets = [&](const Aabb& b) { return b.IntersectsAabb(area); };
                Entity* e = Current(entry, meets);
                if (!e || !meets(e->recursivebounds)) continue;
                if (auto live = Live(entry)) out.push_back(std::move(live));
            }
        }
    }

    // With repeats given, a mirror whose contents are unchanged goes into that list for the
    // caller; otherwise it gets a command of its own.
    void OctreeNode::SendContents(std::vector<std::shared_ptr<Render::RenderOctreeNode>>* repeats)
    {
        auto mirror = rendernode;
        // The culling node keeps the contents it was sent last.
        auto repeat = [&] {
            if (repeats)
                repeats->push_back(std::move(mirror));
            else
                QueueRender([mirror] { mirror->RepeatContents(); });
            modified = false;
        };
        // A node can be flagged only because a box moved within it; its lists are then as sent,
        // and nothing is gathered.
        if (contentssent && !listschanged)
        {
            repeat();
            return;
        }
        listschanged = false;
        // Culling nodes as the lists below would hold them (live entities only, as Current reads them).
        contents.clear();
        std::array<std::size_t, 6> sizes{};
        auto add = [&](const Entity::EntityList& list, std::size_t& size) {
            const std::size_t start = contents.size();
            for (auto& w : list)
            {
                if (w.twin && !w.entity.expired()) contents.push_back(w.twin);
            }
            // The lists are joined into one row, so their sizes are compared too: A, B could be
            // one light and one entity, or two entities.
            size = contents.size() - start;
        };
        add(lightentities, sizes[0]);
        for (int k = 0; k < 5; ++k) add(entities[k], sizes[std::size_t(k) + 1]);
        // The counts matter on their own, since an entity added to a child changes them here
        // without touching this node's lists.
        if (contentssent && sizes == sentsizes && counts == sentcounts && contents == sentcontents)
        {
            repeat();
            return;
        }
        // A swap lets the next call reuse the old buffer.
        contents.swap(sentcontents);
        sentsizes = sizes;
        sentcounts = counts;
        contentssent = true;
        std::list<std::weak_ptr<Render::CullingNodeLink>> lights;
        for (auto& w : lightentities)
            if (auto e = Live(w); e && e->rendernode && e->rendernode->cullingNode) lights.push_back(e->rendernode->cullingNode);
        std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists(5);
        for (int k = 0; k < 5; ++k)
            for (auto& w : entities[k])
                if (auto e = Live(w); e && e->rendernode && e->rendernode->cullingNode) lists[k].push_back(e->rendernode->cullingNode);
        // Copied, since the counts may change before the command runs.
        std::vector<int> values(counts.begin(), counts.end());
        QueueRender([mirror, values = std::move(values), lists = std::move(lists), lights = std::move(lights)]() mutable {
            mirror->SetContents(std::move(values), std::move(lists), std::move(lights));
        });
        modified = false;
    }
}
