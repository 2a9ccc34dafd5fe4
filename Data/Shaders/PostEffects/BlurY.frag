#version 450
// A vertical Gaussian blur of the previous pass (unit 0), five taps of the binomial kernel
// 1 4 6 4 1 / 16: weights 0.0625, 0.25, 0.375, 0.25, 0.0625 at offsets -2 to 2 pixels.
// Pixels past the edges count as the edge pixel.
#include "PostEffect.glsl"

layout(binding = 0) uniform sampler2D PrevPass;

const float Weights[5] = float[](0.0625, 0.25, 0.375, 0.25, 0.0625);

// In the reflection chain "level" is the mip level read and the pass writes the next, half-size
// one: each tap is the 2 x 2 average of the level read under a pixel of the level written
// (both clamped at the edges). -1: the same size, level 0.
uniform int level = -1;

vec4 Box(ivec2 c)
{
    ivec2 last = textureSize(PrevPass, level) - 1;
    c = clamp(c, ivec2(0), BufferSize - 1);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 4; ++k)
        sum += texelFetch(PrevPass, clamp(2 * c + ivec2(k & 1, k >> 1), ivec2(0), last), level);
    return sum * 0.25;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - DrawViewport.xy;
    if (level >= 0)
    {
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 5; ++i)
            sum += Weights[i] * Box(p + ivec2(0, i - 2));
        FragColor = sum;
        return;
    }
    ivec2 last = textureSize(PrevPass, 0) - 1;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 5; ++i)
        sum += Weights[i] * texelFetch(PrevPass, ivec2(p.x, clamp(p.y + i - 2, 0, last.y)), 0);
    FragColor = sum;
}
