// Direct light on a PBR surface: the lights of the fragment's cluster cell and the camera's
// directional lights, with GGX specular and Lambert diffuse.
//
// Storage 3, the cluster stream; a camera's grid starts at "LightGridOffset" and its offsets
// count from there: word 0 the offset of the directional block, word 1 + cell the offset of the
// cell's block or -1 for none. A block is a count followed by that many light record indices.
// The cell of a fragment is (x * gy + y) * gz + z for the grid "ClusterGrid" (gx, gy, gz): x and
// y split the view across and up as the culling projects points (from the view matrix the list
// was culled with, record bytes 0x140-0x17F), z splits (depth / far) ^ 0.55 evenly.
//
// Words of a light record (unit `light` of storage 1, float k at byte 4 k) read here:
//   0-2, 4-6, 8, 12-14  the node's matrix (NodeMatrix): position in row t, the light shines
//                       along its k axis; i and j span a box light's area
//   9-10                the colour as four halves (rgb used)
//   192, 193 (0x300)    range near and far; far is the reach of point and spot lights
//   194, 195 (0x308)    spot: cosines of the outer and inner cone; box: width and height
//   207 (0x33C)         kind bits: 0 point, 16 directional, 32 spot, 128 box (64 decal, 256 probe
//                       and 512 decal cast no direct light), plus 8 for linear falloff
// Shadows come from Shadows.glsl (LightShadow, DirectionalShadow).
#include "Shadows.glsl"

layout(std430, binding = 3) readonly buffer ClusterStream
{
    int clusters[];
};

// Set with "LightGridOffset" for every batch of a camera.
uniform ivec3 ClusterGrid;

// The pass camera's record ("CameraID") from its first byte up to its view-projection: the
// camera pass binds that range of storage 1 here. A uniform costs a fragment one load for all
// its lanes, a storage read one per lane.
layout(std140, binding = 0) uniform PassCameraRecord
{
    vec4 passcamera[28];
};

// The camera's position (row t of its node part) and view and culling view matrices (bytes
// 0x100 and 0x140), from the block.
vec3 PassCameraPosition()
{
    return passcamera[3].xyz;
}

mat4 PassCameraView()
{
    return mat4(passcamera[16], passcamera[17], passcamera[18], passcamera[19]);
}

mat4 PassCullingView()
{
    return mat4(passcamera[20], passcamera[21], passcamera[22], passcamera[23]);
}

const float LIGHT_PI = 3.14159265358979;
const uint LIGHTKIND_LINEAR = 8u;
const uint LIGHTKIND_DIRECTIONAL = 16u;
const uint LIGHTKIND_SPOT = 32u;
const uint LIGHTKIND_BOX = 128u;
// More lights in one block than this are taken as a damaged stream.
const int MOST_BLOCK_LIGHTS = 4096;
// The shortest light record, in 64-byte units.
const int LIGHT_RECORD_UNITS = 14;

// A record value: NaN and out-of-range values taken to the nearest end (NaN to the low one).
float LightValue(float x, float lo, float hi)
{
    return isnan(x) ? lo : clamp(x, lo, hi);
}

#if !LIGHTS_FROM_STORAGE
// Storage 3 as texels, as many as its words.
layout(binding = 9) uniform isamplerBuffer ClusterTexels;
#endif

// The word at offset `at` from the camera's grid, or -1 past the stream's end.
int ClusterWord(int at)
{
    int w = int(LightGridOffset) + at;
#if LIGHTS_FROM_STORAGE
    return (at >= 0 && w < clusters.length()) ? clusters[w] : -1;
#else
    return (at >= 0 && w < textureSize(ClusterTexels)) ? texelFetch(ClusterTexels, w).x : -1;
#endif
}

// Whether a light index names a whole record past the world block.
bool LightRecord(int light)
{
    return light >= 2 && (light + LIGHT_RECORD_UNITS) * 4 <= records.length();
}

// The cell the culling assigned this world point to, or -1 when it lies in none.
int ClusterCell(vec3 worldPosition)
{
    ivec3 g = ClusterGrid;
    if (g.x <= 0 || g.y <= 0 || g.z <= 0) return -1;
    vec3 p = (PassCullingView() * vec4(worldPosition, 1.0)).xyz;
    // Floats 41 and 42 of the camera record.
    vec2 farzoom = passcamera[10].yz;
    float far = farzoom.x, zoom = farzoom.y;
    if (!(p.z > 0.0) || !(far > 0.0) || !(zoom > 0.0)) return -1;
    vec2 u;
    if (CameraProjectionMode == 2)
    {
        // The view's half-height tangent is tan 45 / zoom, its aspect the target's.
        float ratio = BufferSize.y > 0 ? float(BufferSize.x) / float(BufferSize.y) : 1.0;
        float t = 1.0 / zoom;
        u = vec2(p.x / (ratio * t), p.y / t) * (0.5 / p.z) + 0.5;
    }
    else if (CameraProjectionMode == 1)
        u = p.xy / (vec2(DrawViewport.zw) / zoom) + 0.5;
    else
        return -1;
    float depth = pow(p.z / far, 0.55);
    ivec3 c = clamp(ivec3(floor(vec3(u, depth) * vec3(g))), ivec3(0), g - 1);
    return (c.x * g.y + c.y) * g.z + c.z;
}

// Light arriving at distance d of a light of reach `range`: linearly to 0 at the reach, or by
// the inverse square, windowed to 0 at the reach.
float RangeFalloff(float d, float range, bool linear)
{
    if (!(range > 0.0) || !(d < range)) return 0.0;
    if (linear) return 1.0 - d / range;
    float q = d / range;
    float w = clamp(1.0 - q * q * q * q, 0.0, 1.0);
    return w * w / max(d * d, 1.0e-4);
}

// Reflected light of one light arriving from direction l with irradiance e (the light's colour
// after falloff; colour 1 lights a white Lambert surface facing it to 1).
vec3 DirectLight(vec3 n, vec3 v, vec3 l, vec3 e, vec3 albedo, float metal, float rough, vec3 f0)
{
    float ndotl = dot(n, l);
    if (!(ndotl > 0.0)) return vec3(0.0);
    vec3 h = normalize(l + v);
    float ndotv = max(dot(n, v), 1.0e-4);
    float ndoth = clamp(dot(n, h), 0.0, 1.0);
    float vdoth = clamp(dot(v, h), 0.0, 1.0);
    float a = max(rough * rough, 2.0e-3);
    float a2 = a * a;
    float dd = ndoth * ndoth * (a2 - 1.0) + 1.0;
    float distribution = a2 / (LIGHT_PI * dd * dd);
    // Height-correlated Smith visibility.
    float gv = ndotl * sqrt(ndotv * ndotv * (1.0 - a2) + a2);
    float gl = ndotv * sqrt(ndotl * ndotl * (1.0 - a2) + a2);
    float visibility = 0.5 / max(gv + gl, 1.0e-6);
    // Schlick's Fresnel; reflectances below 2% fade its grazing term with them.
    float f90 = clamp(50.0 * dot(f0, vec3(1.0 / 3.0)), 0.0, 1.0);
    vec3 fresnel = f0 + (vec3(f90) - f0) * pow(1.0 - vdoth, 5.0);
    vec3 diffuse = albedo * (1.0 - metal);
    vec3 specular = LIGHT_PI * distribution * visibility * fresnel;
    return (diffuse + specular) * e * ndotl;
}

// The light of record `light` on the surface point; directional lights are left to the caller.
vec3 OneLight(int light, vec3 worldPosition, vec3 n, vec3 v, vec3 albedo, float metal, float rough, vec3 f0)
{
    uint kind = floatBitsToUint(LightRow(light * 4 + 51).w);
    uint shape = kind & ~LIGHTKIND_LINEAR;
    if (shape != 0u && shape != LIGHTKIND_SPOT && shape != LIGHTKIND_BOX) return vec3(0.0);
    uvec2 halves = floatBitsToUint(LightRow(light * 4 + 2).yz);
    vec3 colour = vec3(unpackHalf2x16(halves.x), unpackHalf2x16(halves.y).x);
    colour = vec3(LightValue(colour.r, 0.0, 65504.0), LightValue(colour.g, 0.0, 65504.0), LightValue(colour.b, 0.0, 65504.0));
    if (colour == vec3(0.0)) return vec3(0.0);
    mat4 m = LightNodeMatrix(light);
    vec3 axis = m[2].xyz;
    if (!(dot(axis, axis) > 0.0)) return vec3(0.0);
    vec3 forward = normalize(axis);
    vec3 offset = worldPosition - m[3].xyz;
    // Floats 192-195: range near and far, then the cone's cosines or the box's sides.
    vec4 w192 = LightRow(light * 4 + 48);
    float e = 1.0;
    vec3 l;
    if (shape == LIGHTKIND_BOX)
    {
        // Parallel light along the box's depth, inside its area and range only.
        vec3 i = m[0].xyz, j = m[1].xyz;
        vec3 local = vec3(dot(offset, i) / max(dot(i, i), 1.0e-12), dot(offset, j) / max(dot(j, j), 1.0e-12),
                          dot(offset, axis) / dot(axis, axis));
        float w = w192.z, h = w192.w;
        float near = w192.x, far = w192.y;
        if (!(abs(local.x) <= 0.5 * w && abs(local.y) <= 0.5 * h && local.z >= near && local.z <= far)) return vec3(0.0);
        l = -forward;
    }
    else
    {
        float d = length(offset);
        if (!(d > 0.0)) return vec3(0.0);
        l = -offset / d;
        e = RangeFalloff(d, w192.y, (kind & LIGHTKIND_LINEAR) != 0u);
        if (shape == LIGHTKIND_SPOT)
        {
            // Full inside the inner cone, none outside the outer one, smooth between.
            float outer = w192.z, inner = w192.w;
            float c = dot(-l, forward);
            if (!(c > outer)) return vec3(0.0);
            float cone = inner > outer ? clamp((c - outer) / (inner - outer), 0.0, 1.0) : 1.0;
            e *= cone * cone * (3.0 - 2.0 * cone);
        }
    }
    if (!(e > 0.0)) return vec3(0.0);
    e *= LightShadow(light, m, worldPosition, n);
    return DirectLight(n, v, l, colour * e, albedo, metal, rough, f0);
}

vec3 DirectionalLight(int light, vec3 worldPosition, float viewDepth, vec3 n, vec3 v, vec3 albedo, float metal, float rough, vec3 f0)
{
    if ((floatBitsToUint(records[light * 4 + 51].w) & ~LIGHTKIND_LINEAR) != LIGHTKIND_DIRECTIONAL) return vec3(0.0);
    uvec2 halves = floatBitsToUint(records[light * 4 + 2].yz);
    vec3 colour = vec3(unpackHalf2x16(halves.x), unpackHalf2x16(halves.y).x);
    colour = vec3(LightValue(colour.r, 0.0, 65504.0), LightValue(colour.g, 0.0, 65504.0), LightValue(colour.b, 0.0, 65504.0));
    vec3 axis = NodeMatrix(light)[2].xyz;
    if (colour == vec3(0.0) || !(dot(axis, axis) > 0.0)) return vec3(0.0);
    float shadow = DirectionalShadow(light, worldPosition, n, viewDepth);
    return DirectLight(n, v, -normalize(axis), colour * shadow, albedo, metal, rough, f0);
}

#if !LIGHTS_FROM_STORAGE
// The camera's directional light (the one light record the cluster stream's directional block
// names, when it names one) and its cascades, bound by the camera pass: the count (0 or 1) in
// the first row, then rows 0-51 of the light's record and of the records of its cascades 0-3
// (row 0 of its view-projection names them; zeros for none). The bytes are those of storage 1,
// so every value below is the one DirectionalLight reads there; a camera with more than one
// such light is drawn by programs built to read storage instead.
layout(std140, binding = 3) uniform PassDirectionalLights
{
    ivec4 directionalcount;
    vec4 directionalrecords[5 * 52];
};

// Row r of cascade k's record (k 0-3, the fragment's own): the four rows sit at fixed places,
// each one load for all the lanes, and the fragment picks its own.
vec4 CascadeRow(int k, int r)
{
    vec4 c0 = directionalrecords[52 + r], c1 = directionalrecords[104 + r];
    vec4 c2 = directionalrecords[156 + r], c3 = directionalrecords[208 + r];
    return k == 0 ? c0 : (k == 1 ? c1 : (k == 2 ? c2 : c3));
}

// BoxShadow of cascade k of the block's light.
float BlockCascadeShadow(int k, vec3 p, vec3 n, out bool inside)
{
    inside = false;
    ivec2 map = floatBitsToInt(CascadeRow(k, 50).xy);
    int pool = map.x, layer = map.y;
    if (!ShadowPoolIn(pool, SHADOW_CASCADE_POOLS) || layer < 0) return 1.0;
    float size = ShadowPoolSize(pool, SHADOW_CASCADE_POOLS);
    if (!(size > 0.0)) return 1.0;
    vec2 params = SaneShadowParameters(CascadeRow(k, 11).xy);
    vec4 i = CascadeRow(k, 0), j = CascadeRow(k, 1), f = CascadeRow(k, 2);
    vec3 toward = -normalize(cross(i.xyz, j.xyz) * f.x);
    vec2 sides = CascadeRow(k, 48).zw;
    float area = max(abs(sides.x), abs(sides.y));
    float texel = isnan(area) ? 0.0 : area / size;
    vec3 q = p + n * texel * params.y * 0.5 + toward * params.y / params.x;
    mat4 viewprojection = mat4(CascadeRow(k, 24), CascadeRow(k, 25), CascadeRow(k, 26), CascadeRow(k, 27));
    float s = ShadowFilter(pool, SHADOW_CASCADE_POOLS, layer, viewprojection, q, size, false);
    inside = s >= 0.0;
    return inside ? s : 1.0;
}

// DirectionalShadow of the block's light. A copy: one function for both, its lookups chosen by
// the variant, made llvmpipe's lit frame 3-8 % slower.
float BlockDirectionalShadow(vec3 worldPosition, vec3 worldNormal, float viewDepth)
{
    vec4 w196 = directionalrecords[49];
    if (floatBitsToInt(w196.y) != 6) return 1.0;
    ivec4 ids = floatBitsToInt(directionalrecords[24]);
    vec2 w194 = directionalrecords[48].zw;
    float w205 = directionalrecords[51].y;
    int cascades[4] = int[4](ids.x, ids.y, ids.z, ids.w);
    float distances[4] = float[4](w196.z, w194.x, w194.y, w205);
    vec3 n = dot(worldNormal, worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0);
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
        float v = BlockCascadeShadow(k, worldPosition, n, here);
        if (k == first)
        {
            s = v;
            inside = here;
            if (inside && t <= 0.0) return s;
            continue;
        }
        if (!here) continue;
        return inside ? mix(s, v, t) : v;
    }
    return s;
}

// DirectionalLight of the block's light.
vec3 BlockDirectionalLight(vec3 worldPosition, float viewDepth, vec3 n, vec3 v, vec3 albedo, float metal, float rough, vec3 f0)
{
    if ((floatBitsToUint(directionalrecords[51].w) & ~LIGHTKIND_LINEAR) != LIGHTKIND_DIRECTIONAL) return vec3(0.0);
    uvec2 halves = floatBitsToUint(directionalrecords[2].yz);
    vec3 colour = vec3(unpackHalf2x16(halves.x), unpackHalf2x16(halves.y).x);
    colour = vec3(LightValue(colour.r, 0.0, 65504.0), LightValue(colour.g, 0.0, 65504.0), LightValue(colour.b, 0.0, 65504.0));
    vec3 axis = cross(directionalrecords[0].xyz, directionalrecords[1].xyz) * directionalrecords[2].x;
    if (colour == vec3(0.0) || !(dot(axis, axis) > 0.0)) return vec3(0.0);
    float shadow = BlockDirectionalShadow(worldPosition, n, viewDepth);
    return DirectLight(n, v, -normalize(axis), colour * shadow, albedo, metal, rough, f0);
}
#endif

// Direct light of the fragment's cluster (and the camera's directional block) on a PBR surface.
vec3 ClusterLighting(vec3 worldPosition, vec3 n, vec3 v, vec3 albedo, float metal, float rough, vec3 f0)
{
    vec3 sum = vec3(0.0);
    // Lighting off for the camera, or no grid this frame.
    if ((RenderFlags & 0x80u) != 0u) return sum;
    int cell = ClusterCell(worldPosition);
    if (cell >= 0)
    {
        int block = ClusterWord(1 + cell);
        if (block > 0)
        {
            int count = min(ClusterWord(block), MOST_BLOCK_LIGHTS);
            for (int k = 0; k < count; ++k)
            {
                int light = ClusterWord(block + 1 + k);
                if (LightRecord(light)) sum += OneLight(light, worldPosition, n, v, albedo, metal, rough, f0);
            }
        }
    }
#if LIGHTS_FROM_STORAGE
    int directional = ClusterWord(0);
    if (directional > 0)
    {
        float viewDepth = (PassCameraView() * vec4(worldPosition, 1.0)).z;
        int count = min(ClusterWord(directional), MOST_BLOCK_LIGHTS);
        for (int k = 0; k < count; ++k)
        {
            int light = ClusterWord(directional + 1 + k);
            if (LightRecord(light)) sum += DirectionalLight(light, worldPosition, viewDepth, n, v, albedo, metal, rough, f0);
        }
    }
#else
    if (directionalcount.x > 0)
    {
        float viewDepth = (PassCameraView() * vec4(worldPosition, 1.0)).z;
        sum += BlockDirectionalLight(worldPosition, viewDepth, n, v, albedo, metal, rough, f0);
    }
#endif
    return sum;
}
