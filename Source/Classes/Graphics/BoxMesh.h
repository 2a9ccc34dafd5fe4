// The box builders' mesh: width × height × depth centred on the origin, six faces (+X, -X, +Y,
// -Y, +Z, -Z) each a grid of the segment counts along its two axes, rows outside and columns
// inside, in a fixed vertex and primitive order that saved files and the sky box rely on.
#pragma once
#include <memory>

#include "Graphics/Mesh.h"

namespace Korvelund
{
    // Null for a segment count below 1, for a kind other than triangles or quads, or for more
    // vertices than 32-bit indices reach.
    std::shared_ptr<Mesh> CreateBoxMesh(float width, float height, float depth, int xsegments, int ysegments,
                                        int zsegments, MeshPrimitives type = MESH_TRIANGLES);
}
