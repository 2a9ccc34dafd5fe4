// The shape record a collider hands to the physics thread: what the thread builds its own
// collision from. Filled once by the collider side when the collider is made; read-only after.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Mat4.h"
#include "Math/Vec3.h"

namespace Korvelund::Physics
{
    class PhysicsShape : public Object
    {
    public:
        // The kind: exactly one flag is set for a made shape (a chamfer cylinder sets capsule).
        bool capsule = false;
        bool box = false;
        bool sphere = false;
        bool cylinder = false;
        bool cone = false;
        bool mesh = false;
        bool convexhull = false;
        bool compound = false;
        bool heightfield = false;
        bool optimize = false;
        // Euler angles in degrees.
        Vec3 rotation;
        Vec3 size;
        Vec3 offset;
        // Hull points, x, y, z per point.
        std::vector<float> points;
        // Every polygon given to the mesh factory, degenerate ones included.
        std::vector<std::vector<Vec3>> polygons;
        std::vector<std::shared_ptr<PhysicsShape>> subshapes;
        // One per sub-shape of a compound.
        std::vector<Mat4> matrices;
        // The caller's height data of a heightfield, kept referenced.
        std::shared_ptr<Object> heightsource;
        std::array<std::int32_t, 2> resolution{0, 0};
        float tolerance = 0.001f;
    };
}
