// Cameras: the entity kind through which a world is seen. A camera holds a projection (mode,
// zoom, range, viewport), the settings its image is made with, its post effects, the 2D tiles it
// draws on top and a frustum volume in world space for culling and its bounds. Every change the
// renderer needs is queued to its render mirror, a Render::RenderCamera.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Entities/Entity.h"
#include "Graphics/PickInfo.h"
#include "Math/Mat3.h"
#include "Math/Mat4.h"
#include "Math/Plane.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"
#include "Render/CameraProjectionMode.h"
#include "GUI/InterfaceCamera.h"

struct lua_State;

namespace Korvelund
{
    namespace Core
    {
        class ConvexHull;
    }
    namespace Render
    {
        class RenderCamera;
    }
    class Framebuffer;
    class PostEffect;
    class Texture;
    class TextureBuffer;
    class Tile;

    enum ClearMode
    {
        CLEAR_COLOR = 1,
        CLEAR_DEPTH = 2
    };

    class Camera : public Entity, public InterfaceCamera
    {
    public:
        Camera();
        ~Camera() override;

        // Entity operations.
        Lua::Table debug(Lua::ThisState ts) const override;
        void RecordShadowMove() override {}
        // The entity's matrix, then the frustum volume from it (also when a parent moves).
        void UpdateMatrix(bool recursive) override;
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        // The "camera" object: "fov", "range", "clearmode", "clearcolor".
        bool Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        // A key in another form is ignored; an element of "range" or "clearcolor" that is not a
        // number fails the load with an "Error: " line (the keys before it stay applied).
        bool Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        bool IsCamera() const override { return true; }
        using Entity::Copy;
        using Entity::Instantiate;
        // A camera of the same projection in the world with this one's settings (deep for
        // copies, shallow for instances), then the children and, with callstart, the start.
        std::shared_ptr<Entity> Copy(const std::shared_ptr<World>& world, bool recursive = true, bool callstart = true) override;
        std::shared_ptr<Entity> Instantiate(const std::shared_ptr<World>& world, bool recursive = true,
                                            bool callstart = true) override;
        // The camera's own fog switch.
        void SetFog(bool f) override;
        bool GetFog() const override { return fogmode; }
        bool GetRenderTargetSize(iVec2& size) const override;
        std::shared_ptr<Camera> GetTileCamera() override;

        // Post effects: indices from 0; a bad index raises "Index out of range".
        virtual void UpdatePostEffects();
        // Hands the visible tiles, in drawing order, to the mirror.
        virtual void UpdateTiles();
        // Range, zoom, clear mode and colour, refraction, every effect (enabled), the half-angle
        // tangent, the render target, then the entity state.
        virtual void CopySettings(const std::shared_ptr<Camera>& target, bool deep);
        // The eight corners in world space, the faces' planes and the camera's bounds.
        virtual void UpdateFrustum();
        // True when the entity cannot be seen.
        virtual bool Cull(const std::shared_ptr<Entity>& entity);
        // The world's placed entities (its shown top-level ones, after placing the pending
        // ones) that Cull would not drop, in one walk of the world's octree over the boxes its
        // cells hold, dropping or keeping whole cells. Addresses valid until an entity goes.
        void CullEntities(std::vector<Entity*>& visible);
        // The ray through the pixel from the near to the far plane into the world's pick.
        virtual PickInfo Pick(const std::shared_ptr<Framebuffer>& framebuffer, const Vec2& position, float radius = 0.0f,
                              bool closest = false, const PickFilter& filter = nullptr, const std::shared_ptr<Object>& extra = nullptr);
        virtual PickInfo Pick(const std::shared_ptr<Framebuffer>& framebuffer, float x, float y, float radius = 0.0f,
                              bool closest = false, const PickFilter& filter = nullptr, const std::shared_ptr<Object>& extra = nullptr);
        virtual void SetGamma(float gamma);
        virtual float GetGamma() const { return gamma; }
        virtual void SetDebugPhysicsMode(bool mode);
        virtual bool GetDebugPhysicsMode() const { return debugphysicsmode; }
        virtual void SetRange(float nearrange, float farrange);
        virtual void SetRange(const Vec2& r) { SetRange(r.x, r.y); }
        virtual void SetClipPlane(const Plane& plane);
        virtual void SetSweptCulling(bool swept);
        virtual void SetBackfaceCulling(int mode);
        virtual void SetWireframe(bool wireframe);
        virtual void SetRenderMode(int mode);
        virtual bool GetWireframe() const { return wireframe; }
        virtual void SetRefraction(bool refraction);
        virtual bool GetRefraction() const { return refraction; }
        virtual void SetTessellation(float tessellation);
        virtual float GetTessellation() const { return tessellation; }
        virtual void Render();
        virtual void SetRealtime(bool realtime);
        virtual bool GetRealtime() const { return realtime; }
        virtual void SetDepthPrepass(bool prepass);
        virtual bool GetDepthPrepass() const { return depthprepass; }
        virtual void SetOrder(int order);
        virtual int GetOrder() const { return order; }
        virtual void SetSsr(bool ssr);
        virtual void SetFogColor(float r, float g, float b, float a);
        virtual void SetFogColor(const Vec4& c) { SetFogColor(c.x, c.y, c.z, c.w); }
        virtual void SetFogAngle(float start, float stop);
        virtual void SetFogRange(float start, float stop);
        // 1, 2, 4, 8, 16 or 32; any other count is ignored.
        virtual void SetMsaa(int samples);
        virtual int GetMsaa() const { return msaa; }
        virtual float GetZoom() const { return zoom; }
        virtual void SetLighting(bool lighting);
        virtual void SetViewport(const iVec2& position, const iVec2& size) { SetViewport(position.x, position.y, size.x, size.y); }
        virtual void SetViewport(const iVec4& v) { SetViewport(v.x, v.y, v.z, v.w); }
        // Four zeros clear the viewport.
        virtual void SetViewport(int x, int y, int width, int height);
        virtual iVec4 GetViewport() const { return viewportset ? viewport : iVec4(0, 0, 0, 0); }
        // World point to (pixel x, pixel y, depth) of the framebuffer's full size; without a
        // framebuffer an "Error: " line and the point unchanged.
        virtual Vec3 Project(const Vec3& point, const std::shared_ptr<Framebuffer>& framebuffer);
        // The inverse of Project; PROJECTION_NONE raises "Invalid projection mode.".
        virtual Vec3 Unproject(const Vec3& point, const std::shared_ptr<Framebuffer>& framebuffer);
        virtual Vec2 GetRange() const { return range; }
        virtual void SetUniform(int index, const WString& name, const Mat4& value);
        virtual void SetUniform(int index, const WString& name, const Mat3& value);
        // A null object sends an empty counterpart.
        virtual void SetUniform(int index, const WString& name, const std::shared_ptr<Entity>& value);
        virtual void SetUniform(int index, const WString& name, const std::shared_ptr<Material>& value);
        virtual void SetUniform(int index, const WString& name, const std::shared_ptr<Texture>& value);
        virtual void SetUniform(int index, const WString& name, const Vec4& value);
        virtual void SetUniform(int index, const WString& name, const Vec3& value);
        virtual void SetUniform(int index, const WString& name, const Vec2& value);
        virtual void SetUniform(int index, const WString& name, float value);
        virtual void SetUniform(int index, const WString& name, const iVec4& value);
        virtual void SetUniform(int index, const WString& name, const iVec3& value);
        virtual void SetUniform(int index, const WString& name, const iVec2& value);
        virtual void SetUniform(int index, const WString& name, int value);
        virtual void SetProjectionMode(CameraProjectionMode mode);
        virtual CameraProjectionMode GetProjectionMode() const { return projectionmode; }
        virtual void SetClearColor(const Vec4& c) { SetClearColor(c.x, c.y, c.z, c.w); }
        virtual void SetClearColor(float r, float g, float b, float a);
        virtual Vec4 GetClearColor() const { return clearcolor; }
        virtual void SetClearMode(int mode);
        virtual int GetClearMode() const { return clearmode; }
        // NaN and the current zoom change nothing.
        virtual void SetZoom(float zoom);
        virtual Vec2 GetFogAngle() const { return fogangle; }
        virtual Vec2 GetFogRange() const { return fogrange; }
        virtual Vec4 GetFogColor() const { return fogcolor; }
        // Degrees of the vertical field of view.
        virtual void SetFov(float degrees);
        virtual float GetFov() const;
        virtual void ClearPostEffects();
        // The new index, -1 for no effect.
        virtual int AddPostEffect(const std::shared_ptr<PostEffect>& effect);
        virtual void SetRenderTarget(const std::shared_ptr<TextureBuffer>& target);
        virtual std::shared_ptr<TextureBuffer> GetRenderTarget() const { return rendertarget; }
        virtual void SetProjectionMatrix(const Mat4& matrix);
        virtual void SetSkybox(bool skybox);
        virtual void EnablePostEffect(int index);
        virtual void DisablePostEffect(int index);

        // Registers a tile made for this camera and gives it the next creation number.
        void AddTile(const std::shared_ptr<Tile>& tile);
        // The width over height the frustum volume uses: the viewport's, else the render
        // target's, else that of the framebuffer of the world's last render; 1 without any.
        float GetFrustumAspect() const;

        static void BindClass(lua_State* L);

        int tilecounter = 0;
        std::vector<std::weak_ptr<Tile>> tiles;
        std::vector<std::shared_ptr<Tile>> visibletiles;
        int rendermode = 7;
        bool lighting = true;
        int clearmode = CLEAR_COLOR | CLEAR_DEPTH;
        Vec4 clearcolor{0.0f, 0.0f, 0.0f, 0.0f};
        bool depthprepass = true;
        CameraProjectionMode projectionmode = PROJECTION_PERSPECTIVE;
        float zoom = 1.0f;
        bool refraction = false;
        // Kept for its meaning only: the frustum volume takes its aspect from GetFrustumAspect.
        float aspectratio = 1.0f;
        float gamma = 2.2f;
        iVec4 viewport{0, 0, 0, 0};
        bool viewportset = false;
        std::vector<std::weak_ptr<Entity>> lights;
        bool wireframe = false;
        Plane clipplane;
        std::vector<std::shared_ptr<PostEffect>> posteffects;
        std::vector<bool> posteffectflags;
        float halfangletangent = 1.0f;
        Vec2 range{0.1f, 1000.0f};
        bool debugphysicsmode = false;
        int msaa = 0;
        std::shared_ptr<Core::ConvexHull> frustumvolume;
        std::shared_ptr<TextureBuffer> rendertarget;
        Vec2 fogrange{0.0f, 100.0f};
        Vec2 fogangle{0.0f, 35.0f};
        Vec4 fogcolor{1.0f, 1.0f, 1.0f, 1.0f};
        bool fogmode = false;
        int order = 0;
        bool realtime = true;
        float tessellation = std::numeric_limits<float>::quiet_NaN();

    protected:
        // World to camera space, recomputed when the global matrix changed.
        const Mat4& View();
        Mat4 viewsource{0.0f};
        Mat4 viewmatrix;
        // The volume's six face planes for Cull, one array per component (inside on their
        // negative side), with the normals' absolute values; lanes 6 and 7 reject nothing.
        struct CullPlanes
        {
            alignas(32) float x[8], y[8], z[8], d[8], ax[8], ay[8], az[8];
        } cullplanes{};
        bool cullplanesvalid = false;
        // Cull's two tests of an entity's recursive bounds.
        bool OutsideVolume(const Aabb& box) const;
        bool BeyondRange(const Aabb& box, const Entity& entity) const;
        void CullCell(const Core::OctreeNode& cell, bool inside, std::vector<Entity*>& visible) const;
        std::shared_ptr<Render::RenderCamera> CastToRenderCamera() const;
        // Queues the call of the render camera (when it has one and the rendering thread runs).
        void QueueCamera(std::function<void(Render::RenderCamera&)> call);
        void SendFog();
        void NotePostEffects();
        void CheckIndex(int index) const;
        void SendNumbers(int index, const WString& name, std::vector<float> values, int components);
        void SendIntegers(int index, const WString& name, std::vector<int> values, int components);

        friend std::shared_ptr<Camera> CreateCamera(const std::shared_ptr<World>& world, CameraProjectionMode projection);
    };

    // Orthographic or perspective; any other mode prints an "Error: " line and gives none.
    std::shared_ptr<Camera> CreateCamera(const std::shared_ptr<World>& world, CameraProjectionMode projection = PROJECTION_PERSPECTIVE);

    // Makes the render mirror of every new camera (tests install one that records its calls);
    // null restores the plain render camera.
    using RenderCameraMaker = std::function<std::shared_ptr<Render::RenderCamera>()>;
    void SetRenderCameraMaker(RenderCameraMaker maker);
}
