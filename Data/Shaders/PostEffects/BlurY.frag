#version 450
// A vertical Gaussian blur of the previous pass (unit 0), five taps of the binomial kernel
// 1 4 6 4 1 / 16: weights 0.0625, 0.25, 0.375, 0.25, 0.0625 at offsets -2 to 2 pixels.
// Pixels past the edges count as the edge pixel.
#include "PostEffect.glsl"

layout(binding = 0) uniform sampler2D PrevPass;

const float Weights[5] = float[](0.0625, 0.25, 0.375, 0.25, 0.0625);

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - DrawViewport.xy;
    ivec2 last = textureSize(PrevPass, 0) - 1;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 5; ++i)
        sum += Weights[i] * texelFetch(PrevPass, ivec2(p.x, clamp(p.y + i - 2, 0, last.y)), 0);
    FragColor = sum;
}
