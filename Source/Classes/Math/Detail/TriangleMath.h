// Triangle algorithms shared by Triangle and dTriangle.
#pragma once
#include <cmath>
#include <initializer_list>

#include "Math/TransformFunctions.h"

namespace Korvelund::Detail
{
    // The crossing point of the edge a-b with the plane, or (0, 0, 0) when none is found.
    template <class V, class P> V CrossingPoint(const P& plane, const V& a, const V& b)
    {
        V out;
        if (!plane.IntersectsLine(a, b, out, true)) out = V();
        return out;
    }

    template <class Tri> void SetPiece(Tri& t, const decltype(Tri::V0)& a, const decltype(Tri::V0)& b, const decltype(Tri::V0)& c)
    {
        t.V0 = a;
        t.V1 = b;
        t.V2 = c;
    }

    // sides: -1, 0 or 1 per vertex. Writes the pieces and returns the result code.
    template <class Tri, class P> int SplitBySides(const Tri& tri, const P& plane, const int side[3], Tri& A, Tri& B, Tri& C)
    {
        using V = decltype(Tri::V0);
        const V &v0 = tri.V0, &v1 = tri.V1, &v2 = tri.V2;
        bool anyFront = side[0] == 1 || side[1] == 1 || side[2] == 1;
        bool anyBack = side[0] == -1 || side[1] == -1 || side[2] == -1;
        if (!anyBack) return 2;
        if (!anyFront) return -2;
        int onPlane = side[0] == 0 ? 0 : side[1] == 0 ? 1 : side[2] == 0 ? 2 : -1;
        if (onPlane >= 0)
        {
            // One vertex on the plane, the other two on opposite sides.
            const V* vs[3] = {&v0, &v1, &v2};
            int a = onPlane == 0 ? 1 : 0;
            int b = onPlane == 2 ? 1 : 2;
            V I = CrossingPoint(plane, *vs[a], *vs[b]);
            SetPiece(A, *vs[a], *vs[onPlane], I);
            SetPiece(B, *vs[b], *vs[onPlane], I);
            return 0;
        }
        int s0 = side[0], s1 = side[1], s2 = side[2];
        if (s0 == 1 && s1 == 1)
        {
            V I02 = CrossingPoint(plane, v0, v2), I12 = CrossingPoint(plane, v1, v2);
            SetPiece(A, I02, v2, I12); SetPiece(B, v0, v1, I02); SetPiece(C, v1, I02, I12);
            return 1;
        }
        if (s0 == 1 && s2 == 1)
        {
            V I01 = CrossingPoint(plane, v0, v1), I21 = CrossingPoint(plane, v2, v1);
            SetPiece(A, I21, v1, I01); SetPiece(B, v2, v0, I21); SetPiece(C, v0, I01, I21);
            return 1;
        }
        if (s1 == 1 && s2 == 1)
        {
            V I02 = CrossingPoint(plane, v0, v2), I01 = CrossingPoint(plane, v0, v1);
            SetPiece(A, v0, I02, I01); SetPiece(B, v1, v2, I01); SetPiece(C, I02, v2, I01);
            return 1;
        }
        if (s2 == 1)
        {
            V I02 = CrossingPoint(plane, v0, v2), I12 = CrossingPoint(plane, v1, v2);
            SetPiece(A, v0, v1, I02); SetPiece(B, v1, I02, I12); SetPiece(C, I02, v2, I12);
            return -1;
        }
        if (s1 == 1)
        {
            V I01 = CrossingPoint(plane, v0, v1), I21 = CrossingPoint(plane, v2, v1);
            SetPiece(A, v0, v2, I01); SetPiece(B, v2, I01, I21); SetPiece(C, I01, v1, I21);
            return -1;
        }
        V I02 = CrossingPoint(plane, v0, v2), I01 = CrossingPoint(plane, v0, v1);
        SetPiece(A, I02, v2, I01); SetPiece(B, v1, v2, I01); SetPiece(C, v0, I02, I01);
        return -1;
    }

    // Sorts the vertices by side(signed distance) into -1, 0 or 1, cuts as SplitBySides does,
    // then flips every piece for which along(dot of its normal and the triangle's) is false,
    // so that all pieces face the way the triangle does.
    template <class Tri, class P, class Side, class Along>
    int SplitTriangle(Tri& tri, const P& plane, Tri& A, Tri& B, Tri& C, Side side, Along along)
    {
        int sides[3] = {side(plane.DistanceToPoint(tri.V0)), side(plane.DistanceToPoint(tri.V1)),
                        side(plane.DistanceToPoint(tri.V2))};
        int result = SplitBySides(tri, plane, sides, A, B, C);
        if (result == 2 || result == -2) return result;
        auto n = tri.GetNormal();
        for (Tri* piece : {&A, &B, &C})
            if (!along(piece->GetNormal().Dot(n))) piece->Flip();
        return result;
    }

    // The segment p0-p1 against the front of the triangle: it must cross the cached plane from
    // the front to the back (the crossing is written to hit, even when the rest fails), then
    // pass the barycentric test, whose determinant is compared in double precision.
    template <class Tri, class V> bool SegmentHitsTriangle(const Tri& tri, const V& p0, const V& p1, V& hit)
    {
        using R = decltype(p0.x + p0.x);
        if (tri.plane.DistanceToPoint(p0) < R(0)) return false;
        if (!tri.plane.IntersectsLine(p0, p1, hit, false)) return false;
        V e1 = tri.V1 - tri.V0, e2 = tri.V2 - tri.V0, dir = p1 - p0;
        V P = dir.Cross(e2);
        R det = e1.Dot(P);
        if (!(std::fabs(double(det)) >= 0.00001)) return false;
        V T = p0 - tri.V0;
        R u = T.Dot(P) / det;
        if (u < R(0) || u > R(1)) return false;
        V Q = T.Cross(e1);
        R v = dir.Dot(Q) / det;
        return v >= R(0) && u + v <= R(1);
    }

    // Heron's formula in double precision from the side lengths; 0 when rounding makes the
    // product of a flat triangle slightly negative.
    template <class Tri> double HeronArea(const Tri& t)
    {
        double a = (t.V0 - t.V1).Length(), b = (t.V1 - t.V2).Length(), c = (t.V2 - t.V0).Length();
        double s = (a + b + c) * 0.5;
        double q = (s - c) * (s - b) * (s - a) * s;
        return std::sqrt(q < 0.0 ? 0.0 : q);
    }

    // The point of the segment where a sphere of radius r moving along it first touches
    // the line through a and b (the closest approach when it never does).
    template <class V, class R> V EdgeContact(const V& p0, const V& p1, const V& a, const V& b, R r)
    {
        V e = b - a;
        R el = e.Length();
        if (el == R(0)) return p0;
        V u = e * (R(1) / el);
        V dir = p1 - p0;
        V w = p0 - a;
        V wp = w - u * w.Dot(u);
        V dp = dir - u * dir.Dot(u);
        R qa = dp.Dot(dp), qb = wp.Dot(dp), qc = wp.Dot(wp) - r * r;
        R s = R(0);
        if (qa > R(0))
        {
            R disc = qb * qb - qa * qc;
            s = disc < R(0) ? -qb / qa : (-qb - std::sqrt(disc)) / qa;
        }
        if (!(s > R(0))) s = R(0);
        if (s > R(1)) s = R(1);
        return p0 + dir * s;
    }

    // A sphere of radius r swept from p0 to p1 against the triangle (r != 0).
    template <class Tri, class M, class R>
    bool SweptSphereHits(const Tri& tri, const decltype(Tri::V0)& p0, const decltype(Tri::V0)& p1, decltype(Tri::V0)& hit, R r)
    {
        using V = decltype(Tri::V0);
        using P = decltype(Tri::plane);
        if (tri.plane.DistanceToPoint(p0) < -r) return false;
        P offset = tri.plane;
        offset.d -= r;
        if (!offset.IntersectsLine(p0, p1, hit, false)) return false;

        // Frame of the segment: z along it, origin at p0.
        M frame, world;
        frame.AlignToVector((p1 - p0).Normalize(), 2);
        frame.t = decltype(frame.t)(p0.x, p0.y, p0.z, 1);
        V n = tri.plane.GetNormal();
        V w[3] = {TransformPoint(tri.V0 + n * r, world, frame), TransformPoint(tri.V1 + n * r, world, frame),
                  TransformPoint(tri.V2 + n * r, world, frame)};
        const V z(0, 0, 1);
        P edge[3];
        for (int e = 0; e < 3; ++e)
        {
            const V& a = w[e];
            const V& b = w[(e + 1) % 3];
            edge[e] = P(a, b, a + z);
        }
        for (int e = 0; e < 3; ++e)
            if (edge[e].d + r < R(0)) return false;
        // Caps at the start and the end of each edge, positive beyond that end.
        P capStart[3], capEnd[3];
        for (int e = 0; e < 3; ++e)
        {
            const V& a = w[e];
            const V& b = w[(e + 1) % 3];
            V nr = edge[e].GetNormal() * r;
            capStart[e] = P(a, a + nr, a + z);
            capEnd[e] = P(b + z, b + nr, b);
        }
        if (edge[0].d >= R(0) && edge[1].d >= R(0) && edge[2].d >= R(0)) return true;
        // Edge contacts: the origin outside an edge but between its two ends.
        const V* verts[3] = {&tri.V0, &tri.V1, &tri.V2};
        for (int e = 0; e < 3; ++e)
        {
            if (edge[e].d < R(0) && capStart[e].d < R(0) && capEnd[e].d < R(0))
            {
                hit = EdgeContact(p0, p1, *verts[e], *verts[(e + 1) % 3], r);
                return true;
            }
        }
        // Corner contacts, in vertex order: beyond both edges that meet there.
        for (int c = 0; c < 3; ++c)
        {
            const P& before = capEnd[(c + 2) % 3];
            const P& after = capStart[c];
            float l = std::sqrt(float(w[c].x) * float(w[c].x) + float(w[c].y) * float(w[c].y));
            if (before.d >= R(0) && after.d >= R(0) && l < r)
            {
                hit = TransformPoint(V(0, 0, w[c].z), frame, world);
                return true;
            }
        }
        return false;
    }
}
