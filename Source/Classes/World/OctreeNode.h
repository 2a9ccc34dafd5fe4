// A cell of a world's spatial tree: the top-level entities whose recursive bounds fit it best,
// per-subtree counts, and a mirror on the rendering thread that receives its contents.
#pragma once
#include <array>
#include <list>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Entities/Entity.h"
#include "Math/Aabb.h"

namespace Korvelund
{
    class World;
    namespace Render
    {
        class RenderOctreeNode;
    }
}

namespace Korvelund::Core
{
    using EntityCallback = std::function<void(const std::shared_ptr<Entity>&, const std::shared_ptr<Object>&)>;

    class OctreeNode : public Object
    {
    public:
        // Makes the render mirror and queues its initialisation.
        OctreeNode();
        ~OctreeNode() override;

        Aabb bounds;
        std::vector<std::shared_ptr<Entity>> lightscratch;
        std::weak_ptr<World> world;
        std::shared_ptr<Render::RenderOctreeNode> rendernode;
        // Levels that may still be made below this node.
        int depth = 0;
        bool modified = false;
        std::weak_ptr<OctreeNode> parent;
        // One list per view-range class.
        std::array<Entity::EntityList, 5> entities;
        // Entities whose subtree holds a light.
        Entity::EntityList lightentities;
        // The child at grid (x, y, z) stands at x*4 + y*2 + z.
        std::array<std::shared_ptr<OctreeNode>, 8> children;
        // Per class 0-3 the entities of the subtree; 4: class 4 or holding a light.
        std::array<int, 8> counts{};

        virtual void CollectLights(const std::shared_ptr<Entity>& entity);
        // Lists the node in its world's modified nodes (once until the next flush).
        virtual void FlagModified();
        virtual void AddEntity(const std::shared_ptr<Entity>& entity);
        // The dying entity's removal: checks that the entity is listed here.
        virtual void RemoveEntity(Entity* entity);
        virtual void RemoveEntity(const std::shared_ptr<Entity>& entity);
        // Made on first use.
        virtual std::shared_ptr<OctreeNode> GetChild(int x, int y, int z);
        virtual void AddCounts(int c0, int c1, int c2, int c3, int c4, int c5);
        // The deepest node at or below this one whose box holds the box (or point).
        virtual std::shared_ptr<OctreeNode> FindNode(const Aabb& box);
        virtual std::shared_ptr<OctreeNode> FindNode(const Vec3& point);
        // Whether FindNode(box) gives this node, making the same children on the way.
        bool Keeps(const Aabb& box);
        // For an entity listed here: whether the placement keeps it here with its recursive
        // bounds (this node holds them, or is a root, and keeps them). If so, its entries take
        // the bounds and the node is flagged as modified. Defined in World/OctreeBoxes.h.
        bool KeepsPlaced(Entity& entity);
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                          const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive);
        virtual void ForEachLight(const Aabb& area, const EntityCallback& callback, const std::shared_ptr<Object>& extra,
                                  bool recursive);
        // Classes 0 to 3, not hidden by their own flag.
        virtual void ForEachEntity(const Aabb& area, const EntityCallback& callback, const std::shared_ptr<Object>& extra);
        virtual void GetEntities(const Aabb& area, std::vector<std::shared_ptr<Entity>>& out);

        // The entity stays listed here with its new bounds.
        void Refresh(Entity& entity);
        // The entry names the culling twin of the entity's current render node.
        void RefreshTwin(Entity& entity);
        // Sends the node's lists and counts to its mirror and clears `modified`; contents equal
        // to those sent last go as a repeat, without new lists: queued at once, or (with
        // repeats) listed there for the caller to queue in one command.
        void SendContents(std::vector<std::shared_ptr<Render::RenderOctreeNode>>* repeats = nullptr);

    private:
        // The culling nodes last sent, lights first, then the class lists, with the list sizes
        // and counts; `contents` is the scratch the next flush compares with them.
        std::vector<const void*> sentcontents, contents;
        std::array<std::size_t, 6> sentsizes{};
        std::array<int, 8> sentcounts{};
        bool contentssent = false;
        // Set by every change of the lists, their twins or the counts since the last flush:
        // without one, the contents are those sent last (a moved entity's entry changes only
        // its box, which the contents do not carry).
        bool listschanged = true;
        // Once all eight children exist: the lower and upper halves' ends per axis (children 0
        // and 7), as min and max of the low half, then of the high half (x, y, z, unused).
        bool childrenmade = false;
        alignas(16) float halves[4][4] = {};
        template <class Test> std::shared_ptr<OctreeNode> Descend(const Test& fits);
        void Unlist(Entity& entity, bool checked);
    };

    std::shared_ptr<OctreeNode> CreateOctreeNode(const Aabb& bounds, int depth);
}
