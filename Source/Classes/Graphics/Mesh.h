// The engine's unit of geometry: 136-byte vertices, an optional index list grouping them into
// primitives of one kind, a bounding box, four material slots, one edge-flag byte per
// primitive, and a rendering-thread counterpart that receives the data once per frame.
#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Graphics/Vertex.h"
#include "Math/Aabb.h"
#include "Math/Mat4.h"
#include "Math/dMat4.h"

struct lua_State;

namespace Korvelund
{
    class Material;
    class MeshCollider;
    class PickInfo;
    class SceneMaterials;
    class Stream;
    class VertexHash;
    namespace Render
    {
        class RenderMesh;
    }

    // Vertices per primitive.
    enum MeshPrimitives : int
    {
        MESH_POINTS = 1,
        MESH_LINES = 2,
        MESH_TRIANGLES = 3,
        MESH_QUADS = 4,
    };

    // Quads face the way of their triangles 0, 2, 1 and 0, 3, 2. Indices are 0-based. A range
    // check that fails raises RuntimeError before anything changes.
    class Mesh : public Object
    {
    public:
        Mesh();
        // Queues the counterpart's release on the rendering thread.
        ~Mesh() override;

        // Object's table plus "vertices", "indices", "bounds" and "material".
        Lua::Table debug(Lua::ThisState ts) const override;

        virtual void UpdateBorderDisplacement();
        virtual void ReleaseCollider();
        // The mean of the longest edge of each index triple; 0 without a triple.
        virtual float GetAverageEdgeLength();
        // Packs the vertices and sends them to the counterpart at once.
        virtual void SubmitToRenderer();
        // UpdateBounds, UpdateTangents, UpdateBorderDisplacement, QueueUpload.
        virtual void Finalize();
        virtual void UpdateTextureScale(bool uniform);
        // Lines: p0 - p1 normalized; triangles: the face normal; quads: sub-triangle 0 is
        // (p0, p3, p1), 1 is (p1, p3, p2).
        virtual Vec3 GetPrimitiveNormal(int primitive, int subtriangle);
        // Prints the first fault found and answers false.
        virtual bool Validate();
        virtual bool BuildCollider();
        // Enters the mesh in the set the next frame uploads (once however many edits).
        virtual void QueueUpload();
        // SetIndex at primitive * type + k, without upload.
        virtual void SetPrimitiveIndex(int primitive, int k, std::uint32_t vertex);
        // Inline arrays without a stream, side-stream records with one.
        virtual bool SaveJson(nlohmann::json& j, std::shared_ptr<Stream> stream, std::shared_ptr<SceneMaterials> scene,
                              int flags);
        // A bad record prints its "Error: " line and answers false with the mesh unchanged.
        virtual bool LoadJson(const nlohmann::json& j, std::shared_ptr<Stream> stream,
                              std::shared_ptr<SceneMaterials> scene);
        // The first vertex within 0.01 of the position, normal dot >= 0.99 and set-0 texture
        // coordinates within 0.01; else a new vertex.
        virtual std::uint32_t FindOrAddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords);
        virtual Vec3 GetVertexTangent(std::uint32_t v);
        virtual Vec3 GetVertexBitangent(std::uint32_t v);
        virtual bool IsPrimitiveFlat(std::uint32_t primitive, float tolerance);
        // Swaps corners 0 and 2 of every primitive and negates the normals.
        virtual void Flip();
        // The value is clamped to 0..1; channel 0..3.
        virtual void SetVertexChannel(std::uint32_t v, float value, std::uint32_t channel);
        virtual float GetVertexChannel(std::uint32_t v, std::uint32_t channel);
        virtual void SetTessellation(bool enable);
        // No upload.
        virtual void SetIndex(int position, std::uint32_t vertex);
        virtual void SetPrimitiveVertex(int primitive, int k, std::uint32_t vertex);
        // Appends one index and answers its position; no upload.
        virtual std::uint32_t AddIndex(std::uint32_t vertex);
        virtual void SetRenderLayers(std::uint32_t mask);
        virtual std::uint32_t GetRenderLayers();
        virtual int CountVertices();
        virtual std::uint32_t CountEdges();
        // End 0: the edge's first vertex; end 1: the next corner of its primitive.
        virtual std::uint32_t GetEdgeVertex(std::uint32_t edge, std::uint32_t end);
        // The new primitive's number; 0xFFFFFFFF (printing why) when a vertex repeats. The form
        // must match the type ("Wrong number of primtive indices.").
        virtual std::uint32_t AddPrimitive(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                           std::uint8_t flags = 15);
        virtual std::uint32_t AddPrimitive(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint8_t flags = 15);
        virtual std::uint32_t AddPrimitive(std::uint32_t a, std::uint32_t b, std::uint8_t flags = 15);
        // Plain integers, where the forms above would be ambiguous: three or four numbers are
        // read as the form of the mesh's type (corners, or corners and edge flags).
        template <std::integral... A>
            requires(sizeof...(A) >= 2 && sizeof...(A) <= 5)
        std::uint32_t AddPrimitive(A... values)
        {
            const std::uint32_t v[] = {std::uint32_t(values)...};
            constexpr std::size_t n = sizeof...(A);
            if constexpr (n == 2) return AddPrimitive(v[0], v[1], std::uint8_t(15));
            else if constexpr (n == 3)
            {
                if (typevalue == MESH_LINES) return AddPrimitive(v[0], v[1], std::uint8_t(v[2]));
                return AddPrimitive(v[0], v[1], v[2], std::uint8_t(15));
            }
            else if constexpr (n == 4)
            {
                if (typevalue == MESH_TRIANGLES) return AddPrimitive(v[0], v[1], v[2], std::uint8_t(v[3]));
                return AddPrimitive(v[0], v[1], v[2], v[3], std::uint8_t(15));
            }
            else return AddPrimitive(v[0], v[1], v[2], v[3], std::uint8_t(v[4]));
        }
        virtual std::uint32_t GetPrimitiveVertex(int primitive, int k);
        virtual void SetPrimitiveEdgeFlags(std::uint32_t primitive, std::uint8_t flags);
        virtual std::uint8_t GetPrimitiveEdgeFlags(std::uint32_t primitive);
        virtual void SetSkinned(bool skinned);
        virtual bool GetSkinned();
        // Triangle and quad meshes; the face of a quad mesh is the quad's number. Reads radius.x.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, Vec3& radius, bool closest);
        // Bounds, vertices, indices, edge flags, skinning and materials; not the name.
        virtual std::shared_ptr<Mesh> Copy();
        // Appends this mesh's geometry to the target of the same type ("Mesh polygon vertices
        // do not match."), indices shifted by the target's vertex count.
        virtual void AppendTo(std::shared_ptr<Mesh> target, const dMat4& from, const dMat4& to);
        virtual void AppendTo(std::shared_ptr<Mesh> target, const dMat4& from);
        virtual void AppendTo(std::shared_ptr<Mesh> target, const Mat4& from, const Mat4& to);
        virtual void AppendTo(std::shared_ptr<Mesh> target, const Mat4& from);
        virtual void AppendTo(std::shared_ptr<Mesh> target);
        // Slot 0..3 ("Index out of range").
        virtual void SetMaterial(std::shared_ptr<Material> material, int slot = 0);
        virtual std::shared_ptr<Material> GetMaterial(int slot = 0);
        virtual std::uint32_t AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords,
                                        float displacement);
        // Grows the bounds; on a point mesh the vertex is also its own primitive.
        virtual std::uint32_t AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        float displacement);
        // Bounds unchanged.
        virtual void SetVertexPosition(std::uint32_t v, float x, float y, float z);
        virtual void SetVertexPosition(std::uint32_t v, const Vec3& position);
        virtual void SetVertexNormal(std::uint32_t v, float x, float y, float z);
        virtual void SetVertexNormal(std::uint32_t v, const Vec3& normal);
        // Set 0 is x, y of the texture coordinates, set 1 z, w.
        virtual void SetVertexTexCoords(std::uint32_t v, float x, float y, int set);
        virtual void SetVertexTexCoords(std::uint32_t v, const Vec2& texcoords, int set);
        virtual void SetVertexColor(std::uint32_t v, float r, float g, float b, float a);
        virtual void SetVertexColor(std::uint32_t v, const Vec4& color);
        virtual void SetVertexDisplacement(std::uint32_t v, float displacement);
        virtual void SetVertexEdgeNormal(std::uint32_t v, const Vec3& normal);
        virtual void SetVertexEdgeNormal(std::uint32_t v, float x, float y, float z);
        virtual void SetVertexTextureScale(std::uint32_t v, float scale);
        // "Vertex index out of range".
        virtual Vec3 GetVertexPosition(std::uint32_t v);
        virtual Vec3 GetVertexNormal(std::uint32_t v);
        virtual Vec2 GetVertexTexCoords(std::uint32_t v, int set);
        virtual Vec4 GetVertexColor(std::uint32_t v);
        // "Vertex index out of range".
        virtual float GetVertexDisplacement(std::uint32_t v);
        virtual float GetVertexTextureScale(std::uint32_t v);
        // False for points and lines.
        virtual bool UpdateTangents();
        virtual void UpdateNormals();
        virtual void UpdateBounds();
        virtual Aabb GetBounds();
        // Moves the box's centre to 0 on each axis whose flag is set.
        virtual void Recenter(bool x, bool y, bool z);
        // Positions as points, normals, tangents and bitangents as vectors (not renormalized).
        virtual void Transform(const Mat4& m);
        virtual void Translate(float x, float y, float z);
        // Degrees.
        virtual void Rotate(float pitch, float yaw, float roll);
        virtual void Scale(float x, float y, float z);
        // The index count never changes ("Indice array too big"); a shorter list zeroes the rest.
        virtual void ModifyIndices(const std::vector<std::uint32_t>& data);
        // The vertex count never changes ("Vertex array too big"); a shorter list keeps the rest.
        virtual void ModifyVertices(const std::vector<Vertex>& data);

        int CountPrimitives() const;
        // Room for that many more vertices and indices (appending many meshes grows once).
        void Reserve(std::size_t morevertices, std::size_t moreindices);
        // Quads to triangles or triangles to quads; null for any other combination.
        std::shared_ptr<Mesh> ConvertPrimitives(MeshPrimitives kind);
        bool NormalsDiffer(int a, int b, float threshold);
        bool IsPrimitiveCurved(std::uint32_t primitive, float tolerance);
        bool IsVertexOnCurvedPrimitive(int vertex, float tolerance);
        bool IsPrimitivePlanar(std::uint32_t primitive);

        const std::shared_ptr<MeshCollider>& GetCollider() const { return collider; }
        const std::shared_ptr<Render::RenderMesh>& GetRenderMesh() const { return rendermesh; }
        const std::vector<std::uint8_t>& GetEdgeFlags() const { return edgeflags; }
        // Model files: the whole geometry moved in at once, bounds updated and the upload queued.
        // False with the mesh unchanged when the index count is not a multiple of the type, an
        // index names no vertex, or the flags are neither empty nor one byte per primitive.
        bool TakeGeometry(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
                          std::vector<std::uint8_t>& flags);
        bool GetTessellation() const { return tessellation; }
        bool IsSubmitted() const { return submitted; }

        // MeshClass, CreateMesh and the MESH_ constants.
        static void BindClass(lua_State* L);

    protected:
        friend void SubmitPendingMeshes();
        void CheckVertex(std::uint32_t v, const char* message = "Index out of range") const;
        void GrowBounds(const Vec3& position);
        // The box of the vertices (there is at least one).
        void BoundVertices();
        // The edge flags and upload of a primitive just added; its number.
        std::uint32_t PrimitiveAdded(std::uint8_t flags);
        // The transforming AppendTo forms' indices, shifted by the target's old vertex count.
        void AddShiftedIndices(Mesh& target, const std::vector<std::uint32_t>& indices, std::uint32_t base) const;
        void PositionsChanged();
        // Gives the counterpart the primitive type and queues its initialisation.
        void InitializeCounterpart();

        std::uint32_t renderlayers = 0xFFFFFFFF;
        MeshPrimitives typevalue = MESH_TRIANGLES;
        bool submitted = false;
        // In the upload set already: edits between two frames queue the mesh once.
        bool uploadqueued = false;
        std::vector<Vertex> vertexlist;
        std::vector<std::uint32_t> indexlist;
        Aabb boundsvalue;
        std::shared_ptr<MeshCollider> collider;
        // Empty stands for 15 on every primitive.
        std::vector<std::uint8_t> edgeflags;
        std::shared_ptr<Render::RenderMesh> rendermesh;
        std::array<std::shared_ptr<Material>, 4> materialslots;
        bool tessellation = false;
        bool skinned = false;
        // FindOrAddVertex's lookup, kept while only vertices are appended.
        std::unique_ptr<VertexHash> vertexhash;

        friend std::shared_ptr<Mesh> CreateMesh(MeshPrimitives type, const std::vector<Vertex>& vertices,
                                                const std::vector<std::uint32_t>& indices);
        friend std::shared_ptr<Mesh> CreateMesh(MeshPrimitives type, std::vector<Vertex>&& vertices,
                                                std::vector<std::uint32_t>&& indices);

    public:
        // Bit 0 copies the tessellation flag.
        std::uint32_t flagword = 0;
        // How many texture-coordinate sets the loaded data had (kept for loaders).
        std::uint32_t texcoordsets = 0;
        std::shared_ptr<Object> extra;
        WString name;

        const MeshPrimitives& type = typevalue;
        const std::vector<Vertex>& vertices = vertexlist;
        const std::vector<std::uint32_t>& indices = indexlist;
        const Aabb& bounds = boundsvalue;
        const std::array<std::shared_ptr<Material>, 4>& materials = materialslots;
    };

    // Null when the index count is not a multiple of the type or an index is out of range.
    std::shared_ptr<Mesh> CreateMesh(MeshPrimitives type, const std::vector<Vertex>& vertices = {},
                                     const std::vector<std::uint32_t>& indices = {});
    // The same, taking over the arrays' storage (loaders of large meshes).
    std::shared_ptr<Mesh> CreateMesh(MeshPrimitives type, std::vector<Vertex>&& vertices, std::vector<std::uint32_t>&& indices);
    // A grid in the XZ plane, centred on 0, with displacement 0 on its borders; null for a
    // segment count below 1.
    std::shared_ptr<Mesh> CreatePlaneMesh(float width, float depth, int xsegments, int zsegments,
                                          MeshPrimitives type = MESH_TRIANGLES);
}
