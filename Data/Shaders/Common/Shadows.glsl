// Shadow lookups of the lights in storage 1 (included after Interface.glsl).
//
// The words of a light record (unit `light`; byte offsets) that these functions read:
//   0x00-0x3F  the node part: the light's world matrix (rows i and j, the k factor, row t = its
//              position); a light looks along its +z axis.
//   0xB0, 0xB4 the shadow parameters (a, b): receivers are pushed b / 2 map texels along their
//              normal and b / a world units toward the light before the depth compare.
//   0x180      spot and box lights: the view-projection of the shadow map; point lights: the six
//              face view-projections (face f at 0x180 + 64 f; faces 0-1 look along the x axis,
//              2-3 along y, 4-5 along z); directional lights: row 0 holds the record indices
//              of cascades 0-3 (int, -1 none).
//   0x308-0x30C box lights: the box's width and height; directional lights: cascade
//              distances 2 and 3 (1 at 0x318, 4 at 0x334).
//   0x318      spot lights: the zoom 1 / tan(outer cone angle).
//   0x314      the light type (int): 2 spot, 4 box, 5 point, 6 directional.
//   0x320      (pool, first layer) of the dynamic map (ints); pool -1: no map, never shadowed.
// Words that lie in one 16-byte row of storage 1 are read together (records[4 * light + row]):
// a load from storage costs each fragment about the same for one word as for four.
// Depth pool p is a sampler2DArrayShadow (compare mode on, GL_LEQUAL) at unit 24 + p; a point
// light's face f is layer first + f.

layout(binding = 24) uniform sampler2DArrayShadow ShadowPool0;
layout(binding = 25) uniform sampler2DArrayShadow ShadowPool1;
layout(binding = 26) uniform sampler2DArrayShadow ShadowPool2;
layout(binding = 27) uniform sampler2DArrayShadow ShadowPool3;
layout(binding = 28) uniform sampler2DArrayShadow ShadowPool4;
layout(binding = 29) uniform sampler2DArrayShadow ShadowPool5;

const int SHADOW_POOLS = 6;
// The pools a lookup may find its map in, as bit masks (bit p: pool p): the cascades' and the
// other lights'. The renderer builds its programs with the pools its light records have named
// (and again when one names a new pool), so that a tap samples those alone; a program built
// without them looks in every pool.
#ifndef SHADOW_CASCADE_POOLS
#define SHADOW_CASCADE_POOLS 63
#endif
#ifndef SHADOW_LIGHT_POOLS
#define SHADOW_LIGHT_POOLS 63
#endif
// 1: the lights are read from storage: the cluster stream and the records it names, the camera's
// directional lights among them. 0: the cluster stream and the lights' records through texel
// views of storage 3 and 1 (units 9 and 10), and the camera's directional light from the uniform
// block "PassDirectionalLights" (Lights.glsl), which holds one light at most.
#ifndef LIGHTS_FROM_STORAGE
#define LIGHTS_FROM_STORAGE 0
#endif
// The kinds of light (not cascades) whose records may name a map: bit 0 spot, 1 box, 2 point.
#ifndef SHADOW_LIGHT_KINDS
#define SHADOW_LIGHT_KINDS 7
#endif
const bool SHADOW_SPOTS = (SHADOW_LIGHT_KINDS & 1) != 0;
const bool SHADOW_BOXES = (SHADOW_LIGHT_KINDS & 2) != 0;
const bool SHADOW_POINTS = (SHADOW_LIGHT_KINDS & 4) != 0;
// Blend band of a cascade: the last part of its depth span, mixed into the next cascade.
const float CASCADE_BLEND = 0.2;

int RecordInt(int record, int f)
{
    return floatBitsToInt(RecordFloat(record, f));
}

// Row i of storage 1 (records[i]) where a fragment reads its own light's record. A texel fetch
// costs about what a uniform does; a storage read loops over the lanes.
#if LIGHTS_FROM_STORAGE
vec4 LightRow(int i)
{
    return records[i];
}
#else
layout(binding = 10) uniform usamplerBuffer RecordTexels;

vec4 LightRow(int i)
{
    return uintBitsToFloat(texelFetch(RecordTexels, i));
}
#endif

// RecordMatrix and NodeMatrix of a light's record, through LightRow.
mat4 LightMatrix(int record, int f)
{
    int v = record * 4 + (f >> 2);
    return mat4(LightRow(v), LightRow(v + 1), LightRow(v + 2), LightRow(v + 3));
}

mat4 LightNodeMatrix(int record)
{
    vec4 a = LightRow(record * 4);
    vec4 b = LightRow(record * 4 + 1);
    vec4 c = LightRow(record * 4 + 2);
    vec4 d = LightRow(record * 4 + 3);
    vec3 k = cross(a.xyz, b.xyz) * c.x;
    return mat4(vec4(a.xyz, 0.0), vec4(b.xyz, 0.0), vec4(k, 0.0), vec4(d.xyz, 1.0));
}

// Whether pool p is one of the mask's.
bool ShadowPoolIn(int pool, int pools)
{
    return pool >= 0 && pool < SHADOW_POOLS && ((pools >> pool) & 1) != 0;
}

// Compare of pool p at (u, v, layer) against depth d, for a pool of the constant mask `pools`
// (ShadowPoolIn). Samplers are picked by a constant index, since a fragment's lights differ
// within one draw, and every pool of the mask costs each fragment whichever pool it wants: only
// the mask's pools are sampled, and a mask of one pool samples it without a test.
float ShadowCompare(int pool, vec4 c, int pools)
{
    float s = 1.0;
    if ((pools & 1) != 0 && (pools == 1 || pool == 0)) s = textureGrad(ShadowPool0, c, vec2(0.0), vec2(0.0));
    if ((pools & 2) != 0 && (pools == 2 || pool == 1)) s = textureGrad(ShadowPool1, c, vec2(0.0), vec2(0.0));
    if ((pools & 4) != 0 && (pools == 4 || pool == 2)) s = textureGrad(ShadowPool2, c, vec2(0.0), vec2(0.0));
    if ((pools & 8) != 0 && (pools == 8 || pool == 3)) s = textureGrad(ShadowPool3, c, vec2(0.0), vec2(0.0));
    if ((pools & 16) != 0 && (pools == 16 || pool == 4)) s = textureGrad(ShadowPool4, c, vec2(0.0), vec2(0.0));
    if ((pools & 32) != 0 && (pools == 32 || pool == 5)) s = textureGrad(ShadowPool5, c, vec2(0.0), vec2(0.0));
    return s;
}

float ShadowPoolSize(int pool, int pools)
{
    float s = 0.0;
    if ((pools & 1) != 0 && (pools == 1 || pool == 0)) s = float(textureSize(ShadowPool0, 0).x);
    if ((pools & 2) != 0 && (pools == 2 || pool == 1)) s = float(textureSize(ShadowPool1, 0).x);
    if ((pools & 4) != 0 && (pools == 4 || pool == 2)) s = float(textureSize(ShadowPool2, 0).x);
    if ((pools & 8) != 0 && (pools == 8 || pool == 3)) s = float(textureSize(ShadowPool3, 0).x);
    if ((pools & 16) != 0 && (pools == 16 || pool == 4)) s = float(textureSize(ShadowPool4, 0).x);
    if ((pools & 32) != 0 && (pools == 32 || pool == 5)) s = float(textureSize(ShadowPool5, 0).x);
    return s;
}

// The shadow parameters (a, b) of a record's floats 44-45, sane: a above 0, b at least 0.
vec2 SaneShadowParameters(vec2 ab)
{
    float a = ab.x, b = ab.y;
    if (!(a > 0.0) || isinf(a)) a = 400.0;
    if (!(b >= 0.0) || isinf(b)) b = 3.0;
    return vec2(a, b);
}

vec2 ShadowParameters(int light)
{
    return SaneShadowParameters(records[light * 4 + 11].xy);
}

// A 3 x 3 filter of bilinear compares at the map position of a world point; -1.0 when the point
// falls outside the map (its sides unless `edges` takes it to the nearest edge, or its depth range).
float ShadowFilter(int pool, int pools, int layer, mat4 viewprojection, vec3 p, float size, bool edges)
{
    vec4 clip = viewprojection * vec4(p, 1.0);
    if (!(clip.w > 0.0)) return -1.0;
    vec3 ndc = clip.xyz / clip.w;
    vec3 at = ndc * 0.5 + 0.5;
    if (edges) at.xy = clamp(at.xy, vec2(0.0), vec2(1.0));
    if (any(lessThan(at.xy, vec2(0.0))) || any(greaterThan(at.xy, vec2(1.0)))) return -1.0;
    if (at.z > 1.0) return -1.0;
    at.z = max(at.z, 0.0);
    // The nine bilinear taps one texel apart weigh the 4 x 4 texels from the one left of the
    // point's first texel i by (1 - f, 1, 1, f) each way (f the point's bilinear fraction): two
    // taps a side give the same, one across texels i - 1 and i (weight 2 - f), one across i + 1
    // and i + 2 (weight 1 + f).
    vec2 t = at.xy * size - 0.5;
    vec2 i = floor(t);
    vec2 f = t - i;
    vec2 wa = 2.0 - f, wb = 1.0 + f;
    vec2 a = (i - 0.5 + 1.0 / wa) / size, b = (i + 1.5 + f / wb) / size;
    float sum = wa.x * wa.y * ShadowCompare(pool, vec4(a, float(layer), at.z), pools) +
                wb.x * wa.y * ShadowCompare(pool, vec4(b.x, a.y, float(layer), at.z), pools) +
                wa.x * wb.y * ShadowCompare(pool, vec4(a.x, b.y, float(layer), at.z), pools) +
                wb.x * wb.y * ShadowCompare(pool, vec4(b, float(layer), at.z), pools);
    return sum / 9.0;
}

// A box (or cascade) light's map; `inside` says whether the point lies within the map.
float BoxShadow(int light, vec3 p, vec3 n, out bool inside)
{
    inside = false;
    ivec2 map = floatBitsToInt(records[light * 4 + 50].xy);
    int pool = map.x, layer = map.y;
    if (!ShadowPoolIn(pool, SHADOW_CASCADE_POOLS) || layer < 0) return 1.0;
    float size = ShadowPoolSize(pool, SHADOW_CASCADE_POOLS);
    if (!(size > 0.0)) return 1.0;
    vec2 params = ShadowParameters(light);
    vec3 toward = -normalize(NodeMatrix(light)[2].xyz);
    vec2 sides = records[light * 4 + 48].zw;
    float area = max(abs(sides.x), abs(sides.y));
    float texel = isnan(area) ? 0.0 : area / size;
    vec3 q = p + n * texel * params.y * 0.5 + toward * params.y / params.x;
    float s = ShadowFilter(pool, SHADOW_CASCADE_POOLS, layer, RecordMatrix(light, 96), q, size, false);
    inside = s >= 0.0;
    return inside ? s : 1.0;
}

// 1.0 lit, 0.0 in shadow. `light` is the light record's first 64-byte unit in storage 1, `node`
// its NodeMatrix (the caller has read it already);
// a record whose dynamic map's pool word is -1 (0x320) is never shadowed. Each kind only works
// out where it looks in its map: the one filter below serves them all, as a branch of the
// fragment program costs its lanes whether they take it or not.
float LightShadow(int light, mat4 node, vec3 worldPosition, vec3 worldNormal)
{
    ivec2 map = floatBitsToInt(LightRow(light * 4 + 50).xy);
    int pool = map.x, layer = map.y;
    if (!ShadowPoolIn(pool, SHADOW_LIGHT_POOLS) || layer < 0) return 1.0;
    // Floats 196-199: the type in 197, a spot light's zoom in 198.
    vec4 w196 = LightRow(light * 4 + 49);
    int type = floatBitsToInt(w196.y);
    if (!(SHADOW_SPOTS && type == 2) && !(SHADOW_BOXES && type == 4) && !(SHADOW_POINTS && type == 5)) return 1.0;
    // The type's tests below fold away for kinds that have no maps; a kind that is the only
    // one with maps needs no test.
    bool box = SHADOW_BOXES && (SHADOW_LIGHT_KINDS == 2 || type == 4);
    bool point = SHADOW_POINTS && (SHADOW_LIGHT_KINDS == 4 || type == 5);
    vec3 n = dot(worldNormal, worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0);
    float size = ShadowPoolSize(pool, SHADOW_LIGHT_POOLS);
    if (!(size > 0.0)) return 1.0;
    vec2 params = SaneShadowParameters(LightRow(light * 4 + 11).xy);
    vec3 axis = node[2].xyz;
    mat4 viewprojection = LightMatrix(light, 96);
    vec3 toward;
    float texel;
    if (box)
    {
        // A box light: its texels are its area over the map.
        toward = -normalize(axis);
        vec2 sides = LightRow(light * 4 + 48).zw;
        float area = max(abs(sides.x), abs(sides.y));
        texel = isnan(area) ? 0.0 : area / size;
    }
    else
    {
        vec3 d = worldPosition - node[3].xyz;
        float distance = length(d);
        if (!(distance > 0.0)) return 1.0;
        toward = -d / distance;
        if (point)
        {
            // The texel's size at the point's depth along its dominant axis (90-degree faces).
            vec3 a = abs(d);
            texel = 2.0 * max(a.x, max(a.y, a.z)) / size;
        }
        else
        {
            float depth = dot(d, normalize(axis));
            float zoom = w196.z;
            // Half the view's width at unit depth.
            float spread = zoom > 0.0 && !isinf(zoom) ? 1.0 / zoom : 1.0;
            texel = 2.0 * max(depth, 0.0) * spread / size;
        }
    }
    vec3 q = worldPosition + n * texel * params.y * 0.5 + toward * params.y / params.x;
    bool edges = false;
    if (point)
    {
        // The face of the offset point's dominant axis (faces 0-1 x, 2-3 y, 4-5 z, the first of
        // a pair the one that has the point in front of it); the point is inside its face up to
        // rounding, so the edge texels stand for it.
        vec3 a = abs(q - node[3].xyz);
        int face = a.x >= a.y && a.x >= a.z ? 0 : (a.y >= a.z ? 2 : 4);
        viewprojection = LightMatrix(light, 96 + 16 * face);
        if (!((viewprojection * vec4(q, 1.0)).w > 0.0))
        {
            face += 1;
            viewprojection = LightMatrix(light, 96 + 16 * face);
        }
        layer += face;
        edges = true;
    }
    float s = ShadowFilter(pool, SHADOW_LIGHT_POOLS, layer, viewprojection, q, size, edges);
    return s >= 0.0 ? s : 1.0;
}

// A directional light's cascades (its record writes the cascade lights' record indices into row 0
// of its view-projection; -1 for none); viewDepth is the fragment's distance along the camera's view.
// Cascade i covers view depths up to distance i (the first from 0); in the last part of its span
// it blends into the next one, so that the two maps meet without a step. A point outside a
// cascade's box takes the next cascade; a point beyond the last is lit. The maps are read in one
// loop, its first turn the point's own cascade, further turns only while a fragment needs them.
float DirectionalShadow(int light, vec3 worldPosition, vec3 worldNormal, float viewDepth)
{
    // Floats 196-199 (the type, distance 1), 192-195 (distances 2-3) and 204-207 (distance 4).
    vec4 w196 = records[light * 4 + 49];
    if (floatBitsToInt(w196.y) != 6) return 1.0;
    ivec4 ids = floatBitsToInt(records[light * 4 + 24]);
    vec2 w194 = records[light * 4 + 48].zw;
    float w205 = records[light * 4 + 51].y;
    int cascades[4] = int[4](ids.x, ids.y, ids.z, ids.w);
    float distances[4] = float[4](w196.z, w194.x, w194.y, w205);
    vec3 n = dot(worldNormal, worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0);
    // The point's own cascade and where its span starts.
    int first = -1;
    float start = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        if (cascades[i] < 0 || isnan(distances[i])) break;
        if (viewDepth <= distances[i])
        {
            first = i;
            break;
        }
        start = distances[i];
    }
    if (first < 0) return 1.0;
    float band = (distances[first] - start) * CASCADE_BLEND;
    float t = band > 0.0 ? clamp((viewDepth - (distances[first] - band)) / band, 0.0, 1.0) : 0.0;
    float s = 1.0;
    bool inside = false;
    for (int k = first; k < 4; ++k)
    {
        if (k > first && (cascades[k] < 0 || isnan(distances[k]))) break;
        bool here;
        float v = BoxShadow(cascades[k], worldPosition, n, here);
        if (k == first)
        {
            s = v;
            inside = here;
            if (inside && t <= 0.0) return s;
            continue;
        }
        // Blend into (or, outside the first box, fall through to) the next cascade.
        if (!here) continue;
        return inside ? mix(s, v, t) : v;
    }
    return s;
}
