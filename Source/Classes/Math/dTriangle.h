// Double-precision triangle with its cached plane and box; the twin of Triangle.
#pragma once
#include "Math/dAabb.h"
#include "Math/Detail/TriangleCache.h"

namespace Korvelund
{
    // plane and bounds are a cache computed from the three vertices. Changing a vertex leaves them
    // as they were until Update runs.
    class dTriangle
    {
    public:
        dVec3 V0, V1, V2;
        dPlane plane;
        dAabb bounds;
        int tag = 0;

        dTriangle() = default;
        // Calls Refresh and not the virtual Update, since a virtual call made during construction
        // would not reach a derived override.
        dTriangle(const dVec3& v0, const dVec3& v1, const dVec3& v2) : V0(v0), V1(v1), V2(v2) { Refresh(); }
        dTriangle(const dTriangle&) = default;
        dTriangle& operator=(const dTriangle&) = default;

        virtual void Update() { Refresh(); }
        virtual int Split(const dPlane& p, dTriangle& out1, dTriangle& out2, dTriangle& out3, double epsilon);
        virtual bool IntersectsLine(const dVec3& p0, const dVec3& p1, dVec3& out, double radius = 0.0);
        // An index other than 1 or 2 selects V0. The reference is writable, so call Update after
        // changing a vertex through it.
        virtual dVec3& GetVertex(int index) { return index == 1 ? V1 : index == 2 ? V2 : V0; }
        // Built from the current vertices, not from the cached plane, so it is right even before
        // Update.
        virtual dVec3 GetNormal() { return dPlane(V0, V1, V2).GetNormal(); }
        virtual double GetArea();
        // Swapping two vertices reverses the winding and with it the normal. GetNormal shows this
        // at once; the cached plane waits for Update.
        virtual void Flip()
        {
            dVec3 v = V0;
            V0 = V1;
            V1 = v;
        }

    private:
        void Refresh() { Detail::RefreshTriangle(*this); }
    };
}
