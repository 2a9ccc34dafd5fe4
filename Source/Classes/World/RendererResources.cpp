/*
 * Builds the cube and sphere meshes vertex by vertex and loads the shared effect and shaders. Each
 * result takes the same path: the asset is made on the calling thread, its render object is
 * fetched there, and a queued command stores that object in the render world or the rendering
 * thread manager. CreateRenderResources works per world with cubemesh as its done mark;
 * LoadRendererStartupResources uses the loaded flag in the module state, which also keeps its
 * assets.
 */
#include "World/RendererResources.h"

#include <cmath>

#include "Assets/Asset.h"
#include "Core/ModuleState.h"
#include "Graphics/Mesh.h"
#include "Graphics/PostEffect.h"
#include "Graphics/ScreenQuad.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/Texture.h"
#include "Render/RenderMesh.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShader.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        RendererStartupResources& State() { return *Core::ModuleState<RendererStartupResources>(); }

        // Without a rendering thread manager the command is dropped, not kept for later.
        void QueueRender(Core::Command command)
        {
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
        }

        constexpr float Radians = 0.017453292f;

        // Polar angle from +Y and azimuth, in degrees, on a sphere of radius 0.5. Azimuth 90 faces
        // +Z and grows towards +X: (90, 90) gives (0, 0, 0.5) and (90, 180) gives (0.5, 0, 0).
        Vec3 SpherePoint(float polar, float azimuth)
        {
            const float t = polar * Radians, a = azimuth * Radians;
            return Vec3(-0.5f * std::sin(t) * std::cos(a), 0.5f * std::cos(t), 0.5f * std::sin(t) * std::sin(a));
        }

        // A program of the post-effect vertex stage and a fragment stage.
        std::shared_ptr<Shader> PostEffectShader(const char16_t* fragment, int flags)
        {
            // Slot 0 takes the vertex module and slot 4 the fragment module. The shader is
            // returned even when a file did not load, so callers test GetModule before handing it
            // on.
            auto shader = CreateShader();
            shader->SetModule(LoadShaderModule(u"Shaders/PostEffects/PostEffect.vert", flags), 0);
            shader->SetModule(LoadShaderModule(fragment, flags), 4);
            return shader;
        }
    }

    std::shared_ptr<Mesh> CreateUnitCubeMesh()
    {
        struct Face
        {
            Vec3 normal;
            Vec3 corners[4];
            // Triangles (a, b, c), (a, c, d); else (c, b, a), (d, c, a).
            bool forward;
        };
        const float h = 0.5f;
        const Face faces[6] = {
            {Vec3(0, 0, -1), {Vec3(-h, -h, -h), Vec3(-h, h, -h), Vec3(h, h, -h), Vec3(h, -h, -h)}, true},
            {Vec3(0, 0, 1), {Vec3(-h, -h, h), Vec3(-h, h, h), Vec3(h, h, h), Vec3(h, -h, h)}, false},
            {Vec3(-1, 0, 0), {Vec3(-h, -h, -h), Vec3(-h, h, -h), Vec3(-h, h, h), Vec3(-h, -h, h)}, false},
            {Vec3(1, 0, 0), {Vec3(h, -h, -h), Vec3(h, h, -h), Vec3(h, h, h), Vec3(h, -h, h)}, true},
            {Vec3(0, -1, 0), {Vec3(-h, -h, -h), Vec3(-h, -h, h), Vec3(h, -h, h), Vec3(h, -h, -h)}, false},
            {Vec3(0, 1, 0), {Vec3(-h, h, -h), Vec3(-h, h, h), Vec3(h, h, h), Vec3(h, h, -h)}, true},
        };
        const Vec2 uv[4] = {Vec2(0, 0), Vec2(0, 1), Vec2(1, 1), Vec2(1, 0)};
        auto mesh = CreateMesh(MESH_TRIANGLES);
        if (!mesh) return nullptr;
        for (const Face& face : faces)
        {
            std::uint32_t v[4];
            for (int k = 0; k < 4; ++k) v[k] = mesh->AddVertex(face.corners[k], face.normal, uv[k], 1.0f);
            // Each triangle's (b - a) x (c - a) must point along the face normal. For -Z the
            // corners in order give (0, 1, 0) x (1, 1, 0) = (0, 0, -1), which matches; +Z has the
            // same x and y order, so it is reversed.
            if (face.forward)
            {
                mesh->AddPrimitive(v[0], v[1], v[2]);
                mesh->AddPrimitive(v[0], v[2], v[3]);
            }
            else
            {
                mesh->AddPrimitive(v[2], v[1], v[0]);
                mesh->AddPrimitive(v[3], v[2], v[0]);
            }
        }
        return mesh;
    }

    std::shared_ptr<Mesh> CreateUnitSphereMesh()
    {
        constexpr int segments = 64, bands = 32;
        // Serves both directions, as 360 / 64 and 180 / 32 are both 5.625 degrees. Changing
        // segments or bands also means changing this, the 1/128 (half a segment's u) and the 31
        // below.
        constexpr float step = 5.625f;
        auto mesh = CreateMesh(MESH_TRIANGLES);
        if (!mesh) return nullptr;
        const Vec3 zero;
        for (int s = 0; s < segments; ++s)
        {
            const float a0 = 90.0f + step * float(s), a1 = a0 + step;
            // Segment 0 spans u from 1 down to 0.984375; its own pole vertices sit midway, at
            // 0.9921875.
            const float u0 = 1.0f - float(s) / float(segments), u1 = u0 - 1.0f / float(segments);
            // The caps: each pole with the nearest ring's two corners.
            const std::uint32_t top = mesh->AddVertex(Vec3(0, 0.5f, 0), zero, Vec2(u0 - 1.0f / 128.0f, 0), 1.0f);
            const std::uint32_t bottom = mesh->AddVertex(Vec3(0, -0.5f, 0), zero, Vec2(u0 - 1.0f / 128.0f, 1), 1.0f);
            const float first = 1.0f / float(bands), last = 31.0f / float(bands);
            const std::uint32_t up0 = mesh->AddVertex(SpherePoint(step, a0), zero, Vec2(u0, first), 1.0f);
            const std::uint32_t down0 = mesh->AddVertex(SpherePoint(180.0f - step, a0), zero, Vec2(u0, last), 1.0f);
            const std::uint32_t up1 = mesh->AddVertex(SpherePoint(step, a1), zero, Vec2(u1, first), 1.0f);
            const std::uint32_t down1 = mesh->AddVertex(SpherePoint(180.0f - step, a1), zero, Vec2(u1, last), 1.0f);
            mesh->AddPrimitive(top, up0, up1);
            mesh->AddPrimitive(down1, down0, bottom);
            // The caps above are bands 0 and 31, so this covers 1 to 30. Per segment that makes 6
            // + 30 * 4 = 126 vertices and 2 + 30 * 2 = 62 triangles.
            for (int i = 1; i < bands - 1; ++i)
            {
                const float t0 = step * float(i), t1 = step * float(i + 1);
                const float v0 = float(i) / float(bands), v1 = float(i + 1) / float(bands);
                const std::uint32_t a = mesh->AddVertex(SpherePoint(t0, a0), zero, Vec2(u0, v0), 1.0f);
                const std::uint32_t b = mesh->AddVertex(SpherePoint(t1, a0), zero, Vec2(u0, v1), 1.0f);
                const std::uint32_t c = mesh->AddVertex(SpherePoint(t0, a1), zero, Vec2(u1, v0), 1.0f);
                const std::uint32_t d = mesh->AddVertex(SpherePoint(t1, a1), zero, Vec2(u1, v1), 1.0f);
                mesh->AddPrimitive(c, a, b);
                mesh->AddPrimitive(d, c, b);
            }
        }
        const std::uint32_t count = std::uint32_t(mesh->CountVertices());
        // Replaces the placeholder normals. The centre is the origin, so a position's direction is
        // its normal, and the duplicates along segment edges agree without being shared.
        for (std::uint32_t v = 0; v < count; ++v) mesh->SetVertexNormal(v, mesh->GetVertexPosition(v).Normalize());
        return mesh;
    }

    void World::CreateRenderResources()
    {
        // If the cube could not be made, cubemesh stays null and the next call goes through the
        // whole set-up again.
        if (cubemesh) return;
        InitEnvironment();
        EnsureScreenQuad();
        if (auto brdf = LoadTexture(u"Materials/BRDF/lut_ggx.dds", LOAD_QUIET))
        {
            brdf->SetClampMode(3);
            SetEnvironmentMap(brdf, 3);
        }
        cubemesh = CreateUnitCubeMesh();
        if (cubemesh)
        {
            // Uploaded with the frame's other meshes.
            cubemesh->QueueUpload();
            // Both pointers are copied here, on the calling thread, so the command touches neither
            // the World nor the Mesh when it runs.
            QueueRender([rworld = renderworld, rmesh = cubemesh->GetRenderMesh()] { rworld->cubemesh = rmesh; });
        }
        spheremesh = CreateUnitSphereMesh();
        if (spheremesh)
        {
            spheremesh->SubmitToRenderer();
            QueueRender([rworld = renderworld, rmesh = spheremesh->GetRenderMesh()] { rworld->spheremesh = rmesh; });
        }
    }

    void LoadRendererStartupResources()
    {
        auto& s = State();
        // Without a manager the flag stays clear, so a call made once it exists still loads.
        // Otherwise the flag is set before the first load, which is why a failed file is not tried
        // again.
        if (s.loaded || !Render::RenderingThreadManager::Instance()) return;
        s.loaded = true;
        using Manager = Render::RenderingThreadManager;
        if ((s.refraction = LoadPostEffect(u"Effects/Refraction.fx", LOAD_QUIET)))
            QueueRender([effect = s.refraction->GetRenderEffect()] { Manager::Instance()->refractioneffect = effect; });

        // The blurs are kept only when their fragment stage loaded.
        struct Blur
        {
            const char16_t* fragment;
            std::shared_ptr<Render::RenderShader> Manager::*slot;
        };
        for (const Blur& blur : {Blur{u"Shaders/PostEffects/BlurX.frag", &Manager::blurxshader},
                                 Blur{u"Shaders/PostEffects/BlurY.frag", &Manager::bluryshader}})
        {
            auto shader = PostEffectShader(blur.fragment, LOAD_DEFAULT);
            if (!shader->GetModule(4)) continue;
            s.shaders.insert(shader);
            QueueRender([program = shader->GetRenderShader(), slot = blur.slot] { (Manager::Instance()->*slot) = program; });
        }

        // Quiet: a game may ship without them (the SSR downsample ships with a later feature).
        s.iblfilter = PostEffectShader(u"Shaders/PostEffects/IBLFilter.frag", LOAD_QUIET);
        // Unlike the blurs, iblfilter and ssrdownsample stay in the state even without their
        // modules, so a non-null pointer there does not prove a loaded shader.
        if (s.iblfilter->GetModule(0) && s.iblfilter->GetModule(4))
            QueueRender([program = s.iblfilter->GetRenderShader()] { Manager::Instance()->iblfiltershader = program; });
        s.ssrdownsample = PostEffectShader(u"Shaders/PostEffects/SSRDownsample.frag", LOAD_QUIET);
        if (s.ssrdownsample->GetModule(4))
            QueueRender([program = s.ssrdownsample->GetRenderShader()] { Manager::Instance()->ssrdownsampleshader = program; });
    }

    // Refers to the live state: a reference taken before loading shows the resources afterwards.
    const RendererStartupResources& GetRendererStartupResources() { return State(); }
}
