/*
 * Stores what the render side sets on a surface and caches the cast of material 0. The setters
 * only store values; Recast refills the three cast fields that GetCullingMaterial compares with
 * slot 0 before it trusts them.
 */
#include "Culling/CullingSurface.h"

#include "Culling/CullingMaterial.h"

namespace Korvelund::Culling
{
    int CullingSurface::GetMaterialCount() const
    {
        // Gaps count: with only materials 0 and 2 set the result is 3, so slot 1 can be null
        // within the count.
        for (int slot = 3; slot > 0; --slot)
            if (materials[slot]) return slot + 1;
        return 1;
    }

    const CullingMaterial* CullingSurface::Recast()
    {
        const auto& material = materials[0];
        // The weak reference keeps the control block from being reused, so a new material at the
        // old address still compares as different.
        castfrom = material;
        castraw = material.get();
        castmaterial = dynamic_cast<const CullingMaterial*>(castraw);
        return castmaterial;
    }

    void CullingSurface::SetRenderMesh(std::weak_ptr<Render::RenderMesh> mesh)
    {
        rendermesh = std::move(mesh);
    }

    void CullingSurface::SetMaterial(std::shared_ptr<Render::CullingMaterialLink> material, int slot)
    {
        if (slot < 0 || slot > 3) return;
        materials[slot] = std::move(material);
    }

    void CullingSurface::SetRenderLayers(std::uint32_t layers)
    {
        renderlayers = layers;
    }

    void CullingSurface::SetFlags(int value)
    {
        flags = value;
    }

    void CullingSurface::SetMeshOption(bool value)
    {
        option = value;
    }

    void CullingSurface::SetSkinned(bool value)
    {
        skinned = value;
    }

    void CullingSurface::SetModified()
    {
        modified = true;
    }
}
