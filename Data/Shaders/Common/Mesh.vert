#version 450
#include "Mesh.glsl"

void LocalVertex(int node, out vec3 position, out mat3 frame, out vec4 color)
{
    position = VertexPosition;
    frame = TangentFrame();
    color = vec4(VertexColor) / 255.0;
}
