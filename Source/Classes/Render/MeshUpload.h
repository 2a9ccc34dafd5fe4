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
        // What the last upload wrote: at which ranges, how many indices of each list, and the
        // bounds of the vertex positions (bounded: every position finite and every index of
        // both lists naming one of the vertices written). Unbounded before the first upload
        // and after one that was not written whole.
        struct Written
        {
            int vertexbase = -1, indexbase = -1, secondindexbase = -1;
            std::uint64_t indices = 0, secondindices = 0;
            static constexpr std::size_t SmallIndices = 192, SmallVertices = 256;
            float lo[3] = {}, hi[3] = {};
            bool bounded = false;
            // A small bounded mesh's positions (x, y, z per vertex) and lists, kept for tests of
            // its triangles one by one.
            std::vector<float> positions;
            std::vector<std::uint32_t> indices1, indices2;
        } written;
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
