// Colour without lighting: the material colour times the vertex and node colours and the base
// texture, with the surface's alpha for blended batches.
#include "../Common/Interface.glsl"
#include "../Common/Surface.glsl"

layout(location = 0) out vec4 FragColor;

void main()
{
    MaterialBlock material = materials[SurfaceMaterial];
    vec2 uv = SurfaceTexCoords.xy + material.textureScrollSpeed.xy * WorldTime();
    vec4 base = material.color * SurfaceColor * SlotTexture(0, BaseTexture, uv, vec4(1.0));
    // Alpha-only base textures tint by their one channel.
    if (HasTexture(0) && (material.flags & MATERIAL_ALPHATEXTURE) != 0u)
        base = vec4(material.color.rgb * SurfaceColor.rgb, material.color.a * SurfaceColor.a * texture(BaseTexture, uv).r);
#ifdef MASKED
    if (base.a < material.alphaCutoff) discard;
#endif
    base.rgb += material.emission;
    // Straight alpha: blended batches mix with SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
    FragColor = vec4(base.rgb, base.a);
}
