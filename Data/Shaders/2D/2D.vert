#version 450
// Rectangles of the 2D overlay: the mesh's vertices (its own pixel space) placed by "matrix"
// in pixels of the viewport "DrawViewport" (x, y, width, height; y grows downwards). Rows 0-2
// of the matrix are the axes and row 3 the position; the fourth values of the rows carry the
// colour. "clipregion" (x, y, width, height in the same pixels) becomes four clip distances,
// used when the draw code enables them.
layout(location = 0) in vec3 VertexPosition;
layout(location = 1) in vec4 VertexTexCoords;

uniform mat4 matrix;
uniform ivec4 DrawViewport;
uniform vec4 clipregion;

layout(location = 0) out vec2 TexCoords;
layout(location = 1) out vec4 Color;

out float gl_ClipDistance[4];

void main()
{
    vec3 p = VertexPosition;
    vec2 pixel = p.x * matrix[0].xy + p.y * matrix[1].xy + p.z * matrix[2].xy + matrix[3].xy;
    vec2 size = vec2(max(DrawViewport.zw, ivec2(1)));
    TexCoords = VertexTexCoords.xy;
    Color = vec4(matrix[0][3], matrix[1][3], matrix[2][3], matrix[3][3]);
    gl_ClipDistance[0] = pixel.x - clipregion.x;
    gl_ClipDistance[1] = clipregion.x + clipregion.z - pixel.x;
    gl_ClipDistance[2] = pixel.y - clipregion.y;
    gl_ClipDistance[3] = clipregion.y + clipregion.w - pixel.y;
    gl_Position = vec4(pixel.x / size.x * 2.0 - 1.0, 1.0 - pixel.y / size.y * 2.0, 0.0, 1.0);
}
