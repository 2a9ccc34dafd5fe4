// What a render mesh hands the rendering thread for the shared vertex, index and per-mesh value
// buffers. The mesh appends one to RenderingThreadManager::meshuploads; the next frame's
// UpdateBuffers writes it at the mesh's ranges (read from the mesh then) and drops it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Render/GPUVertex.h"

namespace Korvelund::Render
{
    // Where a mesh's data lives in the shared buffers, in units of one vertex, one 32-bit index
    // and one 32-bit value; -1 while not placed. A render mesh derives from it.
    class MeshPlacement
    {
    public:
        virtual ~MeshPlacement() = default;
        int vertexbase = -1;
        int indexbase = -1;
        int secondindexbase = -1;
        int extrabase = -1;
    };

    struct MeshUpload
    {
        std::weak_ptr<MeshPlacement> mesh;
        std::vector<GPUVertex> vertices;
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> secondindices;
        std::vector<std::uint16_t> shortvalues; // carried, not uploaded
        std::vector<std::uint32_t> values;
    };
}
