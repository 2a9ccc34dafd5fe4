// A directional light's per-camera lights: their creation for a camera, the state they take
// from the light, and the fitting of their cascades to the camera's view each frame.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Files/Console.h"
#include "Math/MathFunctions.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The light and the cascades follow the camera's mirrors (queued: the mirrors may
        // already be running commands on the rendering thread).
        // A per-camera light also names the light it stands for.
        void Follow(const std::shared_ptr<Light>& light, const std::shared_ptr<Render::RenderCamera>& camera,
                    const std::shared_ptr<Light>& standsfor = nullptr)
        {
            auto mirror = light ? std::dynamic_pointer_cast<Render::RenderLight>(light->rendernode) : nullptr;
            auto parent = standsfor ? std::dynamic_pointer_cast<Render::RenderLight>(standsfor->rendernode) : nullptr;
            auto* m = Render::RenderingThreadManager::Instance();
            // A light without a render mirror, or a program without a rendering thread, has
            // nothing to link, so the call does nothing. Passing a null light is therefore
            // allowed.
            if (!mirror || !m) return;
            m->AddCommand([mirror, camera, parent] { mirror->FollowCamera(camera, parent); });
        }

        std::shared_ptr<Render::RenderCamera> RenderCameraOf(const std::shared_ptr<Camera>& camera)
        {
            return std::dynamic_pointer_cast<Render::RenderCamera>(camera->rendernode);
        }
    }

    std::shared_ptr<DirectionalLight> CreateCameraLight(const std::shared_ptr<Camera>& camera)
    {
        // RuntimeError has to leave the function, because the next statement dereferences the
        // camera.
        if (!camera) RuntimeError("camera must not be NULL");
        auto light = DirectionalLight::CreateCascadedLight(camera->GetWorld());
        if (light) Follow(light, RenderCameraOf(camera));
        return light;
    }

    bool DirectionalLight::CameraShowsLight(const std::weak_ptr<Camera>& camera)
    {
        // Locking first turns an expired camera into a plain false, so callers may pass stale map
        // keys.
        auto c = camera.lock();
        return c && !c->GetHidden(false) && c->GetProjectionMode() != PROJECTION_NONE;
    }

    void DirectionalLight::AddCamera(const std::shared_ptr<Camera>& camera)
    {
        auto light = CreateCameraLight(camera);
        if (!light) return;
        // The per-camera lights of cameras that have gone go with them.
        for (auto it = cameralights.begin(); it != cameralights.end();)
            it = it->first.expired() ? cameralights.erase(it) : std::next(it);
        // Assigning through the key replaces an earlier per-camera light for the same camera, so a
        // second call rebuilds it instead of adding another.
        cameralights[camera] = light;
        // CreateCameraLight has already queued a link to the camera without a parent; this second
        // one adds the light that the per-camera light stands for.
        Follow(light, RenderCameraOf(camera), std::static_pointer_cast<Light>(SharedFromThis()));
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        // AddCamera can run again for the same camera, so the list is searched first to keep this
        // light from appearing twice.
        const bool listed = std::any_of(camera->lights.begin(), camera->lights.end(),
                                        [&](const std::weak_ptr<Entity>& l) { return l.lock() == self; });
        if (!listed) camera->lights.push_back(self);

        light->SetMatrix(globalmatrix, true);
        light->SetColor(colorvalue, false);
        light->SetRenderLayers(GetRenderLayers(), false);
        const Vec4 d = GetShadowCascadeDistance();
        light->SetShadowCascadeDistance(d.x, d.y, d.z, d.w);
        light->SetShadows(castshadows);
        // The light's map size too, so that the cascades' maps and the fit's texel grid agree
        // with it (the cascades were made as box lights of their own size).
        light->SetShadowmapSize(shadowmapsize);
        const auto rendercamera = RenderCameraOf(camera);
        // Negative counts are raised to 0 before the cast, which would otherwise make them huge,
        // and the list size caps the rest: with four cascades, a cascadecount of 6 gives 4 and -1
        // gives 0.
        const std::size_t count = std::min<std::size_t>(std::size_t(std::max(0, cascadecount)), light->cascadelights.size());
        for (std::size_t i = 0; i < count; ++i)
        {
            auto& cascade = light->cascadelights[i];
            if (!cascade) continue;
            // The index has to be in the descriptor before the descriptor is updated on the next
            // line.
            cascade->descriptor.cascadeindex = int(i);
            cascade->UpdateDescriptorBounds();
            // Set through the per-camera light, which picks the cascade by index. Clamping to 3
            // keeps the read inside the four-entry array if the list ever grows longer.
            light->SetCascadeShadowParameters(cascadeshadowparams[std::min<std::size_t>(i, 3)].x,
                                              cascadeshadowparams[std::min<std::size_t>(i, 3)].y, int(i));
            cascade->SetShadows(castshadows);
            cascade->SetShadowmapSize(shadowmapsize);
        }
        // Runs over the whole list, including cascades beyond cascadecount, and comes after the
        // loop above has set them up.
        for (auto& cascade : light->cascadelights) Follow(cascade, rendercamera);
    }

    // Works in three steps for each slice: find its centre and size from the camera, snap the
    // centre in the light's rotation space, then turn it back to world space. Nothing is changed
    // on the light or its cascades, so UpdateCascades applies the result.
    std::array<DirectionalLight::CascadeFit, 4> DirectionalLight::FitCascades(Camera& camera, const std::shared_ptr<Framebuffer>& framebuffer) const
    {
        std::array<CascadeFit, 4> fits{};
        const Vec4 distances = GetShadowCascadeDistance();
        const float s = float(shadowmapsize);
        // The light's rotation alone.
        Mat4 r = globalmatrix;
        // Normalizing the axes strips the scale and the next lines clear the translation.
        // Distances then mean the same in both spaces, and the snapping grid stays fixed to the
        // world origin instead of moving with the light.
        r.i = Vec4(Vec3(r.i.x, r.i.y, r.i.z).Normalize(), 0.0f);
        r.j = Vec4(Vec3(r.j.x, r.j.y, r.j.z).Normalize(), 0.0f);
        r.k = Vec4(Vec3(r.k.x, r.k.y, r.k.z).Normalize(), 0.0f);
        r.t = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        const Mat4 inverse = r.Inverse();
        float previous = distances[0];
        for (int i = 0; i < 4; ++i)
        {
            const float c = distances[i];
            // The middle of the slice on the camera's view axis: for a slice from 10 to 30 the
            // depth is 10 + 20 * 0.5 = 20.
            const Vec3 centre = camera.globalmatrix * Vec3(0.0f, 0.0f, previous + (c - previous) * 0.5f);
            const Vec3 corner = camera.Unproject(Vec3(0.0f, 0.0f, c), framebuffer);
            // Half a side equals the distance from the centre to the unprojected point at depth c,
            // so the box reaches that point however the light is turned. Turning the camera alone
            // leaves this distance unchanged, which keeps the grid step steady.
            const float side = 2.0f * (corner - centre).Length();
            // Two shadow-map texels wide: a side of 64 with a 1024 map gives 128 / 1024 = 0.125.
            const float step = 2.0f * side / s;
            Vec3 p = inverse * centre;
            // A zero or unusable step (a view of no size) leaves the centre unsnapped.
            if (step > 0.0f && std::isfinite(step))
            {
                // Moving the box in whole steps keeps shadow edges from shimmering as the camera
                // moves. With a step of 0.125, 3.3 becomes 26.4 steps, rounds to 26 and lands on
                // 3.25. Depth along the light is left unsnapped, since it doesn't shift the map
                // sideways.
                p.x = float(Round(p.x * (1.0f / step))) * step;
                p.y = float(Round(p.y * (1.0f / step))) * step;
            }
            fits[std::size_t(i)] = CascadeFit{r * p, side};
            previous = c;
        }
        return fits;
    }

    void DirectionalLight::UpdateCascades(const std::shared_ptr<Camera>& camera, const std::shared_ptr<Framebuffer>& framebuffer)
    {
        // Unproject refuses cameras without a projection.
        if (!camera || camera->GetProjectionMode() == PROJECTION_NONE) return;
        const auto fits = FitCascades(*camera, framebuffer);
        const Quat q = GetQuaternion(true);
        // Bounded by both the list and the four fits, so a light without cascades passes through
        // without effect.
        for (std::size_t i = 0; i < cascadelights.size() && i < 4; ++i)
        {
            auto box = std::dynamic_pointer_cast<BoxLight>(cascadelights[i]);
            if (!box) continue;
            box->InvalidateShadows();
            box->SetPosition(fits[i].position, true);
            // The fit was snapped in the light's rotation space, so each box has to take the same
            // rotation for the grid to line up with its map.
            box->SetRotation(q, false);
            box->SetArea(fits[i].side, fits[i].side);
            box->Sync();
        }
    }

    // Runs in two passes per visible light. The first makes or shows a per-camera light for each
    // camera that qualifies, and the second fits the cascades, so a light added in this call is
    // fitted in the same call. Expired lights and cameras are dropped along the way.
    void World::UpdateDirectionalLights(const std::shared_ptr<Framebuffer>& framebuffer)
    {
        auto* m = Render::RenderingThreadManager::Instance();
        for (auto lit = directionallights.begin(); lit != directionallights.end();)
        {
            auto entity = lit->lock();
            if (!entity)
            {
                lit = directionallights.erase(lit);
                continue;
            }
            // Advanced before the checks below, so that their continue can't stall the loop; the
            // camera loops do the same.
            ++lit;
            auto light = std::dynamic_pointer_cast<DirectionalLight>(entity);
            if (!light || light->GetHidden(true)) continue;
            for (auto cit = cameras.begin(); cit != cameras.end();)
            {
                auto entry = cit->lock();
                if (!entry)
                {
                    cit = cameras.erase(cit);
                    continue;
                }
                ++cit;
                auto camera = std::dynamic_pointer_cast<Camera>(entry);
                // The masks must share at least one bit: layers 3 and 2 meet in 2 and pass, while
                // 1 and 2 give 0 and skip the camera.
                if (!camera || camera->GetHidden(false) || camera->GetProjectionMode() != PROJECTION_PERSPECTIVE ||
                    (camera->GetRenderLayers() & light->GetRenderLayers()) == 0 || !camera->lighting)
                    continue;
                auto found = light->cameralights.find(camera);
                // An existing per-camera light is reused and merely shown, which brings back one
                // that was hidden earlier.
                if (found != light->cameralights.end() && found->second)
                    found->second->SetHidden(false);
                else
                    light->AddCamera(camera);
            }
            for (auto it = light->cameralights.begin(); it != light->cameralights.end();)
            {
                auto camera = it->first.lock();
                if (!camera)
                {
                    it = light->cameralights.erase(it);
                    continue;
                }
                auto companion = it->second;
                ++it;
                // Looser than the test in the first pass: a per-camera light that already exists
                // is also fitted for a camera with another projection, as long as it has one.
                if (camera->GetProjectionMode() == PROJECTION_NONE || camera->GetHidden(true) || !companion) continue;
                companion->UpdateCascades(camera, framebuffer);
                auto mirror = std::dynamic_pointer_cast<Render::RenderLight>(companion->rendernode);
                if (!mirror || !m) continue;
                // Read here and captured by value, so the queued command doesn't touch the camera
                // when it runs later.
                const float t = camera->GetTessellation();
                m->AddCommand([mirror, t] { mirror->SetTessellation(t); });
            }
        }
    }
}
