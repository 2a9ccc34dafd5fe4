#version 450
// Rectangles of the 2D overlay: the mesh's vertices (its own pixel space) placed by "matrix"
// in pixels of the viewport "DrawViewport" (x, y, width, height; y grows downwards). Rows 0-2
// of the matrix are the axes and row 3 the position; the fourth values of the rows carry the
// colour. "clipregion" (x, y, width, height in the same pixels) becomes four clip distances
// when "RenderFlags" has bit 8192 (the draw code enables the planes then); else they pass all.
// Bit 4096 (a render target) puts the top row at the bottom of the framebuffer, as the cameras'
// projections do for texture targets.
layout(location = 0) in vec3 VertexPosition;
layout(location = 1) in vec4 VertexTexCoords;

uniform mat4 matrix;
uniform ivec4 DrawViewport;
uniform vec4 clipregion;
uniform uint RenderFlags;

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
    bool clipped = (RenderFlags & 8192u) != 0u;
    gl_ClipDistance[0] = clipped ? pixel.x - clipregion.x : 1.0;
    gl_ClipDistance[1] = clipped ? clipregion.x + clipregion.z - pixel.x : 1.0;
    gl_ClipDistance[2] = clipped ? pixel.y - clipregion.y : 1.0;
    gl_ClipDistance[3] = clipped ? clipregion.y + clipregion.w - pixel.y : 1.0;
    float y = 1.0 - pixel.y / size.y * 2.0;
    gl_Position = vec4(pixel.x / size.x * 2.0 - 1.0, (RenderFlags & 4096u) != 0u ? -y : y, 0.0, 1.0);
}
