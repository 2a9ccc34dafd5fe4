// The directional light: its creation, its per-camera light with the cascades, and the
// forwarding of its settings to them.
#include "Entities/DirectionalLight.h"

#include "Render/RenderLight.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace Korvelund
{
    // Returning a reference to the static lets one function serve as both getter and setter.
    bool& DirectionalLightRegistration()
    {
        static bool registering = true;
        return registering;
    }

    DirectionalLight::DirectionalLight()
    {
        // Written straight to the field because SetRange does nothing for this class.
        range = Vec2(-500.0f, 500.0f);
        shadowmapsize = 1024;
    }

    DirectionalLight::~DirectionalLight() = default;

    std::shared_ptr<DirectionalLight> CreateDirectionalLight(const std::shared_ptr<World>& world)
    {
        auto light = std::dynamic_pointer_cast<DirectionalLight>(CreateLight(world, LIGHT_DIRECTIONAL));
        if (!light) return nullptr;
        // Sent once more, so that the mirror hears the size at the world's quality.
        light->shadowmapsize = 0;
        light->SetShadowmapSize(1024);
        return light;
    }

    std::shared_ptr<DirectionalLight> DirectionalLight::CreateCascadedLight(const std::shared_ptr<World>& world)
    {
        // Restores registration in its destructor, so the flag comes back on even if creating the
        // light throws.
        struct Unregistered
        {
            Unregistered() { DirectionalLightRegistration() = false; }
            ~Unregistered() { DirectionalLightRegistration() = true; }
        };
        std::shared_ptr<DirectionalLight> light;
        {
            // The inner scope ends the guard as soon as the light exists, before the box lights
            // are made.
            Unregistered guard;
            light = CreateDirectionalLight(world);
        }
        // The light is still returned here, with an empty cascade list, so callers can't count on
        // four cascades.
        if (!light || !world || !Render::RenderingThreadManager::Instance()) return light;
        for (int i = 0; i < 4; ++i)
        {
            auto cascade = CreateBoxLight(world);
            cascade->descriptor.iscascade = true;
            // A starting pose only, at z 0, 11, 22 and 33; UpdateCascades later replaces position
            // and rotation.
            cascade->SetPosition(0.0f, 4.0f, 11.0f * float(i), false);
            cascade->SetRotation(90.0f, 0.0f, 0.0f, false);
            cascade->SetColor(1.0f, 0.0f, 1.0f, 1.0f, false);
            cascade->SetRange(-500.0f, 500.0f);
            cascade->SetRenderLayers(light->GetRenderLayers(), false);
            light->cascadelights.push_back(cascade);
            auto mirror = std::dynamic_pointer_cast<Render::RenderLight>(cascade->rendernode);
            // The lambda holds the cascade's mirror by shared pointer, which keeps it alive until
            // the queued command has run.
            light->QueueLight([mirror](Render::RenderLight& l) { l.AddCascade(mirror); });
        }
        return light;
    }

    void DirectionalLight::SetShadowCascadeDistance(float d0, float d1, float d2, float d3)
    {
        const Vec4 d(d0, d1, d2, d3);
        // An unchanged set of distances stops here, which spares the shadow invalidation below.
        if (d == descriptor.cascadedistance) return;
        descriptor.cascadedistance = d;
        SendDescriptor();
        for (auto& l : CameraLights()) l->SetShadowCascadeDistance(d0, d1, d2, d3);
        InvalidateShadows();
    }

    void DirectionalLight::InvalidateShadows()
    {
        // On a per-camera light this loop reaches the cascades themselves; on the light that owns
        // it, the next loop gets there through the same method.
        for (auto& c : cascadelights)
            if (c) c->InvalidateShadows();
        for (auto& l : CameraLights()) l->InvalidateShadows();
        Light::InvalidateShadows();
    }

    void DirectionalLight::SetCascadeShadowParameters(float a, float b, int cascade)
    {
        // The sign is tested before the cast, since -1 as std::size_t would be a huge index.
        if (cascade >= 0 && std::size_t(cascade) < cascadelights.size() && cascadelights[std::size_t(cascade)])
            cascadelights[std::size_t(cascade)]->SetShadowParameters(a, b);
        for (auto& l : CameraLights()) l->SetCascadeShadowParameters(a, b, cascade);
    }

    void DirectionalLight::SetShadows(bool s)
    {
        Light::SetShadows(s);
        for (auto& c : cascadelights)
            if (c) c->SetShadows(s);
        for (auto& l : CameraLights()) l->SetShadows(s);
    }

    void DirectionalLight::SetRenderLayers(std::uint32_t mask, bool recursive)
    {
        // An equal mask ends the call before anything is forwarded, so the per-camera lights and
        // cascades keep the masks they have.
        if (mask == renderlayers) return;
        Entity::SetRenderLayers(mask, recursive);
        for (auto& l : CameraLights()) l->SetRenderLayers(mask, recursive);
        for (auto& c : cascadelights)
            if (c) c->SetRenderLayers(mask, false);
    }

    void DirectionalLight::SetHidden(bool h)
    {
        // Unlike the other lights, no shadow invalidation.
        Entity::SetHidden(h);
        for (auto& c : cascadelights)
            if (c) c->SetHidden(h);
        // Hiding reaches every per-camera light, but showing skips those whose camera is gone,
        // hidden or without a projection. The map is walked directly because that choice needs the
        // camera key. A light skipped here is shown again by World::UpdateDirectionalLights once
        // its camera qualifies.
        for (auto& [camera, l] : cameralights)
        {
            if (!l) continue;
            if (h)
                l->SetHidden(true);
            else if (CameraShowsLight(camera))
                l->SetHidden(false);
        }
    }

    std::shared_ptr<Light> DirectionalLight::CopyLight(const std::shared_ptr<World>& w, bool deep)
    {
        // Goes through the factory, so the copy is a full light set up for world w before it takes
        // the settings; a failed creation returns null.
        auto copy = CreateDirectionalLight(w);
        if (copy) CopySettings(copy, deep);
        return copy;
    }
}
