#version 450
// The sky: the world's sky quad, corners (0, 0) to (1, -1) in x and y, spread over the whole
// view; each corner carries the camera's view ray through it (far point less near point, both
// unprojected by the camera's inverse view-projection).
#define VERTEX_STAGE
#include "../Common/Interface.glsl"
#include "../Common/Vertex.glsl"

layout(location = 0) out vec3 SkyRay;

void main()
{
    vec2 ndc = vec2(VertexPosition.x * 2.0 - 1.0, VertexPosition.y * 2.0 + 1.0);
    mat4 unproject = inverse(CameraViewProjection());
    vec4 far = unproject * vec4(ndc, 0.99, 1.0);
    vec4 near = unproject * vec4(ndc, 0.9, 1.0);
    SkyRay = far.xyz / far.w - near.xyz / near.w;
    gl_Position = vec4(ndc, 0.0, 1.0);
}
