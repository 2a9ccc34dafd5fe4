/*
 * Edits a convex hull and refreshes the data derived from it. Faces name their corners by vertex
 * index, so AddVertex and AddFace keep each face's vertexmap as long as the vertex list.
 * BuildEdges pairs the sides of the faces, and Update adds planes and bounds. BuildFaceMeshes has
 * to run before BuildMeshes, which appends the per-face meshes and passes over faces without one.
 * Both leave offsets in the faces, and SetVertex uses these to move single positions inside the
 * meshes without a rebuild.
 */
#include "Geometry/ConvexHull.h"

#include "Files/Console.h"
#include "Geometry/Face.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Vertex.h"

namespace Korvelund::Core
{
    // The copy points at the very same Face objects; ConvexHull::Copy then swaps them for the
    // faces of the new hull.
    std::shared_ptr<Edge> Edge::Copy()
    {
        auto e = std::make_shared<Edge>();
        e->a = a;
        e->b = b;
        e->face0 = face0;
        e->face1 = face1;
        return e;
    }

    ConvexHull::~ConvexHull()
    {
        materialMeshes.clear();
        for (auto& f : faces)
            if (f)
            {
                // Index and offset refer to an entry of materialMeshes, so a face still held
                // elsewhere must not keep them once the list is gone.
                f->groupmeshindex = -1;
                f->groupmeshoffset = -1;
            }
    }

    std::shared_ptr<ConvexHull> CreateConvexHull() { return std::make_shared<ConvexHull>(); }

    std::shared_ptr<Face> ConvexHull::GetFace(int index)
    {
        if (index < 0 || std::size_t(index) >= faces.size()) RuntimeError("Face index out of range.");
        return faces[std::size_t(index)];
    }

    // Returns the index of the new vertex, or of the one it merged with. The search stops at the
    // first vertex strictly nearer than mergedistance, which need not be the nearest one. With 0
    // or less nothing merges, so duplicates are kept and indices follow the order of the calls.
    int ConvexHull::AddVertex(float x, float y, float z, float mergedistance)
    {
        const Vec3 p(x, y, z);
        if (mergedistance > 0.0f)
            for (std::size_t i = 0; i < vertices.size(); ++i)
                if (vertices[i].DistanceToPoint(p) < mergedistance) return int(i);
        vertices.push_back(p);
        // Existing entries stay as they are and the new vertex starts at -1 in every face.
        for (auto& f : faces) f->vertexmap.resize(vertices.size(), -1);
        return int(vertices.size()) - 1;
    }

    // The face starts without corners; the caller adds them. The hull has to be owned by a
    // shared_ptr, because the face is linked to it through SharedFromThis.
    std::shared_ptr<Face> ConvexHull::AddFace()
    {
        auto f = std::make_shared<Face>();
        f->hull = std::dynamic_pointer_cast<ConvexHull>(SharedFromThis());
        f->vertexmap.assign(vertices.size(), -1);
        faces.push_back(f);
        return f;
    }

    // Matches both directions, since two neighbouring faces may run along their common side in
    // opposite order. The search is linear and gives null when no edge joins the two vertices.
    std::shared_ptr<Edge> ConvexHull::FindEdge(int a, int b) const
    {
        for (const auto& e : edges)
            if ((e->a == a && e->b == b) || (e->a == b && e->b == a)) return e;
        return nullptr;
    }

    // Compares pointers, so two separate materials with equal settings get separate meshes.
    int ConvexHull::FindMaterialMesh(const std::shared_ptr<Material>& material) const
    {
        for (std::size_t i = 0; i < materialMeshes.size(); ++i)
            if (materialMeshes[i]->GetMaterial(0) == material) return int(i);
        return -1;
    }

    void ConvexHull::UpdatePlanes()
    {
        for (auto& f : faces) f->UpdatePlane();
    }

    void ConvexHull::OrientFaces()
    {
        for (auto& f : faces) f->OrientOutward();
    }

    void ConvexHull::UpdateBounds()
    {
        if (vertices.empty())
        {
            bounds.min = bounds.max = Vec3();
        }
        else
        {
            // Starting from the first vertex keeps the origin out of the box: vertices with x from
            // 5 to 7 give 5 to 7, not 0 to 7.
            bounds.min = bounds.max = vertices[0];
            for (std::size_t i = 1; i < vertices.size(); ++i)
            {
                const Vec3& v = vertices[i];
                bounds.min = Vec3(std::min(bounds.min.x, v.x), std::min(bounds.min.y, v.y), std::min(bounds.min.z, v.z));
                bounds.max = Vec3(std::max(bounds.max.x, v.x), std::max(bounds.max.y, v.y), std::max(bounds.max.z, v.z));
            }
        }
        bounds.Update();
    }

    void ConvexHull::Update()
    {
        // Existing edges are kept, so after a change to the faces BuildEdges has to be called
        // directly.
        if (edges.empty()) BuildEdges();
        UpdatePlanes();
        UpdateBounds();
    }

    // The first face to reach a side creates the edge as face0, and a later face with the same two
    // vertices becomes face1. In a box, 6 faces with 4 sides make 24 visits and 12 edges.
    void ConvexHull::BuildEdges()
    {
        edges.clear();
        auto self = std::dynamic_pointer_cast<ConvexHull>(SharedFromThis());
        for (const auto& f : faces)
        {
            const std::size_t n = f->indices.size();
            if (n < 2) continue;
            for (std::size_t j = 0; j < n; ++j)
            {
                // The modulo closes the outline: four corners give the sides 0-1, 1-2, 2-3 and
                // 3-0.
                const int a = f->indices[j], b = f->indices[(j + 1) % n];
                if (auto e = FindEdge(a, b))
                    e->face1 = f;
                else
                {
                    auto edge = std::make_shared<Edge>();
                    edge->hull = self;
                    edge->a = a;
                    edge->b = b;
                    edge->face0 = f;
                    edges.push_back(std::move(edge));
                }
            }
        }
        // A side that only one face uses is dropped, so the edges left have both faces set and
        // BuildFaceMeshes can read them without a null test.
        std::erase_if(edges, [](const std::shared_ptr<Edge>& e) { return !e->face0 || !e->face1; });
    }

    void ConvexHull::BuildFaceMeshes()
    {
        for (auto& f : faces)
        {
            // Hidden faces are skipped further down and keep this -1, which tells SetVertex that
            // they have no part in the combined mesh.
            f->hullmeshoffset = -1;
            // A face mesh that already exists is reused, not rebuilt.
            if (!f->facemesh) f->BuildMesh();
        }
        // Vertex i is hull vertex i; each edge of a visible face is one index pair.
        std::vector<Vertex> points;
        points.reserve(vertices.size());
        for (const Vec3& v : vertices) points.emplace_back(v, Vec3(), Vec2(), 1.0f);
        std::vector<std::uint32_t> pairs;
        for (const auto& e : edges)
        {
            if (e->face0->hidden && e->face1->hidden) continue;
            pairs.push_back(std::uint32_t(e->a));
            pairs.push_back(std::uint32_t(e->b));
        }
        pointMesh = CreateMesh(MESH_POINTS, points, pairs);
        combinedMesh = CreateMesh(MESH_TRIANGLES);
        for (auto& f : faces)
        {
            if (f->hidden) continue;
            // The count before appending is where this face's vertices begin. With four vertices
            // per face mesh, the visible faces start at 0, 4, 8 and so on.
            f->hullmeshoffset = combinedMesh->CountVertices();
            f->facemesh->AppendTo(combinedMesh, Mat4());
        }
    }

    void ConvexHull::ClearMeshes()
    {
        materialMeshes.clear();
        for (auto& f : faces)
        {
            f->groupmeshindex = -1;
            f->groupmeshoffset = -1;
        }
    }

    void ConvexHull::BuildMeshes()
    {
        // Clearing first resets the links of all faces, so those skipped below do not point into
        // the old list.
        ClearMeshes();
        for (auto& f : faces)
        {
            if (f->hidden || !f->facemesh) continue;
            // Only material slot 0 decides the group; the first face with a new material creates
            // its mesh.
            int i = FindMaterialMesh(f->materials[0]);
            if (i < 0)
            {
                auto mesh = CreateMesh(MESH_TRIANGLES);
                mesh->SetMaterial(f->materials[0], 0);
                materialMeshes.push_back(mesh);
                i = int(materialMeshes.size()) - 1;
            }
            f->groupmeshindex = i;
            f->groupmeshoffset = materialMeshes[std::size_t(i)]->CountVertices();
            f->facemesh->AppendTo(materialMeshes[std::size_t(i)]);
        }
    }

    void ConvexHull::SetVertex(int index, const Vec3& p, bool updatemeshes) { SetVertex(index, p.x, p.y, p.z, updatemeshes); }

    // The hull position and the point mesh change in any case; updatemeshes governs only the
    // combined, face and material meshes.
    void ConvexHull::SetVertex(int index, float x, float y, float z, bool updatemeshes)
    {
        if (index < 0 || std::size_t(index) >= vertices.size()) RuntimeError("Vertex index out of range.");
        const Vec3 p(x, y, z);
        const auto v = std::uint32_t(index);
        vertices[std::size_t(index)] = p;
        if (pointMesh && v < std::uint32_t(pointMesh->CountVertices())) pointMesh->SetVertexPosition(v, p);
        if (!updatemeshes) return;
        for (auto& f : faces)
        {
            // The corner number c is also the vertex number within the face's own mesh, so a face
            // starting at 8 in a larger mesh has its corner 2 at 10.
            const int c = f->FindIndice(index);
            if (c < 0) continue;
            if (combinedMesh && !f->hidden && f->hullmeshoffset >= 0)
            {
                const int at = f->hullmeshoffset + c;
                if (at < combinedMesh->CountVertices()) combinedMesh->SetVertexPosition(std::uint32_t(at), p);
            }
            if (!f->facemesh) continue;
            if (c < f->facemesh->CountVertices()) f->facemesh->SetVertexPosition(std::uint32_t(c), p);
            // A copy's faces keep the source's mesh links while its own material list is empty.
            if (f->groupmeshindex >= 0 && std::size_t(f->groupmeshindex) < materialMeshes.size())
            {
                auto& mesh = materialMeshes[std::size_t(f->groupmeshindex)];
                const int at = f->groupmeshoffset + c;
                if (at >= 0 && at < mesh->CountVertices()) mesh->SetVertexPosition(std::uint32_t(at), p);
            }
        }
    }

    void ConvexHull::Translate(float x, float y, float z)
    {
        const Vec3 d(x, y, z);
        for (Vec3& v : vertices) v = v + d;
        bounds.min = bounds.min + d;
        bounds.max = bounds.max + d;
        // The whole box shifts by one offset, so its extents stay the same and no pass over the
        // vertices is needed.
        bounds.center = bounds.center + d;
    }

    void ConvexHull::Scale(float x, float y, float z)
    {
        // The centre is fixed for the whole loop and comes from the stored bounds, so these must
        // be current. With centre 2 and factor 2, a vertex at x 3 moves to (3 - 2) * 2 + 2 = 4.
        const Vec3 c = bounds.center;
        for (std::size_t i = 0; i < vertices.size(); ++i)
        {
            const Vec3 p = vertices[i];
            SetVertex(int(i), (p.x - c.x) * x + c.x, (p.y - c.y) * y + c.y, (p.z - c.z) * z + c.z, true);
        }
        UpdateBounds();
    }

    // Faces are copied first and in the same order, so a face's index in this hull also finds its
    // counterpart in the copy.
    std::shared_ptr<ConvexHull> ConvexHull::Copy()
    {
        auto h = CreateConvexHull();
        h->bounds = bounds;
        h->vertices = vertices;
        for (auto& f : faces)
        {
            auto copy = f->Copy();
            copy->hull = h;
            h->faces.push_back(std::move(copy));
        }
        // Gives -1 for null and for a face that is not in this hull; the copied edge then gets
        // null on that side.
        auto indexof = [this](const std::shared_ptr<Face>& f) -> int {
            if (!f) return -1;
            for (std::size_t i = 0; i < faces.size(); ++i)
                if (faces[i] == f) return int(i);
            return -1;
        };
        for (auto& e : edges)
        {
            auto copy = e->Copy();
            const int i0 = indexof(e->face0), i1 = indexof(e->face1);
            copy->face0 = i0 >= 0 ? h->faces[std::size_t(i0)] : nullptr;
            copy->face1 = i1 >= 0 ? h->faces[std::size_t(i1)] : nullptr;
            h->edges.push_back(std::move(copy));
        }
        if (pointMesh) h->pointMesh = pointMesh->Copy();
        if (combinedMesh) h->combinedMesh = combinedMesh->Copy();
        return h;
    }
}
