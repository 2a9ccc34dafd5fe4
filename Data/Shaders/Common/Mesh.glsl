// The plain surface vertex program: the instance's node record places the vertex in the world
// and the camera record projects it. The draw-stream block of the surface starts at the draw's
// base instance.
#define VERTEX_STAGE
#include "Interface.glsl"
#include "Vertex.glsl"
#include "Surface.glsl"

// Depth prepasses may draw the same positions with DepthMesh.vert, and the colour pass tests
// for equal depth: both programs compute the position the same way.
invariant gl_Position;

// The vertex in the node's space and its colour; the animation program moves it by its bones
// first (and has no vertex colour: the colour bytes carry bone indices there).
void LocalVertex(int node, out vec3 position, out mat3 frame, out vec4 color);

#ifdef MESH_LAYER
// Mesh layers: the layer's command buffer (11 words per command, word 5 the material index),
// the visible instance indices from the command's base instance, and the instance matrices.
layout(std430, binding = 8) readonly buffer LayerCommands
{
    uint layercommands[];
};
layout(std430, binding = 9) readonly buffer LayerVisible
{
    uint layervisible[];
};
layout(std430, binding = 11) readonly buffer LayerInstances
{
    mat4 layerinstances[];
};
uniform uint offset;
uniform int TerrainID;

int InstanceNode()
{
    return TerrainID;
}

mat4 InstanceMatrix(int node)
{
    return layerinstances[layervisible[uint(gl_BaseInstanceARB) + uint(gl_InstanceID)]];
}

uint InstanceMaterial()
{
    return layercommands[(offset + uint(gl_DrawIDARB)) * 11u + 5u];
}
#else
// The record index of this instance's node.
int InstanceNode()
{
    uint w = uint(gl_BaseInstanceARB) + 16u + 2u * uint(gl_InstanceID);
    return int((StreamWord(w) | (StreamWord(w + 1u) << 16)) * 2u);
}

mat4 InstanceMatrix(int node)
{
    return SpriteMatrix(node, NodeMatrix(node));
}

uint InstanceMaterial()
{
    return StreamWord(uint(gl_BaseInstanceARB));
}
#endif

void main()
{
    int node = InstanceNode();
    vec3 position;
    mat3 frame;
    vec4 color;
    LocalVertex(node, position, frame, color);
    mat4 entity = InstanceMatrix(node);
    vec4 world = entity * vec4(position, 1.0);
    mat3 rotation = mat3(entity);
    SurfacePosition = world.xyz;
    SurfaceTexCoords = VertexTexCoords;
    SurfaceTangent = normalize(rotation * frame[0]);
    SurfaceBitangent = normalize(rotation * frame[1]);
    SurfaceNormal = normalize(rotation * frame[2]);
#ifdef MESH_LAYER
    SurfaceColor = color;
#else
    SurfaceColor = color * NodeColor(node);
#endif
    SurfaceMaterial = InstanceMaterial();
    SurfaceNode = node;
    gl_Position = CameraViewProjection() * world;
}
