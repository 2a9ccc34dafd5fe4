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
    if (!HasTexture(1)) return n;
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
    return Bounded(records[1].xyz, 0.0, 65504.0);
}

float IBLIntensity()
{
    return Bounded(records[3].w, 0.0, 65504.0);
}

void main()
{
    MaterialBlock material = materials[SurfaceMaterial];
    vec2 uv = SurfaceTexCoords.xy + material.textureScrollSpeed.xy * WorldTime();
    vec4 base = material.color * SurfaceColor * SlotTexture(0, BaseTexture, uv, vec4(1.0));
#ifdef MASKED
    if (!(base.a >= material.alphaCutoff)) discard;
#endif
    vec4 mr = SlotTexture(2, MetallicRoughnessTexture, uv, vec4(1.0));
    float metal = Bounded(material.metalness * mr.b, 0.0, 1.0);
    float rough = Bounded(material.roughness * mr.g, 0.0, 1.0);
    float occlusion = mix(1.0, SlotTexture(6, OcclusionTexture, uv, vec4(1.0)).r,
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
    lit += Bounded(material.emission, 0.0, 65504.0) * SlotTexture(4, EmissionTexture, uv, vec4(1.0)).rgb;
    float grey = dot(lit, vec3(0.2126, 0.7152, 0.0722));
    lit = max(mix(vec3(grey), lit, Bounded(material.saturation, 0.0, 65504.0)), vec3(0.0));
    lit = pow(lit, vec3(Bounded(InverseGammaLevel, 0.0, 65504.0)));
    // Straight alpha in every variant: blended batches mix with SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
    FragColor = vec4(lit, Bounded(base.a, 0.0, 1.0));
}
