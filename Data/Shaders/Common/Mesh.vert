#version 450
#include "Mesh.glsl"

void LocalVertex(out vec3 position, out mat3 frame)
{
    position = VertexPosition;
    frame = TangentFrame();
}
