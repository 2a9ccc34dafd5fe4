// The mesh's 136-byte vertices packed into the renderer's 48-byte records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Korvelund
{
    class Vertex;
    namespace Render
    {
        struct GPUVertex;
    }

    // A value of 0..1 as a byte: v × 255 rounded half away from zero, clamped to 0..255 (NaN 0).
    std::uint8_t PackUnitByte(float v);

    // Packs count vertices into out. Negative bone weights are set to 0 in the vertices
    // themselves. Skinned: bone indices by falling normalised weight with their weight bytes;
    // otherwise the colour. The tangent frame is a quaternion of halves whose w carries the
    // handedness.
    void PackVertices(Vertex* vertices, std::size_t count, bool skinned, Render::GPUVertex* out);
}
