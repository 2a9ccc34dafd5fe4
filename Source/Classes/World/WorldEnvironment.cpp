/*
 * Keeps a world's sky geometry, environment maps and shadow quality in step with the renderer.
 * Each setter changes the World's own fields on the calling thread, then queues a command that
 * carries the same value to the render world. The sky quad and box share one material and are made
 * on first need, either by a frame or by the first map change. Setters return early when the value
 * is unchanged, so repeated calls queue nothing.
 */
#include "Assets/Asset.h"
#include "Files/Console.h"
#include "Graphics/BoxMesh.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderTexture.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Render/ShadowMapSize.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Without a rendering thread manager the command is dropped, so callers need no check of
        // their own.
        void QueueRender(Core::Command command)
        {
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
        }

        // Accepts 0 to 6. It must run before the cast to std::size_t, which would turn -1 into a
        // huge array index.
        void CheckEnvironmentIndex(int index)
        {
            if (index < 0 || index > 6) RuntimeError("Index out of range");
        }
    }

    void World::InitEnvironment()
    {
        // The quad doubles as the "already built" mark, which makes the call from every
        // World::Render cheap.
        if (skyquad) return;
        auto quad = CreateMesh(MESH_TRIANGLES);
        if (!quad) return;
        quad->AddVertex(Vec3(0.0f, 0.0f, 0.0f), Vec3(), Vec2(0.0f, 0.0f), 1.0f);
        quad->AddVertex(Vec3(0.0f, -1.0f, 0.0f), Vec3(), Vec2(0.0f, 1.0f), 1.0f);
        quad->AddVertex(Vec3(1.0f, -1.0f, 0.0f), Vec3(), Vec2(1.0f, 1.0f), 1.0f);
        quad->AddVertex(Vec3(1.0f, 0.0f, 0.0f), Vec3(), Vec2(1.0f, 0.0f), 1.0f);
        quad->AddPrimitive(0u, 1u, 2u);
        // Both triangles share the diagonal between corners 0 and 2, so four vertices cover the
        // square.
        quad->AddPrimitive(3u, 2u, 0u);
        quad->QueueUpload();
        skyquad = quad;
        QueueRender([rworld = renderworld, rmesh = quad->GetRenderMesh()] { rworld->skyquad = rmesh; });

        // Drawn behind everything, from inside, never in wire frame; a missing family is no error.
        if (!skymaterial) skymaterial = CreateMaterial();
        skymaterial->SetDepthMask(false);
        skymaterial->SetDepthTest(false);
        skymaterial->SetBackFaceCullMode(false);
        QueueRender([rmaterial = skymaterial->GetRenderMaterial()] {
            if (rmaterial) rmaterial->DisableWireframe();
        });
        skymaterial->SetShaderFamily(LoadShaderFamily(u"Shaders/Sky.fam", LOAD_QUIET));
        quad->SetMaterial(skymaterial, 0);

        // The unit box turned inside out.
        skybox = CreateBoxMesh(1.0f, 1.0f, 1.0f, 1, 1, 1, MESH_TRIANGLES);
        if (!skybox) return;
        skybox->SetMaterial(skymaterial, 0);
        skybox->Flip();
        QueueRender([rworld = renderworld, rmesh = skybox->GetRenderMesh()] { rworld->skybox = rmesh; });
    }

    void World::SetEnvironmentMap(std::shared_ptr<Texture> texture, int index)
    {
        CheckEnvironmentIndex(index);
        auto& slot = environmentmaps[std::size_t(index)];
        // Also ends the call for null on an empty slot, before any sky geometry is made.
        if (slot == texture) return;
        InitEnvironment();
        // A refused map is not stored: the world's slot keeps the map the renderer has.
        if (index <= 2 && texture && texture->GetType() != TEXTURE_CUBE)
        {
            Print("Error: Environment map must be a cubemap.");
            return;
        }
        slot = texture;
        // A null texture passes the cubemap test at every index and reaches the renderer as null.
        QueueRender([rworld = renderworld, rtexture = texture ? texture->GetRenderTexture() : nullptr, index] {
            rworld->SetEnvironmentMap(rtexture, index);
        });
    }

    std::shared_ptr<Texture> World::GetEnvironmentMap(int index)
    {
        CheckEnvironmentIndex(index);
        return environmentmaps[std::size_t(index)];
    }

    void World::SetShadowQuality(float quality)
    {
        // Written as a negation so that NaN, which fails every comparison, is refused along with
        // zero and negatives.
        if (!(quality > 0.0f))
        {
            Print("Error: Shadow map quality must be greater than zero");
            return;
        }
        if (quality == shadowquality) return;
        shadowquality = quality;
        const bool rendering = Render::RenderingThreadManager::Instance() != nullptr;
        bool clamped = false;
        for (auto it = lights.begin(); it != lights.end();)
        {
            auto light = it->lock();
            if (!light)
            {
                it = lights.erase(it);
                continue;
            }
            // Scales from the light's own side, so going from quality 2 to 0.5 does not compound
            // the two factors.
            if (rendering) light->SendShadowmapSize(Render::ShadowMapSize(light->GetShadowmapSize(), quality, &clamped));
            light->RefreshCulling();
            ++it;
        }
        // Once for the whole quality change.
        if (clamped) Print("Warning: Shadow map sizes clamped to " + std::to_string(Render::MaxShadowMapSize()) + ", the largest texture side");
        QueueRender([rworld = renderworld, quality] { rworld->SetShadowQuality(quality); });
    }
}
