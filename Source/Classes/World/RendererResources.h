// What the renderer needs that no scene names: each world's unit cube and unit sphere (made by
// World::CreateRenderResources on the world's first frame) and, once per process, the
// refraction effect and the start-up shaders. Main thread.
#pragma once
#include <memory>
#include <set>

namespace Korvelund
{
    class Mesh;
    class PostEffect;
    class Shader;

    // Edge 1 centred on the origin: 24 vertices, four per face (-Z, +Z, -X, +X, -Y, +Y), 12 triangles.
    std::shared_ptr<Mesh> CreateUnitCubeMesh();
    // Radius 0.5: 64 segments from azimuth 90 degrees (u from 1 down) by 32 bands, no shared
    // vertex: 8,064 vertices and 3,968 triangles, normals along the positions.
    std::shared_ptr<Mesh> CreateUnitSphereMesh();

    // Once per process (later calls do nothing, also after a failed load): the refraction
    // effect, the horizontal and vertical blur, the IBL filter and the SSR downsample shaders,
    // each handed to the rendering thread manager when its files loaded.
    void LoadRendererStartupResources();

    // What the loader keeps (empty before it ran).
    struct RendererStartupResources
    {
        bool loaded = false;
        std::shared_ptr<PostEffect> refraction;
        std::shared_ptr<Shader> iblfilter;
        std::shared_ptr<Shader> ssrdownsample;
        // The blur shaders that loaded.
        std::set<std::shared_ptr<Shader>> shaders;
    };
    const RendererStartupResources& GetRendererStartupResources();
}
