#version 450
// Depth and shadow passes of masked materials: the alpha test alone.
#include "Interface.glsl"
#include "Surface.glsl"

void main()
{
    MaterialBlock material = materials[SurfaceMaterial];
    float alpha = material.color.a * SurfaceColor.a * SlotTexture(0, BaseTexture, SurfaceTexCoords.xy, vec4(1.0)).a;
    if (alpha < material.alphaCutoff) discard;
}
