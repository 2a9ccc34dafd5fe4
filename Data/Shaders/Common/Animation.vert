#version 450
// Skinned vertices: four bone influences from the shared bone buffer (eight halves per bone:
// position, uniform scale, rotation; 256 bones per skeleton slot).
#include "Mesh.glsl"

layout(std430, binding = 2) readonly buffer BoneBuffer
{
    uvec4 bones[];
};
uniform int SkeletonID;

vec3 Rotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void LocalVertex(out vec3 position, out mat3 frame)
{
    mat3 rest = TangentFrame();
    position = vec3(0.0);
    frame = mat3(0.0);
    // Bone indices are the colour bytes; the fourth weight makes the sum 1.
    vec3 w3 = vec3(VertexWeights.xyz) / 255.0;
    vec4 weights = vec4(w3, max(0.0, 1.0 - w3.x - w3.y - w3.z));
    for (int i = 0; i < 4; ++i)
    {
        if (weights[i] <= 0.0) continue;
        uvec4 bone = bones[SkeletonID * 256 + int(VertexColor[i])];
        vec4 ps = vec4(unpackHalf2x16(bone.x), unpackHalf2x16(bone.y));
        vec4 q = vec4(unpackHalf2x16(bone.z), unpackHalf2x16(bone.w));
        position += weights[i] * (Rotate(q, VertexPosition * ps.w) + ps.xyz);
        frame += weights[i] * mat3(Rotate(q, rest[0]), Rotate(q, rest[1]), Rotate(q, rest[2]));
    }
}
