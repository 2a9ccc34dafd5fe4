#version 450
// Mesh layers (grass, rocks): one instance per visible entry of the layer, placed by its
// instance matrix.
#define MESH_LAYER
#include "Mesh.glsl"

void LocalVertex(int node, out vec3 position, out mat3 frame, out vec4 color)
{
    position = VertexPosition;
    frame = TangentFrame();
    color = vec4(VertexColor) / 255.0;
}
