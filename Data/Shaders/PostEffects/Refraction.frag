#version 450
// Refraction of transparent surfaces: the opaque scene (unit 0) seen through the transparent
// layer (unit 1, premultiplied colour) is shifted along the transparent surfaces' normals
// (unit 2, packed 0..1) by "RefractionStrength" of the buffer, where their depth (unit 3)
// lies in front of the scene.
#include "PostEffect.glsl"

layout(binding = 0) uniform sampler2D PrevPass;
layout(binding = 1) uniform sampler2D Transparency;
layout(binding = 2) uniform sampler2D TransparencyNormal;
layout(binding = 3) uniform sampler2D Depth;

uniform float RefractionStrength = 0.02;

void main()
{
    vec4 layer = texture(Transparency, TexCoords);
    vec2 offset = vec2(0.0);
    if (layer.a > 0.0)
    {
        vec3 n = texture(TransparencyNormal, TexCoords).xyz * 2.0 - 1.0;
        offset = n.xy * RefractionStrength;
        // Refracting onto something in front of the surface would pull it through: keep straight.
        if (texture(Depth, TexCoords + offset).r < texture(Depth, TexCoords).r) offset = vec2(0.0);
    }
    vec3 scene = texture(PrevPass, TexCoords + offset).rgb;
    FragColor = vec4(scene * (1.0 - layer.a) + layer.rgb, 1.0);
}
