// The interface every draw program of the engine's families shares with the renderer.
//
// Shader storage (all read-only here):
//   0  the draw stream: 16-bit words, two per uint (word w is bits 16 * (w & 1) of entry w >> 1).
//      A surface's block starts at word gl_BaseInstance (the draw's base instance): word 0 the
//      material index, word 2 the surface flags, words 4-5 the material count, words 8-11 the
//      material indices of levels 0-3, and from word 16 one 32-bit instance index per instance
//      (low word first). Instance index i is node record index 2i (records are whole 128-byte
//      pairs of 64-byte units, and the culling stores record index / 2).
//   1  bytes 0-127 the world block; then node records at record index * 64 (matrix rows i, j
//      and t in floats 0-2, 4-6 and 12-14, the k-axis factor in float 8, the colour as halves
//      in floats 9-10, the skeleton id in float 11, flags in float 15). The camera record sits
//      at "CameraID" * 64: its node part, then the view matrix at byte 0x100 and the
//      view-projection matrix at 0x180 (a light's face i at 0x180 + 64 i, by "PassIndex").
//   2  material records ("MaterialBlock", 224 bytes) at material index * 224.
//   3  the cluster stream (the light grid of a camera starts at "LightGridOffset").
//   4, 5  bone records (16 bytes, 256 per skeleton slot of 4096 bytes); world block word 8
//      names the one written last (4 or 5), which is the one to read.
//   6  per-mesh 32-bit values.
// Uniform blocks the camera pass binds for the PBR fragment programs (ranges of the same
// storage, read there since a uniform costs a fragment one load for all its lanes): 0 the pass
// camera's record (Lights.glsl), 1 the world block, 2 the surface's material record (PBR.glsl) and
// 3 the camera's directional light and its cascades' records (Lights.glsl).
// Vertex attributes 0-5: the 48-byte vertex (Vertex.glsl).
// Textures are bound, never bindless: units 0-15 belong to the camera (below), a material's
// texture slots 0-7 are bound to units 16-23, and units 24-29 hold the shadow-map pools
// (2D depth arrays) and 30-31 the probe pools (cube-map arrays).
#extension GL_ARB_shader_draw_parameters : require

layout(std430, binding = 0) readonly buffer DrawStream
{
    uint drawstream[];
};

layout(std430, binding = 1) readonly buffer NodeRecords
{
    vec4 records[];
};

// The material record; the sixteen 64-bit texture words hold a non-zero value for every slot
// that has a texture: its bindless handle, or, with bound textures, slot + 1 for slots 0-7 (and
// 0 for none).
struct MaterialBlock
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
    uvec2 textureHandles[16];
};

layout(std430, binding = 2) readonly buffer MaterialBuffer
{
    MaterialBlock materials[];
};

// Storage 4 and 5 as one array of blocks: Bone reads only the one the world block names (a
// choice between two loads would make the software rasteriser load from both).
layout(std430, binding = 4) readonly buffer BoneBuffer
{
    uvec4 data[];
} bonebuffers[2];

// Material flags.
const uint MATERIAL_TRANSPARENT = 0x2u;
const uint MATERIAL_BC5NORMAL = 0x4u;
const uint MATERIAL_ALPHATEXTURE = 0x200u;

// Node record flags.
const uint NODE_TERRAIN = 0x8u;
const uint NODE_SPRITE = 0x80u;

// A sprite's view modes (the record's index value, float 11, when NODE_SPRITE is set).
const int SPRITEVIEW_DEFAULT = 0;
const int SPRITEVIEW_BILLBOARD = 1;
const int SPRITEVIEW_XROTATION = 2;
const int SPRITEVIEW_YROTATION = 3;
const int SPRITEVIEW_ZROTATION = 4;

// Texture slots 0-6 (base colour, normal, metallic-roughness, displacement, emission, BRDF
// lookup, occlusion).
layout(binding = 16) uniform sampler2D BaseTexture;
layout(binding = 17) uniform sampler2D NormalTexture;
layout(binding = 18) uniform sampler2D MetallicRoughnessTexture;
layout(binding = 19) uniform sampler2D DisplacementTexture;
layout(binding = 20) uniform sampler2D EmissionTexture;
layout(binding = 21) uniform sampler2D BRDFTexture;
layout(binding = 22) uniform sampler2D OcclusionTexture;

// The camera's units: texel views of storage 3 and 1 on 9 and 10 (Lights.glsl, Shadows.glsl), the
// reflection buffer's colour and depth on 11 and 12 ("ReflectionMapHandles"
// x and z are non-zero when each is bound), the BRDF lookup table on 13 and the world's diffuse
// and specular environment maps on 14 and 15.
uniform uvec4 ReflectionMapHandles;
layout(binding = 11) uniform sampler2D ReflectionColorMap;
layout(binding = 12) uniform sampler2D ReflectionDepthMap;
layout(binding = 13) uniform sampler2D BRDFLookup;
layout(binding = 14) uniform samplerCube DiffuseEnvironment;
layout(binding = 15) uniform samplerCube SpecularEnvironment;

// Set by the draw code for each batch.
uniform uint RenderFlags;
uniform int CameraID;
uniform int CameraProjectionMode;
uniform uint LightGridOffset;
uniform float InverseGammaLevel = 1.0;
uniform ivec4 DrawViewport;
uniform ivec2 BufferSize;
uniform int PassIndex;

// The draw stream's 16-bit word w.
uint StreamWord(uint w)
{
    return (drawstream[w >> 1] >> (16u * (w & 1u))) & 0xFFFFu;
}

// Float f of the storage-1 record that starts at 64-byte unit `record`.
float RecordFloat(int record, int f)
{
    return records[record * 4 + (f >> 2)][f & 3];
}

uint RecordBits(int record, int f)
{
    return floatBitsToUint(RecordFloat(record, f));
}

// A matrix of four rows (i, j, k, t) stored from float f of a record.
mat4 RecordMatrix(int record, int f)
{
    int v = record * 4 + (f >> 2);
    return mat4(records[v], records[v + 1], records[v + 2], records[v + 3]);
}

// The world block.
float WorldTime()
{
    return float(floatBitsToUint(records[0].x)) / 1000.0;
}

// The node's world matrix: the k axis is rebuilt from i x j and the stored factor.
mat4 NodeMatrix(int record)
{
    vec4 a = records[record * 4];
    vec4 b = records[record * 4 + 1];
    vec4 c = records[record * 4 + 2];
    vec4 d = records[record * 4 + 3];
    vec3 k = cross(a.xyz, b.xyz) * c.x;
    return mat4(vec4(a.xyz, 0.0), vec4(b.xyz, 0.0), vec4(k, 0.0), vec4(d.xyz, 1.0));
}

vec4 NodeColor(int record)
{
    if ((RecordBits(record, 15) & NODE_TERRAIN) != 0u) return vec4(1.0);
    return vec4(unpackHalf2x16(RecordBits(record, 9)), unpackHalf2x16(RecordBits(record, 10)));
}

// A sprite's index value is its view mode, never a skeleton.
int NodeSkeleton(int record)
{
    if ((RecordBits(record, 15) & NODE_SPRITE) != 0u) return -1;
    return int(RecordBits(record, 11));
}

// The pass's view-projection matrix: the camera's, or face "PassIndex" of a light's (point
// lights and probes keep their six face matrices from byte 0x180 on).
mat4 CameraViewProjection()
{
    return RecordMatrix(CameraID, 96 + 16 * clamp(PassIndex, 0, 5));
}

mat4 CameraView()
{
    return RecordMatrix(CameraID, 64);
}

vec3 CameraPosition()
{
    return records[CameraID * 4 + 3].xyz;
}

// The pass's viewing direction at a point: along which clip w grows in its view-projection (a
// point light's face looks its own way), pointed away from the camera; an orthographic pass has
// no such row and looks along its camera's k axis.
vec3 PassViewDirection(vec3 at)
{
    mat4 vp = CameraViewProjection();
    vec3 w = vec3(vp[0][3], vp[1][3], vp[2][3]);
    if (dot(w, w) < 1e-12) return normalize(cross(records[CameraID * 4].xyz, records[CameraID * 4 + 1].xyz));
    w = normalize(w);
    return dot(w, at - CameraPosition()) < 0.0 ? -w : w;
}

// A sprite's world matrix turned toward the pass's camera (the light in shadow passes), so that
// every pass of a frame, depth-only ones included, turns it alike. The pass looks along its
// viewing direction with its camera's up (row j of the camera's record, or row i where j runs
// along the view); the sprite's front (normal -z) faces back along the view. Billboards take the
// pass's axes; the rotation modes turn the sprite about its own x, y or z axis only. The axes
// keep their lengths (the entity's scale).
mat4 SpriteMatrix(int record, mat4 entity)
{
    if ((RecordBits(record, 15) & NODE_SPRITE) == 0u) return entity;
    int mode = int(RecordBits(record, 11));
    if (mode <= SPRITEVIEW_DEFAULT || mode > SPRITEVIEW_ZROTATION) return entity;
    vec3 sx = entity[0].xyz, sy = entity[1].xyz, sz = entity[2].xyz;
    float lx = length(sx), ly = length(sy), lz = length(sz);
    if (lx <= 0.0 || ly <= 0.0) return entity;
    vec3 view = PassViewDirection(entity[3].xyz);
    vec3 up = records[CameraID * 4 + 1].xyz - dot(records[CameraID * 4 + 1].xyz, view) * view;
    if (dot(up, up) < 1e-8)
    {
        vec3 side = records[CameraID * 4].xyz - dot(records[CameraID * 4].xyz, view) * view;
        if (dot(side, side) < 1e-8) return entity;
        up = cross(view, normalize(side));
    }
    up = normalize(up);
    vec3 right = cross(up, view);
    vec3 r, u, f;
    if (mode == SPRITEVIEW_BILLBOARD)
    {
        r = right;
        u = up;
        f = view;
    }
    else if (mode == SPRITEVIEW_ZROTATION)
    {
        // The normal axis stays; the sprite rolls until its up is the camera's up on its plane.
        f = lz > 0.0 ? sz / lz : normalize(cross(sx, sy));
        vec3 p = up - dot(up, f) * f;
        if (dot(p, p) < 1e-8) return entity;
        u = normalize(p);
        r = cross(u, f);
    }
    else
    {
        // The axis stays; the normal turns toward the camera in the plane across the axis.
        vec3 axis = mode == SPRITEVIEW_XROTATION ? sx / lx : sy / ly;
        vec3 p = view - dot(view, axis) * axis;
        if (dot(p, p) < 1e-8) return entity;
        f = normalize(p);
        if (mode == SPRITEVIEW_XROTATION)
        {
            r = axis;
            u = cross(f, r);
        }
        else
        {
            u = axis;
            r = cross(u, f);
        }
    }
    return mat4(vec4(r * lx, 0.0), vec4(u * ly, 0.0), vec4(f * lz, 0.0), entity[3]);
}

// Bone b of a skeleton slot, from the bone buffer written last.
uvec4 Bone(int skeleton, int b)
{
    int at = skeleton * 256 + b;
    return bonebuffers[floatBitsToUint(records[2].x) == 5u ? 1 : 0].data[at];
}

// Whether material m has a texture in slot k.
bool MaterialHasTexture(uint m, int k)
{
    uvec2 handle = materials[m].textureHandles[k];
    return (handle.x | handle.y) != 0u;
}
