// What the surface vertex programs hand to the fragment programs, and the fragment programs'
// view of the surface's material.
#ifdef VERTEX_STAGE
#define VARYING out
#else
#define VARYING in
#endif
layout(location = 0) VARYING vec3 SurfacePosition;
layout(location = 1) VARYING vec4 SurfaceTexCoords;
layout(location = 2) VARYING vec3 SurfaceNormal;
layout(location = 3) VARYING vec3 SurfaceTangent;
layout(location = 4) VARYING vec3 SurfaceBitangent;
layout(location = 5) VARYING vec4 SurfaceColor;
// The material record index (the draw-stream block's word 0) and the node's record index.
layout(location = 6) flat VARYING uint SurfaceMaterial;
layout(location = 7) flat VARYING int SurfaceNode;
#undef VARYING

#ifndef VERTEX_STAGE
// Whether the surface's material has a texture in slot k (its handle word is not 0).
bool HasTexture(int k)
{
    return MaterialHasTexture(SurfaceMaterial, k);
}

vec4 SlotTexture(int k, sampler2D s, vec2 uv, vec4 fallback)
{
    return HasTexture(k) ? texture(s, uv) : fallback;
}
#endif
