// The metallic-roughness surface: base colour, normal, metallic-roughness, emission and
// occlusion textures, lit by one directional light and a constant ambient term (GGX specular,
// Lambert diffuse), plus the world's ambient light. MASKED discards below the alpha cutoff;
// every variant writes the surface's alpha for blended batches.
#include "../Common/Interface.glsl"
#include "../Common/Surface.glsl"

uniform vec3 LightDirection = vec3(-0.4, -0.8, -0.45);
uniform vec3 LightColor = vec3(1.0);
uniform vec3 AmbientLight = vec3(0.2);

layout(location = 0) out vec4 FragColor;

const float PI = 3.14159265;

float DistributionGGX(float ndoth, float a)
{
    float a2 = a * a;
    float d = ndoth * ndoth * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

float GeometrySmith(float ndotv, float ndotl, float a)
{
    float k = (a + 1.0) * (a + 1.0) / 8.0;
    return ndotv / (ndotv * (1.0 - k) + k) * ndotl / (ndotl * (1.0 - k) + k);
}

vec3 SurfaceNormalAt(MaterialBlock material, vec2 uv)
{
    vec3 n = normalize(SurfaceNormal);
    if (!HasTexture(1)) return n;
    vec3 t = texture(NormalTexture, uv).xyz * 2.0 - 1.0;
    // Two-channel normal maps carry x and y only.
    if ((material.flags & MATERIAL_BC5NORMAL) != 0u) t.z = sqrt(max(0.0, 1.0 - dot(t.xy, t.xy)));
    t.xy *= unpackHalf2x16(material.occlusionNormalScale).y;
    return normalize(mat3(normalize(SurfaceTangent), normalize(SurfaceBitangent), n) * t);
}

void main()
{
    MaterialBlock material = materials[SurfaceMaterial];
    vec2 uv = SurfaceTexCoords.xy + material.textureScrollSpeed.xy * WorldTime();
    vec4 base = material.color * SurfaceColor * SlotTexture(0, BaseTexture, uv, vec4(1.0));
#ifdef MASKED
    if (base.a < material.alphaCutoff) discard;
#endif
    vec4 mr = SlotTexture(2, MetallicRoughnessTexture, uv, vec4(1.0));
    float metal = clamp(material.metalness * mr.b, 0.0, 1.0);
    float rough = clamp(material.roughness * mr.g, 0.04, 1.0);
    float occlusion = mix(1.0, SlotTexture(6, OcclusionTexture, uv, vec4(1.0)).r, unpackHalf2x16(material.occlusionNormalScale).x);

    vec3 n = SurfaceNormalAt(material, uv);
    vec3 v = normalize(CameraPosition() - SurfacePosition);
    vec3 l = normalize(-LightDirection);
    vec3 h = normalize(v + l);
    float ndotl = max(dot(n, l), 0.0), ndotv = max(dot(n, v), 1e-4), ndoth = max(dot(n, h), 0.0);
    float a = rough * rough;
    vec3 f0 = mix(vec3(0.04) * material.specularColor * material.specularWeight, base.rgb, metal);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    vec3 specular = DistributionGGX(ndoth, a) * GeometrySmith(ndotv, ndotl, a) * fresnel / (4.0 * ndotv * max(ndotl, 1e-4));
    vec3 diffuse = (1.0 - fresnel) * (1.0 - metal) * base.rgb / PI;
    vec3 lit = (diffuse + specular) * LightColor * ndotl + (AmbientLight + records[1].xyz) * base.rgb * occlusion;
    lit += material.emission * SlotTexture(4, EmissionTexture, uv, vec4(1.0)).rgb;
    float grey = dot(lit, vec3(0.2126, 0.7152, 0.0722));
    lit = mix(vec3(grey), lit, material.saturation);
    // Straight alpha: blended batches mix with SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
    FragColor = vec4(lit, base.a);
}
