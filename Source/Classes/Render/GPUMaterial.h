// The 224-byte material record the shaders read as "MaterialBlock" from the shared material
// buffer (storage binding 2), little-endian, at the material's index × 224.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Korvelund::Render
{
    struct GPUMaterial
    {
        // Bits of flags.
        static constexpr std::uint32_t Transparent = 0x2;
        static constexpr std::uint32_t TwoChannelNormals = 0x4;
        static constexpr std::uint32_t CastShadows = 0x10;
        static constexpr std::uint32_t TwoSided = 0x20;
        static constexpr std::uint32_t BackFaceLighting = 0x40;
        static constexpr std::uint32_t NonDirectional = 0x80;
        static constexpr std::uint32_t Tessellated = 0x100;
        static constexpr std::uint32_t AlphaOnlyBase = 0x200;
        static constexpr std::uint32_t SimpleRefraction = 0x400;
        static constexpr int HandleSlots = 16;
        // Without bindless textures the handle word of a bound slot (0-7) that holds a texture
        // is slot + 1 (the texture itself is bound to unit 16 + slot); the shaders test the word
        // against 0.
        static constexpr std::uint64_t BoundTextureMarker(int slot) { return std::uint64_t(slot) + 1; }

        float color[4] = {1, 1, 1, 1};
        float metalness = 0;
        float roughness = 1;
        float displacement[2] = {0, 0};
        float emission[3] = {0, 0, 0};
        std::uint32_t flags = CastShadows;
        float texturescrollspeed[3] = {0, 0, 0};
        float alphacutoff = 0;
        float specularcolor[3] = {1, 1, 1};
        float specularweight = 1;
        float saturation = 1;
        float blendsmoothing = 0.5f;
        float thickness = 0.25f;
        std::uint16_t occlusion = 0;         // IEEE 754 half
        std::uint16_t normalscale = 0x3C00;  // IEEE 754 half 1.0
        std::uint64_t texturehandles[HandleSlots] = {};
    };
    static_assert(sizeof(GPUMaterial) == 224);
    static_assert(offsetof(GPUMaterial, flags) == 44 && offsetof(GPUMaterial, alphacutoff) == 60);
    static_assert(offsetof(GPUMaterial, occlusion) == 92 && offsetof(GPUMaterial, texturehandles) == 96);
}
