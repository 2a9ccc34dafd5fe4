#version 450
// Mesh layers (grass, rocks): one instance per record of the layer's instance buffer, each a
// position and a uniform scale, placed on top of the entity matrix.
#include "Mesh.glsl"

layout(std430, binding = 3) readonly buffer LayerInstances
{
    vec4 instances[];
};

void LocalVertex(out vec3 position, out mat3 frame)
{
    vec4 instance = instances[gl_InstanceID];
    position = VertexPosition * instance.w + instance.xyz;
    frame = TangentFrame();
}
