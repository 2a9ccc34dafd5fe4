#version 450
// The horizontal five-tap blur (1 4 6 4 1 / 16) of unit 0, times "Tint", written for
// glslangValidator -G: every plain uniform has a location.
layout(location = 0) in vec2 TexCoords;
layout(location = 0) out vec4 FragColor;

layout(binding = 0) uniform sampler2D PrevPass;
layout(location = 1) uniform ivec4 DrawViewport;
layout(location = 2) uniform vec4 Tint;
// No setter takes a mat3 of a SPIR-V module: it gets no record.
layout(location = 3) uniform mat3 Unused;
layout(location = 6) uniform uint Flags;

const float Weights[5] = float[](0.0625, 0.25, 0.375, 0.25, 0.0625);

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - DrawViewport.xy;
    ivec2 last = textureSize(PrevPass, 0) - 1;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 5; ++i)
        sum += Weights[i] * texelFetch(PrevPass, ivec2(clamp(p.x + i - 2, 0, last.x), p.y), 0);
    FragColor = sum * Tint + vec4(Unused[0][0] * 0.0) + vec4(float(Flags) * 0.0);
}
