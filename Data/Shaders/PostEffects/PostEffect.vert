#version 450
// The full-screen pass of every post effect. It draws the renderer's screen quad: corners 0-3
// with the triangles 0, 2, 1 and 3, 2, 0, whose vertices carry no geometry, so the position
// comes from the corner number (the vertex id less the quad's first vertex, QuadBase). Six
// vertices drawn without attributes (QuadBase 0) cover the viewport the same way.
layout(location = 0) out vec2 TexCoords;

layout(location = 31) uniform int QuadBase;

const vec2 Corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1), vec2(0, 0), vec2(1, 1));

void main()
{
    vec2 corner = Corners[clamp(gl_VertexID - QuadBase, 0, 5)];
    TexCoords = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
