#version 450
// Screen-space reflections over the camera's reflection chain. For each pixel with a surface
// (depth below 1) the world position comes from the depth (unit 1) through the inverse of the
// camera's view-projection, the normal from the position's screen derivatives (facing the
// camera). The reflected view ray is marched in "Steps" world steps of "StepSize" units; rays
// that turn back towards the camera are not marched. The first point behind the scene's
// surface by less than "Thickness" units is the hit: the colour there comes from mip level
// round(Roughness * 7) of the reflection chain (unit 16: level 0 the scene, level k the scene
// halved k times, every level blurred by the binomial kernel 1 4 6 4 1 / 16 along x on odd
// levels and along y on even ones), mixed into the scene (unit 0) by "Reflectivity", faded out
// over the outer eighth of the screen. Without a chain the scene itself is read.
#include "PostEffect.glsl"

layout(binding = 0) uniform sampler2D Scene;
layout(binding = 1) uniform sampler2D Depth;
layout(binding = 16) uniform sampler2D ReflectionChain;

layout(std430, binding = 1) readonly buffer NodeRecords
{
    vec4 records[];
};

uniform float Reflectivity = 0.5;
uniform float Roughness = 0.0;
uniform float StepSize = 0.05;
uniform int Steps = 128;
uniform float Thickness = 0.25;

mat4 ViewProjection()
{
    // The camera record's view-projection matrix, float 96 on.
    int v = CameraID * 4 + 24;
    return mat4(records[v], records[v + 1], records[v + 2], records[v + 3]);
}

vec3 Unproject(mat4 inverseviewprojection, vec2 uv, float depth)
{
    vec4 p = inverseviewprojection * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

vec4 Reflected(vec2 uv)
{
    ivec2 size = textureSize(ReflectionChain, 0);
    if (size.x == 0) return texelFetch(Scene, ivec2(uv * vec2(BufferSize)), 0);
    int level = clamp(int(round(Roughness * 7.0)), 0, textureQueryLevels(ReflectionChain) - 1);
    ivec2 at = textureSize(ReflectionChain, level);
    return texelFetch(ReflectionChain, clamp(ivec2(uv * vec2(at)), ivec2(0), at - 1), level);
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - DrawViewport.xy;
    vec4 scene = texelFetch(Scene, p, 0);
    FragColor = scene;
    float depth = texelFetch(Depth, p, 0).r;
    vec2 uv = (vec2(p) + 0.5) / vec2(BufferSize);
    mat4 viewprojection = ViewProjection();
    mat4 inverseviewprojection = inverse(viewprojection);
    vec3 position = Unproject(inverseviewprojection, uv, depth);
    // Derivatives before any branch: every pixel of the quad takes part.
    vec3 normal = cross(dFdx(position), dFdy(position));
    if (depth >= 1.0 || dot(normal, normal) == 0.0) return;

    vec3 eye = Unproject(inverseviewprojection, vec2(0.5), 0.0);
    vec3 forward = normalize(Unproject(inverseviewprojection, vec2(0.5), 1.0) - eye);
    vec3 view = normalize(position - eye);
    normal = normalize(normal);
    if (dot(normal, view) > 0.0) normal = -normal;
    vec3 ray = reflect(view, normal);
    if (dot(ray, forward) <= 0.0) return;

    for (int i = 1; i <= Steps; ++i)
    {
        vec3 q = position + ray * (StepSize * float(i));
        vec4 clip = viewprojection * vec4(q, 1.0);
        if (clip.w <= 0.0) break;
        vec2 at = clip.xy / clip.w * 0.5 + 0.5;
        if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, vec2(1.0)))) break;
        float surface = texelFetch(Depth, ivec2(at * vec2(BufferSize)), 0).r;
        if (surface >= 1.0) continue;
        float behind = dot(q - eye, forward) - dot(Unproject(inverseviewprojection, at, surface) - eye, forward);
        if (behind > 0.0 && behind < Thickness)
        {
            vec2 edge = min(at, 1.0 - at) * 8.0;
            float fade = clamp(min(edge.x, edge.y), 0.0, 1.0);
            FragColor = vec4(mix(scene.rgb, Reflected(at).rgb, Reflectivity * fade), scene.a);
            return;
        }
    }
}
