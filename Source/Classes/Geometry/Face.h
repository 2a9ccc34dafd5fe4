// One polygon of a convex hull: its corners as indices into the hull's vertex list, its plane,
// its materials and texture mapping, and its links into the meshes that draw it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Plane.h"
#include "Math/Vec2.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    class Material;
    class Mesh;
    namespace Core
    {
        class ConvexHull;
    }

    class Face : public Object
    {
    public:
        Face() = default;
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;

        // Slot 0 is the face's material.
        std::array<std::shared_ptr<Material>, 4> materials;
        // Cached position in the hull's face list; -1 until known.
        int index = -1;
        Plane plane;
        // Final texture planes (U, V) and the base planes they come from.
        std::array<Plane, 2> textureplanes;
        std::array<Plane, 2> mappingplane;
        // Hull vertex indices of the polygon, in order (the last joins the first).
        std::vector<int> indices;
        // One entry per hull vertex: its position in indices, or -1.
        std::vector<int> vertexmap;
        Vec2 mappingoffset{0.0f, 0.0f};
        Vec2 mappingscale{400.0f, 400.0f};
        float mappingrotation = 0.0f;
        // The hull's material mesh that holds the face and the face's first vertex there.
        int groupmeshindex = -1;
        int groupmeshoffset = -1;
        std::uint32_t smoothgroups = 0;
        // The face's first vertex in the hull's combined mesh.
        int hullmeshoffset = -1;
        std::weak_ptr<Core::ConvexHull> hull;
        // The face's own triangle fan.
        std::shared_ptr<Mesh> facemesh;
        bool hidden = false;
        bool mappingderived = false;
        iVec2 subdivision{1, 1};
        float edgesize = 0.0f;
        bool bevel = false;

        // A new face (no hull list entry) with this face's polygon, plane, mapping, hull link, mesh
        // links, smoothing and hidden flag, its material 0 and a copy of its face mesh.
        virtual std::shared_ptr<Face> Copy();
        // Flips the face when a hull vertex off it lies more than 0.001 in front of the plane.
        virtual void OrientOutward();
        // The triangle fan over the corners with the plane's normal and material 0.
        virtual void BuildMesh();
        // Corner order reversed, the vertex map renumbered, the plane negated.
        virtual void Flip();
        // Through corners 0, 1 and 2; all zero with fewer than three corners.
        virtual void UpdatePlane();
        // The corner position of a hull vertex; -1 when it is not on the face.
        virtual int FindIndice(int vertex) const;
        int GetCorner(int vertex) const { return FindIndice(vertex); }
        virtual int CountIndices() const { return int(indices.size()); }
        // The position in the hull's face list (searched and cached when unknown); -1 when missing.
        virtual int GetIndex();
        virtual int GetIndice(int position) const { return indices[std::size_t(position)]; }
        virtual void SetSmoothGroups(std::uint32_t groups) { smoothgroups = groups; }
        virtual std::uint32_t GetSmoothGroups() const { return smoothgroups; }
        virtual void SetHidden(bool h) { hidden = h; }
        virtual bool GetHidden() const { return hidden; }
        // Slot 0..3, else "Index out of range". A new material reaches the face mesh, and the
        // hull drops its built material meshes.
        virtual void SetMaterial(std::shared_ptr<Material> material, int slot = 0);
        virtual std::shared_ptr<Material> GetMaterial(int slot = 0) const;
        // Appends a corner; the vertex must be one of the hull's. The corner count.
        virtual int AddIndice(int vertex);
    };
}
