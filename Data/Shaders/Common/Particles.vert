#version 450
// Particles: camera-facing quads. Each particle's four vertices share its centre; the first
// texture-coordinate set gives the corner (0 or 1) and the second the size and rotation. The
// camera's right and up axes are rows i and j of its record.
#include "Mesh.glsl"

void LocalVertex(int node, out vec3 position, out mat3 frame, out vec4 color)
{
    vec3 right = normalize(records[CameraID * 4].xyz);
    vec3 up = normalize(records[CameraID * 4 + 1].xyz);
    vec2 corner = VertexTexCoords.xy * 2.0 - 1.0;
    float c = cos(VertexTexCoords.w), s = sin(VertexTexCoords.w);
    corner = mat2(c, s, -s, c) * corner * VertexTexCoords.z;
    mat3 entity = transpose(mat3(NodeMatrix(node)));
    position = VertexPosition + entity * (right * corner.x + up * corner.y);
    vec3 n = normalize(entity * cross(right, up));
    frame = mat3(entity * right, entity * up, n);
    color = vec4(VertexColor) / 255.0;
}
