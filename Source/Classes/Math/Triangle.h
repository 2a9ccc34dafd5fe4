// Single-precision triangle with its cached plane and box.
#pragma once
#include "Math/Aabb.h"
#include "Math/Detail/TriangleCache.h"

namespace Korvelund
{
    class Triangle
    {
    public:
        Vec3 V0, V1, V2;
        // Caches refreshed by the vertex constructor and Update only.
        Plane plane;
        Aabb bounds;
        int tag = 0;

        Triangle() = default;
        Triangle(const Vec3& v0, const Vec3& v1, const Vec3& v2) : V0(v0), V1(v1), V2(v2) { Refresh(); }
        Triangle(const Triangle&) = default;
        Triangle& operator=(const Triangle&) = default;

        // Recomputes the box and the plane from the vertices.
        virtual void Update() { Refresh(); }
        // Cuts by a plane into up to three pieces: 2 in front, -2 behind, 0 cut through a
        // vertex (A, B), 1 or -1 cut into three (A behind, C in front, B on the side of the
        // two vertices that share a side; the result names that side).
        virtual int Split(const Plane& p, Triangle& A, Triangle& B, Triangle& C, float epsilon);
        // The segment p0-p1 (a sphere of the radius moving along it when radius is not 0)
        // against the front of the triangle; writes the hit point.
        virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& hit, float radius = 0.0f);
        // 1 gives V1, 2 gives V2, any other index V0.
        virtual Vec3& GetVertex(int index) { return index == 1 ? V1 : index == 2 ? V2 : V0; }
        virtual Vec3 GetNormal() { return Plane(V0, V1, V2).GetNormal(); }
        virtual float GetArea();
        // Reverses the winding; the caches are left as they were.
        virtual void Flip()
        {
            Vec3 v = V0;
            V0 = V1;
            V1 = v;
        }

    private:
        void Refresh() { Detail::RefreshTriangle(*this); }
    };
}
