// What one culling pass produces: a VisibilityList with one CameraVisibilityList per culled
// camera or shadow view. The camera pass fills the camera lists' pass maps with SurfaceBatches
// (the instances of one render mesh), keyed by render mesh, on the culling thread; the
// rendering thread takes the list and finalises it. ShaderBatch groups the surface batches of
// one pipeline state; SortedObject is one depth-sorted draw.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/iVec3.h"
#include "Render/RenderPipelineSettings.h"
#include "Render/RenderStats.h"
#include "Render/VisibilityListLink.h"

namespace Korvelund::Core
{
    class IDHandle;
}

namespace Korvelund::Render
{
    class RenderCamera;
    class RenderMaterial;
    class RenderMesh;
    class RenderNode;
}

namespace Korvelund::Culling
{
    class CullingBuffer;
    class CullingCamera;
    class CullingLight;
    class CullingSurface;
    class CullingTerrain;
    class CameraVisibilityList;
    class VisibilityList;

    // The instances of one render mesh in one pass of one camera list.
    class SurfaceBatch : public Object
    {
    public:
        SurfaceBatch() = default;
        SurfaceBatch(const SurfaceBatch& other) = default;

        // Appends the entry (depth bits low, id / 2 high); the new entry's position. An odd or
        // negative id adds an "Error: " line to list.messages, adds nothing and returns -1.
        virtual std::int32_t AddInstance(CameraVisibilityList& list, std::int32_t id, float depth);
        // Skeleton IDs, as 16 bits; the position of the last one appended.
        virtual std::int32_t AddIndex(std::int32_t value);
        virtual std::int32_t AddIndices(std::vector<std::int32_t> values);
        // Instance count 0; no instance indices, no skeleton IDs.
        virtual void Clear();
        // The entries sorted by id, then depth, become the instance indices (id / 2, 32 bits);
        // lead depth from the first; the entries are emptied. Returns the instance count.
        virtual std::uint32_t Finalize();
        // Every member as a new batch has it; the vectors keep their storage. Keep in step
        // with the members below.
        void Empty();

        float leaddepth = 0;
        std::vector<std::uint64_t> instances;
        std::int32_t streamoffset = -1;
        std::shared_ptr<Render::RenderMesh> mesh;
        std::shared_ptr<CullingSurface> surface;
        std::vector<std::uint32_t> instanceindices;
        std::vector<std::uint16_t> skeletonids;
        std::uint32_t instancecount = 0, passindex = 0;
        std::uint32_t value = 0;
        float keyfloat = 0;
        bool flag = false;
        std::int32_t keyint = 0;
    };

    using PassMap = std::map<std::shared_ptr<Render::RenderMesh>, std::shared_ptr<SurfaceBatch>>;
    // The cluster cells a camera's lights reach: one record per (cell, light) in the order the
    // lights were entered, grouped into the cluster buffer's blocks by Pack. Cells are indexed
    // (x * gy + y) * gz + z with x the column, y the row and z the depth slice.
    class LightGrid
    {
    public:
        struct Hit
        {
            std::uint32_t cell;  // (x * gy + y) * gz + z
            std::uint32_t order; // (z * gy + y) * gx + x: depth-major, then row, then column
            std::int32_t type;   // light type 0..5
            std::int32_t index;  // the light's index
        };

        // Forgets every hit; the grid size is kept until the next light sets it.
        void Clear()
        {
            hits.clear();
            occupied = 0;
        }
        bool empty() const { return hits.empty(); }
        // Cells with at least one light, as counted by the last Pack.
        std::size_t CountCells() const { return occupied; }
        // Writes each occupied cell's block (the number of indices, then the indices of light
        // types 0..5 in turn, each type in entry order) at the end of clusters and its offset
        // into entry cell + 1; cells in depth-major, row, column order. clusters must hold at
        // least gx * gy * gz + 1 entries.
        void Pack(std::vector<std::int32_t>& clusters);

        iVec3 grid{0, 0, 0};
        std::vector<Hit> hits;

    private:
        std::size_t occupied = 0;
        std::vector<std::uint32_t> starts;
        std::vector<std::uint32_t> sorted, bytypeorder;
    };

    // The surface batches that share one pipeline state.
    class ShaderBatch : public Object
    {
    public:
        ShaderBatch() = default;
        ShaderBatch(const ShaderBatch& other) = default;
        ShaderBatch& operator=(const ShaderBatch& other) = default;
        // Empties both vectors and clears tessellated.
        virtual void Clear();

        bool tessellated = false;
        Vec2 tessellation{0.0f, 0.0f};
        std::weak_ptr<Render::RenderMaterial> material;
        std::uint32_t firstcommand = 0;
        std::uint32_t commandcount = 0;
        std::vector<std::shared_ptr<SurfaceBatch>> surfacebatches;
        std::vector<std::shared_ptr<Render::RenderMesh>> meshes;
        std::uint32_t value = 0;
    };

    // One depth-sorted draw: a batch of its own with one instance.
    class SortedObject : public Object
    {
    public:
        SortedObject() = default;
        SortedObject(const SortedObject& other) = default;
        SortedObject& operator=(const SortedObject& other) = default;

        std::shared_ptr<Object> node;
        std::shared_ptr<Object> object;
        float sortkey = 0;
        std::shared_ptr<SurfaceBatch> batch;
        std::int32_t order = 0;
    };

    // One indirect draw record (44 bytes); the first five values are GL's indexed indirect command:
    // 0 index count, 1 instance count, 2 first index, 3 base vertex, 4 base instance (the block's
    // position in the draw stream, in 16-bit words); 5 material index, 6 the mesh's first
    // per-primitive value, 7 primitive count, 9 surface flags; 8 and 10 zero.
    struct DrawCommand
    {
        std::array<std::uint32_t, 11> values{};
    };
    // Header words of a draw-stream block; blocks are padded to a multiple of BlockAlignment words.
    constexpr std::size_t BlockHeaderWords = 16;
    constexpr std::size_t BlockAlignment = 8;
    static_assert(sizeof(DrawCommand) == 44);

    // A number no list has had before (never 0).
    std::uint64_t NewListEpoch();
    // A list's epoch: a copy gets a new one.
    struct ListEpoch
    {
        ListEpoch() = default;
        ListEpoch(const ListEpoch&) : value(NewListEpoch()) {}
        ListEpoch& operator=(const ListEpoch&)
        {
            value = NewListEpoch();
            return *this;
        }
        std::uint64_t value = NewListEpoch();
    };

    // What one camera or shadow view saw in one pass.
    class CameraVisibilityList : public Object
    {
    public:
        // Empties the list for a new pass (the cluster buffer keeps its length, all zeros; the
        // visible terrains stay) and advances the process-wide list counter.
        virtual void Reset();
        // Enters one surface batch into pipeline map m under its pipeline key (the settings of
        // the surface's current material with the batch's, mesh's and camera's fields). A
        // surface without a material takes the default material's twin; a material without a
        // family takes the default material's family; invisible batches (masked or blended
        // with alpha 0 or below) and batches without any family are skipped. t: the camera's
        // tessellation.
        virtual void AddBatch(int m, const std::shared_ptr<Render::RenderMesh>& mesh, const std::shared_ptr<SurfaceBatch>& batch,
                              CullingCamera* camera, bool sorted, float t);
        // The camera list's part of finalising, on the rendering thread: its serial, the sky
        // batch, the pipeline batches (pass maps, then sorted objects), and for each of their
        // surface batches in key order its draw-stream block (16 header words, the 32-bit
        // instance indices as two words, low first, padded to a multiple of 8 words) and its
        // draw command; the statistics and the cluster stream.
        virtual void Build(const std::shared_ptr<Render::RenderCamera>& camera, VisibilityList& list);
        // An empty batch for a new pass map entry: one a reset took from the pass maps when
        // nothing else held it, or a new one.
        std::shared_ptr<SurfaceBatch> NewBatch();
        // map[mesh], made from a node a reset emptied when there is one.
        std::shared_ptr<SurfaceBatch>& Entry(PassMap& map, const std::shared_ptr<Render::RenderMesh>& mesh);

        std::vector<std::shared_ptr<Object>> referencedobjects;
        std::vector<std::shared_ptr<Render::RenderMesh>> drawnmeshes;
        std::int32_t rendermode = 15;
        std::int32_t lightgridoffset = 0;
        std::int32_t streamoffset = 0;
        std::vector<std::shared_ptr<CullingTerrain>> visibleterrains;
        std::vector<std::shared_ptr<Object>> objects;
        std::vector<std::shared_ptr<Core::IDHandle>> visibleidhandles;
        std::array<std::vector<std::shared_ptr<Object>>, 8> extralists;
        std::array<std::int32_t, 8> extraindices{-1, -1, -1, -1, -1, -1, -1, -1};
        bool hasrefraction = false;
        // A light's shadow view culled while the light was static: its static casters stand in
        // pass 1, ready for its static maps.
        bool staticview = false;
        std::set<std::uint16_t> visibleskeletons;
        std::vector<std::int32_t> directionallightids;
        std::uint64_t serial = 0;
        bool flag = false;
        std::list<std::shared_ptr<Object>> objectlist;
        // Between two resets, entries are only added (surfaces remember their batches by the epoch).
        std::array<PassMap, 3> passmaps;
        // New with each reset.
        ListEpoch epoch;
        std::vector<std::int32_t> clusterbuffer;
        std::vector<std::int32_t> extravalues;
        std::array<std::vector<std::shared_ptr<CullingLight>>, 7> lightlists;
        std::list<SortedObject> sortedobjects;
        iVec3 clustergrid{0, 0, 0};
        std::int32_t extracount = -1;
        Mat4 inverseview;
        Vec2 tessellation{0.0f, 0.0f};
        std::array<std::map<Render::RenderPipelineSettings, ShaderBatch>, 2> pipelinemaps;
        std::vector<std::shared_ptr<Object>> clearedobjects;
        std::vector<std::shared_ptr<Object>> shadowlights;
        LightGrid lightgrid;
        std::vector<std::shared_ptr<Object>> clearedvalues;
        std::vector<std::shared_ptr<Render::RenderNode>> visiblerendernodes;
        // "Error: " lines of this pass, emptied by Reset.
        std::vector<std::string> messages;

    private:
        // The emptied batches and pass map nodes (a copy of the list starts without any).
        struct SpareBatches
        {
            SpareBatches() = default;
            SpareBatches(const SpareBatches&) {}
            SpareBatches& operator=(const SpareBatches&) { return *this; }
            std::vector<std::shared_ptr<SurfaceBatch>> batches;
            std::vector<PassMap::node_type> nodes;
        };
        SpareBatches spares;
    };

    class VisibilityList : public Render::VisibilityListLink
    {
    public:
        // Statistics 0, every stream and command empty, every camera list reset and removed.
        virtual void Reset();
        // Rendering thread: empties the draw data (draw stream, cluster stream, draw commands),
        // builds every camera list in map order and unites their visible skeletons into a new
        // set; pads the draw stream to 4 entries.
        void Finalize() override;

        std::shared_ptr<Object> GetBuffer() const override;
        const Render::RenderStats& GetStats() const override { return stats; }
        void ForEachCamera(const std::function<void(const std::shared_ptr<Render::RenderCamera>&, const Mat4&)>& visit)
            const override;
        std::size_t CountCameras() const override { return cameralists.size(); }
        std::span<const std::uint16_t> GetDrawStream() const override { return drawstream; }
        std::span<const std::int32_t> GetClusterStream() const override { return clusterstream; }
        std::span<const std::uint32_t> GetDrawCommands() const override
        {
            return {drawcommands.empty() ? nullptr : drawcommands.front().values.data(), drawcommands.size() * 11};
        }
        // The "Error: " lines of every camera list, appended to messages (the culling pass's end).
        void GatherMessages();

        std::weak_ptr<Object> worldreference;
        std::vector<std::shared_ptr<Object>> objects;
        Render::RenderStats stats;
        bool flag = true;
        std::shared_ptr<CullingBuffer> buffer;
        std::map<std::shared_ptr<Render::RenderCamera>, std::shared_ptr<CameraVisibilityList>> cameralists;
        std::vector<std::uint16_t> drawstream;
        std::vector<std::int32_t> clusterstream;
        std::vector<std::uint32_t> extravalues, extravalues2;
        std::vector<DrawCommand> drawcommands;
        std::vector<DrawCommand> extracommands;
    };

    // What the octree walk and Collect carry down from the camera pass.
    struct CollectContext
    {
        std::array<PassMap, 3>* passmaps = nullptr;         // the camera list's pass maps
        CullingLight* light = nullptr;                      // the camera as a light; null for plain cameras
        CullingBuffer* buffer = nullptr;                    // the draw target
        std::shared_ptr<Render::RenderCamera> rendercamera; // the camera list's key
        Vec3 position;                                      // camera position
        int projectionmode = 2;
    };

    // The process-wide list counter (starts at 1, advanced by every camera list reset, never 0).
    std::int32_t CurrentListCounter();
    // The process-wide finalising counter: the number of camera list builds so far.
    std::uint64_t CountBuilds();
}
