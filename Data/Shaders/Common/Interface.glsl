// The interface every draw program of the engine's families shares with the renderer.
// Textures are bound, never bindless: texture units 0-15 belong to the camera (13-15 hold the
// environment maps) and a material's texture slot k is bound to unit 16 + k.

// The material record, 224 bytes (std140 gives the same offsets as the renderer's record;
// the sixteen 64-bit texture handles are read as eight uvec4 and are 0 without bindless).
layout(std140, binding = 1) uniform MaterialBlock
{
    vec4 color;
    float metalness;
    float roughness;
    vec2 displacement;
    vec3 emission;
    uint flags;
    vec3 textureScrollSpeed;
    float alphaCutoff;
    vec3 specularColor;
    float specularWeight;
    float saturation;
    float blendSmoothing;
    float thickness;
    uint occlusionNormalScale; // two halves: occlusion, normal scale
    uvec4 textureHandles[8];
} material;

// Material flags.
const uint MATERIAL_TRANSPARENT = 0x2u;
const uint MATERIAL_BC5NORMAL = 0x4u;
const uint MATERIAL_ALPHATEXTURE = 0x200u;

// Texture slots 0-6 (base colour, normal, metallic-roughness, displacement, emission, BRDF
// lookup, occlusion).
layout(binding = 16) uniform sampler2D BaseTexture;
layout(binding = 17) uniform sampler2D NormalTexture;
layout(binding = 18) uniform sampler2D MetallicRoughnessTexture;
layout(binding = 19) uniform sampler2D DisplacementTexture;
layout(binding = 20) uniform sampler2D EmissionTexture;
layout(binding = 21) uniform sampler2D BRDFTexture;
layout(binding = 22) uniform sampler2D OcclusionTexture;

// Whether a texture is bound to slot k: the slot's handle bytes are not 0 (the renderer writes
// a non-zero value for every bound slot).
bool HasTexture(int k)
{
    uvec4 pair = material.textureHandles[k / 2];
    uvec2 handle = (k % 2) == 0 ? pair.xy : pair.zw;
    return (handle.x | handle.y) != 0u;
}

vec4 SlotTexture(int k, sampler2D s, vec2 uv, vec4 fallback)
{
    return HasTexture(k) ? texture(s, uv) : fallback;
}

// Set by the draw code for each draw.
uniform mat4 ProjectionViewMatrix;
uniform mat4 EntityMatrix;
uniform vec3 CameraPosition;
uniform uint RenderFlags;
uniform float CurrentTime;
