// The culling thread's record of a render camera: the projection settings, viewport, render
// target and modes a culling pass reads. The render camera fills it through culling commands;
// the pass over it is not built yet. Everything runs on the culling thread.
#pragma once
#include <memory>

#include "Culling/CullingNode.h"
#include "Geometry/ConvexHull.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec4.h"
#include "Math/iVec3.h"
#include "Render/CullingCameraLink.h"

namespace Korvelund::Culling
{
    class CullingBuffer;
    class CullingWorld;
    class CameraVisibilityList;
    class VisibilityList;

    class CullingCamera : public CullingNode, public Render::CullingCameraLink
    {
    public:
        // Also enters the culling world's camera list.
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
        // The camera's pass of the world for the target: its list in the visibility list.
        virtual std::shared_ptr<CameraVisibilityList> Cull(const std::shared_ptr<CullingWorld>& world,
                                                           const std::shared_ptr<CullingBuffer>& buffer, VisibilityList& list);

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
    };
}
