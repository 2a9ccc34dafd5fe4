// The culling thread's octree node: its cell, eight children and the scene nodes it holds by
// view-range class, with per-subtree class counts for the camera walk, surface batches cached by
// shadow class (own and merged over the subtree), light collections, occlusion states and
// camera counts. The render octree node sends its bounds, children and contents; everything
// runs on the culling thread.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Culling/VisibilityList.h"
#include "Render/CullingOctreeNodeLink.h"

namespace Korvelund::Culling
{
    class CullingCamera;
    class CullingNode;

    class CullingOctreeNode : public Render::CullingOctreeNodeLink
    {
    public:
        using BatchMap = std::map<std::shared_ptr<CullingSurface>, SurfaceBatch>;

        CullingOctreeNode();
        // Takes this subtree's camera counts back out of the ancestors.
        ~CullingOctreeNode() override;

        void SetRenderNode(std::weak_ptr<Render::RenderOctreeNode> node) override;
        // The cell; also the loose bounds until contents arrive.
        void SetBounds(const Aabb& box) override;
        // Also makes this node the child's parent.
        void SetChild(int x, int y, int z, std::shared_ptr<Render::CullingOctreeNodeLink> child) override;
        // Eight class counts and five class lists; the member list is kept, not read.
        void SetContents(std::vector<int> values,
                         std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists,
                         std::list<std::weak_ptr<Render::CullingNodeLink>> members) override;
        void RepeatContents() override;
        // A member's shadow flag changed: the cached batches are rebuilt.
        virtual void Invalidate();

        // Adds delta to the camera's count here and in every live ancestor.
        virtual void AddCameraCount(const CullingCamera* camera, std::int32_t delta);
        void AddCameraCount(const std::shared_ptr<CullingCamera>& camera, std::int32_t delta);
        // On a change: stores it, and unless it is -1 clears the camera's state in this node's
        // occlusion-culling nodes and in every child (recursively).
        virtual void SetOcclusionState(const CullingCamera* camera, std::int32_t state);
        virtual void RebuildStaticBatches();
        // Subtree bounds and content nodes; true when the subtree holds anything.
        virtual bool UpdateBounds();
        virtual void RebuildSubtreeBatches();
        virtual void InvalidateStaticBatches();
        // Marks the subtree's bounds and merged batches dirty up to the first ancestor whose
        // bounds and batches are both dirty already.
        virtual void InvalidateSubtree();

        // 0 to 4 by the distance from the camera to the loose bounds (perspective only; 0 otherwise).
        int GetDistanceClass(const CullingCamera& camera) const;
        // The camera walk: containment, view-range classes, children in grid order, own content.
        void Cull(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool descend, bool test,
                  int level);
        // Hands the visible scene nodes of classes distanceclass to 4 to their Collect.
        void CollectNodes(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, int distanceclass,
                          bool test, int level);

        // One held scene node as the camera walk tests it: its recursive box's sphere, kept
        // current by the node's SetBounds.
        struct NodeRecord
        {
            Vec3 centre;
            float radius = 0.0f;
            CullingNode* node = nullptr;
        };

        // What the camera walk reads of every cell comes first, together.
        bool boundsdirty = true;
        bool subtreedirty = true;
        bool staticdirty = true;
        bool empty = true;
        // The last UpdateBounds found content in the subtree.
        bool hascontent = false;
        // A shadow change of a member reached this node.
        bool invalidated = false;
        std::map<const void*, std::int32_t> occlusionstates;
        std::array<std::int32_t, 8> classcounts{};
        // The cell.
        Aabb bounds;
        // The recursive boxes of the held scene nodes with an ID above 0; the cell when there is none.
        Aabb loosebounds;
        std::array<std::shared_ptr<CullingOctreeNode>, 8> children;
        std::weak_ptr<CullingOctreeNode> parent;
        std::array<std::vector<std::shared_ptr<CullingNode>>, 5> classlists;
        // The class lists' nodes in order as records; class k spans recordstarts[k] to
        // recordstarts[k + 1].
        std::vector<NodeRecord> records;
        std::array<std::uint32_t, 6> recordstarts{};
        // Where the walk can find anything in the subtree: the held nodes' spheres (as cubes),
        // the loose bounds' corners of a cell holding any and the children's reach (empty:
        // nothing). Recomputed with new contents or bounds, only grown between (nodes moving):
        // a box beyond which nothing can be collected.
        Vec3 reachmin{std::numeric_limits<float>::infinity()}, reachmax{-std::numeric_limits<float>::infinity()};
        // Takes the box into the reach here and in each ancestor up to the first that holds it.
        void GrowReach(const Vec3& lo, const Vec3& hi);
        // The reach of a held node's sphere (everything for one that is not a number).
        static void SphereReach(const Vec3& centre, float radius, Vec3& lo, Vec3& hi);

        // Raised here and in every ancestor when cell bounds or children change: a walk from this
        // cell rebuilds its copy of the subtree when it moved. Contents, bounds dirtiness and
        // occlusion states are written into the copies in place (walkslots).
        std::uint64_t walkstamp = 1;

        std::weak_ptr<Render::RenderOctreeNode> rendernode;
        // Loose bounds grown by the subtree bounds of every child with content.
        Aabb subtreebounds;
        // As received; lists are the five class lists of the last SetContents.
        std::vector<int> values;
        std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists;
        std::list<std::weak_ptr<Render::CullingNodeLink>> members;
        // By shadow class: 0 no shadows, 1 static casters, 2 dynamic casters.
        std::array<BatchMap, 3> staticbatches;
        std::array<BatchMap, 3> subtreebatches;
        std::array<std::vector<std::shared_ptr<CullingLight>>, 4> lightcollections;
        std::array<std::vector<std::shared_ptr<CullingLight>>, 4> subtreelightcollections;
        std::vector<std::shared_ptr<CullingNode>> occlusionnodes;
        std::vector<std::shared_ptr<CullingNode>> subtreeocclusionnodes;
        // This node and its children with content (not owning: this node holds its children).
        std::vector<CullingOctreeNode*> contentnodes;
        std::map<const void*, std::int32_t> cameracounts;
        // SetContents calls so far.
        std::uint64_t contentsversion = 0;

    private:
        // Rebuilds what the culling reads from values, lists and members.
        void ApplyContents();
        struct Frusta;
        // A cell as the camera walk reads it, in one flat array: the walk root first; each cell's
        // children (in grid order) lie together, their own children's blocks after them.
        struct alignas(64) WalkCell
        {
            // The cell's bounds (the cell's own box holds their centre and radius).
            Vec3 boundsmin, boundsmax;
            Vec3 loosemin, loosemax;
            Vec3 reachmin, reachmax;
            std::uint32_t firstchild = 0;
            std::uint8_t childcount = 0;
            // Bit k: class count k (0 to 4) is not 0.
            std::uint8_t classmask = 0;
            // The bounds lie inside the parent cell's bounds.
            bool enclosed = false;
            // The bounds' centre lies within them and their radius is not below 0.
            bool ordered = false;
            // The cell's bounds may be dirty (it is asked) / it has occlusion states.
            bool dirty = false;
            bool occlusion = false;
            // Null once the cell is gone.
            CullingOctreeNode* node = nullptr;
            const NodeRecord* records = nullptr;
            std::array<std::uint32_t, 6> recordstarts{};
        };

        // Raises the walk stamp here and in every live ancestor.
        void Touch();
        // Gives up this cell's claims on its records' nodes.
        void ReleaseRecords();
        // Gives up this walk root's claims on the cells of its copy.
        void ReleaseWalkCells();
        // The copy of this subtree into cells; claim: enter the slots into the cells.
        void BuildWalkCells(std::vector<WalkCell>& cells, bool claim);
        // Writes this cell's contents, dirtiness and occlusion into every copy that holds it.
        void UpdateWalkSlots();
        void FillWalkCell(WalkCell& cell) const;
        // The reach from the loose bounds, the records and the children; the ancestors grow by it.
        void ComputeReach();

        // Adds delta to the key's count here and in every live ancestor.
        void AddCount(const void* camera, std::int32_t delta);
        // Cull and CollectNodes with the camera's frusta taken once for the walk: the nodes to
        // collect are gathered in walk order into pending, and collected in that order after it.
        // inside: per frustum, a bit for each face plane the cell bounds lie wholly inside.
        // state: the camera, frusta, cell copy and pending nodes of the walk; index: this call's
        // cell. contained: whether the main frustum holds the cell's bounds, as the parent found
        // (-1: unknown).
        struct WalkState;
        // N: the number of frusta where it is known (0: as many as the camera has).
        template <int N>
        static void Walk(const WalkState& state, std::uint32_t index, bool test, std::uint32_t inside = 0, int contained = -1);
        // A childless cell a walk has come to with its own test still to do: its records first, then
        // its reach and box where those decide. planes: per frustum, the face planes the parent's
        // bounds lie wholly inside, where the cell lies within them.
        template <int N>
        [[gnu::noinline]] static void WalkLeaf(const WalkState& state, const WalkCell& cell, std::uint32_t planes);
        // By the distance from the camera to the loose bounds lo, hi.
        static int DistanceClass(const CullingCamera& camera, const Frusta& frusta, const Vec3& lo, const Vec3& hi);
        // The records of classes distanceclass to 4 that meet the frusta (all without test); false
        // when any did not. inside: per frustum, the face planes the box lo, hi lies wholly inside.
        template <int N>
        static bool Gather(const Frusta& frusta, const NodeRecord* records, const std::array<std::uint32_t, 6>& starts,
                           int distanceclass, bool test, std::vector<CullingNode*>& pending, std::uint32_t inside,
                           const Vec3& lo, const Vec3& hi);
        // The camera's own tests of each pending node, then its Collect.
        static void Drain(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera,
                          const std::vector<CullingNode*>& pending, int level);

        std::vector<WalkCell> walkcells;
        // The walk stamp the cell copy was made at (0: never).
        std::uint64_t walkbuilt = 0;
        // A walk from this cell is under way.
        bool walking = false;
        // The frusta's plane packs of the last walk from this cell.
        struct PackCache;
        std::unique_ptr<PackCache> packcache;
        // The nodes a walk from this cell is to collect.
        std::vector<CullingNode*> pending;
        // The copies holding this cell: (walk root, index).
        std::vector<std::pair<CullingOctreeNode*, std::uint32_t>> walkslots;
    };
}
