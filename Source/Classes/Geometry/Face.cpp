/*
 * Keeps a polygon's corner list, its reverse map and its plane in step, with corner positions read
 * from the hull through a weak link. Corners come in through AddIndice, UpdatePlane derives the
 * plane from them, and OrientOutward uses that plane to decide whether to call Flip. BuildMesh
 * copies the plane's normal into the vertices, so it belongs after those steps. Each method that
 * needs the hull locks it first and has its own fallback for when it is gone.
 */
#include "Geometry/Face.h"

#include <algorithm>

#include "Files/Console.h"
#include "Geometry/ConvexHull.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"

namespace Korvelund
{
    std::shared_ptr<Face> Face::Copy()
    {
        auto f = std::make_shared<Face>();
        f->plane = plane;
        f->vertexmap = vertexmap;
        f->indices = indices;
        f->mappingderived = mappingderived;
        f->textureplanes = textureplanes;
        f->mappingplane = mappingplane;
        f->mappingoffset = mappingoffset;
        f->mappingscale = mappingscale;
        f->mappingrotation = mappingrotation;
        f->hull = hull;
        f->groupmeshindex = groupmeshindex;
        f->groupmeshoffset = groupmeshoffset;
        f->hullmeshoffset = hullmeshoffset;
        f->smoothgroups = smoothgroups;
        f->hidden = hidden;
        // The hull link is already set, so a non-null material also clears the hull's built
        // meshes. A null one equals the new face's empty slot and returns early.
        f->SetMaterial(materials[0], 0);
        if (facemesh) f->facemesh = facemesh->Copy();
        return f;
    }

    void Face::OrientOutward()
    {
        auto h = hull.lock();
        if (!h) return;
        for (std::size_t v = 0; v < h->vertices.size(); ++v)
        {
            // The face's own corners lie on the plane and tell nothing. The other vertices of a
            // convex hull all lie on one side, so the first one clearly in front settles the
            // direction.
            if (FindIndice(int(v)) >= 0) continue;
            if (plane.DistanceToPoint(h->vertices[v]) > 0.001f)
            {
                Flip();
                return;
            }
        }
    }

    void Face::BuildMesh()
    {
        auto h = hull.lock();
        facemesh = CreateMesh(MESH_TRIANGLES);
        const Vec3 normal = plane.GetNormal();
        for (std::size_t k = 0; k < indices.size(); ++k)
        {
            const int v = indices[k];
            // A corner that can't be resolved still adds a vertex, so mesh vertex k remains corner
            // k.
            const Vec3 p = h && v >= 0 && std::size_t(v) < h->vertices.size() ? h->vertices[std::size_t(v)] : Vec3();
            facemesh->AddVertex(p, normal, Vec2(), 1.0f);
            // A quad gives (0, 2, 1) and (0, 3, 2), wound against the corner order.
            if (k >= 2) facemesh->AddPrimitive(0u, std::uint32_t(k), std::uint32_t(k - 1), std::uint8_t(15));
        }
        facemesh->SetMaterial(materials[0], 0);
    }

    void Face::Flip()
    {
        const int count = int(indices.size());
        // With four corners, position 0 becomes 3 and 1 becomes 2, matching the reversed list; -1
        // entries stay.
        for (int& position : vertexmap)
            if (position >= 0) position = count - 1 - position;
        plane = plane.Inverse();
        std::reverse(indices.begin(), indices.end());
    }

    void Face::UpdatePlane()
    {
        auto h = hull.lock();
        if (indices.size() < 3 || !h)
        {
            plane = Plane();
            return;
        }
        auto at = [&](std::size_t k) {
            const int v = indices[k];
            return v >= 0 && std::size_t(v) < h->vertices.size() ? h->vertices[std::size_t(v)] : Vec3();
        };
        plane = Plane(at(0), at(1), at(2));
    }

    int Face::FindIndice(int vertex) const
    {
        if (vertex < 0 || std::size_t(vertex) >= vertexmap.size()) return -1;
        return vertexmap[std::size_t(vertex)];
    }

    int Face::GetIndex()
    {
        // The cached value is not checked again, so code that reorders the hull's faces has to
        // reset index to -1. A failed search is not cached.
        if (index >= 0) return index;
        auto h = hull.lock();
        if (!h) return -1;
        for (std::size_t i = 0; i < h->faces.size(); ++i)
            if (h->faces[i].get() == this)
            {
                index = int(i);
                return index;
            }
        return -1;
    }

    void Face::SetMaterial(std::shared_ptr<Material> material, int slot)
    {
        if (slot < 0 || slot > 3) RuntimeError("Index out of range");
        if (materials[std::size_t(slot)] == material) return;
        materials[std::size_t(slot)] = material;
        if (facemesh) facemesh->SetMaterial(material, slot);
        if (auto h = hull.lock()) h->ClearMeshes();
    }

    std::shared_ptr<Material> Face::GetMaterial(int slot) const
    {
        if (slot < 0 || slot > 3) RuntimeError("Index out of range");
        return materials[std::size_t(slot)];
    }

    int Face::AddIndice(int vertex)
    {
        auto h = hull.lock();
        // Without a hull, the map's present size is the limit.
        const std::size_t count = h ? h->vertices.size() : vertexmap.size();
        if (vertex < 0 || std::size_t(vertex) >= count)
            RuntimeError("Face.cpp: line " + std::to_string(__LINE__) + ": vertex index " + std::to_string(vertex) +
                         " outside the hull's " + std::to_string(count) + " vertices");
        if (vertexmap.size() < count) vertexmap.resize(count, -1);
        indices.push_back(vertex);
        // A vertex added twice maps to its latest position.
        vertexmap[std::size_t(vertex)] = int(indices.size()) - 1;
        return int(indices.size());
    }
}
