#version 450
// Skinned vertices: four bone influences from the bone buffer the renderer wrote last (eight
// halves per bone: position, uniform scale, rotation; 256 bones per skeleton slot), the slot
// being the skeleton id of the node's record.
#include "Mesh.glsl"

// The engine's quaternions turn the other way round from the textbook form (a Mat4 made from
// q turns x towards y for q.z < 0): the record's rotation is applied through its conjugate.
vec3 Rotate(vec4 q, vec3 v)
{
    vec3 u = -q.xyz;
    return v + 2.0 * cross(u, cross(u, v) + q.w * v);
}

void LocalVertex(int node, out vec3 position, out mat3 frame, out vec4 color)
{
    mat3 rest = TangentFrame();
    color = vec4(1.0);
    int skeleton = NodeSkeleton(node);
    if (skeleton < 0)
    {
        position = VertexPosition;
        frame = rest;
        return;
    }
    position = vec3(0.0);
    frame = mat3(0.0);
    // Bone indices are the colour bytes; the fourth weight makes the sum 1.
    vec3 w3 = vec3(VertexWeights.xyz) / 255.0;
    vec4 weights = vec4(w3, max(0.0, 1.0 - w3.x - w3.y - w3.z));
    for (int i = 0; i < 4; ++i)
    {
        if (weights[i] <= 0.0) continue;
        uvec4 bone = Bone(skeleton, int(VertexColor[i]));
        vec4 ps = vec4(unpackHalf2x16(bone.x), unpackHalf2x16(bone.y));
        vec4 q = vec4(unpackHalf2x16(bone.z), unpackHalf2x16(bone.w));
        position += weights[i] * (Rotate(q, VertexPosition * ps.w) + ps.xyz);
        frame += weights[i] * mat3(Rotate(q, rest[0]), Rotate(q, rest[1]), Rotate(q, rest[2]));
    }
}
