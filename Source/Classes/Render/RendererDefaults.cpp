#include "Render/RendererDefaults.h"

#include "Assets/Asset.h"
#include "Core/ModuleState.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        struct Defaults
        {
            std::shared_ptr<Material> material;
            std::shared_ptr<Material> material2d;
        };

        Defaults& State() { return *Core::ModuleState<Defaults>(); }
    }

    void CreateDefaultMaterials()
    {
        auto& s = State();
        if (s.material) return;
        auto* manager = RenderingThreadManager::Get();
        if (!manager) return;
        s.material = CreateMaterial();
        if (auto family = LoadShaderFamily(u"Shaders/PBR.fam", LOAD_DEFAULT))
        {
            s.material->SetShaderFamily(family);
            // Its own command besides the material's: the render material holds the family even
            // when the material had it already.
            manager->AddCommand([render = s.material->GetRenderMaterial(), f = family->GetRenderFamily()] {
                render->SetShaderFamily(f);
            });
        }
        manager->AddCommand([render = s.material->GetRenderMaterial()] {
            if (auto* m = RenderingThreadManager::Instance()) m->defaultmaterial = render;
        });
        // The 2D family is set also when it failed to load: the material then has none.
        s.material2d = CreateMaterial();
        s.material2d->SetShaderFamily(LoadShaderFamily(u"Shaders/2D.fam", LOAD_DEFAULT));
        manager->AddCommand([render = s.material2d->GetRenderMaterial()] {
            if (auto* m = RenderingThreadManager::Instance()) m->defaultmaterial2d = render;
        });
    }

    std::shared_ptr<Material> GetDefaultMaterial() { return State().material; }

    std::shared_ptr<Material> GetDefault2DMaterial() { return State().material2d; }
}
