#version 450
// The full-screen pass of every post effect, drawn without vertex attributes: six vertices,
// two triangles covering the viewport, positions from gl_VertexID.
layout(location = 0) out vec2 TexCoords;

const vec2 Corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));

void main()
{
    vec2 corner = Corners[gl_VertexID % 6];
    TexCoords = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
