/*
 * Replaces a mesh's geometry by swapping in the caller's lists once all checks pass; a false
 * return leaves both sides unchanged.
 */
#include "Graphics/Mesh.h"

namespace Korvelund
{
    bool Mesh::TakeGeometry(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
                            std::vector<std::uint8_t>& flags)
    {
        const std::size_t corners = std::size_t(typevalue);
        if (indices.size() % corners != 0) return false;
        const std::size_t n = vertices.size();
        for (std::uint32_t index : indices)
            if (index >= n) return false;
        // Without indices the vertices count directly: 6 vertices at 3 corners give 2 primitives.
        const std::size_t primitives = (indices.empty() ? n : indices.size()) / corners;
        if (!flags.empty() && flags.size() != primitives) return false;
        vertexlist.swap(vertices);
        indexlist.swap(indices);
        edgeflags.swap(flags);
        // The swaps handed the mesh's old contents to the caller.
        vertices.clear();
        indices.clear();
        flags.clear();
        PositionsChanged();
        UpdateBounds();
        QueueUpload();
        return true;
    }
}
