// The metallic-roughness surface: base colour, normal, metallic-roughness, emission and
// occlusion textures, lit by the world's ambient light and by image-based light: the diffuse
// environment map (unit 14) times the diffuse colour, and the specular map (unit 15) at the
// roughness's level times F0 * scale + bias from the BRDF table (unit 13, n.v across and
// roughness up), both scaled by the world's IBL intensity; then the direct light of the
// fragment's cluster and the camera's directional lights (Lights.glsl). A map that is not
// bound reads as none: no diffuse or specular image light, and without the table scale 1 and
// bias 0.
// MASKED discards below the alpha cutoff; every variant writes the surface's alpha for blended
// batches. The colour leaves raised to "InverseGammaLevel".
#include "../Common/Interface.glsl"
#include "../Common/Surface.glsl"
#include "../Common/Lights.glsl"

layout(location = 0) out vec4 FragColor;

// The world block (storage 1's first 128 bytes), bound by the camera pass.
layout(std140, binding = 1) uniform WorldBlockRecord
{
    vec4 worldblock[8];
};

// The surface's material record ("SurfaceMaterial"): the camera pass binds its range of storage
// 2 here for each surface it draws, as 14 rows of four words (MaterialBlock's layout).
layout(std140, binding = 2) uniform SurfaceMaterialRecord
{
    uvec4 surfacematerial[14];
};

MaterialBlock BoundMaterial()
{
    uvec4 r0 = surfacematerial[0], r1 = surfacematerial[1], r2 = surfacematerial[2];
    uvec4 r3 = surfacematerial[3], r4 = surfacematerial[4], r5 = surfacematerial[5];
    MaterialBlock b;
    b.color = uintBitsToFloat(r0);
    b.metalness = uintBitsToFloat(r1.x);
    b.roughness = uintBitsToFloat(r1.y);
    b.displacement = uintBitsToFloat(r1.zw);
    b.emission = uintBitsToFloat(r2.xyz);
    b.flags = r2.w;
    b.textureScrollSpeed = uintBitsToFloat(r3.xyz);
    b.alphaCutoff = uintBitsToFloat(r3.w);
    b.specularColor = uintBitsToFloat(r4.xyz);
    b.specularWeight = uintBitsToFloat(r4.w);
    b.saturation = uintBitsToFloat(r5.x);
    b.blendSmoothing = uintBitsToFloat(r5.y);
    b.thickness = uintBitsToFloat(r5.z);
    b.occlusionNormalScale = r5.w;
    for (int i = 0; i < 8; ++i)
    {
        b.textureHandles[2 * i] = surfacematerial[6 + i].xy;
        b.textureHandles[2 * i + 1] = surfacematerial[6 + i].zw;
    }
    return b;
}

// Whether the material has a texture in slot k, and the slot's texture or the fallback.
bool BoundHasTexture(int k)
{
    uvec4 row = surfacematerial[6 + (k >> 1)];
    uvec2 handle = (k & 1) != 0 ? row.zw : row.xy;
    return (handle.x | handle.y) != 0u;
}

vec4 BoundSlotTexture(int k, sampler2D s, vec2 uv, vec4 fallback)
{
    return BoundHasTexture(k) ? texture(s, uv) : fallback;
}

// A value of the world block or the material record, NaN and out-of-range values taken to the
// nearest end (NaN to the low one).
float Bounded(float x, float lo, float hi)
{
    return isnan(x) ? lo : clamp(x, lo, hi);
}

vec3 Bounded(vec3 x, float lo, float hi)
{
    return vec3(Bounded(x.x, lo, hi), Bounded(x.y, lo, hi), Bounded(x.z, lo, hi));
}

vec3 SurfaceNormalAt(MaterialBlock material, vec2 uv)
{
    vec3 n = normalize(SurfaceNormal);
    if (!BoundHasTexture(1)) return n;
    vec3 t = texture(NormalTexture, uv).xyz * 2.0 - 1.0;
    // Two-channel normal maps carry x and y only.
    if ((material.flags & MATERIAL_BC5NORMAL) != 0u) t.z = sqrt(max(0.0, 1.0 - dot(t.xy, t.xy)));
    t.xy *= unpackHalf2x16(material.occlusionNormalScale).y;
    vec3 m = mat3(normalize(SurfaceTangent), normalize(SurfaceBitangent), n) * t;
    return dot(m, m) > 0.0 ? normalize(m) : n;
}

// The world block: ambient light in words 4-6, the IBL intensity in word 15.
vec3 AmbientLight()
{
    return Bounded(worldblock[1].xyz, 0.0, 65504.0);
}

float IBLIntensity()
{
    return Bounded(worldblock[3].w, 0.0, 65504.0);
}

// WorldTime from the bound block.
float BoundWorldTime()
{
    return float(floatBitsToUint(worldblock[0].x)) / 1000.0;
}

void main()
{
    MaterialBlock material = BoundMaterial();
    vec2 uv = SurfaceTexCoords.xy + material.textureScrollSpeed.xy * BoundWorldTime();
    vec4 base = material.color * SurfaceColor * BoundSlotTexture(0, BaseTexture, uv, vec4(1.0));
#ifdef MASKED
    if (!(base.a >= material.alphaCutoff)) discard;
#endif
    vec4 mr = BoundSlotTexture(2, MetallicRoughnessTexture, uv, vec4(1.0));
    float metal = Bounded(material.metalness * mr.b, 0.0, 1.0);
    float rough = Bounded(material.roughness * mr.g, 0.0, 1.0);
    float occlusion = mix(1.0, BoundSlotTexture(6, OcclusionTexture, uv, vec4(1.0)).r,
                          Bounded(unpackHalf2x16(material.occlusionNormalScale).x, 0.0, 1.0));
    vec3 albedo = Bounded(base.rgb, 0.0, 65504.0);

    vec3 n = SurfaceNormalAt(material, uv);
    vec3 v = normalize(PassCameraPosition() - SurfacePosition);
    // Faces seen from behind light as their front.
    if (dot(n, v) < 0.0) n = -n;
    float ndotv = clamp(dot(n, v), 0.0, 1.0);
    vec3 f0 = mix(vec3(0.04) * Bounded(material.specularColor, 0.0, 1.0) * Bounded(material.specularWeight, 0.0, 1.0), albedo, metal);

    vec3 lit = AmbientLight() * albedo * occlusion;
    float intensity = IBLIntensity();
    if (intensity > 0.0)
    {
        vec3 image = vec3(0.0);
        if (textureSize(DiffuseEnvironment, 0).x > 0)
            image += texture(DiffuseEnvironment, n).rgb * albedo * (1.0 - metal);
        if (textureSize(SpecularEnvironment, 0).x > 0)
        {
            vec2 split = vec2(1.0, 0.0);
            if (textureSize(BRDFLookup, 0).x > 0) split = texture(BRDFLookup, vec2(ndotv, rough)).rg;
            float levels = float(textureQueryLevels(SpecularEnvironment));
            vec3 r = reflect(-v, n);
            image += textureLod(SpecularEnvironment, r, rough * (levels - 1.0)).rgb * (f0 * split.x + split.y);
        }
        lit += Bounded(image, 0.0, 65504.0) * intensity * occlusion;
    }
    lit += Bounded(ClusterLighting(SurfacePosition, n, v, albedo, metal, rough, f0), 0.0, 65504.0);
    lit += Bounded(material.emission, 0.0, 65504.0) * BoundSlotTexture(4, EmissionTexture, uv, vec4(1.0)).rgb;
    float grey = dot(lit, vec3(0.2126, 0.7152, 0.0722));
    lit = max(mix(vec3(grey), lit, Bounded(material.saturation, 0.0, 65504.0)), vec3(0.0));
    lit = pow(lit, vec3(Bounded(InverseGammaLevel, 0.0, 65504.0)));
    // Straight alpha in every variant: blended batches mix with SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
    FragColor = vec4(lit, Bounded(base.a, 0.0, 1.0));
}
