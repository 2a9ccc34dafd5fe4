#version 450
// One level of the reflection chain from the level above it, unblurred: the pass writes a
// half-size level and each of its pixels is the mean of the 2 x 2 pixels of mip "level" of the
// reflection texture (unit 0) under it, clamped at the edges.
#include "PostEffect.glsl"

layout(binding = 0) uniform sampler2D Reflection;
uniform int level = 0;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - DrawViewport.xy;
    ivec2 last = textureSize(Reflection, max(level, 0)) - 1;
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 4; ++k)
        sum += texelFetch(Reflection, clamp(2 * p + ivec2(k & 1, k >> 1), ivec2(0), last), max(level, 0));
    FragColor = sum * 0.25;
}
