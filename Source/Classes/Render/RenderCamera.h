// The rendering thread's mirror of a camera: a render node with a projection, the view settings
// the draw passes read, private copies of the camera's post effects with their uniforms, the 2D
// rectangles drawn over the view, and the per-frame matrices and frustum planes. Its record
// is 12 units (768 bytes) of storage 1. Main thread: make it with std::make_shared, then queue
// its operations (a copy of the shared_ptr and the arguments by value) through the rendering
// thread manager; Initialize first. Everything else runs on the rendering thread.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Math/Mat4.h"
#include "Math/Plane.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec4.h"
#include "Render/CameraProjectionMode.h"
#include "Render/RenderNode.h"
#include "Render/RenderRect.h"

namespace Korvelund::Render
{
    class CullingCameraLink;
    class RenderBuffer;
    class RenderMaterial;
    class RenderPostEffect;
    class RenderTexture;

    // One uniform value of a post effect: the GL type (0 for objects), the element count and the values.
    struct CameraUniform
    {
        std::int32_t type = 0;
        std::int32_t count = 1;
        std::vector<std::int32_t> ints;
        std::vector<std::uint32_t> reservedValues;
        std::vector<float> floats;
        std::shared_ptr<RenderTexture> texture;
        std::shared_ptr<RenderMaterial> material;
        std::shared_ptr<RenderNode> node;
    };

    class RenderCamera : public RenderNode
    {
    public:
        static constexpr int RecordUnits = 12;

        // Makes the camera twin (when the culling layer gave a maker) and takes the next serial.
        RenderCamera();
        ~RenderCamera() override;

        // Render-node operations.
        void SetHidden(bool hidden) override;
        bool WriteRecord() override;

        // Uniforms of the post effect at the index (the list of maps grows to it). Numbers:
        // components 1-4 (3 with 9 values is a 3 × 3 matrix, 4 with 16 a 4 × 4 one); any other
        // count stores nothing.
        virtual void SetUniform(int index, const std::string& name, const std::vector<std::int32_t>& values, int components);
        virtual void SetUniform(int index, const std::string& name, const std::vector<float>& values, int components);
        virtual void SetUniform(int index, const std::string& name, std::shared_ptr<RenderTexture> texture);
        virtual void SetUniform(int index, const std::string& name, std::shared_ptr<RenderMaterial> material);
        virtual void SetUniform(int index, const std::string& name, std::shared_ptr<RenderNode> node);
        virtual void SetRenderMode(int mode);
        virtual void SetSweptCulling(bool swept);
        // The planes from the projection and the target's size (renderTarget, else the target,
        // else the last frame target UpdateMatrices had).
        virtual void UpdateFrustum(std::shared_ptr<RenderBuffer> target);
        // Order (userValue), then serial, then address.
        virtual bool ComesBefore(const std::shared_ptr<RenderCamera>& other) const;
        virtual void SetSkybox(bool skybox);
        // Index 0-5; others are ignored.
        virtual void SetClipPlane(const Plane& plane, int index);
        virtual void EnsureRenderTarget() {}
        virtual void SetProjectionMatrix(const Mat4& matrix);
        // Off: the fog colour becomes (0, 0, 0, 0), range and angle stay.
        virtual void SetFog(bool enabled, const Vec2& range, const Vec4& color, const Vec2& angle);
        virtual void SetLighting(int lighting);
        virtual void SetDebugPhysicsMode(bool mode);
        virtual void SetBackfaceCulling(int mode);
        // The smaller of the count and the device's maximum sample count.
        virtual void SetMsaa(int samples);
        virtual void SetExtraFlag(bool flag);
        // Keeps the copy of an effect that is still the same asset (its enabled bit follows the
        // flags); copies the others; the uniform maps follow the effect count.
        virtual void SetPostEffects(const std::vector<std::shared_ptr<RenderPostEffect>>& effects, const std::vector<bool>& enabled);
        virtual void SetWireframe(bool wireframe);
        virtual void SetRefraction(bool refraction);
        virtual void AddPostEffect(std::shared_ptr<RenderPostEffect> effect);
        virtual void ClearPostEffects();
        virtual void SetGamma(float gamma);
        virtual void SetTessellation(float tessellation);
        // A non-realtime camera draws once more.
        virtual void Render();
        virtual void SetSsr(bool ssr);
        virtual void SetRealtime(bool realtime);
        virtual void SetRenderTarget(std::shared_ptr<RenderBuffer> target, int face);
        virtual void ForwardParameters(int a, int b, int c);
        virtual void SetDepthPrepass(bool prepass);
        virtual void SetClearMode(int mode);
        virtual void SetProjectionMode(CameraProjectionMode mode);
        // Projection, view projection and the pixel matrix for the target (or the viewport).
        virtual void UpdateMatrices(std::shared_ptr<RenderBuffer> target);
        // Four zeros disable the viewport and keep the rectangle.
        virtual void SetViewport(int x, int y, int width, int height);
        virtual void EnablePostEffect(int index, bool enabled);
        virtual void SetRange(float nearrange, float farrange);
        virtual void SetOrder(int order);
        virtual void SetZoom(float zoom);
        // Joins the world's camera list and takes a record; camera is the main-thread camera.
        virtual void Initialize(std::shared_ptr<RenderWorld> world, std::shared_ptr<Object> camera);

        // Makes, keeps or drops the camera's buffers for this frame (the list's has-refraction flag).
        virtual void PrepareBuffers(std::shared_ptr<RenderBuffer> target, bool hasrefraction);
        // Whether DrawCamera draws into mainBuffer: active effects, refraction drawn, msaa > 1 or ssr.
        bool UsesOwnBuffers() const;
        // Drops every buffer and texture PrepareBuffers made.
        void ReleaseBuffers();

        void SetRects(std::vector<RenderRect> values);

        // The serial the next camera takes minus one (the cameras made so far).
        static std::uint64_t MadeCount();

        std::int32_t eyeIndex = 0;
        std::shared_ptr<RenderTexture> targetSizedTexture;
        bool lightingEnabled = true;
        std::int32_t normalAttachment = -1, metallicRoughnessAttachment = -1, albedoAttachment = -1, zPositionAttachment = -1;
        bool usesMetallicRoughness = false, usesNormal = false, usesZPosition = false;
        std::shared_ptr<RenderTexture> metallicRoughnessTexture, spareTexture1, normalTexture, albedoTexture, zPositionTexture,
            spareTexture2;
        std::shared_ptr<RenderBuffer> luminanceBuffer;
        bool usesAlbedo = false, usesAverageLuminance = false;
        std::int32_t baseRenderFlags = 0;
        std::int32_t msaa = 1;
        float recordValue = 0.125f;
        bool depthPrepass = true;
        std::int32_t renderTargetFace = 0;
        std::vector<RenderRect> rects;
        std::vector<std::map<std::string, CameraUniform>> uniforms;
        std::int32_t renderMode = 15;
        std::weak_ptr<Object> camera;
        std::weak_ptr<RenderNode> linkedNode;
        float zoom = 1.0f;
        Vec4 clearColor{0.0f, 0.0f, 0.0f, 0.0f};
        bool ssr = false;
        std::int32_t clearMode = 3;
        float tessellation = std::numeric_limits<float>::quiet_NaN();
        std::vector<std::shared_ptr<RenderPostEffect>> activePostEffects;
        std::vector<std::shared_ptr<RenderPostEffect>> postEffects;
        Plane frustum[6];
        Vec2 range{0.1f, 1000.0f};
        Mat4 projection;
        Mat4 viewProjection;
        Mat4 viewProjection2;
        Mat4 previousViewProjection;
        Mat4 previousViewProjection2;
        Mat4 faceMatrix5;
        Mat4 faceMatrix6;
        Mat4 pixelProjection;
        CameraProjectionMode projectionMode = PROJECTION_PERSPECTIVE;
        std::shared_ptr<Object> projectionObjects[2];
        std::shared_ptr<Object> frameObjects[3];
        std::shared_ptr<RenderBuffer> renderTarget;
        std::shared_ptr<Object> targetObject;
        iVec4 viewport;
        bool viewportEnabled = false;
        std::int32_t order = 0;
        std::uint64_t serial = 0;
        bool realtime = true;
        bool hold = false;
        float gamma = 2.2f;
        bool refraction = false;
        bool wireframe = false;
        bool extraFlag = false;
        Mat4 cullingView;
        Vec2 fogRange{0.0f, 1000.0f};
        Vec4 fogColor{1.0f, 1.0f, 1.0f, 0.0f};
        Vec2 fogAngle{0.0f, 15.0f};
        bool customProjection = false;
        Plane clipPlanes[6];
        bool skybox = true;
        // The camera's own buffers (PrepareBuffers): the HDR scene buffer with its G-buffer
        // attachments, the refraction buffer sharing its depth, the post-effect ping-pong pair,
        // the reflection mip chain on one 8-level texture, the mip-mapped resolved scene colour
        // and the effects' attachment textures by (width, height, mip levels, format).
        std::shared_ptr<RenderBuffer> mainBuffer, refractionBuffer;
        std::array<std::shared_ptr<RenderBuffer>, 2> pingPong;
        std::array<std::shared_ptr<RenderBuffer>, 8> ssrBuffers;
        std::shared_ptr<RenderTexture> resolvedColor, reflectionTexture;
        std::map<std::array<std::int32_t, 4>, std::weak_ptr<RenderTexture>> textureTable;
        // Whether this frame's PrepareBuffers found the refraction pass wanted, and the camera's
        // own copy of the renderer's refraction effect (last of activePostEffects when it runs).
        bool refractionWanted = false;
        std::shared_ptr<RenderPostEffect> refractionEffect;
        // The target the last UpdateMatrices had (the frame's, when the camera has none of its own).
        std::weak_ptr<RenderBuffer> frameTarget;
        // The twin's camera side (the same object as cullingNode); null without a culling layer.
        std::shared_ptr<CullingCameraLink> cullingCamera;

    protected:
        // The camera's part of Remove: projection off, every target face released.
        void RemoveNode() override;
        // Queues the call on the camera twin (nothing without one).
        void QueueCullingCamera(std::function<void(CullingCameraLink&)> call);
    };
}
