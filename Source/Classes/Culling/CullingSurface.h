// The culling thread's mirror of a render mesh: its materials, render layers and flags.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "Render/CullingSurfaceLink.h"

namespace Korvelund::Culling
{
    class CameraVisibilityList;
    class CullingMaterial;
    class SurfaceBatch;

    class CullingSurface : public Render::CullingSurfaceLink
    {
    public:
        // 4 if material 3 is set, else 3 if material 2 is, else 2 if material 1 is, else 1.
        int GetMaterialCount() const;

        void SetRenderMesh(std::weak_ptr<Render::RenderMesh> mesh) override;
        // Slots 0..3; others are ignored.
        void SetMaterial(std::shared_ptr<Render::CullingMaterialLink> material, int slot) override;
        void SetRenderLayers(std::uint32_t layers) override;
        void SetFlags(int flags) override;
        void SetMeshOption(bool option) override;
        void SetSkinned(bool skinned) override;
        void SetModified() override;

        bool modified = false;
        bool skinned = false;
        // A surface whose render mesh has expired is not drawn.
        std::weak_ptr<Render::RenderMesh> rendermesh;
        std::array<std::shared_ptr<Render::CullingMaterialLink>, 4> materials;
        int flags = 0;
        std::uint32_t renderlayers = 0xFFFFFFFF;
        bool option = false;

        // Material 0 as a culling material (null for any other kind or none), cast again only
        // when the slot holds another object.
        const CullingMaterial* GetCullingMaterial()
        {
            const auto& material = materials[0];
            // The same pointer under the control block the cache keeps alive: the same object.
            if (material.get() == castraw && !castfrom.owner_before(material) && !material.owner_before(castfrom))
                return castmaterial;
            return Recast();
        }

        // The batch of this surface's mesh that a model's Collect last found in a camera list's
        // pass map, per pass; it stands while the list has not been reset since (its epoch).
        struct BatchCache
        {
            const CameraVisibilityList* list = nullptr;
            std::uint64_t epoch = 0;
            SurfaceBatch* batch = nullptr;
        };
        std::array<BatchCache, 3> batchcache{};

    private:
        const CullingMaterial* Recast();

        std::weak_ptr<Render::CullingMaterialLink> castfrom;
        const Render::CullingMaterialLink* castraw = nullptr;
        const CullingMaterial* castmaterial = nullptr;
    };
}
