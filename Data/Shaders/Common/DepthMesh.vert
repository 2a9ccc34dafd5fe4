#version 450
// Shadow faces of plain opaque meshes: the position alone, from uniforms the draw code sets, so
// that no vertex reads storage. "FaceMatrix" holds the face's view-projection columns as the
// light's record keeps them, "NodeRows" the first four rows of the instance's node record; the
// arithmetic is Mesh.vert's for the same records.
layout(location = 0) in vec3 VertexPosition;

uniform vec4 FaceMatrix[4];
uniform vec4 NodeRows[4];

// As Mesh.glsl: a prepass drawn with this program leaves the depth the colour pass tests as equal.
invariant gl_Position;

void main()
{
    vec4 a = NodeRows[0], b = NodeRows[1], c = NodeRows[2], d = NodeRows[3];
    vec3 k = cross(a.xyz, b.xyz) * c.x;
    mat4 entity = mat4(vec4(a.xyz, 0.0), vec4(b.xyz, 0.0), vec4(k, 0.0), vec4(d.xyz, 1.0));
    vec4 world = entity * vec4(VertexPosition, 1.0);
    gl_Position = mat4(FaceMatrix[0], FaceMatrix[1], FaceMatrix[2], FaceMatrix[3]) * world;
}
