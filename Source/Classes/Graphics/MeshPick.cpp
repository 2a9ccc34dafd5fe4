// Picking through the mesh's collider, made on the first pick of a triangle or quad mesh.
#include <numeric>

#include "Graphics/Mesh.h"
#include "Graphics/MeshCollider.h"
#include "Graphics/PickInfo.h"

namespace Korvelund
{
    bool Mesh::BuildCollider()
    {
        collider.reset();
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return false;
        auto built = std::make_shared<MeshCollider>();
        bool ok;
        if (indexlist.empty())
        {
            // Without an index list the vertices form the primitives in order.
            std::vector<std::uint32_t> implied(vertexlist.size());
            std::iota(implied.begin(), implied.end(), 0u);
            ok = built->Build(vertexlist.data(), vertexlist.size(), sizeof(Vertex), implied, typevalue);
        }
        else
            ok = built->Build(vertexlist.data(), vertexlist.size(), sizeof(Vertex), indexlist, typevalue);
        if (ok) collider = std::move(built);
        return ok;
    }

    bool Mesh::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, Vec3& radius, bool closest)
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return false;
        if (!collider && !BuildCollider()) return false;
        if (!collider->Pick(p0, p1, radius.x, closest, result)) return false;
        // A quad is the collider's triangles 2q and 2q + 1.
        if (typevalue == MESH_QUADS) result.faceindex /= 2;
        result.mesh = As<Mesh>();
        return true;
    }
}
