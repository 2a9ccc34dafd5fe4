// Plain records of the mesh collider's queries: boxes, rays, the running hit, transforms.
#pragma once
#include <cstdint>

#include "Math/Vec3.h"

namespace Korvelund
{
    // min x, y, z then max x, y, z; a new box is empty (min +inf, max -inf).
    struct CollisionBox
    {
        float min[3] = {__builtin_inff(), __builtin_inff(), __builtin_inff()};
        float max[3] = {-__builtin_inff(), -__builtin_inff(), -__builtin_inff()};

        void Widen(const Vec3& p);
        // Touching boxes overlap.
        bool Overlaps(const CollisionBox& b) const;
    };

    // A point of the query at parameter t is start + displacement × t.
    struct CollisionRay
    {
        Vec3 start;
        Vec3 displacement;
    };

    // The rows i, j, k of a 3x3 matrix and a translation: p maps to p.x i + p.y j + p.z k + t.
    struct CollisionTransform
    {
        Vec3 i{1.0f, 0.0f, 0.0f}, j{0.0f, 1.0f, 0.0f}, k{0.0f, 0.0f, 1.0f};
        Vec3 translation;

        Vec3 Apply(const Vec3& p) const { return i * p.x + j * p.y + k * p.z + translation; }
        // Cofactor inverse (no test for a zero determinant).
        CollisionTransform Inverse() const;
        // The bounds of the eight transformed corners.
        CollisionBox TransformBox(const CollisionBox& box) const;
    };

    // The planes of one triangle, made once: the face (unit normal, offset; not finite for zero
    // area) and the three inward edge planes the contact tests use.
    struct CollisionPlanes
    {
        Vec3 normal;
        float d = 0.0f;
        Vec3 edgenormal[3];
        float edged[3] = {0.0f, 0.0f, 0.0f};
        bool finite = false;

        static CollisionPlanes Of(const Vec3& a, const Vec3& b, const Vec3& c);
    };

    // The nearest accepted contact so far: t starts at 1, so nothing past the segment's end counts.
    struct CollisionHit
    {
        float t = 1.0f;
        Vec3 normal;
        std::int32_t triangle = -1;

        // Contact tests against one triangle (corners counter-clockwise seen from its front);
        // each stores the contact it accepts. Triangles of zero area never give a contact.
        bool SweepTriangle(const CollisionRay& ray, float radius, const Vec3& a, const Vec3& b, const Vec3& c);
        bool SweepTriangle(const CollisionRay& ray, float radius, const Vec3& a, const Vec3& b, const Vec3& c,
                           const CollisionPlanes& planes);
        bool SweepEdge(const Vec3& p, const Vec3& q, const Vec3& facenormal, const Vec3& edgenormal,
                       const CollisionRay& ray, float radius);
        bool Record(const CollisionRay& ray, float t, const Vec3& normal);
    };
}
