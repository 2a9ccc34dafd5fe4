#version 450
// Rectangles of the 2D overlay, drawn without vertex attributes: six vertices of a unit
// square (two triangles) placed by "matrix" in pixels of the viewport "DrawViewport"
// (x, y, width, height; y grows downwards): rows 0 and 1 are the axes, row 3 the position,
// and the fourth values of the rows carry the colour.
uniform mat4 matrix;
uniform ivec4 DrawViewport;

layout(location = 0) out vec2 TexCoords;
layout(location = 1) out vec4 Color;

const vec2 Corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));

void main()
{
    vec2 corner = Corners[gl_VertexID % 6];
    vec2 pixel = corner.x * matrix[0].xy + corner.y * matrix[1].xy + matrix[3].xy;
    vec2 size = vec2(max(DrawViewport.zw, ivec2(1)));
    TexCoords = corner;
    Color = vec4(matrix[0][3], matrix[1][3], matrix[2][3], matrix[3][3]);
    gl_Position = vec4(pixel.x / size.x * 2.0 - 1.0, 1.0 - pixel.y / size.y * 2.0, 0.0, 1.0);
}
