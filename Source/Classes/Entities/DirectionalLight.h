// The sun: parallel light along the entity's local +z axis, range fixed at (-500, 500). It
// shadows through a per-camera light for each camera it lights, which owns four box lights
// that cover successive depth slices of that camera's view; every setting that matters is
// forwarded to them.
#pragma once
#include <array>
#include <memory>

#include "Entities/Light.h"

namespace Korvelund
{
    class Framebuffer;

    class DirectionalLight : public Light
    {
    public:
        DirectionalLight();
        ~DirectionalLight() override;

        // The shadow parameters AddCamera gives each cascade of a new per-camera light.
        std::array<Vec2, 4> cascadeshadowparams{Vec2(400.0f, 3.0f), Vec2(400.0f, 3.0f), Vec2(400.0f, 3.0f), Vec2(400.0f, 3.0f)};
        std::int32_t cascadecount = 4;

        void SetRenderLayers(std::uint32_t mask, bool recursive = false) override;
        void SetHidden(bool h) override;
        void SetShadows(bool s) override;
        bool IntersectsPoint(const Vec3& point, float padding) override { return true; }
        void InvalidateShadows() override;
        void SetShadowCascadeDistance(float d0, float d1, float d2, float d3) override;
        using Light::SetShadowCascadeDistance;
        std::shared_ptr<Light> CopyLight(const std::shared_ptr<World>& world, bool deep) override;
        // A directional light's range stays (-500, 500).
        void SetRange(float nearrange, float farrange) override {}
        using Light::SetRange;

        // Makes the camera's per-camera light with this light's state (replacing an earlier
        // one) and lists this light in the camera's lights; the entries of cameras that have
        // gone are dropped.
        virtual void AddCamera(const std::shared_ptr<Camera>& camera);
        // Places this per-camera light's cascades over the camera's view: cascade i covers
        // the depths from cascade distance i - 1 to i, its centre snapped to a grid of
        // 2 x side / shadow-map size in the light's rotation space.
        virtual void UpdateCascades(const std::shared_ptr<Camera>& camera, const std::shared_ptr<Framebuffer>& framebuffer);
        // One cascade's box: its centre in world space and its side.
        struct CascadeFit
        {
            Vec3 position;
            float side = 0.0f;
        };
        // The four boxes UpdateCascades gives the cascades for the camera's view.
        std::array<CascadeFit, 4> FitCascades(Camera& camera, const std::shared_ptr<Framebuffer>& framebuffer) const;
        // Cascade i's shadow parameters (an index outside the cascades only forwards).
        virtual void SetCascadeShadowParameters(float a, float b, int cascade);

        // The per-camera light without its camera links: a directional light outside the
        // world's directional-light list with its four cascade box lights (none without a world
        // or a rendering thread).
        static std::shared_ptr<DirectionalLight> CreateCascadedLight(const std::shared_ptr<World>& world);

        static void BindClass(lua_State* L);

    private:
        // Whether showing the light shows the camera's per-camera light.
        static bool CameraShowsLight(const std::weak_ptr<Camera>& camera);
    };

    std::shared_ptr<DirectionalLight> CreateDirectionalLight(const std::shared_ptr<World>& world);
    // A per-camera light in the camera's world, its mirrors following the camera's; raises
    // "camera must not be NULL" without a camera.
    std::shared_ptr<DirectionalLight> CreateCameraLight(const std::shared_ptr<Camera>& camera);
    // Whether the factory lists new directional lights in their world's directional-light list
    // (off while a per-camera light is made).
    bool& DirectionalLightRegistration();
}
