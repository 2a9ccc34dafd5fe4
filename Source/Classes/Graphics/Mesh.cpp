/*
 * Builds and edits a mesh held as a vertex list and an index list, and queues it for upload after
 * changes. The numeric value of the primitive type doubles as the number of vertices per
 * primitive, so it serves as both divisor and stride. An empty index list means that the vertices
 * are taken in order. Bounds, a vertex hash and a collider are derived from the lists: moving
 * vertices drops the hash and the collider, while adding a vertex grows the bounds. A typical
 * build adds vertices, then primitives that name them by index, then calls Finalize.
 */
#include "Graphics/Mesh.h"

#include <algorithm>
#include <cmath>

#include "Files/Console.h"
#include "Graphics/VertexHash.h"
#include "Math/Plane.h"
#include "Math/TransformFunctions.h"

namespace Korvelund
{
    namespace
    {
        // AddPrimitive returns this in place of a primitive number when a vertex is repeated, so
        // callers must test for it before using the result.
        constexpr std::uint32_t failed = 0xFFFFFFFF;
        // Below this many vertices FindOrAddVertex scans the list.
        constexpr std::size_t hashfrom = 32;
    }

    // Input is checked in full before a mesh is made, so bad data gives null and never a
    // half-filled mesh. Empty lists are accepted, but any index with an empty vertex list is out
    // of range and gives null.
    std::shared_ptr<Mesh> CreateMesh(MeshPrimitives type, const std::vector<Vertex>& vertices,
                                     const std::vector<std::uint32_t>& indices)
    {
        // This test must come first, because the type is the divisor in the next check.
        if (type < MESH_POINTS || type > MESH_QUADS) return nullptr;
        // Only whole primitives are accepted: 7 indices for triangles leave a remainder of 1 and
        // give null, while an empty list leaves 0 and passes.
        if (indices.size() % std::size_t(type) != 0) return nullptr;
        for (std::uint32_t index : indices)
            if (index >= vertices.size()) return nullptr;
        auto mesh = std::make_shared<Mesh>();
        mesh->typevalue = type;
        mesh->vertexlist = vertices;
        mesh->indexlist = indices;
        mesh->UpdateBounds();
        if (!indices.empty() && !vertices.empty()) mesh->QueueUpload();
        mesh->InitializeCounterpart();
        return mesh;
    }

    // Takes over the caller's lists instead of copying them. The checks run before either move, so
    // rejected input stays with the caller unchanged.
    std::shared_ptr<Mesh> CreateMesh(MeshPrimitives type, std::vector<Vertex>&& vertices, std::vector<std::uint32_t>&& indices)
    {
        if (type < MESH_POINTS || type > MESH_QUADS) return nullptr;
        if (indices.size() % std::size_t(type) != 0) return nullptr;
        const std::size_t n = vertices.size();
        for (std::uint32_t index : indices)
            if (index >= n) return nullptr;
        auto mesh = std::make_shared<Mesh>();
        mesh->typevalue = type;
        mesh->vertexlist = std::move(vertices);
        mesh->indexlist = std::move(indices);
        mesh->UpdateBounds();
        // The mesh's own lists are tested here, since the parameters have been moved from by now.
        if (!mesh->indexlist.empty() && !mesh->vertexlist.empty()) mesh->QueueUpload();
        mesh->InitializeCounterpart();
        return mesh;
    }

    // Callers index vertexlist straight after this check, so they depend on RuntimeError not
    // returning.
    void Mesh::CheckVertex(std::uint32_t v, const char* message) const
    {
        if (v >= vertexlist.size()) RuntimeError(message);
    }

    // Must follow any change to existing positions. The hash would otherwise find vertices by
    // their old places, and the collider would keep the old shape. FindOrAddVertex makes a new
    // hash when it next needs one.
    void Mesh::PositionsChanged()
    {
        vertexhash.reset();
        ReleaseCollider();
    }

    // Expects p to be in vertexlist already, because a size of 1 is how it recognises the first
    // vertex.
    void Mesh::GrowBounds(const Vec3& p)
    {
        if (vertexlist.size() == 1)
        {
            // The first vertex replaces the box instead of extending it. Merging would stretch the
            // box to take in whatever min and max the empty mesh had.
            boundsvalue.min = p;
            boundsvalue.max = p;
        }
        else
        {
            const Vec3 lo(std::min(boundsvalue.min.x, p.x), std::min(boundsvalue.min.y, p.y),
                          std::min(boundsvalue.min.z, p.z));
            const Vec3 hi(std::max(boundsvalue.max.x, p.x), std::max(boundsvalue.max.y, p.y),
                          std::max(boundsvalue.max.z, p.z));
            // A point inside the box leaves it and its centre and radius as they are.
            if (lo == boundsvalue.min && hi == boundsvalue.max) return;
            boundsvalue.min = lo;
            boundsvalue.max = hi;
        }
        // Brings the values derived from min and max, such as the centre, back in line with the
        // new corners.
        boundsvalue.Update();
    }

    // Integer division drops an incomplete primitive at the end. A triangle mesh with no indices
    // and 7 vertices has 2 primitives, using vertices 0 to 5. Once there is a single index, only
    // the index list counts.
    int Mesh::CountPrimitives() const
    {
        if (!indexlist.empty()) return int(indexlist.size() / std::size_t(typevalue));
        return int(vertexlist.size() / std::size_t(typevalue));
    }

    void Mesh::ReleaseCollider() { collider.reset(); }

    void Mesh::Finalize()
    {
        UpdateBounds();
        UpdateTangents();
        UpdateBorderDisplacement();
        QueueUpload();
    }

    // For lines this is the normalized direction from the second vertex to the first, and for
    // points a default Vec3. Only quads look at subtriangle.
    Vec3 Mesh::GetPrimitiveNormal(int primitive, int subtriangle)
    {
        switch (typevalue)
        {
        case MESH_LINES:
        {
            const std::uint32_t a = GetPrimitiveVertex(primitive, 0), b = GetPrimitiveVertex(primitive, 1);
            // Checking the largest index covers them all. The check is needed because
            // GetPrimitiveVertex doesn't compare its result with the vertex count.
            CheckVertex(std::max(a, b));
            return (vertexlist[a].position - vertexlist[b].position).Normalize();
        }
        case MESH_TRIANGLES:
        {
            const std::uint32_t a = GetPrimitiveVertex(primitive, 0), b = GetPrimitiveVertex(primitive, 1),
                                c = GetPrimitiveVertex(primitive, 2);
            CheckVertex(std::max({a, b, c}));
            return Plane(vertexlist[a].position, vertexlist[b].position, vertexlist[c].position).GetNormal();
        }
        case MESH_QUADS:
        {
            // A quad is split along the diagonal from p1 to p3. Half 0 is p0, p3, p1 and half 1 is
            // p1, p3, p2, so both wind the same way and a flat convex quad gives the same normal
            // for either. Changing the order of the points in one half would flip its normal.
            if (subtriangle != 0 && subtriangle != 1) return Vec3();
            const std::uint32_t p0 = GetPrimitiveVertex(primitive, 0), p1 = GetPrimitiveVertex(primitive, 1),
                                p2 = GetPrimitiveVertex(primitive, 2), p3 = GetPrimitiveVertex(primitive, 3);
            CheckVertex(std::max({p0, p1, p2, p3}));
            if (subtriangle == 0)
                return Plane(vertexlist[p0].position, vertexlist[p3].position, vertexlist[p1].position).GetNormal();
            return Plane(vertexlist[p1].position, vertexlist[p3].position, vertexlist[p2].position).GetNormal();
        }
        default:
            return Vec3();
        }
    }

    // Stops at the first problem, prints it and returns false; the mesh isn't changed. A mesh
    // without indices passes, since its vertices are taken in order and the count leaves out an
    // incomplete last primitive.
    bool Mesh::Validate()
    {
        // Comes before the loops because CountPrimitives rounds down, so leftover indices at the
        // end would go unseen.
        if (indexlist.size() % std::size_t(typevalue) != 0)
        {
            Print("Error: Invalid mesh indices array size.");
            return false;
        }
        const int n = CountPrimitives();
        for (int p = 0; p < n; ++p)
        {
            for (int k = 0; k < typevalue; ++k)
                if (GetPrimitiveVertex(p, k) >= vertexlist.size())
                {
                    Print("Error: Indice out of range.");
                    return false;
                }
            // Compares each pair of corners once. For points the inner loop never runs.
            for (int k = 0; k < typevalue; ++k)
                for (int l = k + 1; l < typevalue; ++l)
                    if (GetPrimitiveVertex(p, k) == GetPrimitiveVertex(p, l))
                    {
                        Print("Error: Polygon uses vertex more than once.");
                        return false;
                    }
        }
        return true;
    }

    void Mesh::SetPrimitiveIndex(int primitive, int k, std::uint32_t vertex)
    {
        SetIndex(primitive * int(typevalue) + k, vertex);
    }

    // Lets callers share vertices while building a mesh. Only position, normal and texture
    // coordinates are looked up, so the vertex returned may differ in colour or displacement from
    // what the caller has in mind. A newly added vertex gets displacement 1.
    std::uint32_t Mesh::FindOrAddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords)
    {
        std::uint32_t found = VertexHash::none;
        if (vertexlist.size() < hashfrom)
        {
            for (std::size_t i = 0; i < vertexlist.size(); ++i)
                if (VertexHash::Matches(vertexlist[i], position, normal, texcoords))
                {
                    found = std::uint32_t(i);
                    break;
                }
        }
        else
        {
            // A hash that counts more vertices than the list now holds was built for a longer
            // list, so it is replaced.
            if (!vertexhash || vertexhash->Count() > vertexlist.size()) vertexhash = std::make_unique<VertexHash>();
            // Vertices may have been added since the last lookup, so the hash has to be updated
            // before Find.
            vertexhash->Update(vertexlist);
            found = vertexhash->Find(vertexlist, position, normal, texcoords);
        }
        if (found != VertexHash::none) return found;
        return AddVertex(position, normal, texcoords, 1.0f);
    }

    Vec3 Mesh::GetVertexTangent(std::uint32_t v)
    {
        CheckVertex(v);
        return vertexlist[v].tangent;
    }

    Vec3 Mesh::GetVertexBitangent(std::uint32_t v)
    {
        CheckVertex(v);
        return vertexlist[v].bitangent;
    }

    // The value is clamped, so 1.5 is stored as 1. Channels 0 to 3 are reached by stepping from x,
    // which relies on the four floats of the vector lying next to each other in that order.
    void Mesh::SetVertexChannel(std::uint32_t v, float value, std::uint32_t channel)
    {
        CheckVertex(v);
        if (channel > 3) RuntimeError("Index out of range");
        (&vertexlist[v].channels.x)[channel] = std::clamp(value, 0.0f, 1.0f);
        QueueUpload();
    }

    float Mesh::GetVertexChannel(std::uint32_t v, std::uint32_t channel)
    {
        CheckVertex(v);
        if (channel > 3) RuntimeError("Index out of range");
        return (&vertexlist[v].channels.x)[channel];
    }

    // Queues no upload itself; SetPrimitiveVertex does that after the write.
    void Mesh::SetIndex(int position, std::uint32_t vertex)
    {
        if (position < 0 || std::size_t(position) >= indexlist.size()) RuntimeError("Index out of range");
        indexlist[std::size_t(position)] = vertex;
    }

    void Mesh::SetPrimitiveVertex(int primitive, int k, std::uint32_t vertex)
    {
        // k is checked on its own because a range check on the final position isn't enough: k = 3
        // in triangle 0 would land on the first entry of triangle 1.
        if (k < 0 || k >= int(typevalue) || primitive < 0 || primitive >= CountPrimitives())
            RuntimeError("Index out of range");
        // Without indices there is no entry to write.
        SetIndex(primitive * int(typevalue) + k, vertex);
        QueueUpload();
    }

    // Returns the position of the new entry in the index list, not a vertex number. The first
    // index added to a mesh switches it from vertex order to index order.
    std::uint32_t Mesh::AddIndex(std::uint32_t vertex)
    {
        ReleaseCollider();
        indexlist.push_back(vertex);
        return std::uint32_t(indexlist.size() - 1);
    }

    std::uint32_t Mesh::GetRenderLayers() { return renderlayers; }
    int Mesh::CountVertices() { return int(vertexlist.size()); }

    // Each index starts one edge, so a triangle has 3 and a quad 4. An edge shared by two
    // primitives is counted once for each. A mesh without indices reports 0.
    std::uint32_t Mesh::CountEdges()
    {
        if (typevalue == MESH_POINTS || typevalue == MESH_LINES) return 0;
        if (indexlist.size() < 2) return 0;
        return std::uint32_t(indexlist.size());
    }

    // Edge numbers match index positions: the edge starts at that entry and ends at the next one
    // in the same primitive.
    std::uint32_t Mesh::GetEdgeVertex(std::uint32_t edge, std::uint32_t end)
    {
        if (end > 1 || edge >= CountEdges()) RuntimeError("Index out of range.");
        if (end == 0) return indexlist[edge];
        const std::uint32_t type = std::uint32_t(typevalue);
        // The last edge of a primitive closes back to its first corner. For triangles, edge 5 has
        // 5 % 3 = 2 and so ends at entry 3, while edge 4 ends at entry 5.
        if (edge % type == type - 1) return indexlist[edge - edge % type];
        return indexlist[edge + 1];
    }

    // Call once all indices of the new primitive are in the list, because its number is taken from
    // the new count.
    std::uint32_t Mesh::PrimitiveAdded(std::uint8_t flags)
    {
        const int primitive = CountPrimitives() - 1;
        // An empty edgeflags list stands for 15 on every primitive, so nothing is stored until
        // another value turns up. Adding a third primitive with flags 7 to a mesh without stored
        // flags gives 15, 15, 7.
        if (!edgeflags.empty() || flags != 15)
        {
            edgeflags.resize(std::size_t(CountPrimitives()), 15);
            edgeflags[std::size_t(primitive)] = flags;
        }
        QueueUpload();
        return std::uint32_t(primitive);
    }

    // Repeated vertices are refused before anything is added, so a failed call leaves the mesh
    // unchanged. The indices aren't compared with the vertex count here; Validate does that.
    std::uint32_t Mesh::AddPrimitive(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                     std::uint8_t flags)
    {
        if (typevalue != MESH_QUADS) RuntimeError("Wrong number of primtive indices.");
        if (a == b || a == c || a == d || b == c || b == d || c == d)
        {
            Print("Error: Primtive uses same vertex multiple times");
            return failed;
        }
        for (std::uint32_t index : {a, b, c, d}) AddIndex(index);
        return PrimitiveAdded(flags);
    }

    std::uint32_t Mesh::AddPrimitive(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint8_t flags)
    {
        if (typevalue != MESH_TRIANGLES) RuntimeError("Wrong number of primtive indices.");
        if (a == b || a == c || b == c)
        {
            Print("Error: Primtive uses same vertex multiple times");
            return failed;
        }
        for (std::uint32_t index : {a, b, c}) AddIndex(index);
        return PrimitiveAdded(flags);
    }

    std::uint32_t Mesh::AddPrimitive(std::uint32_t a, std::uint32_t b, std::uint8_t flags)
    {
        if (typevalue != MESH_LINES) RuntimeError("Wrong number of primtive indices.");
        if (a == b)
        {
            Print("Error: Primtive uses same vertex multiple times");
            return failed;
        }
        AddIndex(a);
        AddIndex(b);
        return PrimitiveAdded(flags);
    }

    // Maps a corner to its vertex for both kinds of mesh. In a triangle mesh, corner 1 of
    // primitive 2 is position 2 * 3 + 1 = 7. With indices the entry at 7 is returned, without them
    // 7 itself.
    std::uint32_t Mesh::GetPrimitiveVertex(int primitive, int k)
    {
        // A negative primitive has to be refused before the cast to an unsigned type turns it into
        // a huge number.
        if (k < 0 || k >= int(typevalue) || primitive < 0) RuntimeError("Index out of range");
        const std::size_t position = std::size_t(primitive) * std::size_t(typevalue) + std::size_t(k);
        if (indexlist.empty()) return std::uint32_t(position);
        if (position >= indexlist.size()) RuntimeError("Index out of range");
        return indexlist[position];
    }

    void Mesh::SetPrimitiveEdgeFlags(std::uint32_t primitive, std::uint8_t flags)
    {
        // 15 is already what the empty list stands for, so there is nothing to store or upload.
        if (edgeflags.empty() && flags == 15) return;
        // Only the primitives there are.
        if (primitive >= std::uint32_t(CountPrimitives())) RuntimeError("Index out of range");
        // Primitives without a stored value get 15, so they keep their meaning once the list
        // exists.
        edgeflags.resize(std::size_t(CountPrimitives()), 15);
        edgeflags[primitive] = flags;
        QueueUpload();
    }

    std::uint8_t Mesh::GetPrimitiveEdgeFlags(std::uint32_t primitive)
    {
        if (primitive >= edgeflags.size()) RuntimeError("Index out of range");
        return edgeflags[primitive];
    }

    bool Mesh::GetSkinned() { return skinned; }

    // The lists are filled in after CreateMesh and so skip its checks: indices that Validate would
    // reject are carried over as they are. Materials are passed on as the same shared pointers,
    // not cloned. The collider and the vertex hash aren't copied.
    std::shared_ptr<Mesh> Mesh::Copy()
    {
        auto mesh = CreateMesh(typevalue);
        mesh->boundsvalue = boundsvalue;
        mesh->vertexlist = vertexlist;
        mesh->indexlist = indexlist;
        mesh->edgeflags = edgeflags;
        mesh->SetSkinned(skinned);
        for (int i = 0; i < 4; ++i) mesh->SetMaterial(materialslots[std::size_t(i)], i);
        mesh->QueueUpload();
        return mesh;
    }

    std::shared_ptr<Material> Mesh::GetMaterial(int slot)
    {
        if (slot < 0 || slot > 3) RuntimeError("Index out of range");
        return materialslots[std::size_t(slot)];
    }

    std::uint32_t Mesh::AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords,
                                  float displacement)
    {
        return AddVertex(position.x, position.y, position.z, normal.x, normal.y, normal.z, texcoords.x, texcoords.y,
                         displacement);
    }

    // The hash can stay, because existing vertices don't change and FindOrAddVertex updates it
    // before searching.
    std::uint32_t Mesh::AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                  float displacement)
    {
        ReleaseCollider();
        vertexlist.emplace_back(Vec3(x, y, z), Vec3(nx, ny, nz), Vec2(u, v), displacement);
        // Must come after the vertex is in the list, since GrowBounds goes by the list size.
        GrowBounds(vertexlist.back().position);
        QueueUpload();
        const std::uint32_t index = std::uint32_t(vertexlist.size() - 1);
        // In a point mesh each added vertex is also a primitive, so it gets its index at once.
        if (typevalue == MESH_POINTS) AddIndex(index);
        return index;
    }

    // The bounds aren't recomputed here, which keeps a run of edits cheap. Call UpdateBounds or
    // Finalize when the run is done.
    void Mesh::SetVertexPosition(std::uint32_t v, float x, float y, float z)
    {
        CheckVertex(v);
        vertexlist[v].position = Vec3(x, y, z);
        PositionsChanged();
        QueueUpload();
    }

    void Mesh::SetVertexPosition(std::uint32_t v, const Vec3& p) { SetVertexPosition(v, p.x, p.y, p.z); }

    void Mesh::SetVertexNormal(std::uint32_t v, float x, float y, float z)
    {
        CheckVertex(v);
        vertexlist[v].normal = Vec3(x, y, z);
        QueueUpload();
    }

    void Mesh::SetVertexNormal(std::uint32_t v, const Vec3& n) { SetVertexNormal(v, n.x, n.y, n.z); }

    // Both sets share one Vec4, set 0 in x and y and set 1 in z and w, so writing one leaves the
    // other alone.
    void Mesh::SetVertexTexCoords(std::uint32_t v, float x, float y, int set)
    {
        CheckVertex(v);
        if (set != 0 && set != 1) RuntimeError("Index out of range");
        Vec4& t = vertexlist[v].texcoords;
        if (set == 0)
        {
            t.x = x;
            t.y = y;
        }
        else
        {
            t.z = x;
            t.w = y;
        }
        QueueUpload();
    }

    void Mesh::SetVertexTexCoords(std::uint32_t v, const Vec2& t, int set) { SetVertexTexCoords(v, t.x, t.y, set); }

    void Mesh::SetVertexColor(std::uint32_t v, float r, float g, float b, float a)
    {
        CheckVertex(v);
        vertexlist[v].color = Vec4(r, g, b, a);
        QueueUpload();
    }

    void Mesh::SetVertexColor(std::uint32_t v, const Vec4& c) { SetVertexColor(v, c.x, c.y, c.z, c.w); }

    void Mesh::SetVertexDisplacement(std::uint32_t v, float displacement)
    {
        CheckVertex(v);
        vertexlist[v].displacement = displacement;
        QueueUpload();
    }

    void Mesh::SetVertexEdgeNormal(std::uint32_t v, const Vec3& n)
    {
        CheckVertex(v);
        vertexlist[v].edgenormal = n;
        QueueUpload();
    }

    void Mesh::SetVertexEdgeNormal(std::uint32_t v, float x, float y, float z) { SetVertexEdgeNormal(v, Vec3(x, y, z)); }

    void Mesh::SetVertexTextureScale(std::uint32_t v, float scale)
    {
        CheckVertex(v);
        vertexlist[v].texturescale = scale;
        QueueUpload();
    }

    Vec3 Mesh::GetVertexPosition(std::uint32_t v)
    {
        CheckVertex(v, "Vertex index out of range");
        return vertexlist[v].position;
    }

    Vec3 Mesh::GetVertexNormal(std::uint32_t v)
    {
        CheckVertex(v);
        return vertexlist[v].normal;
    }

    Vec2 Mesh::GetVertexTexCoords(std::uint32_t v, int set)
    {
        CheckVertex(v);
        if (set != 0 && set != 1) RuntimeError("Index out of range");
        const Vec4& t = vertexlist[v].texcoords;
        return set == 0 ? Vec2(t.x, t.y) : Vec2(t.z, t.w);
    }

    Vec4 Mesh::GetVertexColor(std::uint32_t v)
    {
        CheckVertex(v);
        return vertexlist[v].color;
    }

    float Mesh::GetVertexDisplacement(std::uint32_t v)
    {
        CheckVertex(v, "Vertex index out of range");
        return vertexlist[v].displacement;
    }

    float Mesh::GetVertexTextureScale(std::uint32_t v)
    {
        // Callers pass a valid index; a wrong one still fails cleanly.
        CheckVertex(v);
        return vertexlist[v].texturescale;
    }

    // Needs at least one vertex, so callers test for an empty list first.
    void Mesh::BoundVertices()
    {
        // Starts from a real vertex instead of zero. A mesh reaching from 5 to 8 in x would
        // otherwise get a box from 0 to 8.
        Vec3 lo = vertexlist[0].position, hi = lo;
        for (const Vertex& v : vertexlist)
        {
            lo = Vec3(std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z));
            hi = Vec3(std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z));
        }
        boundsvalue.min = lo;
        boundsvalue.max = hi;
        boundsvalue.Update();
    }

    void Mesh::UpdateBounds()
    {
        if (vertexlist.empty())
        {
            // Without vertices the box goes back to its default, so no old extent remains.
            boundsvalue = Aabb();
            return;
        }
        BoundVertices();
        QueueUpload();
    }

    Aabb Mesh::GetBounds() { return boundsvalue; }

    // Moves the centre of the bounds to zero on the chosen axes. With the centre at (4, 1, -2) and
    // only x and z chosen, the mesh moves by -4 in x and 2 in z, and the centre ends at (0, 1, 0).
    void Mesh::Recenter(bool x, bool y, bool z)
    {
        boundsvalue.Update();
        // Translate also shifts the stored centre, but only along its own axis, so the later lines
        // still read the right value.
        if (x) Translate(-boundsvalue.center.x, 0.0f, 0.0f);
        if (y) Translate(0.0f, -boundsvalue.center.y, 0.0f);
        if (z) Translate(0.0f, 0.0f, -boundsvalue.center.z);
        boundsvalue.Update();
    }

    void Mesh::Transform(const Mat4& m)
    {
        const Mat4 identity;
        for (Vertex& v : vertexlist)
        {
            v.position = TransformPoint(v.position, m, identity);
            v.normal = TransformVector(v.normal, m, identity);
            v.tangent = TransformVector(v.tangent, m, identity);
            v.bitangent = TransformVector(v.bitangent, m, identity);
        }
        // The box is measured again from the vertices, because rotating the old box and enclosing
        // the result could give one that is too large.
        if (!vertexlist.empty()) BoundVertices();
        PositionsChanged();
        QueueUpload();
    }

    void Mesh::Translate(float x, float y, float z)
    {
        const Vec3 offset(x, y, z);
        for (Vertex& v : vertexlist) v.position += offset;
        // A shift doesn't change the size of the box, so moving its corners and centre is enough
        // and no pass over the vertices is needed.
        boundsvalue.min += offset;
        boundsvalue.max += offset;
        boundsvalue.center += offset;
        PositionsChanged();
        QueueUpload();
    }

    void Mesh::Rotate(float pitch, float yaw, float roll)
    {
        Mat4 m;
        m.MakeRotation(pitch, yaw, roll);
        Transform(m);
    }

    void Mesh::Scale(float x, float y, float z)
    {
        Mat4 m;
        m.MakeScale(Vec3(x, y, z));
        Transform(m);
    }

    // Overwrites the index list without changing its length, so the number of primitives stays the
    // same. Values aren't compared with the vertex count here.
    void Mesh::ModifyIndices(const std::vector<std::uint32_t>& data)
    {
        if (data.size() > indexlist.size()) RuntimeError("Indice array too big");
        std::copy(data.begin(), data.end(), indexlist.begin());
        // Entries beyond the new data become 0. Writing 3 indices into a triangle mesh with 6
        // leaves the second triangle as 0, 0, 0, which has no area.
        std::fill(indexlist.begin() + std::ptrdiff_t(data.size()), indexlist.end(), 0u);
        ReleaseCollider();
        QueueUpload();
    }

    // Replaces vertices from the start of the list. Unlike in ModifyIndices, those beyond the new
    // data keep their old values and still count towards the bounds.
    void Mesh::ModifyVertices(const std::vector<Vertex>& data)
    {
        if (data.size() > vertexlist.size()) RuntimeError("Vertex array too big");
        std::copy(data.begin(), data.end(), vertexlist.begin());
        PositionsChanged();
        UpdateBounds();
        QueueUpload();
    }
}
