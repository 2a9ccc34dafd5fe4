// What a render mesh tells its culling twin (Culling::CullingSurface derives from it; the
// culling layer sits above this one). The render mesh queues these on the culling thread
// manager; they run on the culling thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class CullingMaterialLink;
    class RenderMesh;

    class CullingSurfaceLink : public Object
    {
    public:
        virtual void SetRenderMesh(std::weak_ptr<RenderMesh> mesh) = 0;
        virtual void SetMaterial(std::shared_ptr<CullingMaterialLink> material, int slot) = 0;
        virtual void SetRenderLayers(std::uint32_t layers) = 0;
        virtual void SetFlags(int flags) = 0;
        virtual void SetMeshOption(bool option) = 0;
        virtual void SetSkinned(bool skinned) = 0;
        // The mesh's vertices, indices and bounds were replaced.
        virtual void SetModified() = 0;

        // How render meshes make their twins (set by the engine's start-up; none without the
        // culling layer, and render meshes then have no twin).
        static std::function<std::shared_ptr<CullingSurfaceLink>()>& Maker();
    };
}
