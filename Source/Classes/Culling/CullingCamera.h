// The culling thread's record of a render camera: the projection settings, viewport, render
// target and modes a culling pass reads, the frustum volumes (box hulls, with the previous and
// predicted ones for swept culling), projection to the screen and back, and the per-camera pass
// that fills the camera's visibility list. Everything runs on the culling thread.
#pragma once
#include <array>
#include <map>
#include <memory>

#include "Culling/CullingNode.h"
#include "Geometry/ConvexHull.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec3.h"
#include "Render/CullingCameraLink.h"

namespace Korvelund::Culling
{
    class CameraVisibilityList;
    struct CollectContext;
    class CullingBuffer;
    class CullingLight;
    class CullingWorld;
    class VisibilityList;

    // The world-space volumes of light grid cells under (column, row, depth); one for the
    // process, culling thread only.
    std::map<iVec3, std::shared_ptr<Core::ConvexHull>>& LightGridCache();

    class CullingCamera : public CullingNode, public Render::CullingCameraLink
    {
    public:
        // Also enters the culling world's camera list (lights do not).
        void SetWorld(std::shared_ptr<Render::CullingWorldLink> world) override;
        void SetSweptCulling(bool swept) override { sweptculling = swept; }
        void SetRenderMode(int mode) override { rendermode = mode; }
        void SetLighting(bool value) override { lighting = value; }
        void SetDebugPhysicsMode(bool mode) override { physicsdebugmode = mode; }
        void SetRenderTarget(std::shared_ptr<Object> buffer) override;
        void SetRefraction(bool value) override { refraction = value; }
        void SetTessellation(const Vec2& value) override { tessellation = value; }
        void SetClearMode(int mode) override { clearmode = mode; }
        void ForwardParameters(int, int, int) override {}
        void SetViewport(int x, int y, int width, int height) override;
        void SetZoom(float value) override { zoom = value; }
        void SetProjectionMode(int mode) override { projectionmode = mode; }
        void SetRange(float nearrange, float farrange) override { range = Vec2(nearrange, farrange); }
        void SetBackfaceCulling(int mode) override { backfaceculling = mode; }
        void SetRenderCamera(std::weak_ptr<Render::RenderCamera> camera) override { rendercamera = std::move(camera); }

        // This camera as a light; null for plain cameras.
        virtual CullingLight* AsLight() { return nullptr; }
        const CullingLight* AsLight() const { return const_cast<CullingCamera*>(this)->AsLight(); }

        // The eight corners of the view volume at the matrix, in world space, in box-hull order:
        // 0 (-x, -y, near), 1 (+x, -y, near), 2 (+x, -y, far), 3 (-x, -y, far), 4 to 7 the same
        // at +y. Modes other than 1 and 2 leave the corners alone.
        virtual void GetFrustumCorners(int mode, const Mat4& at, const Vec2& nearfar, float aspect, float zoomfactor,
                                       const iVec2& buffersize, std::array<Vec3, 8>& corners) const;
        // Rebuilds the frustum hulls for the buffer's size (and the previous and predicted ones
        // with swept culling). A buffer of size 0 leaves the hulls alone.
        virtual void UpdateFrustum(const CullingBuffer& buffer);
        // World point to pixel x, pixel y and depth / far range. A point behind the camera goes to
        // the buffer corner of its x and y signs with depth 0. False for a projection mode other
        // than 1 and 2 (the caller reports "Error: Invalid projection mode.") or a buffer of size 0.
        bool Project(const Vec3& point, const CullingBuffer& buffer, Vec3& result) const;
        // Normalised screen point (x, y in 0..1, z a fraction of the far range) to world space,
        // with the aspect of the last frustum update.
        Vec3 Unproject(const Vec3& normalised) const;
        Vec3 Unproject(const Vec3& normalised, const CullingBuffer& buffer) const;
        // The per-camera pass: this camera's list inside the visibility list (null without a
        // render camera or for a target of size 0).
        virtual std::shared_ptr<CameraVisibilityList> Cull(const std::shared_ptr<CullingWorld>& world,
                                                           const std::shared_ptr<CullingBuffer>& buffer, VisibilityList& list);
        // The light step of the pass: light clusters, shadow views, the cluster buffer.
        virtual void UpdateLights(VisibilityList& list, CameraVisibilityList& cameralist, CullingBuffer& buffer);
        // The directional block's lights: the world's directional lights that light this camera,
        // each as its per-camera light for this camera where it has one.
        void CollectDirectionalLights(CullingWorld& world, CameraVisibilityList& cameralist);

        bool lighting = true;
        Vec2 tessellation{0.0f, 0.0f};
        int backfaceculling = -1;
        std::shared_ptr<CullingBuffer> rendertarget;
        iVec3 clustergrid{16, 8, 24};
        bool viewportset = false;
        Vec4 viewport{0.0f, 0.0f, 0.0f, 0.0f};
        bool refraction = false;
        std::weak_ptr<Render::RenderCamera> rendercamera;
        float zoom = 1.0f;
        bool physicsdebugmode = false;
        int clearmode = 1;
        Vec2 range{0.1f, 1000.0f};
        Mat4 viewmatrix;
        int projectionmode = 2;
        std::shared_ptr<Core::ConvexHull> frustum = Core::CreateBoxConvexHull(1.0f, 1.0f, 1.0f);
        std::shared_ptr<Core::ConvexHull> previousfrustum;
        std::shared_ptr<Core::ConvexHull> predictedfrustum;
        int rendermode = 15;
        bool sweptculling = true;
        // The buffer size of the last frustum update and its width / height.
        iVec2 framesize{1, 1};
        float aspect = 1.0f;

        // Rewrites a hull's eight corners and recomputes its planes and bounds; a hull that is
        // missing or not box-shaped is made anew.
        static void WriteBoxHull(std::shared_ptr<Core::ConvexHull>& hull, const std::array<Vec3, 8>& corners);
        // Planes and bounds from the vertices, faces turned outward when a mirroring matrix
        // turned them in.
        static void RefreshHull(Core::ConvexHull& hull);

    protected:
        // The engine's multithreaded setting (the culling manager's, else the engine's).
        virtual bool IsMultithreaded() const;
        // The walk of the world's octree from its root for this camera.
        virtual void CullOctree(const std::shared_ptr<CullingWorld>& world, CameraVisibilityList& cameralist, const CollectContext& context);

    private:
        // The inverse of the view matrix, kept for the view matrix it was made from.
        mutable Mat4 projectedview, inverseview;
    };
}
