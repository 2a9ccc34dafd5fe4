// The plain surface vertex program: the vertex in world space through the entity matrix.
#define VERTEX_STAGE
#include "Interface.glsl"
#include "Vertex.glsl"
#include "Surface.glsl"

// The vertex in the entity's space; the animation program moves it by its bones first.
void LocalVertex(out vec3 position, out mat3 frame);

void main()
{
    vec3 position;
    mat3 frame;
    LocalVertex(position, frame);
    vec4 world = EntityMatrix * vec4(position, 1.0);
    mat3 rotation = mat3(EntityMatrix);
    SurfacePosition = world.xyz;
    SurfaceTexCoords = VertexTexCoords;
    SurfaceTangent = normalize(rotation * frame[0]);
    SurfaceBitangent = normalize(rotation * frame[1]);
    SurfaceNormal = normalize(rotation * frame[2]);
    SurfaceColor = vec4(VertexColor) / 255.0;
    gl_Position = ProjectionViewMatrix * world;
}
