// A light's mirror on the rendering thread: a render camera (the light looks at the scene from
// its own position for its shadow maps) with the light's descriptor, its shadow maps, the six
// face matrices of point lights and probes, a directional light's cascades, a probe's cube maps
// and a decal's material. Its culling twin is a Culling::CullingLight, which receives every
// descriptor. Kinds (the descriptor's type): 0 decal, 1 probe, 2 spot, 3 (no entity), 4 box,
// 5 point, 6 directional.
//
// Shadow maps live in the device's depth texture-array pools (RenderLightShadows.h): a point
// light takes six consecutive layers, any other shadowed kind one; shadowBuffers[i] draws into
// layer first + i. The record (14 units; 16 directional, 18 point, 23 probe) holds at 0x320 the
// (pool, first layer) pair of the dynamic map and at 0x5A0 / 0x5A8 those of the probe's cube
// maps in the probe pools, two ints each, pool -1 for none.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/iVec2.h"
#include "Render/CameraProjectionMode.h"
#include "Render/LightDescriptor.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLightShadows.h"

namespace Korvelund::Core
{
    class ConvexHull;
}

namespace Korvelund::Render
{
    class CullingLightLink;
    class RenderBuffer;
    class RenderMaterial;
    class RenderTexture;
    class RenderWorld;

    class RenderLight : public RenderCamera
    {
    public:
        // Record units per kind.
        static constexpr int LightRecordUnits = 14;
        static constexpr int DirectionalRecordUnits = 16;
        static constexpr int PointRecordUnits = 18;
        static constexpr int ProbeRecordUnits = 23;
        // The largest map side the rendering thread takes when the driver has not told yet.
        static constexpr int FallbackMaxMapSize = 16384;

        // A light twin in place of the camera's (a light is no camera of the culling world);
        // 14 record units, shadows on, near range 0, clear colour (0, 0, 1, 1), depth clears only.
        RenderLight();
        // Gives back its pool layers.
        ~RenderLight() override;

        // Render-node and camera overrides.
        // Probe, point: within radius + far range of the light; spot: inside the cone widened
        // by the radius; box: the local box meets the sphere; other kinds never.
        bool IntersectsPoint(const Vec3& centre, float radius) override;
        // Once: refreshes the culling, and with shadows on makes the static maps (drawn by the
        // next shadow pass).
        void SetStatic(bool isstatic) override;
        // Switched off: culling refreshed and the maps released.
        void SetShadows(bool shadows) override;
        bool WriteRecord() override;
        // With shadows on (or a probe) and no render target: CreateShadowMaps.
        void EnsureRenderTarget() override;
        // The light's own projections (the target is not used): perspective from its zoom and
        // map size, orthographic over its area, the six faces of point lights and probes.
        void UpdateMatrices(std::shared_ptr<RenderBuffer> target) override;
        // The far range also goes into the clear colour's green (not for probes).
        void SetRange(float nearrange, float farrange) override;
        void SetProjectionMode(CameraProjectionMode mode) override;
        // Lights have no post effects and no tessellation of their own.
        void SetPostEffects(const std::vector<std::shared_ptr<RenderPostEffect>>& effects, const std::vector<bool>& enabled) override {}
        void AddPostEffect(std::shared_ptr<RenderPostEffect> effect) override {}
        void SetTessellation(float value) override {}

        // Own operations.
        virtual void SetMaterial(std::shared_ptr<RenderMaterial> material);
        virtual void InitializeProbe() {}
        virtual void SetVolume(std::shared_ptr<Core::ConvexHull> volume);
        // A directional light's cascades at the followed camera's position with its rotation,
        // sized (j + 1) × 10.
        virtual void PlaceCascades();
        // Appends a directional light's cascade, marks it as one and makes this light its
        // culling owner.
        virtual void AddCascade(std::shared_ptr<RenderLight> cascade);
        // Every dynamic shadow buffer and the render target go, the pool layers with them.
        virtual void ReleaseShadowMaps();
        // The dynamic maps anew (none for probes or without a world): a run of pool layers at the
        // map size with a buffer per face. A light whose layers cannot be had is left unshadowed
        // and says so once.
        virtual void CreateShadowMaps();
        virtual void RefreshCulling();
        // The probe's specular and diffuse cube maps (copied into the probe pools).
        virtual void SetProbeTextures(std::shared_ptr<RenderTexture> specular, std::shared_ptr<RenderTexture> diffuse);
        using RenderCamera::Initialize;
        // Joins the render world as a light of the type (not its camera list) with a record of
        // the kind's size.
        virtual void Initialize(std::shared_ptr<RenderWorld> world, int type);
        // Keeps the descriptor (its bounds, render index and render data kept), sets the zoom by
        // kind and forwards a copy to the culling twin.
        virtual void SetDescriptor(const Core::LightDescriptor& descriptor);
        // A new side (clamped to the driver's largest; refused below 1) releases every map and
        // asks for a render; nothing for the current side or a static light.
        virtual void SetShadowmapSize(int size);
        // Flags the culling twin's shadow view for culling again.
        virtual void InvalidateShadows();
        // The camera that a per-camera light and its cascades follow; a per-camera light also
        // names the directional light it stands for, and then lights that camera alone.
        virtual void FollowCamera(std::shared_ptr<RenderCamera> camera, std::shared_ptr<RenderLight> standsfor = nullptr);

        // The static maps' layers into the dynamic maps' (the shadow pass then draws the moving
        // casters over them); false when either run is missing or their sides differ.
        virtual bool CopyStaticShadows();
        // Whether the light currently has dynamic maps (a pool run, or buffers without a backend).
        bool HasShadowMaps() const { return shadowBuffers[0] != nullptr; }
        // The six face rotations (pitch, yaw, roll) of point lights and probes.
        static const std::array<Vec3, 6>& FaceRotations();
        // The face matrices in face order (viewProjection ... faceMatrix6).
        std::array<Mat4*, 6> FaceMatrices();

        std::int32_t lighttype = 0;
        // The twin's light side (the same object as cullingNode); null without a culling layer.
        std::shared_ptr<CullingLightLink> cullingLight;

        std::shared_ptr<Object> heldLightObject;
        std::weak_ptr<RenderCamera> followedCamera;
        bool staticRequested = false;
        std::array<std::shared_ptr<RenderBuffer>, 12> shadowBuffers;
        std::array<std::shared_ptr<RenderBuffer>, 6> staticShadowBuffers;
        Core::LightDescriptor descriptor;
        Core::LightDescriptor descriptorCopy;
        Core::LightDescriptor spareDescriptor;
        iVec2 shadowMapSize{1024, 1024};
        bool staticShadowsPending = false;
        Vec2 shadowRange{0.0f, 0.0f};
        Mat4 shadowMatrix;
        std::int32_t reservedType = 5;
        std::vector<std::shared_ptr<RenderLight>> cascades;
        bool isCascade = false;
        std::array<std::shared_ptr<Object>, 6> heldCameras;
        std::shared_ptr<RenderTexture> probeTexture1, probeTexture2;
        bool invalidationSuppressed = false;
        std::int32_t reservedInt = 0;
        Vec2 reservedPair{0.0f, 0.0f};
        std::shared_ptr<Object> heldLightObject2;
        std::shared_ptr<RenderMaterial> decalMaterial;

        // The pool runs: the dynamic maps, the static maps, the probe's two cube maps.
        ShadowLayers shadowLayers, staticShadowLayers, probeLayers1, probeLayers2;
        // The light asked for layers and got none: it draws unshadowed (said once).
        bool unshadowed = false;
        bool unshadowedReported = false;
        // Frames whose shadow pass may skip this light: 0 every frame, 1-3 the frame of the
        // three-frame shadow cycle it updates in (cascades past the first).
        std::int32_t shadowPhase = 0;

    protected:
        // The camera's part of Remove, with every pool layer given back at once.
        void RemoveNode() override;

    private:
        // A run of pool layers and one buffer per layer (into the array); false when the layers
        // could not be had.
        bool MakeLayerBuffers(int count, ShadowLayers& layers, std::shared_ptr<RenderBuffer>* buffers);
        void ReleaseLayers(ShadowLayers& layers);
        void ReportUnshadowed();
    };
}
