#version 450
// Particles: camera-facing quads. Each particle's four vertices share its centre; the first
// texture-coordinate set gives the corner (0 or 1) and the second the size and rotation.
#include "Mesh.glsl"

uniform vec3 CameraRight;
uniform vec3 CameraUp;

void LocalVertex(out vec3 position, out mat3 frame)
{
    vec2 corner = VertexTexCoords.xy * 2.0 - 1.0;
    float c = cos(VertexTexCoords.w), s = sin(VertexTexCoords.w);
    corner = mat2(c, s, -s, c) * corner * VertexTexCoords.z;
    mat3 entity = transpose(mat3(EntityMatrix));
    position = VertexPosition + entity * (CameraRight * corner.x + CameraUp * corner.y);
    vec3 n = normalize(entity * cross(CameraRight, CameraUp));
    frame = mat3(entity * CameraRight, entity * CameraUp, n);
}
