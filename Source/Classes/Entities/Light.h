// Lights: the entity kinds that carry what the renderer shades and shadows with. Every change
// of a parameter sends the whole descriptor to the light's render mirror.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Core/Table.h"
#include "Entities/Entity.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Render/CameraProjectionMode.h"
#include "Render/LightDescriptor.h"
#include "World/WorldLight.h"

struct lua_State;

namespace Korvelund
{
    namespace Render
    {
        class RenderLight;
    }
    class Camera;
    class DirectionalLight;

    enum LightType
    {
        LIGHT_NONE = 0,
        LIGHT_PROBE = 1,
        LIGHT_SPOT = 2,
        LIGHT_BOX = 4,
        LIGHT_POINT = 5,
        LIGHT_DIRECTIONAL = 6
    };

    enum LightFalloffMode
    {
        LIGHTFALLOFF_INVERSESQUARE = 0,
        LIGHTFALLOFF_LINEAR = 1
    };

    class Light : public Entity, public WorldLight
    {
    public:
        Light();
        ~Light() override;

        CameraProjectionMode projectionmode = PROJECTION_PERSPECTIVE;
        Vec2 range{0.1f, 5.0f};
        Vec2 coneangles{45.0f, 35.0f};
        std::int32_t shadowmapsize = 512;
        Core::LightDescriptor descriptor;
        std::vector<std::shared_ptr<Light>> cascadelights;
        float lightsparevalue = 0.0f;

        // Directional lights, scene data and colour.
        // A directional light's per-camera lights, one per camera that it lights.
        std::map<std::weak_ptr<Camera>, std::shared_ptr<DirectionalLight>, std::owner_less<std::weak_ptr<Camera>>> cameralights;
        // The light keys, then the entity's; a light key of the wrong type fails the load with
        // its "Error: " line (what was read before stays applied).
        bool Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        bool Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        // The per-camera lights follow the colour.
        void SetColor(float r, float g, float b, float a = 1.0f, bool recursive = false) override;
        using Entity::SetColor;
        // The live per-camera lights.
        std::vector<std::shared_ptr<DirectionalLight>> CameraLights() const;
        // Copies and instances: a new light of the kind in the world with this light's settings
        // (CopyLight), then the children, then the components' Start.
        using Entity::Copy;
        using Entity::Instantiate;
        std::shared_ptr<Entity> Copy(const std::shared_ptr<World>& world, bool recursive = true, bool callstart = true) override;
        std::shared_ptr<Entity> Instantiate(const std::shared_ptr<World>& world, bool recursive = true,
                                            bool callstart = true) override;

        // Entity operations.
        void RecordShadowMove() override {}
        void UpdateTransform() override;
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        void SetMatrix(const Mat4& m, bool global = true) override;
        void SetHidden(bool h) override;
        void SetShadows(bool s) override;

        // Whether the light's volume, widened by the padding, holds the world-space point.
        virtual bool IntersectsPoint(const Vec3& point, float padding) = 0;
        // Copies this light's settings into a light of the same kind (deep for copies,
        // shallow for instances).
        virtual void CopySettings(const std::shared_ptr<Light>& target, bool deep);
        // A new light of the same kind in the world with this light's settings: what the
        // kind's Copy (deep) and Instantiate (shallow) make before the children.
        virtual std::shared_ptr<Light> CopyLight(const std::shared_ptr<World>& world, bool deep) = 0;
        virtual void UpdateVolume() {}
        virtual void InvalidateShadows();
        virtual void Unhide();
        virtual void SetProjectionMode(CameraProjectionMode mode);
        virtual void UpdateDescriptorBounds();
        virtual void UpdateLinkedTransforms();
        virtual void SetShadowCascadeDistance(float d0, float d1, float d2, float d3);
        virtual void SetShadowCascadeDistance(float d);
        virtual Vec4 GetShadowCascadeDistance() const { return descriptor.cascadedistance; }
        virtual Vec2 GetRange() const { return range; }
        virtual void SetShadowParameters(float a, float b);
        virtual Vec2 GetShadowParameters() const { return descriptor.shadowparams; }
        virtual void SetLightSpareValue(float v) { lightsparevalue = v; }
        virtual float GetLightSpareValue() const { return lightsparevalue; }
        virtual void SetRange(float nearrange, float farrange);
        // Spot and point lights: (range / 100, range); box lights (0, range); others ignore it.
        virtual void SetRange(float farrange);
        virtual void SetFalloff(LightFalloffMode mode);
        virtual LightFalloffMode GetFalloff() const { return LightFalloffMode(descriptor.falloff); }
        // Sizes below 1, non-powers of two and the current size change nothing.
        virtual void SetShadowmapSize(int size);
        int GetShadowmapSize() const override { return shadowmapsize; }

        // The world's passes.
        void SendShadowmapSize(int size) override;
        void RefreshCulling() override;
        bool CastsShadows() const override { return GetShadows(true); }
        int GetLightType() const override { return descriptor.lighttype; }
        bool IntersectsSphere(const Vec3& centre, float radius) const override;

        // Scene-file keys: the light's object nested in the entity's scene object under the
        // kind's name ("pointlight", "spotlight", "boxlight").
        const char* SceneKey() const;
        // Fills the nested object (made when absent).
        void SaveLightKeys(lumetra::table& object);
        // Reads the nested object's keys; a prefab member reads none. An element of the wrong
        // type prints an "Error: " line and fails (false); the keys read before it stay applied.
        bool LoadLightKeys(const lumetra::table& object);

        static void BindClass(lua_State* L);

    protected:
        std::shared_ptr<Render::RenderLight> RenderMirror() const;
        // Queues a call of the render light (when it has one and the rendering thread runs).
        void QueueLight(std::function<void(Render::RenderLight&)> call);
        void SendDescriptor();

        friend std::shared_ptr<Light> CreateLight(const std::shared_ptr<World>& world, int type);
    };

    class PointLight : public Light
    {
    public:
        PointLight();
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        bool IntersectsPoint(const Vec3& point, float padding) override;
        std::shared_ptr<Light> CopyLight(const std::shared_ptr<World>& world, bool deep) override;
        static void BindClass(lua_State* L);
    };

    class SpotLight : public Light
    {
    public:
        SpotLight();
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        bool IntersectsPoint(const Vec3& point, float padding) override;
        std::shared_ptr<Light> CopyLight(const std::shared_ptr<World>& world, bool deep) override;
        // An inner angle above the outer one (or not a number) gives (outer, outer); an outer
        // angle that is not a number changes nothing.
        virtual void SetConeAngles(float outer, float inner);
        virtual Vec2 GetConeAngles() const { return coneangles; }
        static void BindClass(lua_State* L);
    };

    class BoxLight : public Light
    {
    public:
        BoxLight();
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        bool IntersectsPoint(const Vec3& point, float padding) override;
        std::shared_ptr<Light> CopyLight(const std::shared_ptr<World>& world, bool deep) override;
        virtual void SetArea(float width, float height);
        virtual Vec2 GetArea() const { return descriptor.coneangles; }
        // The entity's table with "area".
        Lua::Table debug(Lua::ThisState ts) const override;
        static void BindClass(lua_State* L);
    };

    // Raises "Invalid light type" for a type other than 1, 2, 4, 5 and 6, before anything is
    // made. A directional light in a world while no rendering thread runs is null.
    std::shared_ptr<Light> CreateLight(const std::shared_ptr<World>& world, int type);
    std::shared_ptr<PointLight> CreatePointLight(const std::shared_ptr<World>& world, float range = 5.0f);
    std::shared_ptr<SpotLight> CreateSpotLight(const std::shared_ptr<World>& world);
    std::shared_ptr<BoxLight> CreateBoxLight(const std::shared_ptr<World>& world);

    // Makes the render mirror of every new light (tests install one that records its calls);
    // null restores the plain render light.
    using RenderLightMaker = std::function<std::shared_ptr<Render::RenderLight>()>;
    void SetRenderLightMaker(RenderLightMaker maker);
}
