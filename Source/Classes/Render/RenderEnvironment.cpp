/*
 * Applies a world's environment maps and tessellation: map 0 also goes onto the sky quad's
 * material, and it and the tessellation are passed to the culling world as queued commands.
 */
#include <cmath>

#include "Render/CullingWorldLink.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderTexture.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    void RenderWorld::SetEnvironmentMap(std::shared_ptr<RenderTexture> texture, int kind)
    {
        if (kind < 0 || kind >= int(environmentmaps.size())) return;
        auto& slot = environmentmaps[std::size_t(kind)];
        if (slot == texture) return;
        slot = texture;
        if (kind != 0) return;
        std::shared_ptr<RenderMaterial> material = skyquad ? skyquad->materials[0] : nullptr;
        if (material)
        {
            material->SetTexture(texture, 0);
            material->SetDepthMask(false);
            material->SetDepthTest(false);
        }
        if (!cullingworld) return;
        // Without a texture or a sky material the twin is null, and that null is still queued.
        std::shared_ptr<CullingMaterialLink> twin = texture && material ? material->cullingmaterial : nullptr;
        if (auto* m = RenderingThreadManager::Instance())
            m->AddCullingCommand([world = cullingworld, twin] { world->SetBackgroundMaterial(twin); });
    }

    void RenderWorld::SetTessellation(float value)
    {
        // NaN needs its own test because it fails every comparison; like a negative value it
        // becomes 0.
        tessellation = std::isnan(value) || value < 0.0f ? 0.0f : value;
        QueueCulling([world = cullingworld, t = tessellation] { world->SetTessellation(t); });
    }
}
