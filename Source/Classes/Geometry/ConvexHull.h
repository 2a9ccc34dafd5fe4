// An editable convex polyhedron: vertex positions, faces naming their corners by vertex index,
// the edges two faces share, and what is derived from them (face planes, bounds, meshes).
// Derived data is refreshed only when asked (Update, OrientFaces, BuildEdges, the mesh
// builders). The queries allocate nothing.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Aabb.h"
#include "Math/Plane.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    class Face;
    class Material;
    class Mesh;
    class PickInfo;
    class dAabb;
    class dVec3;

    namespace Core
    {
        class ConvexHull;

        // An edge two faces share; undirected.
        class Edge : public Object
        {
        public:
            std::array<bool, 2> flags{false, false};
            std::weak_ptr<ConvexHull> hull;
            std::int32_t a = 0;
            std::int32_t b = 0;
            std::shared_ptr<Face> face0;
            std::shared_ptr<Face> face1;

            // The same ends and faces; no hull link, no flags.
            virtual std::shared_ptr<Edge> Copy();
        };

        class ConvexHull : public Object
        {
        public:
            ConvexHull() = default;
            ConvexHull(const ConvexHull&) = delete;
            ConvexHull& operator=(const ConvexHull&) = delete;
            // Detaches the faces from the material meshes (faces can outlive the hull).
            ~ConvexHull() override;

            Aabb bounds;
            std::vector<Vec3> vertices;
            std::vector<std::shared_ptr<Face>> faces;
            std::vector<std::shared_ptr<Edge>> edges;
            // Vertex i is hull vertex i; the edges of visible faces as index pairs.
            std::shared_ptr<Mesh> pointMesh;
            // The face meshes of every visible face.
            std::shared_ptr<Mesh> combinedMesh;
            // One mesh per material of the visible faces.
            std::vector<std::shared_ptr<Mesh>> materialMeshes;
            float creaseangle = 180.0f;
            std::uint32_t userdata = 0;

            // Raises "Face index out of range.".
            virtual std::shared_ptr<Face> GetFace(int index);
            // Faces and edges are copied (the edges joining the copy's own faces), meshes except
            // the material meshes.
            virtual std::shared_ptr<ConvexHull> Copy();
            // The first face the segment enters through (visible, pickable); position, normal and
            // face go to result.
            virtual bool Pick(const Vec3& start, const Vec3& end, PickInfo& result, bool shadowpick = false) const;
            virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, float tolerance) const;
            // With a merge distance above 0, an existing vertex nearer than it is the answer.
            virtual int AddVertex(float x, float y, float z, float mergedistance = 0.0f);
            virtual void SetVertex(int index, const Vec3& position, bool updatemeshes = true);
            // Only positions are written into the meshes; normals, planes and bounds stay.
            virtual void SetVertex(int index, float x, float y, float z, bool updatemeshes = true);
            virtual Vec3 GetVertex(int index) const { return vertices[std::size_t(index)]; }
            virtual void ClearMeshes();
            // The material meshes; needs the face meshes (BuildFaceMeshes) first.
            virtual void BuildMeshes();
            // Vertices and bounds move; planes and meshes do not.
            virtual void Translate(float x, float y, float z);
            // About the bounds' centre, through SetVertex; the bounds are recomputed.
            virtual void Scale(float x, float y, float z);
            virtual void UpdateBounds();
            virtual void UpdatePlanes();
            // Edges when there are none, then planes and bounds.
            virtual void Update();
            virtual int CountFaces() const { return int(faces.size()); }
            // Inside when no face plane is farther than the margin; a hull without faces holds
            // every point.
            virtual bool IntersectsPoint(float x, float y, float z, float margin) const;
            virtual bool IntersectsPoint(const Vec3& p, float margin) const { return IntersectsPoint(p.x, p.y, p.z, margin); }
            virtual bool IntersectsPoint(const Vec3& p) const { return IntersectsPoint(p.x, p.y, p.z, 0.0f); }
            virtual bool IntersectsPoint(const dVec3& p, double margin) const;
            // A point test at the radius as margin.
            bool IntersectsSphere(const Vec3& centre, float radius) const { return IntersectsPoint(centre, radius); }
            // All eight corners inside.
            virtual bool ContainsAabb(const Aabb& box) const;
            virtual bool ContainsAabb(const dAabb& box) const;
            // Vertices on both sides of the plane beyond the tolerance.
            virtual bool IntersectsPlane(const Plane& plane, float tolerance) const;
            virtual bool IntersectsAabb(const Aabb& box) const;
            // Face meshes where missing, the point mesh and the combined mesh.
            virtual void BuildFaceMeshes();
            virtual void OrientFaces();
            virtual void BuildEdges();
            // The first material mesh whose material 0 is that very material; -1 when none.
            virtual int FindMaterialMesh(const std::shared_ptr<Material>& material) const;
            virtual std::shared_ptr<Face> AddFace();
            virtual std::shared_ptr<Edge> FindEdge(int a, int b) const;
            virtual bool IntersectsHull(std::shared_ptr<ConvexHull> other, float tolerance) const;

        private:
            // The point test without a virtual call, for the tests that run it many times.
            bool Inside(float x, float y, float z, float margin) const;
        };

        std::shared_ptr<ConvexHull> CreateConvexHull();
        // The hull of a point cloud; empty when it has fewer than 4 vertices or 4 faces.
        std::shared_ptr<ConvexHull> CreateConvexHull(const std::vector<Vec3>& points);
        // Centred on the origin; width, height and depth are full extents along x, y and z.
        std::shared_ptr<ConvexHull> CreateBoxConvexHull(float width, float height, float depth);
        std::shared_ptr<ConvexHull> CreateWedgeConvexHull(float width, float height, float depth);
        // Base at -height/2, apex at +height/2; empty below 3 sides.
        std::shared_ptr<ConvexHull> CreateConeConvexHull(float width, float height, float depth, int sides);
        std::shared_ptr<ConvexHull> CreateCylinderConvexHull(float width, float height, float depth, int sides);
        // An ellipsoid of the three diameters; empty below 4 segments.
        std::shared_ptr<ConvexHull> CreateSphereConvexHull(float width, float height, float depth, int segments);
    }
}
