#version 450
// The GGX prefilter of an environment cube (unit 0) into one face and level of another cube
// per pass: each texel's direction n (taken as the view and reflection direction) averages
// "SampleCount" directions importance-sampled about n, weighted by n.l, each read from the
// source level whose texel matches its sample's solid angle. "Roughness" 0 reads the source in
// n. Faces in GL order +X, -X, +Y, -Y, +Z, -Z; the pass's viewport is the target level.
layout(location = 0) in vec2 TexCoords;
layout(location = 0) out vec4 FragColor;

layout(binding = 0) uniform samplerCube Source;
uniform int Face;
uniform float Roughness;
uniform int SampleCount;

const float Pi = 3.14159265358979;

vec3 FaceDirection(int face, vec2 st)
{
    float s = st.x, t = st.y;
    vec3 d;
    if (face == 0) d = vec3(1.0, -t, -s);
    else if (face == 1) d = vec3(-1.0, -t, s);
    else if (face == 2) d = vec3(s, 1.0, t);
    else if (face == 3) d = vec3(s, -1.0, -t);
    else if (face == 4) d = vec3(s, -t, 1.0);
    else d = vec3(-s, -t, -1.0);
    return normalize(d);
}

float RadicalInverse(uint bits)
{
    return float(bitfieldReverse(bits)) * 2.3283064365386963e-10;
}

void main()
{
    ivec2 size = textureSize(Source, 0);
    // The pass's own texel centre in -1 .. 1 (TexCoords run 0 to 1 over the viewport).
    vec3 n = FaceDirection(Face, TexCoords * 2.0 - 1.0);
    if (Roughness <= 0.0 || SampleCount <= 0)
    {
        FragColor = textureLod(Source, n, 0.0);
        return;
    }
    float a = Roughness * Roughness, a2 = a * a;
    vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    float texel = 4.0 * Pi / (6.0 * float(size.x) * float(size.x));
    float levels = float(textureQueryLevels(Source));
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int i = 0; i < SampleCount; ++i)
    {
        float u = (float(i) + 0.5) / float(SampleCount);
        float phi = 2.0 * Pi * RadicalInverse(uint(i));
        float ch = sqrt((1.0 - u) / (1.0 + (a2 - 1.0) * u));
        float sh = sqrt(max(0.0, 1.0 - ch * ch));
        vec3 h = tx * (sh * cos(phi)) + ty * (sh * sin(phi)) + n * ch;
        float nol = 2.0 * ch * ch - 1.0;
        if (nol <= 0.0) continue;
        vec3 l = 2.0 * ch * h - n;
        float d = ch * ch * (a2 - 1.0) + 1.0;
        float pdf = a2 / (Pi * d * d) / 4.0;
        float lod = clamp(0.5 * log2(1.0 / (float(SampleCount) * pdf * texel)) + 1.0, 0.0, levels - 1.0);
        sum += nol * textureLod(Source, l, lod);
        weights += nol;
    }
    FragColor = weights > 0.0 ? sum / weights : vec4(0.0);
}
