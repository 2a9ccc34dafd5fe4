#version 450
// The plain surface vertex program with its storage reads as uniforms the draw code sets: the
// instance's node rows ("NodeRows", the first four rows of its node record) and record index
// ("DrawNode"), the surface's material index ("DrawMaterial", its draw-stream block's word 0)
// and the pass's view-projection columns as the camera's record keeps them ("PassMatrix"). The
// arithmetic and outputs are Mesh.glsl's for the same records, so the colour pass may draw an
// instance with either.
#define VERTEX_STAGE
#include "Interface.glsl"
#include "Vertex.glsl"
#include "Surface.glsl"

invariant gl_Position;

uniform vec4 NodeRows[4];
uniform vec4 PassMatrix[4];
uniform int DrawNode;
uniform uint DrawMaterial;

void main()
{
    vec4 a = NodeRows[0], b = NodeRows[1], c = NodeRows[2], d = NodeRows[3];
    vec3 k = cross(a.xyz, b.xyz) * c.x;
    mat4 entity = mat4(vec4(a.xyz, 0.0), vec4(b.xyz, 0.0), vec4(k, 0.0), vec4(d.xyz, 1.0));
    mat3 frame = TangentFrame();
    vec4 color = vec4(VertexColor) / 255.0;
    vec4 world = entity * vec4(VertexPosition, 1.0);
    mat3 rotation = mat3(entity);
    SurfacePosition = world.xyz;
    SurfaceTexCoords = VertexTexCoords;
    SurfaceTangent = normalize(rotation * frame[0]);
    SurfaceBitangent = normalize(rotation * frame[1]);
    SurfaceNormal = normalize(rotation * frame[2]);
    // NodeColor of the rows: floats 9-10 the colour as halves, float 15 the flags.
    vec4 node = (floatBitsToUint(d.w) & NODE_TERRAIN) != 0u ? vec4(1.0)
                                                            : vec4(unpackHalf2x16(floatBitsToUint(c.y)), unpackHalf2x16(floatBitsToUint(c.z)));
    SurfaceColor = color * node;
    SurfaceMaterial = DrawMaterial;
    SurfaceNode = DrawNode;
    gl_Position = mat4(PassMatrix[0], PassMatrix[1], PassMatrix[2], PassMatrix[3]) * world;
}
