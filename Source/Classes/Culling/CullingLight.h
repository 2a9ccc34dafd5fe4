// The culling thread's mirror of a render light: a culling camera (a shadow-casting light culls
// the world from its own point of view) that carries the light's descriptor, the volume cameras
// test it against, and its shadow bookkeeping. Light types: 0 decal, 1 probe, 2 spot, 4 box,
// 5 point, 6 directional. Everything runs on the culling thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "Culling/CullingCamera.h"
#include "Render/CullingLightLink.h"
#include "Render/LightDescriptor.h"

namespace Korvelund::Culling
{
    class CullingLight : public CullingCamera, public Render::CullingLightLink
    {
    public:
        // Shadows and occlusion culling on, swept culling off.
        CullingLight();

        CullingLight* AsLight() override { return this; }
        // Also enters the world's directional lights when the light is directional.
        void SetWorld(std::shared_ptr<Render::CullingWorldLink> world) override;

        // Node overrides.
        Mat4 GetVolumeMatrix() const override;
        void SetBounds(const Aabb& box, int index) override;
        void SetMatrix(const Mat4& matrix, bool keepprevious) override;
        // Lists the light for the camera (by type) when its layers, the camera's lighting and
        // render mode and its volume allow, then collects the children.
        void Collect(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test, int level) override;
        // Enters the light into the cell's light collection of its type; the cell has them for
        // types 0 to 3 only, so box, point and directional lights enter none. Then its children.
        void AddToOctreeCell(CullingOctreeNode& cell) override;
        // Outside the camera's frustum (point lights and probes by their sphere, spot lights by
        // their frustum); other types never.
        bool IsCulled(const CullingCamera& camera) const override;
        // The frustum the light culls its shadow view with, by type.
        void UpdateFrustum(const CullingBuffer& buffer) override;

        // Rebuilds the volume hull for the type; clears volume dirty.
        virtual void BuildVolume();
        void SetVolume(std::shared_ptr<Core::ConvexHull> hull) override { volume = std::move(hull); }
        void SetOwnerLight(std::shared_ptr<Render::CullingLightLink> owner) override;
        void SetStaticShadowsRendered() override { staticshadowsrendered = true; }
        void SetCompanion(std::shared_ptr<Render::CullingCameraLink> camera, std::shared_ptr<Render::CullingLightLink> light) override;
        void SetDescriptor(const Core::LightDescriptor& descriptor) override;
        // Sets shadow dirty with the culling manager's current frame number.
        void InvalidateShadows() override;

        Core::LightDescriptor descriptor;
        std::int32_t lighttype = 0;
        bool shadowdirty = true;
        std::int64_t shadowdirtyframe = -1;
        // Set by the render side once it has drawn the static shadow map; never cleared.
        bool staticshadowsrendered = false;
        std::weak_ptr<CullingLight> ownerlight;
        // A per-camera light: the one camera it lights and the directional light it stands for.
        bool companion = false;
        std::weak_ptr<CullingCamera> companioncamera;
        std::weak_ptr<CullingLight> companionof;
        // The render light.
        std::weak_ptr<Object> key;
        bool volumedirty = true;
        std::shared_ptr<Core::ConvexHull> volume;

    private:
        // Once per world.
        void RegisterDirectional();
        // A box light's (and decal's) box: area by range, in world space, box-hull order.
        std::array<Vec3, 8> BoxCorners() const;
        // The cube of half-size r around the light, in world space.
        std::array<Vec3, 8> CubeCorners(float r) const;
    };
}
