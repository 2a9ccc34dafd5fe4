// Picking through the mesh's collider.
#include "Graphics/Mesh.h"

namespace Korvelund
{
    bool Mesh::BuildCollider()
    {
        collider.reset();
        return false;
    }

    bool Mesh::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, Vec3& radius, bool closest)
    {
        // Only triangle and quad meshes go further; any other primitive type is turned down before
        // the collider is looked at.
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return false;
        if (!collider && !BuildCollider()) return false;
        return false;
    }
}
